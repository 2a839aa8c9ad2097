// The wake-up service against the switch simulator on a pty: the frames of
// a row edit, a batch and a re-set, their pacing, the send guards, the
// master switch, and the success rule through a state event.
#include "app/mainwindow.h"
#include "config/wakeupbatchwindow.h"
#include "config/wakeupservice.h"
#include "config/wakeuptablewindow.h"
#include "config/wakeupwatcher.h"
#include "core/linkstate.h"
#include "support/simfixture.h"

#include <QElapsedTimer>
#include <QLineEdit>

#include <algorithm>

using namespace WakeUp;

namespace {

QString u(const char *s) { return QString::fromUtf8(s); }

struct Seen {
    quint8 b1, b2, b3;
    qint64 at; // ms since the fixture's clock started
};

const QDateTime kNow(QDate(2025, 3, 14), QTime(6, 59, 30));

} // namespace

class WakeUpPty : public SimFixture
{
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        if (HasFatalFailure())
            return;
        clock.start();
        QObject::connect(&sim, &pbxsim::SwitchSimulator::frameReceived, &sim, [this](const pbxsim::Frame &f) {
            seen.push_back({f.b1, f.b2, f.b3, clock.elapsed()});
        });
        for (int p = 1; p <= 256; ++p)
            core->grids.ExtGrid.setCell(1, p, QString::number(8000 + p - 1));
        core->grids.SysGrid.setCell(2, 25, On);
        core->wakeUp.now = [this] { return fakeNow; };
        core->wakeUp.prepareWindow();
        // The link comes up the real way: the link test and the simulator's answer.
        ASSERT_TRUE(core->link.testLink());
        ASSERT_TRUE(waitFor([&] { return core->link.isLinkUp(); }, 3000));
        seen.clear();
        sim.clearLog();
    }

    QVector<Seen> wakeFrames() const
    {
        QVector<Seen> out;
        for (const Seen &s : seen)
            if (s.b1 == HourCommand || s.b1 == MinuteCommand)
                out.push_back(s);
        return out;
    }
    void setRow(int row, const char *on, const char *hour, const char *minute)
    {
        ConfigGrid &t = core->wakeUp.table;
        t.setCell(ColSwitch, row, u(on));
        t.setCell(ColHour, row, u(hour));
        t.setCell(ColMinute, row, u(minute));
    }
    bool waitIdle(int msecs = 8000)
    {
        return waitFor([&] { return !core->wakeUp.isSending(); }, msecs);
    }
    RecordingPrompter &prompts() { return home.prompts; }
    // Every frame written so far has reached the simulator: a link test
    // written after them has (the writer keeps their order).
    bool lineFlushed()
    {
        const auto tests = [&] {
            return std::count_if(seen.cbegin(), seen.cend(), [](const Seen &f) { return f.b1 == 0x88; });
        };
        const auto before = tests();
        return core->link.testLink() && waitFor([&] { return tests() > before; }, 5000);
    }

    QElapsedTimer clock;
    QVector<Seen> seen;
    QDateTime fakeNow = kNow;
};

TEST_F(WakeUpPty, RowEditSendsTheHourThenTheMinuteWith200msAfterEach)
{
    setRow(5, "开", "07", "30");
    QElapsedTimer call;
    call.start();
    core->wakeUp.sendWakeUpRow(5);
    // The window is not held while the pair goes out.
    EXPECT_LT(call.elapsed(), 300); // returns at once, long before the 400 ms of pauses
    EXPECT_EQ(core->wakeUp.status(), u("正在上传"));
    EXPECT_TRUE(core->wakeUp.lamp());
    const qint64 started = clock.elapsed();
    ASSERT_TRUE(waitIdle());
    const qint64 finished = clock.elapsed();
    const QVector<Seen> f = wakeFrames();
    ASSERT_EQ(f.size(), 2);
    EXPECT_EQ(f[0].b1, 0x81);
    EXPECT_EQ(f[0].b2, 4); // port 5 is port index 4
    EXPECT_EQ(f[0].b3, 0x07);
    EXPECT_EQ(f[1].b1, 0x82);
    EXPECT_EQ(f[1].b2, 4);
    EXPECT_EQ(f[1].b3, 0x30);
    EXPECT_GE(f[1].at - f[0].at, 100);           // 200 ms after the hour frame (arrival times jitter under load)
    EXPECT_GE(finished - started, 380);          // and 200 ms after the minute frame
    EXPECT_EQ(core->wakeUp.status(), u("成功上传"));
    EXPECT_FALSE(core->wakeUp.lamp());
    ConfigGrid &t = core->wakeUp.table;
    EXPECT_EQ(t.cell(ColResult, 5), u("20250314"));
    for (int c = 1; c <= 4; ++c)
        EXPECT_EQ(t.mark(c, 5), ConfigGrid::UploadedMark) << c;
    EXPECT_EQ(sim.malformedFrames(), 0);
}

