/*
 * Owns the seven configuration grids and gives them their sizes, choice lists, tooltips, locked
 * cells and fixed titles. The constructor ties the lists to the grids through editor sources,
 * which are asked whenever an editor opens; the ring-group source reads the extension grid at that
 * moment, so its list follows the current numbers. After snapshots are read, afterLoad puts back
 * the titles and placeholder cells that the program itself decides, then the read-only flags. The
 * option, hint and help functions are plain lookups by column, row or grid and keep no state.
 */
#include "config/configgrids.h"
#include "config/gridcells.h"

#include <utility>

namespace {

// Decodes the literals as UTF-8, which the Chinese words need; the words appear in the drop-down
// in the order given.
QStringList list(std::initializer_list<const char *> words)
{
    QStringList out;
    for (const char *w : words)
        out.append(QString::fromUtf8(w));
    return out;
}

// These lists are built on first use and then shared by the cells that offer them. The words are
// also the cell texts, so code that compares a cell, such as billingOn, has to use exactly the
// same spelling.
const QStringList &allow() { static const QStringList l = list({"允许", "不允许"}); return l; }
const QStringList &noYes() { static const QStringList l = list({"否", "是"}); return l; }
const QStringList &onOff() { static const QStringList l = list({"开", "关"}); return l; }
const QStringList &special() { static const QStringList l = list({"无", "第1组", "第2组", "第1,2组"}); return l; }

// Counts without the title row: ExtGrid is made with 257 rows and LineGrid with 33.
constexpr int ExtRows = 256;
constexpr int Trunks = 32;

} // namespace

ConfigGrids::ConfigGrids(QObject *parent)
    : QObject(parent),
      ExtGrid(QStringLiteral("ExtGrid"), 25, 257),
      SysGrid(QStringLiteral("SysGrid"), 4, 28),
      routeGrid(QStringLiteral("routeGrid"), 5, 11),
      LineGrid(QStringLiteral("LineGrid"), 20, 33),
      PasGrid(QStringLiteral("PasGrid"), 4, 65),
      LineGroupGrid(QStringLiteral("LineGroupGrid"), 33, 33),
      RingGroupGrid(QStringLiteral("RingGroupGrid"), 33, 38)
{
    // Column 0 holds the row titles, which headerData draws with this alignment.
    for (int g = 0; g < GridIdCount; ++g)
        grid(static_cast<GridId>(g)).setAlignment(0, Qt::AlignHCenter | Qt::AlignVCenter);

    // Rows count titles, so row 0 gets no list. A column without options also yields no words and
    // falls back to typing; false keeps the lists closed to typed text.
    ExtGrid.setEditorSource([](int col, int row) -> ConfigGrid::CellEditor {
        if (row < 1)
            return {};
        return {extOptions(col), false};
    });
    LineGrid.setEditorSource([](int col, int row) -> ConfigGrid::CellEditor {
        if (row < 1)
            return {};
        return {lineOptions(col), false};
    });
    // System settings run down the rows, one per row, with the value in column 2. That is why the
    // options here are chosen by row and not by column.
    SysGrid.setEditorSource([](int col, int row) -> ConfigGrid::CellEditor {
        if (col != 2 || row < 1)
            return {};
        return {sysOptions(row), false};
    });
    // Every member cell offers the numbers of ports 1 to 127 as they are now,
    // empty ones included, and accepts typing as well.
    RingGroupGrid.setEditorSource([this](int col, int row) -> ConfigGrid::CellEditor {
        // The title row and title column are not members and get no list.
        if (col < 1 || row < 1)
            return {};
        QStringList numbers;
        numbers.reserve(127);
        for (int r = 1; r <= 127; ++r)
            numbers.append(ExtGrid.cell(ExtCol::Number, r));
        // The list has 127 entries even when the numbers are blank, so isList() holds and the
        // drop-down still appears on an empty configuration.
        return {numbers, true};
    });

    // Row 0 is included so that the column header shows the same tooltip as the cells under it.
    for (int c = 1; c < ExtGrid.colCount(); ++c)
        for (int r = 0; r < ExtGrid.rowCount(); ++r)
            ExtGrid.setHint(c, r, extHint(c));
    for (int c = 1; c < LineGrid.colCount(); ++c)
        for (int r = 0; r < LineGrid.rowCount(); ++r)
            LineGrid.setHint(c, r, lineHint(c));

    // Makes the grids usable before a snapshot is loaded: locked cells are locked and both group
    // grids have their titles. The route grid needs no call, since the cells its case clears are
    // still empty.
    applyReadOnlyFlags();
    afterSnapshotLoad(GridId::LineGroup);
    afterSnapshotLoad(GridId::RingGroup);
}

