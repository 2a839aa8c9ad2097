#!/usr/bin/env python3
"""Writes the starting snapshot files of a new installation (resources/Data):
the row and column titles of the configuration grids and the names of the
system parameters, which the switch's dump does not carry. Values are left
empty until the first download. Files are in code page 936 with CR LF."""
import csv, io, pathlib

out = pathlib.Path(__file__).resolve().parent.parent / "Data"

def write(name, rows):
    buf = io.StringIO()
    w = csv.writer(buf, lineterminator="\r\n", quoting=csv.QUOTE_MINIMAL)
    w.writerows(rows)
    (out / name).write_bytes(buf.getvalue().encode("gbk"))

ext_titles = ["端口", "分机号码", "摘机音", "闪断时间", "分机等级", "系统速拨", "允许强插", "外线来电",
              "允许码", "限制码", "IP忙时", "IP拨号", "外线限时", "转移标志1", "转移标志2", "分机锁",
              "内线呼叫", "单键拨号", "IP使用", "特殊外线组", "外线组", "遇忙无应答转移", "日间代接组",
              "单键拨号组", "市话IP例外"]
write("TP.csv", [ext_titles] + [[str(p)] + [""] * 24 for p in range(1, 257)])

sys_names = {4: ("出局号码", "为9时，分机号码不能以9开头"), 6: ("连号功能", "外线使用连号功能时须开通"),
             9: ("系统密码", "4位数字"), 10: ("计费功能", "打开后接收话单并计费"),
             25: ("叫醒服务", "打开后可使用叫醒服务")}
rows = [["序号", "参数名称", "参数值", "说明"]]
for r in range(1, 28):
    name, note = sys_names.get(r, ("系统参数%d" % r, ""))
    rows.append([str(r), name, "", note])
write("SYSTEM.csv", rows)

write("Route.csv", [["序号", "允许码", "限制码", "IP号码", "状态"]] + [[str(r), "", "", "", ""] for r in range(1, 11)])

line_titles = ["外线", "外线开关", "日间应答", "夜间应答", "特殊外线组", "连号", "来显制式", "响铃方式",
               "长途线", "允许呼入", "单键拨号", "话务员提示1", "话务员提示2", "话务员提示3", "话务员提示4",
               "日间响铃组", "夜间响铃组", "IP组", "话务员分机", "外线号码"]
write("LINE.csv", [line_titles] + [[str(t)] + [""] * 19 for t in range(1, 33)])

write("PAS.csv", [["序号", "随身密码", "速拨码", "说明"]] +
      [[str(r), "", "", "漫游账号%02d" % r] for r in range(1, 65)])