TEST_F(WakeUpPty, RowEditCases)
{
    struct Case {
        const char *what;
        const char *on, *hour, *minute;
        QTime now;
        quint8 hourByte, minuteByte;
        const char *result; // column 5 afterwards
        const char *shownMinute;
    } cases[] = {
        {"00:00 goes out as 00:01 and the row shows it", "开", "00", "00", QTime(0, 0, 30), 0x00, 0x01, "20250314", "01"},
        {"the current minute rings tomorrow", "开", "06", "59", QTime(6, 59, 0), 0x06, 0x59, "20250315", "59"},
        {"a later time rings today", "开", "23", "59", QTime(23, 58, 59), 0x23, 0x59, "20250314", "59"},
        {"a switched-off row clears the switch's time", "关", "09", "15", QTime(6, 0), 0x00, 0x00, "", "15"},
    };
    int row = 10;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        seen.clear();
        fakeNow = QDateTime(kNow.date(), c.now);
        core->wakeUp.table.setCell(ColResult, row, u("20240101"));
        setRow(row, c.on, c.hour, c.minute);
        core->wakeUp.sendWakeUpRow(row);
        ASSERT_TRUE(waitIdle());
        const QVector<Seen> f = wakeFrames();
        ASSERT_EQ(f.size(), 2);
        EXPECT_EQ(f[0].b2, row - 1);
        EXPECT_EQ(f[0].b3, c.hourByte);
        EXPECT_EQ(f[1].b3, c.minuteByte);
        EXPECT_EQ(core->wakeUp.table.cell(ColResult, row), u(c.result));
        EXPECT_EQ(core->wakeUp.table.cell(ColMinute, row), u(c.shownMinute));
        ++row;
    }
}

TEST_F(WakeUpPty, TheFirstGridRowWithTheNumberNamesThePort)
{
    // The same number on rows 3 and 9: both address port index 2. A number
    // the extension grid no longer holds leaves the row for its own port.
    core->grids.ExtGrid.setCell(1, 9, u("8002"));
    core->wakeUp.copyNumbers();
    core->wakeUp.table.setCell(ColNumber, 12, u("7777")); // changed there since the copy
    setRow(9, "开", "08", "00");
    setRow(12, "开", "08", "00");
    core->wakeUp.sendWakeUpRow(9);
    core->wakeUp.sendWakeUpRow(12); // queued behind the first pair
    ASSERT_TRUE(waitIdle());
    const QVector<Seen> f = wakeFrames();
    ASSERT_EQ(f.size(), 4);
    EXPECT_EQ(f[0].b2, 2);
    EXPECT_EQ(f[1].b2, 2);
    EXPECT_EQ(f[2].b2, 11);
    EXPECT_EQ(f[3].b2, 11);
    // Pairs never interleave: hour, minute, hour, minute.
    EXPECT_EQ(f[0].b1, 0x81);
    EXPECT_EQ(f[1].b1, 0x82);
    EXPECT_EQ(f[2].b1, 0x81);
    EXPECT_EQ(f[3].b1, 0x82);
}