ConfigGrid &ConfigGrids::grid(GridId id)
{
    // as_const selects the const overload below, so one switch serves both; without it this
    // function would call itself forever. Casting the const away is sound because the call came in
    // on a non-const object.
    return const_cast<ConfigGrid &>(std::as_const(*this).grid(id));
}

const ConfigGrid &ConfigGrids::grid(GridId id) const
{
    switch (id) {
    case GridId::Ext: return ExtGrid;
    case GridId::Sys: return SysGrid;
    case GridId::Route: return routeGrid;
    case GridId::Line: return LineGrid;
    case GridId::Pas: return PasGrid;
    case GridId::LineGroup: return LineGroupGrid;
    // RingGroup leaves the switch for the final return, which gives the function a result on each
    // path.
    case GridId::RingGroup: break;
    }
    return RingGroupGrid;
}

ExtNumberView ConfigGrids::extNumbers() const
{
    // The returned function reads the grid at each call, so later edits show through. It holds
    // this object's pointer and must not outlive it.
    return [this](int row) { return ExtGrid.cell(ExtCol::Number, row); };
}

bool ConfigGrids::billingOn() const
{
    // Anything but the exact word, an empty cell included, counts as off.
    return SysGrid.cell(SysCol::Value, SysRow::Billing) == QStringLiteral("开");
}

// Sets flags and clears none, so it can be called repeatedly. A locked cell never opens an editor
// through the view, even where the option functions have words for it, as with extension column
// 17. Program code can still fill these cells with setCell.
void ConfigGrids::applyReadOnlyFlags()
{
    for (int r = 1; r <= 25; ++r) {
        SysGrid.setReadOnly(1, r);
        SysGrid.setReadOnly(3, r);
    }
    // Row 12 has a word list in sysOptions, but its value is for display.
    SysGrid.setReadOnly(2, 12);
    for (int r = 1; r <= 10; ++r)
        routeGrid.setReadOnly(4, r);
    routeGrid.setReadOnly(3, 9);
    routeGrid.setReadOnly(3, 10);
    for (int r = 8; r <= 64; ++r)
        PasGrid.setReadOnly(2, r);
    for (int r = 1; r <= 64; ++r)
        PasGrid.setReadOnly(3, r);
    for (int r = 1; r <= 37; ++r)
        RingGroupGrid.setReadOnly(1, r);
    // Row 33 is the heading between the ring groups above it and the night ring groups below.
    for (int c = 1; c <= 32; ++c)
        RingGroupGrid.setReadOnly(c, 33);
    for (int r = 1; r <= Trunks; ++r)
        for (int c : {4, 7, 8, 9})
            LineGrid.setReadOnly(c, r);
    for (int r = 1; r <= ExtRows; ++r)
        for (int c : {13, 14, 17, 22, 23})
            ExtGrid.setReadOnly(c, r);
}

// Covers the three grids that have cells set by the program; the other four keep their texts as
// loaded.
void ConfigGrids::afterLoad()
{
    for (GridId id : {GridId::Route, GridId::LineGroup, GridId::RingGroup})
        afterSnapshotLoad(id);
    applyReadOnlyFlags();
}