TEST_F(WakeUpPty, RowEditRefusalsSendNothing)
{
    struct Case {
        const char *what;
        std::function<void()> arrange;
        const char *message;     // nullptr: no message
        const char *switchAfter; // column 2 afterwards
        const char *status;
    } cases[] = {
        {"link down", [&] { core->link.setLinkState(LinkText::LinkFailed); },
         "当前无法与交换机进行通信，请检查通信参数！", "关", ""},
        {"service off", [&] { core->grids.SysGrid.setCell(2, 25, Off); },
         "当前叫醒服务为关闭状态！\r\n请将叫醒功能-系统总开关设置为开通！\r\n开通后等待5秒即可生效！", "关", ""},
        {"no number", [&] { core->wakeUp.table.setCell(ColNumber, 20, QString()); }, nullptr, "开", ""},
        {"port closed", [&] { core->comPort.close(); }, "串口没有打开！", "开", "上传失败！"},
        {"hour is no time", [&] { core->wakeUp.table.setCell(ColHour, 20, u("叫醒成功")); },
         "叫醒时间不正确，请重新选择时和分！", "开", "上传失败！"},
        {"empty minute", [&] { core->wakeUp.table.setCell(ColMinute, 20, QString()); },
         "叫醒时间不正确，请重新选择时和分！", "开", "上传失败！"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh state for each case.
        core->wakeUp.copyNumbers();
        core->grids.SysGrid.setCell(2, 25, On);
        core->link.setLinkState(LinkText::LinkUp);
        if (!core->comPort.isOpen()) {
            ASSERT_TRUE(openPort());
        }
        core->link.setLinkState(LinkText::LinkUp);
        core->wakeUp.prepareWindow();
        setRow(20, "开", "07", "00");
        core->wakeUp.table.setCell(ColResult, 20, u("20250101"));
        prompts().messages.clear();
        c.arrange();
        core->wakeUp.sendWakeUpRow(20);
        spin(500);
        EXPECT_TRUE(wakeFrames().isEmpty());
        if (c.message)
            EXPECT_EQ(prompts().messages, QStringList{u(c.message)});
        else
            EXPECT_TRUE(prompts().messages.isEmpty());
        EXPECT_EQ(core->wakeUp.table.cell(ColSwitch, 20), u(c.switchAfter));
        EXPECT_EQ(core->wakeUp.table.cell(ColResult, 20), u("20250101")); // nothing pending changed
        EXPECT_EQ(core->wakeUp.status(), u(c.status));
    }
}

TEST_F(WakeUpPty, BatchSendsEveryNumberWithTheSameTime)
{
    fakeNow = QDateTime(kNow.date(), QTime(12, 0));
    QString text = u("8001 8010  8001");
    core->wakeUp.showBatchIdle();
    core->wakeUp.batchSend(&text, u("00"), u("00"));
    EXPECT_EQ(text, u("8001 8010  8001 ")); // the blank the box shows
    EXPECT_TRUE(core->wakeUp.batchBusy());
    ASSERT_TRUE(waitIdle());
    EXPECT_FALSE(core->wakeUp.batchBusy());
    EXPECT_EQ(core->wakeUp.batchStatus(), u("上传结束"));
    const QVector<Seen> f = wakeFrames();
    ASSERT_EQ(f.size(), 6); // the same number twice is sent twice
    const quint8 ports[] = {1, 10, 1};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(f[2 * k].b1, 0x81);
        EXPECT_EQ(f[2 * k].b2, ports[k]);
        EXPECT_EQ(f[2 * k].b3, 0x00);
        EXPECT_EQ(f[2 * k + 1].b1, 0x82);
        EXPECT_EQ(f[2 * k + 1].b3, 0x01); // 00:00 goes out as 00:01
        if (k > 0) {
            EXPECT_GE(f[2 * k].at - f[2 * k - 1].at, 170);
        }
    }
    ConfigGrid &t = core->wakeUp.table;
    for (int row : {2, 11}) {
        EXPECT_EQ(t.cell(ColSwitch, row), u("开"));
        EXPECT_EQ(t.cell(ColHour, row), u("00"));
        EXPECT_EQ(t.cell(ColMinute, row), u("01")); // the batch shows what it sent
        EXPECT_EQ(t.cell(ColResult, row), u("20250315"));
        EXPECT_EQ(t.mark(1, row), ConfigGrid::UploadedMark);
    }
}

TEST_F(WakeUpPty, BatchRefusalsSendNothing)
{
    struct Case {
        const char *what;
        const char *text;
        std::function<void()> arrange;
        const char *message;
        const char *textAfter; // the box afterwards
    } cases[] = {
        {"empty", "   ", [] {}, "分机号码不能为空!", "   "},
        {"nine numbers", "8000 8001 8002 8003 8004 8005 8006 8007 8008", [] {},
         "同一时间最多只能设置8个叫醒分机！", "8000 8001 8002 8003 8004 8005 8006 8007 8008 "},
        {"five digits", "8000 80011", [] {}, "分机号码必须以空格隔开！", "8000 80011 "},
        {"unknown number", "8000 9999 8001", [] {}, "号码填写错误！不存在此号码：9999", "8000 9999 8001 "},
        {"link down", "8000", [&] { core->link.setLinkState(LinkText::LinkFailed); },
         "当前无法与交换机进行通信，请检查通信参数！", "8000"},
        {"service off", "8000", [&] { core->grids.SysGrid.setCell(2, 25, Off); },
         "当前叫醒服务为关闭状态！\r\n请将叫醒功能-系统总开关设置为开通！\r\n开通后等待5秒即可生效！", "8000 "},
        {"port closed", "8000", [&] { core->comPort.close(); }, "串口没有打开！", "8000 "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        core->grids.SysGrid.setCell(2, 25, On);
        if (!core->comPort.isOpen()) {
            ASSERT_TRUE(openPort());
        }
        core->link.setLinkState(LinkText::LinkUp);
        core->wakeUp.table.setCell(ColSwitch, 1, Off);
        core->wakeUp.table.setCell(ColResult, 1, QString());
        prompts().messages.clear();
        c.arrange();
        QString text = u(c.text);
        core->wakeUp.showBatchIdle();
        core->wakeUp.batchSend(&text, u("08"), u("00"));
        spin(300);
        EXPECT_TRUE(wakeFrames().isEmpty());
        EXPECT_EQ(prompts().messages, QStringList{u(c.message)});
        EXPECT_EQ(text, u(c.textAfter));
        EXPECT_FALSE(core->wakeUp.batchBusy());
        EXPECT_EQ(core->wakeUp.table.cell(ColSwitch, 1), u("关")); // the table is not touched
        EXPECT_EQ(core->wakeUp.table.cell(ColResult, 1), QString());
    }
    // After a closed port the batch window reads "上传结束" and is usable again.
    EXPECT_EQ(core->wakeUp.batchStatus(), u("上传结束"));
}

TEST_F(WakeUpPty, MasterSwitchWritesSystemByte0x18)
{
    // Rows 7, 10, 11, 12, 26, 27 as the switch has them; row 25 from the box.
    ConfigGrid &sys = core->grids.SysGrid;
    sys.setCell(2, 7, u("允许"));    // bit 0 = 1
    sys.setCell(2, 12, u("允许"));   // bit 1 = 0
    sys.setCell(2, 10, u("开"));     // bit 2 = 1
    sys.setCell(2, 27, u("关"));     // bit 4 = 0
    sys.setCell(2, 26, u("开"));     // bit 5 = 1
    sys.setCell(2, 11, u("不允许")); // bit 7 = 0
    sys.setCell(2, 25, u("关"));
    core->wakeUp.prepareWindow();
    EXPECT_EQ(core->wakeUp.switchItem(), 1);
    EXPECT_FALSE(core->wakeUp.batchEnabled());
    EXPECT_FALSE(core->wakeWatcher.wakeUpWatchTimer().isActive());

    core->wakeUp.unlockSwitchBox(true);
    EXPECT_TRUE(core->wakeUp.switchBoxEnabled());
    core->wakeUp.chooseWakeUpSwitch(0);
    ASSERT_TRUE(waitFor([&] { return !seen.isEmpty(); }));
    EXPECT_EQ(seen[0].b1, 0x00);
    EXPECT_EQ(seen[0].b2, 0x18);
    EXPECT_EQ(seen[0].b3, 0x2D); // 0010 1101
    EXPECT_EQ(sys.cell(2, 25), u("开"));
    EXPECT_TRUE(core->wakeUp.batchEnabled());
    EXPECT_FALSE(core->wakeUp.switchBoxEnabled()); // the box is unticked again
    EXPECT_EQ(core->panels.text(StatusPanels::Operation), u("叫醒弹屏！"));
    EXPECT_TRUE(core->wakeWatcher.wakeUpWatchTimer().isActive());

    core->wakeUp.chooseWakeUpSwitch(1);
    ASSERT_TRUE(waitFor([&] { return seen.size() >= 2; }));
    EXPECT_EQ(seen[1].b3, 0x25);
    EXPECT_EQ(sys.cell(2, 25), u("关"));
    EXPECT_FALSE(core->wakeUp.batchEnabled());
    EXPECT_TRUE(core->wakeWatcher.wakeUpWatchTimer().isActive()); // switching off leaves the watcher running

    // Refusals change nothing but the shown item.
    struct Case {
        std::function<void()> arrange;
        const char *message;
    } cases[] = {
        {[&] { core->link.setLinkState(LinkText::LinkFailed); }, "当前无法与交换机进行通信，请点击 检测联机 按钮！"},
        {[&] {
             core->link.setLinkState(LinkText::LinkUp);
             core->comPort.close();
         },
         "无法使用串口通信"},
    };
    for (const Case &c : cases) {
        prompts().messages.clear();
        c.arrange();
        core->wakeUp.chooseWakeUpSwitch(0);
        spin(200);
        EXPECT_EQ(prompts().messages, QStringList{u(c.message)});
        EXPECT_EQ(sys.cell(2, 25), u("关"));
        EXPECT_EQ(core->wakeUp.switchItem(), 0);
    }
    EXPECT_EQ(seen.size(), 2);
}

TEST_F(WakeUpPty, AnOffHookEventInTheWakeUpMinuteIsASuccess)
{
    // Port index 0 (event port byte 0x69) and port index 4 at 07:30.
    fakeNow = QDateTime(kNow.date(), QTime(7, 0));
    setRow(1, "开", "07", "30");
    setRow(5, "开", "07", "30");
    core->wakeUp.sendWakeUpRow(1);
    core->wakeUp.sendWakeUpRow(5);
    ASSERT_TRUE(waitIdle());
    ASSERT_EQ(core->wakeUp.table.cell(ColResult, 5), u("20250314"));

    core->monitor.now = [] { return QDateTime(kNow.date(), QTime(7, 30, 40)); };
    sim.send(QByteArray::fromHex("556941" "550441"));
    ConfigGrid &t = core->wakeUp.table;
    ASSERT_TRUE(waitFor([&] { return t.cell(ColResult, 5) == u("叫醒成功"); }, 4000));
    EXPECT_EQ(t.cell(ColResult, 1), u("叫醒成功"));
    EXPECT_EQ(t.cell(ColSwitch, 5), u("开")); // the watcher switches it off

    // At the deadline an event is no success, and the watcher's next tick
    // after the deadline marks the failure.
    setRow(7, "开", "07", "30");
    t.setCell(ColResult, 7, u("20250314"));
    core->monitor.now = [] { return QDateTime(kNow.date(), QTime(7, 31, 0)); };
    sim.send(QByteArray::fromHex("550641"));
    spin(1200);
    EXPECT_EQ(t.cell(ColResult, 7), u("20250314"));

    core->wakeWatcher.now = [] { return QDateTime(kNow.date(), QTime(7, 31, 1)); };
    const QVector<int> failed = core->wakeWatcher.onWakeUpWatch();
    EXPECT_EQ(failed, QVector<int>{7});
    EXPECT_EQ(t.cell(ColSwitch, 1), u("关"));
    EXPECT_EQ(t.cell(ColSwitch, 5), u("关"));
    EXPECT_EQ(t.cell(ColResult, 5), u("叫醒成功"));
    EXPECT_EQ(t.cell(ColResult, 7), u("叫醒失败"));
    core->wakeWatcher.reminder.closeReminder();
}

TEST_F(WakeUpPty, ReminderReSetsTheFailedPortsWithoutAGuard)
{
    ConfigGrid &t = core->wakeUp.table;
    for (int row : {3, 40}) {
        setRow(row, "开", "07", "30");
        t.setCell(ColResult, row, u("20250314"));
    }
    core->wakeWatcher.now = [] { return QDateTime(kNow.date(), QTime(7, 32)); };
    WakeUpReminder &r = core->wakeWatcher.reminder;
    r.now = [] { return QDateTime(kNow.date(), QTime(23, 30)); };
    writeBytes(home.file("login.ini"), "[Amn]\r\nAutoMin=60\r\n[Amc]\r\nAutoSec=1\r\n");
    core->wakeWatcher.startWakeUpWatch();
    ASSERT_EQ(core->wakeWatcher.onWakeUpWatch(), (QVector<int>{3, 40}));
    ASSERT_TRUE(r.isOpen());
    EXPECT_FALSE(core->wakeWatcher.wakeUpWatchTimer().isActive()); // stopped while the reminder is up
    EXPECT_EQ(r.line(0), u("8002 8039 "));
    EXPECT_EQ(r.ports(), u("3 40 "));
    EXPECT_EQ(r.interval(), u("60"));
    EXPECT_TRUE(r.autoReset());

    // The re-set checks neither the link nor anything else.
    core->link.setLinkState(LinkText::LinkFailed);
    r.tickTimer().stop();
    for (int i = 0; i < 15; ++i)
        r.onReminderTick(); // tick 15 re-sets by itself
    EXPECT_FALSE(r.resetEnabled());
    ASSERT_TRUE(waitIdle());
    const QVector<Seen> f = wakeFrames();
    ASSERT_EQ(f.size(), 4);
    // 23:30 + 60 minutes: hour 00, minute 30, tomorrow.
    EXPECT_EQ(f[0].b2, 2);
    EXPECT_EQ(f[0].b3, 0x00);
    EXPECT_EQ(f[1].b3, 0x30);
    EXPECT_EQ(f[2].b2, 39);
    for (int row : {3, 40}) {
        EXPECT_EQ(t.cell(ColSwitch, row), u("开"));
        EXPECT_EQ(t.cell(ColHour, row), u("00"));
        EXPECT_EQ(t.cell(ColMinute, row), u("30"));
        EXPECT_EQ(t.cell(ColResult, row), u("20250315"));
    }
    EXPECT_EQ(r.headline(), u("已重设!60分钟后将再次叫醒！"));
    EXPECT_EQ(r.caption(), u("已重设叫醒!"));
    EXPECT_TRUE(r.closeEnabled());
    EXPECT_EQ(r.ticks(), 20);
}

TEST_F(WakeUpPty, AReSetOnAClosedPortStopsAndKeepsTheFailures)
{
    ConfigGrid &t = core->wakeUp.table;
    setRow(3, "开", "07", "30");
    t.setCell(ColResult, 3, u("20250314"));
    core->wakeWatcher.now = [] { return QDateTime(kNow.date(), QTime(8, 0)); };
    WakeUpReminder &r = core->wakeWatcher.reminder;
    ASSERT_EQ(core->wakeWatcher.onWakeUpWatch(), QVector<int>{3});
    r.setInterval(u("5"));
    core->comPort.close();
    prompts().messages.clear();
    r.resetFailedWakeUps();
    ASSERT_TRUE(waitIdle());
    ASSERT_EQ(prompts().messages.size(), 1);
    EXPECT_TRUE(prompts().messages[0].startsWith(u("重设叫醒失败！")));
    EXPECT_EQ(t.cell(ColSwitch, 3), u("关"));
    EXPECT_EQ(t.cell(ColResult, 3), u("叫醒失败"));
    EXPECT_FALSE(r.resetEnabled());
    EXPECT_FALSE(r.closeEnabled());
    EXPECT_TRUE(r.tickTimer().isActive()); // it still closes by itself
    r.closeReminder();
}

TEST_F(WakeUpPty, AWriteThatFailsMidPairLeavesNoPendingRow)
{
    // The hour frame goes out, then the port goes away before the minute
    // frame: the switch holds half a time, so the row is not left pending.
    setRow(6, "开", "07", "30");
    prompts().messages.clear();
    core->wakeUp.sendWakeUpRow(6);
    core->comPort.close();
    ASSERT_TRUE(waitIdle());
    spin(200);
    EXPECT_LE(wakeFrames().size(), 1); // the hour frame may die with the port
    ASSERT_EQ(prompts().messages.size(), 1);
    EXPECT_TRUE(prompts().messages[0].startsWith(u("串口发送失败！")));
    EXPECT_EQ(core->wakeUp.status(), u("上传失败！"));
    EXPECT_FALSE(core->wakeUp.lamp());
    EXPECT_EQ(core->wakeUp.table.cell(ColSwitch, 6), u("关"));
    EXPECT_EQ(core->wakeUp.table.cell(ColResult, 6), QString());
    EXPECT_NE(core->wakeUp.table.mark(1, 6), ConfigGrid::UploadedMark);

    // A batch stopped the same way keeps the ports already sent and drops the
    // one that failed; the window is usable again.
    ASSERT_TRUE(openPort());
    core->link.setLinkState(LinkText::LinkUp);
    prompts().messages.clear();
    seen.clear();
    fakeNow = QDateTime(kNow.date(), QTime(6, 0));
    QString text = u("8001 8002 8003");
    core->wakeUp.batchSend(&text, u("07"), u("15"));
    ASSERT_TRUE(waitFor([&] { return wakeFrames().size() >= 3; }));
    core->comPort.close();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(prompts().messages.size(), 1);
    ConfigGrid &t = core->wakeUp.table;
    EXPECT_EQ(t.cell(ColSwitch, 2), u("开"));
    EXPECT_EQ(t.cell(ColResult, 2), u("20250314"));
    EXPECT_EQ(t.cell(ColSwitch, 3), u("关"));
    EXPECT_EQ(t.cell(ColResult, 3), QString());
    EXPECT_NE(t.cell(ColSwitch, 4), u("开"));
    EXPECT_FALSE(core->wakeUp.batchBusy());
    EXPECT_EQ(core->wakeUp.batchStatus(), u("上传结束"));
}

// A row set to 00:00 goes out as 00:01 and keeps 00:01: the person who
// answers at 00:01 is a success, and the watcher does not call it a failure
// at 00:01:05.
TEST_F(WakeUpPty, AMidnightRowIsJudgedByTheTimeTheSwitchRings)
{
    fakeNow = QDateTime(kNow.date(), QTime(23, 50));
    setRow(8, "开", "00", "00");
    setRow(9, "开", "00", "00");
    core->wakeUp.sendWakeUpRow(8);
    core->wakeUp.sendWakeUpRow(9);
    ASSERT_TRUE(waitIdle());
    ConfigGrid &t = core->wakeUp.table;
    for (int row : {8, 9}) {
        EXPECT_EQ(t.cell(ColHour, row), u("00"));
        EXPECT_EQ(t.cell(ColMinute, row), u("01"));
        EXPECT_EQ(t.cell(ColResult, row), u("20250315"));
    }
    // Port 8 (index 7) answers at 00:01:20, inside the minute the switch rings.
    const QDate tomorrow = kNow.date().addDays(1);
    core->monitor.now = [tomorrow] { return QDateTime(tomorrow, QTime(0, 1, 20)); };
    sim.send(QByteArray::fromHex("550741"));
    ASSERT_TRUE(waitFor([&] { return t.cell(ColResult, 8) == u("叫醒成功"); }, 4000));
    // Port 9 has not answered yet at 00:01:05: not a failure before 00:02.
    core->wakeWatcher.now = [tomorrow] { return QDateTime(tomorrow, QTime(0, 1, 5)); };
    EXPECT_TRUE(core->wakeWatcher.onWakeUpWatch().isEmpty());
    EXPECT_EQ(t.cell(ColResult, 9), u("20250315"));
    core->wakeWatcher.now = [tomorrow] { return QDateTime(tomorrow, QTime(0, 2, 1)); };
    EXPECT_EQ(core->wakeWatcher.onWakeUpWatch(), QVector<int>{9});
    core->wakeWatcher.reminder.closeReminder();
}

// Closing the program while wake-up pairs go out: the user is asked; staying
// lets every pair go out; leaving ends the pair on the line whole, sends
// nothing more of the batch or re-set, names the ports cut off and leaves
// their rows as they were before.
TEST_F(WakeUpPty, ClosingWhileWakeUpPairsGoOut)
{
    struct Case {
        const char *what;
        bool batch; // else a re-set by the failure reminder
        bool leave;
    } cases[] = {
        {"batch, the user stays", true, false},
        {"batch, the user leaves", true, true},
        {"re-set, the user leaves", false, true},
    };
    ConfigGrid &t = core->wakeUp.table;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(openPort());
        seen.clear();
        prompts().messages.clear();
        prompts().questions.clear();
        fakeNow = QDateTime(kNow.date(), QTime(6, 0));
        for (int row = 2; row <= 9; ++row) {
            setRow(row, "关", "08", "00");
            t.setCell(ColResult, row, QString());
        }
        if (c.batch) {
            QString text = u("8001 8002 8003 8004 8005 8006 8007 8008");
            core->wakeUp.batchSend(&text, u("07"), u("15"));
        } else {
            for (int row = 2; row <= 9; ++row) {
                setRow(row, "开", "07", "30");
                t.setCell(ColResult, row, u("20250314"));
            }
            core->wakeWatcher.now = [] { return QDateTime(kNow.date(), QTime(7, 32)); };
            ASSERT_EQ(core->wakeWatcher.onWakeUpWatch().size(), 8);
            core->wakeWatcher.reminder.setInterval(u("5"));
            core->wakeWatcher.reminder.resetFailedWakeUps();
        }
        // Inside the second pair: its hour frame is out, its minute is not.
        ASSERT_TRUE(waitFor([&] { return wakeFrames().size() >= 3; }));
        ASSERT_EQ(wakeFrames().size(), 3);
        prompts().answer = c.leave;
        const bool closed = core->shutDown();
        ASSERT_EQ(prompts().questions.size(), 1);
        EXPECT_TRUE(prompts().questions[0].startsWith(u("正在向交换机发送数据："))) << prompts().questions[0].toStdString();
        EXPECT_EQ(closed, c.leave);
        if (!c.leave) {
            // Nothing was done: every pair goes out, no exit notice.
            ASSERT_TRUE(waitIdle());
            EXPECT_EQ(wakeFrames().size(), 16);
            EXPECT_TRUE(core->comPort.isOpen());
            for (const Seen &s : seen)
                EXPECT_NE(s.b1, 0x66);
            EXPECT_EQ(t.cell(ColSwitch, 9), u("开"));
            continue;
        }
        // The second pair ended whole; nothing of the third to eighth went out.
        const QVector<Seen> f = wakeFrames();
        ASSERT_EQ(f.size(), 4);
        EXPECT_EQ(f[3].b1, MinuteCommand);
        EXPECT_EQ(f[3].b2, f[2].b2);
        // The exit notice is the last frame.
        waitFor([&] { return !seen.isEmpty() && seen.last().b1 == 0x66; }, 2000);
        spin(100);
        ASSERT_FALSE(seen.isEmpty());
        EXPECT_EQ(seen.last().b1, 0x66);
        EXPECT_EQ(seen.last().b2, 0x06);
        EXPECT_EQ(seen.last().b3, 0x08);
        EXPECT_FALSE(core->comPort.isOpen());
        // The ports cut off are named; their rows are as they were.
        ASSERT_EQ(prompts().messages.size(), 1) << prompts().messages.join(u("|")).toStdString();
        const QString report = prompts().messages[0];
        EXPECT_TRUE(report.startsWith(u("以下数据没有发送到交换机："))) << report.toStdString();
        for (int port = 4; port <= 9; ++port)
            EXPECT_TRUE(report.contains(QString::number(8000 + port - 1))) << port;
        EXPECT_FALSE(report.contains(u("8002")));
        for (int row = 2; row <= 3; ++row)
            EXPECT_EQ(t.cell(ColSwitch, row), u("开")) << row;
        for (int row = 4; row <= 9; ++row) {
            EXPECT_EQ(t.cell(ColSwitch, row), u("关")) << row;
            EXPECT_EQ(t.cell(ColResult, row), c.batch ? QString() : u("叫醒失败")) << row;
        }
        // Saved as it stands.
        const QByteArray file = readBytes(WakeUpService::filePath());
        EXPECT_FALSE(file.isEmpty());
        if (!c.batch)
            core->wakeWatcher.reminder.closeReminder();
        EXPECT_FALSE(core->wakeUp.batchBusy());
    }
}