// Overwrites whatever the snapshot had in these cells. Group titles become plain numbers again,
// which also removes an upload prompt left in a title, so changed marks have to be applied after
// this.
void ConfigGrids::afterSnapshotLoad(GridId id)
{
    switch (id) {
    case GridId::LineGroup:
        LineGroupGrid.setCell(0, 0, QStringLiteral("组号\\外线"));
        for (int i = 1; i <= 32; ++i) {
            LineGroupGrid.setCell(0, i, QString::number(i));
            LineGroupGrid.setCell(i, 0, QString::number(i));
        }
        break;
    case GridId::RingGroup:
        RingGroupGrid.setCell(0, 0, QStringLiteral("组号\\序号"));
        for (int r = 1; r <= 32; ++r)
            RingGroupGrid.setCell(0, r, QString::number(r));
        // Splits the grid in two: rows 1 to 32 are ring groups, and rows 34 to 37 are night groups
        // 1 to 4, row 34 giving 34 - 33 = 1. The four night groups match the four labels offered
        // in column 16 of the line grid.
        RingGroupGrid.setCell(0, 33, QStringLiteral("夜间响铃组"));
        for (int r = 34; r <= 37; ++r)
            RingGroupGrid.setCell(0, r, QString::number(r - 33));
        for (int c = 1; c <= 32; ++c) {
            // Titles start at 0, so column 2 reads 1 and column 32 reads 31. Column 1, titled 0,
            // is the one filled with the unusable text below and locked in applyReadOnlyFlags.
            RingGroupGrid.setCell(c, 0, QString::number(c - 1));
            RingGroupGrid.setCell(c, 33, QString());
        }
        // Row 33 is skipped because its cells were just blanked as a heading.
        for (int r = 1; r <= 37; ++r)
            if (r != 33)
                RingGroupGrid.setCell(1, r, QStringLiteral("不可用"));
        break;
    case GridId::Route:
        // Blanks two status cells, so a text saved in the snapshot doesn't show up as the present
        // status.
        routeGrid.setCell(RouteCol::Status, 4, QString());
        routeGrid.setCell(RouteCol::Status, 5, QString());
        break;
    default:
        break;
    }
}

// Numbers the groups from 1: a count of 4 gives 第1组 to 第4组, and a count of 0 gives an empty list.
QStringList ConfigGrids::groupLabels(int count)
{
    QStringList out;
    for (int n = 1; n <= count; ++n)
        out.append(QStringLiteral("第%1组").arg(n));
    return out;
}

// Chosen by grid column, the title column being 0. The editor matches a cell's text exactly, so a
// text that differs from these words shows as no choice. Columns with an empty result are edited
// as typed text.
QStringList ConfigGrids::extOptions(int col)
{
    switch (col) {
    case 2: return list({"内线", "外线"});
    case 3: return list({"0.2S-0.4S", "0.2S-0.8S"});
    case 4: return list({"国际", "国内", "市话", "内线"});
    case 5: case 6: case 7: case 8: case 9: case 16: case 17: return allow();
    case 10: return list({"不限制", "必须使用"});
    case 11: case 13: case 14: case 15: return noYes();
    case 12: return list({"否", "3分钟", "5分钟", "10分钟"});
    case 18: return list({"全部使用", "长途使用"});
    case 19: return special();
    case 20: case 22: case 23: return groupLabels(32);
    case 24: return list({"无", "4和9"});
    default: return {}; // cols 1 and 21 are typed
    }
}

// Word order can differ from the shared lists: column 8 puts 是 first, so it has its own list
// instead of noYes().
QStringList ConfigGrids::lineOptions(int col)
{
    switch (col) {
    case 1: return onOff();
    case 2: case 3: return list({"人工接听", "电脑话务员"});
    case 4: return special();
    case 5: return list({"开通", "关闭"});
    case 6: return list({"普通", "特殊"});
    case 7: return list({"循环响铃", "同时响铃"});
    case 8: return list({"是", "否"});
    case 9: case 10: case 11: case 12: case 13: case 14: return allow();
    case 15: return groupLabels(32);
    case 16: return groupLabels(4);
    case 17: return groupLabels(8);
    default: return {}; // cols 18 and 19 are typed
    }
}

QStringList ConfigGrids::sysOptions(int row)
{
    switch (row) {
    case 1: case 10: case 25: case 26: return onOff();
    case 2: return list({"20秒", "10秒"});
    case 3: return list({"无", "关闭DTMF1", "关闭DTMF2", "关闭DTMF1,2"});
    case 4: return list({"9", "0"});
    case 5: return list({"挂断", "转总机"});
    case 6: return list({"关闭", "开通"});
    case 7: case 8: case 11: case 12: return allow();
    default:
        // Rows 13 to 24 are a run of on/off switches, handled as a range instead of twelve case
        // labels.
        if (row >= 13 && row <= 24)
            return onOff();
        return {}; // rows 9 and 27 are typed
    }
}

QString ConfigGrids::extHint(int col)
{
    // Indexed directly by column; the empty first entry stands for the title column and keeps the
    // rest in step. Inserting or removing a column means moving the texts here and the upper bound
    // in the return together.
    static const char *const hints[] = {
        "",
        "分机号码最长为4位，号码不能以0或9开头!",
        "内线表示摘机将听到内线拨号音，可以直接拨打内线；外线表示摘机直接听外线拨号音（如果外线全部不可用时将听到内线拨号音），拨打内线或者使用交换机内部功能时，必须先拨*取回内线再操作；",
        "设置分机的FLASH 闪断时间",
        "服务等级，内线表示只能拨打内部号码，市话表示不能拨0开头的号码，国内表示不能拨00开头的号码，国际表示无限制！",
        "设置分机是否可以使用系统速拨拨打电话",
        "设置为允许时，可以被其他分机强插（监听），谨慎使用，由监听产生的争议及后果由监听者自行承担！",
        "设置分机是否允许外线呼入，设置为不允许时，在电脑值班时，外线方无法直接呼叫该分机！",
        "设置分机是否可以使用允许码，设置为允许时，可以拨打允许码开头的号码（分机的服务等级至少为市话级别），允许码在系统设置中编辑！",
        "设置分机是否可以使用限制码，设置为禁止时，无法拨打限制码开头的号码，限制码在系统设置中编辑！",
        "在开放IP设置为允许时，不限制表示IP资源忙时，可以不加拨IP，直接出局；必须使用表示必须加拨IP，IP资源繁忙时将听到忙音，分机一定是加拨IP出局！",
        "设置分机是否允许加拨IP出局，设置为是时，出局会加拨IP号码，长途加拨或者全部加拨由\"IP使用\"决定!",
        "设置分机的外线通话限制时间",
        "不能设置，仅作为显示用，遇忙无应答转移分机为空时自动设为否，不为空时自动设为是，用户不需要设置!",
        "不能设置，仅作为显示用，遇忙无应答转移分机为空时自动设为否，不为空时自动设为是，用户不需要设置!",
        "分机密码锁为是，表示分机上锁，需要解锁后才可以拨打长途电话；设置为否，可以清除分机密码锁，解除限制！",
        "设置为不允许拨打分机时，分机只能呼叫内线的前8个端口！",
        "设置分机是否允许单键拨号功能，该功能暂未开放！",
        "设置IP使用方式，选择拨打长途时自动加发IP或者全部加发IP",
        "设置分机是否允许使用特殊外线组，内线拨#11选取第1组出局，#12选取第2组出局！",
        "设置分机使用的外线组号，分机拨出局号出局或者提机直接出局时，只能从绑定的外线组中选择1个空闲的外线端口出局！",
        "设置分机遇忙或无应答时，要转移的目标分机号码！",
        "设置分机的日间响铃代接组，该功能暂未开放！",
        "设置分机的单键拨号组，该功能暂未开放！",
        "市话加发IP时，选择全部加发或者4和9开头的号码不加发！",
    };
    // The bounds keep the index inside the 25 entries; other columns get an empty hint and thus no
    // tooltip.
    return col >= 1 && col <= 24 ? QString::fromUtf8(hints[col]) : QString();
}