// The wake-up window and its batch window under the main window, a user with
// the wake-up right logged in.
class WakeUpWindowsPty : public WakeUpPty
{
protected:
    void SetUp() override
    {
        WakeUpPty::SetUp();
        if (HasFatalFailure())
            return;
        form = std::make_unique<MainWindow>(*core);
        form->show(); // empties the link state panel: the link is tested again
        ASSERT_TRUE(core->link.testLink());
        ASSERT_TRUE(waitFor([&] { return core->link.isLinkUp(); }, 3000));
        Rights r;
        r.set(8, true); // 分机押金/叫醒设置
        core->session.logIn(u("op"), r);
        form->openWakeUpWindow();
        table = form->wakeUpWindow();
        batch = table->batchWindow();
        ASSERT_TRUE(table->isVisible());
    }
    void TearDown() override
    {
        form.reset();
        WakeUpPty::TearDown();
    }
    // 确定 with these numbers in the box; true when the batch went on its way.
    bool sendBatch(const char *numbers)
    {
        batch->numbersEdit()->setText(u(numbers));
        batch->sendBatch();
        return core->wakeUp.batchBusy();
    }

    std::unique_ptr<MainWindow> form;
    WakeUpTableWindow *table = nullptr;
    WakeUpBatchWindow *batch = nullptr;
};

TEST_F(WakeUpWindowsPty, LogoutClosesTheBatchWindowAndASendAfterItNeedsTheRight)
{
    table->openBatchWakeUp();
    ASSERT_TRUE(batch->isVisible());
    form->logOut();
    EXPECT_FALSE(batch->isVisible());
    EXPECT_FALSE(table->isVisible());

    // Whatever still reaches 确定 or a row edit sends nothing.
    prompts().messages.clear();
    EXPECT_FALSE(sendBatch("8001"));
    setRow(3, "开", "07", "30");
    core->wakeUp.sendWakeUpRow(3);
    EXPECT_FALSE(core->wakeUp.isSending());
    ASSERT_TRUE(lineFlushed());
    EXPECT_TRUE(wakeFrames().isEmpty());
    EXPECT_EQ(prompts().messages, QStringList(2, u("当前用户没有叫醒设置的权限！")));
    EXPECT_EQ(core->wakeUp.table.cell(ColResult, 2), QString());
    EXPECT_EQ(core->wakeUp.table.cell(ColResult, 3), QString());
}

TEST_F(WakeUpWindowsPty, LogoutDuringABatchStopsItAndTheWindowsStayClosed)
{
    table->openBatchWakeUp();
    ASSERT_TRUE(sendBatch("8001 8002 8003 8004 8005 8006 8007 8008"));
    ASSERT_TRUE(waitFor([&] { return !wakeFrames().isEmpty(); }, 5000));
    form->logOut();
    ASSERT_TRUE(waitIdle());
    // The batch window closes once the pair on the line is out; the
    // wake-up window does not come back.
    EXPECT_TRUE(waitFor([&] { return !batch->isVisible(); }, 5000));
    EXPECT_FALSE(table->isVisible());
    ASSERT_TRUE(lineFlushed());
    const QVector<Seen> f = wakeFrames();
    EXPECT_LT(f.size(), 16);
    EXPECT_EQ(f.size() % 2, 0) << "pairs are never split";
    ConfigGrid &t = core->wakeUp.table;
    EXPECT_EQ(t.cell(ColSwitch, 9), u("关")); // 8008 was not sent
    EXPECT_NE(t.mark(ColNumber, 9), ConfigGrid::UploadedMark);
}

TEST_F(WakeUpWindowsPty, TheCloseSummaryNamesTheRowsSentWhileOpenTheBatchsToo)
{
    setRow(2, "开", "07", "30"); // 8001, sent by the window before the batch window opens
    core->wakeUp.sendWakeUpRow(2);
    ASSERT_TRUE(waitIdle());
    table->openBatchWakeUp();
    ASSERT_TRUE(sendBatch("8004 8005"));
    ASSERT_TRUE(waitIdle());
    batch->close();
    ASSERT_TRUE(table->isVisible());
    setRow(7, "关", "07", "30"); // 8006, switched off
    core->wakeUp.sendWakeUpRow(7);
    ASSERT_TRUE(waitIdle());
    prompts().messages.clear();
    table->closeWithSummary();
    EXPECT_EQ(prompts().messages,
              QStringList{u("本次关闭叫醒的分机为：  \r\n8006,\r\n\r\n本次开通叫醒的分机为：  \r\n8001,8004,8005,")});
    // Opened again, the summary starts afresh.
    form->openWakeUpWindow();
    prompts().messages.clear();
    table->closeWithSummary();
    EXPECT_TRUE(prompts().messages.isEmpty());
}