QString ConfigGrids::lineHint(int col)
{
    // Same layout as the extension hints, with 19 columns after the empty entry.
    static const char *const hints[] = {
        "",
        "设置外线开关，设置为开时，表示外线有效；设置为关，表示外线无效，无法呼入或者呼出！",
        "设置日间服务状态时外线来电的应答方式，人工接听时，日间响铃或日夜间均响铃的端口会振铃;电脑话务员时，来电方听引导语音直拨分机号码！",
        "设置夜间服务状态时外线来电的应答方式，人工接听时，夜间响铃或日夜间均响铃的端口会振铃;电脑话务员时，来电方听引导语音直拨分机号码！",
        "设置外线的特殊外线组，该选项无效！",
        "设置外线是否有连号功能",
        "设置外线的来电显示制式，普通为FSK制式，特殊为国标的DTMF制式",
        "设置外线的响铃方式，该选项无效！",
        "设置外线是否是长途线，该选项无效！",
        "设置外线是否可以呼入，该选项无效！",
        "设置为允许单键拨号时，来电方拨1-9，会呼叫外线绑定的日间响铃组中对应序号的分机！",
        "设置为不允许时，外线不会使用此路电脑话务员的提示语音！",
        "设置为不允许时，外线不会使用此路电脑话务员的提示语音！",
        "设置为不允许时，外线不会使用此路电脑话务员的提示语音！",
        "设置为不允许时，外线不会使用此路电脑话务员的提示语音！",
        "设置外线的日间响铃组，日间服务状态，人工接听时，外线来电会群呼该组内的响铃分机！",
        "设置外线的夜间响铃组，夜间服务状态，人工接听时，外线来电会群呼该组内的响铃分机！",
        "设置外线绑定的IP组，分机拨打外线电话使用IP时，会加发该外线绑定的IP号码！",
        "电脑话务员值班时，来电方拨0会呼叫该分机,只能填入前32个内线端口的号码！",
        "该条外线使用连号功能时，填入外线本身的号码（不加区号），否则为空！",
    };
    return col >= 1 && col <= 19 ? QString::fromUtf8(hints[col]) : QString();
}

QStringList ConfigGrids::helpLines(GridId id)
{
    // Shared by several pages. The third line tells of an upload on leaving the cell, which
    // doesn't fit the group grids, where a double click on the title sends the row.
    const QStringList editing = list({"①鼠标左键双击单元格，或者按下回车键，将进入编辑状态；",
                                      "②点击单元格以外的区域，或者再次按回车，将退出编辑状态；",
                                      "③退出编辑状态时，软件会自动上传数据到交换机。",
                                      "④部分功能暂未开放，双击或者敲回车无法进入编辑状态！"});
    const QStringList keys = list({"Home  向左翻页       End  向右翻页", "PageUp  向上翻页    PageDown  向下翻页"});
    switch (id) {
    case GridId::Ext: return editing;
    case GridId::Sys:
    case GridId::Route:
        return editing + keys + list({"提示：为了更好的显示效果，建议您使用1440*900及以上的桌面分辨率"});
    case GridId::Line: return editing + keys;
    case GridId::Pas:
        return editing + list({"随身密码作为漫游账号使用，不受分机等级或者限制码限制！",
                               "保持挂机两分钟或者再次登录，即可退出登录状态！",
                               "初始化所有密码都为0000，可以点击全部清除进行移除。"});
    case GridId::LineGroup:
        return list({"①行为外线组的组号，列为外线；", "②单击“√”，表示该外线组中存在此外线，再次单击取消选中。",
                     "③编辑完成后，该组组号所在的单元格将显示“双击上传”。", "④鼠标左键双击，将该组数据上传到交换机中。"})
            + keys;
    case GridId::RingGroup:
        // Takes just the first two editing lines, on entering and leaving a cell, and continues
        // with its own third and fourth, so the numbering still runs from ① to ④.
        return editing.mid(0, 2)
            + list({"③编辑完成后，该组组号所在的单元格将显示“双击上传”。", "④鼠标左键双击，将该组数据上传到交换机中。"})
            + keys;
    }
    return {};
}
