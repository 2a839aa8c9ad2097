#include "app/mainwindow.h"
#include "billing/calllist.h"
#include "billing/callquerypage.h"
#include "billing/callrows.h"
#include "app/rights.h"
#include "link/receivepath.h"
#include "support/downloadfixture.h"
#include "core/statuspanels.h"
#include "store/gbk.h"
#include "store/inifile.h"
#include "transfer/downloadprogresswindow.h"
#include "transfer/dumpformat.h"
#include "store/database.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSet>

#include <QAction>
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>

#include <QElapsedTimer>

namespace {
QString u(const char *s) { return QString::fromUtf8(s); }
const QString kFailed = QStringLiteral("数据下载失败，请重新下载");
const QString kQuestion = QStringLiteral("确认要下载数据吗？这需要5分钟左右的时间！");

// A dump text built record by record: (page, address, value) in the order given.
QString dumpText(const QVector<std::array<int, 3>> &records)
{
    QByteArray bytes;
    for (const auto &r : records) {
        bytes.append(char(0x11));
        bytes.append(char(r[0]));
        bytes.append(char(r[1]));
        bytes.append(char(r[2]));
        bytes.append(char(0x22));
    }
    return QString::fromLatin1(bytes.toHex().toUpper());
}
QVector<std::array<int, 3>> wholeImage()
{
    QVector<std::array<int, 3>> recs;
    for (int p = 0; p < 32; ++p)
        for (int a = 0; a < 256; ++a)
            recs.push_back({p, a, (p * 7 + a) & 0xFF});
    return recs;
}
} // namespace

TEST(DumpFormat, AcceptsOnlyExactlyOneRecordPerByte)
{
    const QVector<std::array<int, 3>> whole = wholeImage();
    const QString good = dumpText(whole);
    struct Case {
        const char *what;
        QString text;
        bool accepted;
    };
    QVector<std::array<int, 3>> dup = whole;
    dup[100] = dup[99];
    QVector<std::array<int, 3>> page20 = whole;
    page20[5][0] = 0x20;
    QVector<std::array<int, 3>> reversed(whole.rbegin(), whole.rend());
    QString lower = good;
    lower[7] = QLatin1Char('a');
    // Characters that are no digit but sit next to digits in a table or whose
    // low seven bits spell one ('°' is 0xB0, '0' is 0x30).
    QString beyondF = good;
    beyondF[2] = QLatin1Char('G');
    QString lastTail = good;
    lastTail[lastTail.size() - 1] = QLatin1Char('@');
    QString wideDigit = good;
    wideDigit[4] = QChar(0x00B0);
    QString cjk = good;
    cjk[good.size() / 2] = QChar(0x4E2D);
    const Case cases[] = {
        {"complete", good, true},
        {"pages in any order", dumpText(reversed), true},
        {"one byte short", good.left(good.size() - 2), false},
        {"one record short", good.left(good.size() - 10), false},
        {"one byte more", good + QStringLiteral("00"), false},
        {"one record more", good + dumpText({{0, 0, 0}}), false},
        {"stray leading byte", QStringLiteral("55") + good.left(good.size() - 2), false},
        {"a (page, address) twice", dumpText(dup), false},
        {"page 0x20", dumpText(page20), false},
        {"not hexadecimal", lower, false},
        {"G in a page byte", beyondF, false},
        {"@ in the last record's tail byte", lastTail, false},
        {"U+00B0 in an address byte", wideDigit, false},
        {"a Chinese character mid-dump", cjk, false},
        {"empty", QString(), false},
    };
    for (const Case &c : cases) {
        QString why;
        const auto img = Dump::read(c.text, &why);
        EXPECT_EQ(img.has_value(), c.accepted) << c.what << " " << why.toStdString();
        if (img && c.accepted) {
            ASSERT_EQ(img->bytes.size(), 8192);
            EXPECT_EQ(quint8(img->bytes[0x02 * 256 + 0x10]), (2 * 7 + 0x10) & 0xFF);
            EXPECT_EQ(quint8(img->bytes[0x1F * 256 + 0xFF]), (0x1F * 7 + 0xFF) & 0xFF);
            EXPECT_EQ(img->trunkPageLog.size(), 256) << c.what;
        }
    }
    // The day-log lines of the trunk page, in arrival order.
    const auto img = Dump::read(good);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->trunkPageLog.first(), QStringLiteral("02 00 0E"));
    EXPECT_EQ(img->trunkPageLog.last(), QStringLiteral("02 FF 0D"));
}

class Download : public DownloadFixture
{
protected:
    // Records what the receive path hands on as live data.
    void recordLiveData(QList<QByteArray> &groups, QList<QByteArray> &lines)
    {
        QObject::connect(core.get(), &ConsoleCore::stateEventGroup, [&groups](const QByteArray &g) { groups << g; });
        core->callRecordEngine = [&lines](const QByteArray &l) { lines << l; };
    }
};

TEST_F(Download, UserSaysNo)
{
    ASSERT_TRUE(openPort());
    home.prompts.answer = false;
    core->download.startDownload();
    spin(200);
    EXPECT_EQ(home.prompts.questions, QStringList{kQuestion});
    EXPECT_TRUE(home.prompts.messages.isEmpty());
    EXPECT_FALSE(core->rx.downloadMode());
    EXPECT_TRUE(sim.frames().isEmpty());
}

TEST_F(Download, PortClosedOnlyWarns)
{
    core->download.startDownload();
    spin(200);
    EXPECT_EQ(home.prompts.questions, QStringList{kQuestion});
    EXPECT_EQ(home.prompts.messages, QStringList{QStringLiteral("串口没有打开！")});
    EXPECT_FALSE(core->rx.downloadMode());
    EXPECT_EQ(watcherStops, 0); // the wake-up watcher is not touched
    EXPECT_EQ(keysWindowClosed, 0);
    EXPECT_TRUE(sim.frames().isEmpty());
}

TEST_F(Download, CompleteDumpIsParsedAndTheWindowCloses)
{
    ASSERT_TRUE(openPort());
    // A second download empties the first one's buffers and count.
    core->rx.setDownloadMode(true);
    core->rx.chunkReceived(QByteArray(100, '\x01'));
    core->rx.setDownloadMode(false);
    QList<int> positions;
    QObject::connect(&core->download, &DownloadControl::progressChanged, [&](int p) { positions << p; });
    ASSERT_TRUE(download());
    EXPECT_EQ(outcomes, QList<bool>{true});
    EXPECT_TRUE(home.prompts.messages.isEmpty()) << home.prompts.messages.join(QLatin1Char('|')).toStdString();
    ASSERT_EQ(sim.frames().size(), 1);
    EXPECT_EQ(sim.frames()[0].b1, 0x88);
    EXPECT_EQ(sim.frames()[0].b2, 0x88);
    EXPECT_EQ(sim.frames()[0].b3, 0x88);
    EXPECT_EQ(keysWindowClosed, 1);
    EXPECT_EQ(monitorResets, QList<bool>{true});
    EXPECT_FALSE(core->rx.downloadMode());
    EXPECT_FALSE(core->download.windowShowing());
    EXPECT_EQ(windowShows, 1);
    EXPECT_EQ(core->download.progress(), Dump::Bytes);
    EXPECT_EQ(core->panels.text(StatusPanels::Operation), QStringLiteral("40960"));
    EXPECT_TRUE(watcherOn);
    // The bar followed the count from 0 and never passed the end.
    ASSERT_FALSE(positions.isEmpty());
    EXPECT_EQ(positions.first(), 0);
    for (int p : positions)
        EXPECT_LE(p, Dump::Bytes);
    EXPECT_EQ(core->download.label(), DownloadControl::processingText());
    EXPECT_FALSE(core->download.endModeTimer().isActive());
    EXPECT_FALSE(core->download.dumpCheckTimer().isActive());
    EXPECT_FALSE(core->download.noAnswerTimer().isActive());
}

TEST_F(Download, PagesInReverseOrderAreParsedToo)
{
    ASSERT_TRUE(openPort());
    pbxsim::DumpPlan plan;
    plan.reversePages = true;
    sim.setDumpPlan(plan);
    ASSERT_TRUE(download());
    EXPECT_EQ(outcomes, QList<bool>{true});
    EXPECT_TRUE(home.prompts.messages.isEmpty());
}

TEST_F(Download, BrokenDumpsFailAndChangeNothing)
{
    const struct {
        const char *what;
        const char *script;
        const char *reason; // the second line of the message
    } cases[] = {
        {"short by one byte", "dump short 1", "只收到 40959 字节，完整的数据应为 40960 字节（传送中断，或中途停顿了 2 秒以上）。"},
        {"short by one record", "dump short 5", "只收到 40955 字节，完整的数据应为 40960 字节（传送中断，或中途停顿了 2 秒以上）。"},
        {"stray leading byte", "dump stray 55", "第 1 条记录的页号 A0 超出 00-1F，数据错位或损坏。"},
        {"pause of 2.5 s inside", "dump pause 2500 20480", "只收到 20480 字节，完整的数据应为 40960 字节（传送中断，或中途停顿了 2 秒以上）。"},
    };
    ASSERT_TRUE(openPort());
    fillGrids();
    IniFile::write(core->loginIni(), QStringLiteral("Sphone"), QStringLiteral("K10"), QStringLiteral("7"));
    const QStringList before = allCells();
    const QByteArray iniBefore = fileBytes(core->loginIni());
    for (const auto &c : cases) {
        home.prompts.messages.clear();
        outcomes.clear();
        QString error;
        ASSERT_TRUE(sim.runCommand(QString::fromLatin1(c.script), &error)) << error.toStdString();
        ASSERT_TRUE(download()) << c.what;
        EXPECT_EQ(outcomes, QList<bool>{false}) << c.what;
        EXPECT_EQ(home.prompts.messages, QStringList{kFailed + QLatin1Char('\n') + QString::fromUtf8(c.reason)}) << c.what;
        EXPECT_TRUE(allCells() == before) << c.what;
        EXPECT_EQ(fileBytes(core->loginIni()), iniBefore) << c.what;
        EXPECT_FALSE(QFile::exists(dayLogPath())) << c.what;
        EXPECT_FALSE(core->download.windowShowing()) << c.what;
        EXPECT_EQ(core->download.parser.billingSwitchItem(), -1) << c.what;
        // Let the rest of a paused dump drain in monitor mode.
        ASSERT_TRUE(waitFor([&] { return sim.idle(); }, 10000));
        spin(700);
        EXPECT_FALSE(core->rx.downloadMode()) << c.what;
    }
}

TEST_F(Download, NoAnswerEndsDownloadModeAfterTenSeconds)
{
    ASSERT_TRUE(openPort());
    fillGrids();
    const QStringList before = allCells();
    sim.setDumpPlan(pbxsim::DumpPlan{pbxsim::DumpPlan::None});
    QElapsedTimer t;
    t.start();
    core->download.startDownload();
    spin(3000);
    // Nothing shown while waiting, download mode on.
    EXPECT_TRUE(core->rx.downloadMode());
    EXPECT_TRUE(home.prompts.messages.isEmpty());
    EXPECT_EQ(windowShows, 0);
    ASSERT_TRUE(waitFor([&] { return !outcomes.isEmpty(); }, 15000));
    EXPECT_GE(t.elapsed(), 9500);
    EXPECT_EQ(outcomes, QList<bool>{false});
    EXPECT_EQ(home.prompts.messages,
              QStringList{kFailed + QStringLiteral("\n交换机在 10 秒内没有应答，请检查交换机和连线。")});
    EXPECT_FALSE(core->rx.downloadMode());
    EXPECT_TRUE(watcherOn);
    EXPECT_TRUE(allCells() == before);
    // Later bytes are monitor data again.
    sim.send(QByteArray::fromHex("950000"));
    EXPECT_TRUE(waitFor([&] { return core->link.isLinkUp(); }, 3000));
}

TEST(LateDump, TheStartOfADumpIsToldFromLiveData)
{
    const struct { const char *what; QByteArray bytes; bool dump; } cases[] = {
        {"records of page 0 from address 0", QByteArray::fromHex("A000000100" "A100010203" "A200020305"), true},
        {"page 1F, any lead and tail bytes", QByteArray::fromHex("001F10FF00" "001F11EE00" "001F12DD00"), true},
        {"too short to tell", QByteArray::fromHex("A000000100" "A100010203"), false},
        {"state events", QByteArray::fromHex("550341" "550342" "660101" "550343"), false},
        {"a call record", QByteArray("*8001 0123456789 2024-01-01 12:00:00 0010\r\n"), false},
        {"page beyond 1F", QByteArray::fromHex("A020000100" "A120010203" "A220020305"), false},
        {"addresses not consecutive", QByteArray::fromHex("A000000100" "A100020203" "A200030305"), false},
        {"pages differ", QByteArray::fromHex("A000000100" "A101010203" "A201020305"), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ReceivePath::looksLikeDumpStart(c.bytes), c.dump) << c.what;
}

TEST_F(Download, ADumpAfterTheNoAnswerTimeIsDroppedNotReadAsLiveData)
{
    QList<QByteArray> groups;
    QList<QByteArray> lines;
    recordLiveData(groups, lines);
    // A "*" and, 13 records on, a line end inside the dump.
    sim.setByte(0x14, 0x00, '*');
    sim.setByte(0x14, 0x0D, 0x0A);
    ASSERT_TRUE(openPort());
    fillGrids();
    const QStringList before = allCells();
    core->download.noAnswerTimer().setInterval(300);
    sim.setDumpPlan(pbxsim::DumpPlan{pbxsim::DumpPlan::None});
    ASSERT_TRUE(download(5000));
    EXPECT_EQ(outcomes, QList<bool>{false});
    home.prompts.messages.clear();

    // The switch answers after all.
    sim.send(sim.dumpBytes());
    ASSERT_TRUE(waitFor([&] { return !home.prompts.messages.isEmpty(); }, 5000));
    EXPECT_EQ(home.prompts.messages,
              QStringList{u("交换机在等待时间过后才发来下载数据，这些数据已丢弃，表格没有改变。请重新下载数据。")});
    ASSERT_TRUE(waitFor([&] { return sim.idle(); }, 5000));
    ASSERT_TRUE(waitFor([&] { return !core->rx.draining(); }, 5000));
    spin(700);
    EXPECT_TRUE(groups.isEmpty()) << groups.size();
    EXPECT_TRUE(lines.isEmpty());
    EXPECT_TRUE(allCells() == before);
    EXPECT_EQ(outcomes, QList<bool>{false});

    // Live again, and no longer watching.
    sim.send(QByteArray::fromHex("550341"));
    ASSERT_TRUE(waitFor([&] { return groups.size() == 1; }, 2000));
    EXPECT_EQ(groups[0], QByteArray::fromHex("550341"));
    EXPECT_FALSE(core->rx.watchingForLateDump());
}

// A dump that comes after the no-answer time, with live data just ahead of
// it in the same burst: state events and call records are looked past and
// handed on as live data; the dump is dropped with its message.
TEST_F(Download, ALateDumpIsFoundBehindEventsAndCallRecords)
{
    QList<QByteArray> groups;
    QList<QByteArray> lines;
    recordLiveData(groups, lines);
    const QByteArray record = "*8002 01 00 25-03-14 06:58:05 06:59:40 87654321\r\n";
    const QByteArray record2 = "*8003 02 00 25-03-14 07:01:10 07:02:00 12345678\r\n";
    const QByteArray events = QByteArray::fromHex("550341" "550342");
    const struct {
        const char *what;
        QByteArray ahead;
        QList<QByteArray> lines;
        QList<QByteArray> groups;
    } cases[] = {
        {"state events", events, {}, {QByteArray::fromHex("550341"), QByteArray::fromHex("550342")}},
        {"a call record", record, {record}, {}},
        {"two call records", record + record2, {record, record2}, {}},
        {"events, a call record, events", events + record + QByteArray::fromHex("550343"), {record},
         {QByteArray::fromHex("550341"), QByteArray::fromHex("550342"), QByteArray::fromHex("550343")}},
    };
    ASSERT_TRUE(openPort());
    fillGrids();
    const QStringList before = allCells();
    core->download.noAnswerTimer().setInterval(300);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        groups.clear();
        lines.clear();
        outcomes.clear();
        sim.setDumpPlan(pbxsim::DumpPlan{pbxsim::DumpPlan::None});
        ASSERT_TRUE(download(5000));
        EXPECT_EQ(outcomes, QList<bool>{false});
        ASSERT_TRUE(core->rx.watchingForLateDump());
        home.prompts.messages.clear();

        // The switch answers after all, right behind live data.
        sim.send(c.ahead + sim.dumpBytes());
        ASSERT_TRUE(waitFor([&] { return !home.prompts.messages.isEmpty(); }, 5000)) << "the dump was read as live data";
        EXPECT_EQ(home.prompts.messages,
                  QStringList{u("交换机在等待时间过后才发来下载数据，这些数据已丢弃，表格没有改变。请重新下载数据。")});
        ASSERT_TRUE(waitFor([&] { return sim.idle(); }, 5000));
        ASSERT_TRUE(waitFor([&] { return !core->rx.draining(); }, 5000));
        spin(700);
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(groups, c.groups);
        EXPECT_TRUE(allCells() == before);
    }
}

TEST_F(Download, ClosedWindowReappearsWithTheNextChunk)
{
    ASSERT_TRUE(openPort());
    ASSERT_TRUE(sim.runCommand(QStringLiteral("dump pause 1200 10000")));
    core->download.startDownload();
    ASSERT_TRUE(waitFor([&] { return core->download.windowShowing(); }, 3000));
    core->download.windowClosedByUser();
    ASSERT_TRUE(waitFor([&] { return core->rx.byteCount() > 10000; }, 5000));
    EXPECT_TRUE(core->download.windowShowing());
    EXPECT_EQ(windowShows, 2);
    ASSERT_TRUE(waitFor([&] { return !outcomes.isEmpty(); }, 10000));
    EXPECT_EQ(outcomes, QList<bool>{true});
    EXPECT_TRUE(home.prompts.messages.isEmpty());
}

TEST_F(Download, PortReopenedBeforeTheTestFails)
{
    ASSERT_TRUE(openPort());
    core->download.startDownload();
    ASSERT_TRUE(waitFor([&] { return core->rx.byteCount() >= Dump::Bytes; }, 5000));
    core->comPort.close();
    ASSERT_TRUE(openPort());
    ASSERT_TRUE(waitFor([&] { return !outcomes.isEmpty(); }, 5000));
    EXPECT_EQ(outcomes, QList<bool>{false});
    EXPECT_EQ(home.prompts.messages, QStringList{kFailed + QStringLiteral("\n没有收到交换机的数据。")});
}

TEST(SimulatorDump, VerbsAndLayout)
{
    pbxsim::SwitchSimulator sim;
    sim.setByte(0x1E, 0x10, 0x07);
    const QByteArray d = sim.dumpBytes();
    ASSERT_EQ(d.size(), Dump::Bytes);
    const int rec = 0x1E * 256 + 0x10;
    EXPECT_EQ(quint8(d[rec * 5 + 1]), 0x1E);
    EXPECT_EQ(quint8(d[rec * 5 + 2]), 0x10);
    EXPECT_EQ(quint8(d[rec * 5 + 3]), 0x07);

    const struct {
        const char *command;
        bool ok;
        pbxsim::DumpPlan::Mode mode;
        int shortBy, stray, pauseMs, pauseAt;
    } cases[] = {
        {"dump short", true, pbxsim::DumpPlan::Short, 1, 0x55, 2500, 20480},
        {"dump short 7", true, pbxsim::DumpPlan::Short, 7, 0x55, 2500, 20480},
        {"dump stray 0A", true, pbxsim::DumpPlan::Stray, 7, 0x0A, 2500, 20480},
        {"dump pause 3000 100", true, pbxsim::DumpPlan::Pause, 7, 0x0A, 3000, 100},
        {"dump none", true, pbxsim::DumpPlan::None, 7, 0x0A, 3000, 100},
        {"dump full", true, pbxsim::DumpPlan::Full, 7, 0x0A, 3000, 100},
        {"dump stray 100", false, pbxsim::DumpPlan::Full, 7, 0x0A, 3000, 100},
        {"dump short -1", false, pbxsim::DumpPlan::Full, 7, 0x0A, 3000, 100},
        {"dump sideways", false, pbxsim::DumpPlan::Full, 7, 0x0A, 3000, 100},
    };
    for (const auto &c : cases) {
        QString error;
        EXPECT_EQ(sim.runCommand(QString::fromLatin1(c.command), &error), c.ok) << c.command;
        const pbxsim::DumpPlan &p = sim.dumpPlan();
        EXPECT_EQ(p.mode, c.mode) << c.command;
        EXPECT_EQ(p.shortBy, c.shortBy) << c.command;
        EXPECT_EQ(p.stray, c.stray) << c.command;
        EXPECT_EQ(p.pauseMs, c.pauseMs) << c.command;
        EXPECT_EQ(p.pauseAt, c.pauseAt) << c.command;
    }
    EXPECT_TRUE(sim.runCommand(QStringLiteral("dump reverse on")));
    EXPECT_TRUE(sim.dumpPlan().reversePages);
    EXPECT_EQ(quint8(sim.dumpBytes()[1]), 0x1F);
}

// A script's `wait dump` holds what follows it until a dump request has
// been answered whole; once one has, it waits no more (a script played
// again, as --loop does).
TEST_F(Download, SimulatorScriptWaitsForTheFirstDump)
{
    QList<QByteArray> groups;
    QList<QByteArray> lines;
    recordLiveData(groups, lines);
    ASSERT_TRUE(openPort());
    QString error;
    ASSERT_TRUE(sim.runScript(QStringLiteral("wait dump\nevent 55 01 41\n"), &error)) << error.toStdString();
    spin(1000);
    EXPECT_TRUE(groups.isEmpty());
    EXPECT_FALSE(sim.idle());
    ASSERT_TRUE(download());
    EXPECT_EQ(outcomes, QList<bool>{true});
    ASSERT_TRUE(waitFor([&] { return !groups.isEmpty(); }, 10000));
    EXPECT_EQ(groups, QList<QByteArray>{QByteArray::fromHex("550141")});
    EXPECT_EQ(sim.dumpsAnswered(), 1);
    groups.clear();
    ASSERT_TRUE(sim.runScript(QStringLiteral("wait dump\nevent 55 01 00\n")));
    ASSERT_TRUE(waitFor([&] { return !groups.isEmpty(); }, 10000));
    EXPECT_EQ(groups, QList<QByteArray>{QByteArray::fromHex("550100")});
    EXPECT_EQ(sim.dumpRequests(), 1);
    QString why;
    EXPECT_FALSE(sim.runCommand(QStringLiteral("wait forever"), &why));
    EXPECT_FALSE(why.isEmpty());
}

TEST_F(Download, MainWindowButtonAndDownloadWindow)
{
    MainWindow form(*core);
    auto *down = form.findChild<DownloadProgressWindow *>();
    ASSERT_NE(down, nullptr);
    EXPECT_EQ(down->windowTitle(), QStringLiteral("交换机数据下载"));
    EXPECT_EQ(down->progressBar()->maximum(), Dump::Bytes);
    EXPECT_EQ(form.button(QStringLiteral("AdvGlowButton2"))->toolTip(), QStringLiteral("从交换机下载数据"));
    ASSERT_TRUE(openPort());
    // Slow the answer down so the window can be seen while it arrives.
    ASSERT_TRUE(sim.runCommand(QStringLiteral("dump pause 800 20000")));
    // The button acts only for a user whose rights allow it.
    core->session.logIn(QStringLiteral("admin"), Rights::all());
    ASSERT_TRUE(form.button(QStringLiteral("AdvGlowButton2"))->isEnabled());
    form.button(QStringLiteral("AdvGlowButton2"))->click();
    EXPECT_EQ(home.prompts.questions, QStringList{kQuestion});
    EXPECT_FALSE(down->isVisible()); // hidden until the first byte
    ASSERT_TRUE(waitFor([&] { return down->isVisible(); }, 3000));
    EXPECT_EQ(down->textLabel()->text(), DownloadControl::waitingText());
    ASSERT_TRUE(waitFor([&] { return core->rx.byteCount() >= 20000; }, 3000));
    // The bar follows the count with the next frame.
    EXPECT_TRUE(waitFor([&] { return down->progressBar()->value() >= 20000; }, 3000));
    // The user closes it; the rest of the dump shows it again.
    down->close();
    EXPECT_FALSE(down->isVisible());
    ASSERT_TRUE(waitFor([&] { return down->isVisible(); }, 3000));
    ASSERT_TRUE(waitFor([&] { return !outcomes.isEmpty(); }, 10000));
    EXPECT_EQ(outcomes, QList<bool>{true});
    EXPECT_FALSE(down->isVisible());
    EXPECT_EQ(down->progressBar()->value(), Dump::Bytes);
    // Menu N4 runs the same handler.
    home.prompts.answer = false;
    form.menuAction(QStringLiteral("N4"))->setEnabled(true);
    form.menuAction(QStringLiteral("N4"))->trigger();
    EXPECT_EQ(home.prompts.questions.size(), 2);
}

// A complete dump followed, within its closing silence, by live data: the
// dump is the first 40960 bytes and is parsed; what came after it is cut as
// monitor data, so no state event or call record is lost.
TEST_F(Download, LiveDataRightAfterACompleteDumpIsKept)
{
    const QByteArray event = QByteArray::fromHex("550341");
    const QByteArray line = "*8002 01 00 25-01-15 09:30:00 09:32:15 01062345678\r\n";
    const struct {
        const char *what;
        QByteArray after;
        QList<QByteArray> groups;
        QList<QByteArray> lines;
    } cases[] = {
        {"a state event", event, {event}, {}},
        {"a call record", line, {}, {line}},
        {"an event glued to a call record", event + line, {event}, {line}},
    };
    QList<QByteArray> groups; // state-event groups the monitor got
    QList<QByteArray> lines;  // call records the pricing engine got
    recordLiveData(groups, lines);
    ASSERT_TRUE(openPort());
    QByteArray after;
    // The switch sends its dump and then, at once, the live data.
    sim.extraHandler = [&](const pbxsim::Frame &f) {
        if (f.b1 != 0x88 || f.b2 != 0x88 || f.b3 != 0x88)
            return false;
        sim.answerDump();
        sim.answer(after);
        return true;
    };
    for (const auto &c : cases) {
        groups.clear();
        lines.clear();
        outcomes.clear();
        home.prompts.messages.clear();
        core->grids.PasGrid.setCell(1, 1, QStringLiteral("旧"));
        after = c.after;
        ASSERT_TRUE(download()) << c.what;
        EXPECT_EQ(outcomes, QList<bool>{true}) << c.what;
        EXPECT_TRUE(home.prompts.messages.isEmpty()) << c.what << " " << home.prompts.messages.join(QLatin1Char('|')).toStdString();
        EXPECT_NE(core->grids.PasGrid.cell(1, 1), QStringLiteral("旧")) << c.what;
        EXPECT_EQ(core->rx.byteCount(), Dump::Bytes + c.after.size()) << c.what;
        // The rest is cut after the usual 500 ms.
        ASSERT_TRUE(waitFor([&] { return groups.size() == c.groups.size() && lines.size() == c.lines.size(); }, 2000))
            << c.what;
        spin(600);
        EXPECT_EQ(groups, c.groups) << c.what;
        EXPECT_EQ(lines, c.lines) << c.what;
        EXPECT_TRUE(core->link.isLinkUp() || c.groups.isEmpty()) << c.what;
    }
}

// After a failed download, what still comes of the dump is dropped until the
// line has been silent for 2 s; then the line is live again.
TEST_F(Download, RestOfAFailedDumpIsDrained)
{
    QList<QByteArray> groups; // state-event groups the monitor got
    QList<QByteArray> lines;  // call records the pricing engine got
    recordLiveData(groups, lines);
    // Page 0x14 (after the pause) holds a "*" and, 13 records on, a CR LF: a
    // long "line" that would reach the pricing engine if the rest were read.
    sim.setByte(0x14, 0x00, '*');
    sim.setByte(0x14, 0x0D, 0x0A);
    ASSERT_TRUE(sim.runCommand(QStringLiteral("dump pause 2500 20480")));
    ASSERT_TRUE(openPort());
    ASSERT_TRUE(download());
    EXPECT_EQ(outcomes, QList<bool>{false});
    EXPECT_TRUE(core->rx.draining());
    // The second half of the dump arrives half a second later.
    ASSERT_TRUE(waitFor([&] { return sim.idle(); }, 5000));
    QElapsedTimer lastByte;
    lastByte.start();
    ASSERT_TRUE(waitFor([&] { return !core->rx.draining(); }, 4000));
    EXPECT_GE(lastByte.elapsed(), 1900);
    spin(700);
    EXPECT_TRUE(groups.isEmpty());
    EXPECT_TRUE(lines.isEmpty());
    EXPECT_TRUE(core->rx.receiveBuffer().isEmpty());
    const QByteArray log = readBytes(home.file(QStringLiteral("LOG/") + QDate::currentDate().toString(QStringLiteral("yyyyMMdd"))
                                               + QStringLiteral(".LOG")));
    EXPECT_TRUE(log.contains(gbk::encode(QStringLiteral("下载失败后丢弃交换机继续发来的数据：20480 字节"))));
    // Live again.
    sim.send(QByteArray::fromHex("550341"));
    ASSERT_TRUE(waitFor([&] { return groups.size() == 1; }, 2000));
    EXPECT_EQ(groups[0], QByteArray::fromHex("550341"));
}

// The bar and panel 9 follow the count at most once a frame, not once a
// read: a dump comes in more than a thousand reads, and redrawing both for
// each of them kept the port behind the switch. The last count still shows.
TEST_F(Download, BarAndPanelFollowTheCountOncePerFrame)
{
    ASSERT_TRUE(openPort());
    ASSERT_TRUE(sim.runCommand(QStringLiteral("dump none")));
    core->download.startDownload();
    ASSERT_TRUE(waitFor([&] { return sim.dumpRequests() == 1; }, 5000));
    QList<int> positions;
    QStringList panelTexts;
    QObject::connect(&core->download, &DownloadControl::progressChanged, [&](int p) { positions << p; });
    QObject::connect(&core->panels, &StatusPanels::changed, [&](int panel, const QString &text) {
        if (panel == StatusPanels::Operation)
            panelTexts << text;
    });
    // 1,000 reads handed on back to back, as a port that fell behind does.
    for (int i = 0; i < 1000; ++i)
        core->rx.chunkReceived(QByteArray(41, '\x01'));
    EXPECT_EQ(positions, QList<int>{41});
    EXPECT_EQ(panelTexts, QStringList{QStringLiteral("41")});
    EXPECT_TRUE(core->download.windowShowing());
    // The next frame shows where the count stands.
    ASSERT_TRUE(waitFor([&] { return core->download.progress() == Dump::Bytes; }, 5000));
    EXPECT_EQ(core->panels.text(StatusPanels::Operation), QStringLiteral("41000"));
    EXPECT_EQ(positions, (QList<int>{41, Dump::Bytes}));
    // Not a dump: refused when the line has been silent for 2 s.
    ASSERT_TRUE(waitFor([&] { return !outcomes.isEmpty(); }, 10000));
    EXPECT_EQ(outcomes, QList<bool>{false});
}

// The download ends 2.0-2.1 s after the switch's last byte, and a pause of
// less than 2 s inside the dump never ends it.
TEST_F(Download, EndComesTwoSecondsAfterTheLastByte)
{
    ASSERT_TRUE(openPort());
    ASSERT_TRUE(sim.runCommand(QStringLiteral("dump pause 1950 20480")));
    QElapsedTimer clock;
    clock.start();
    qint64 lastByteAt = -1;
    qint64 endAt = -1;
    QObject::connect(&sim, &pbxsim::SwitchSimulator::allSent, [&] { lastByteAt = clock.elapsed(); });
    QObject::connect(&core->download, &DownloadControl::labelChanged, [&](const QString &text) {
        if (text == DownloadControl::processingText() && endAt < 0)
            endAt = clock.elapsed();
    });
    for (int round = 0; round < 4; ++round) {
        outcomes.clear();
        lastByteAt = endAt = -1;
        ASSERT_TRUE(download()) << round;
        EXPECT_EQ(outcomes, QList<bool>{true}) << round << " " << home.prompts.messages.join(QLatin1Char('|')).toStdString();
        ASSERT_GE(lastByteAt, 0);
        ASSERT_GE(endAt, 0);
        EXPECT_GE(endAt - lastByteAt, 1995) << round;
        EXPECT_LE(endAt - lastByteAt, 2100) << round;
    }
}

// The simulator's demonstration (scripts/run.sh --simulator): 下载数据 while
// the script plays. The switch sends its dump at once and its script waits
// meanwhile; what the script sends after the dump is live data again.
TEST_F(Download, DemoScriptDownloadWorks)
{
    QFile f(QStringLiteral(PBX_SOURCE_DIR "/tools/pbxsim/demo.script"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Without the pause after the download.
    const QString script = QString::fromUtf8(f.readAll()).replace(QStringLiteral("pause 5000"), QStringLiteral("pause 200"));
    QList<QByteArray> groups; // state-event groups the monitor got
    QList<QByteArray> lines;  // call records the pricing engine got
    recordLiveData(groups, lines);
    ASSERT_TRUE(openPort());
    // The script's call records take the date and time they are sent at.
    sim.now = [] { return QDateTime(QDate(2025, 1, 15), QTime(9, 32, 15)); };
    QString error;
    ASSERT_TRUE(sim.runScript(script, &error)) << error.toStdString();
    QObject::connect(&sim, &pbxsim::SwitchSimulator::allSent, &sim, [&] { sim.runScript(script); }, Qt::QueuedConnection);
    // Nothing comes before the first download: calls from extensions the
    // console does not know yet would each be reported.
    spin(2500);
    EXPECT_TRUE(groups.isEmpty() && lines.isEmpty());
    // The first download, then one in the middle of the events.
    for (int delay : {0, 1500}) {
        spin(delay);
        outcomes.clear();
        ASSERT_TRUE(download()) << delay;
        EXPECT_EQ(outcomes, QList<bool>{true}) << delay;
        EXPECT_TRUE(home.prompts.messages.isEmpty()) << home.prompts.messages.join(QLatin1Char('|')).toStdString();
    }
    // The script goes on: its events and its call record arrive whole.
    groups.clear();
    lines.clear();
    ASSERT_TRUE(waitFor([&] { return !lines.isEmpty(); }, 30000));
    QSet<QByteArray> records; // the script's call records, sent at the fixed time
    for (const QString &line : script.split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("line ")))
            records << pbxsim::fillTimeMarks(line.mid(5).trimmed().toLatin1(), sim.now()) + "\r\n";
    ASSERT_TRUE(records.contains("*8002 01 00 25-01-15 09:30:00 09:32:15 01062345678\r\n"));
    for (const QByteArray &line : lines)
        EXPECT_TRUE(records.contains(line)) << line.toStdString();
    for (const QByteArray &g : groups)
        EXPECT_TRUE(g[0] == '\x55' || g[0] == '\x66') << g.toHex().toStdString();
    EXPECT_FALSE(groups.isEmpty());
    EXPECT_TRUE(home.prompts.messages.isEmpty());
}

// The demonstration as a newcomer sees it (PBX_SCREENSHOT_DIR): a program
// folder with the sample tariffs, 下载数据 from the simulator, the demo's
// calls; then 通话计费 and the first query of 话费查询.
TEST(DemoScreens, CallListAfterDownloadAndDemoCalls)
{
    const QString dir = qEnvironmentVariable("PBX_SCREENSHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "PBX_SCREENSHOT_DIR not set";
    QDir().mkpath(dir);
    TestHome home;
    QString error;
    ASSERT_TRUE(Database::create(Database::defaultPath(), &error)) << error.toStdString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("demo-load"));
        db.setDatabaseName(Database::defaultPath());
        ASSERT_TRUE(db.open());
        const QString sql = QString::fromUtf8(readBytes(QStringLiteral(PBX_SOURCE_DIR "/resources/demo/sample-tariffs.sql")));
        for (const QString &stmt : Database::splitStatements(sql)) {
            QSqlQuery q(db);
            ASSERT_TRUE(q.exec(stmt)) << stmt.toStdString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("demo-load"));

    pbxsim::SwitchSimulator sim;
    ASSERT_TRUE(sim.start(&error)) << error.toStdString();
    QFile img(QStringLiteral(PBX_SOURCE_DIR "/tools/pbxsim/sample.img"));
    ASSERT_TRUE(img.open(QIODevice::ReadOnly));
    sim.image() = img.readAll();
    ConsoleCore core;
    core.start();
    PortSettings s = core.comPort.settings();
    s.port = sim.slavePath();
    core.comPort.setSettings(s);
    MainWindow form(core);
    form.resize(1366, 768);
    form.show();
    core.session.logIn(QStringLiteral("demo"), Rights::all());
    ASSERT_TRUE(core.comPort.open(&error)) << error.toStdString();
    bool done = false;
    QObject::connect(&core.download, &DownloadControl::finished, [&](bool) { done = true; });
    core.download.startDownload();
    ASSERT_TRUE(waitFor([&] { return done; }, 20000));
    ASSERT_EQ(core.grids.ExtGrid.cell(1, 2), QStringLiteral("8002"));

    QFile f(QStringLiteral(PBX_SOURCE_DIR "/tools/pbxsim/demo.script"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QString script;
    for (const QString &line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("line ")))
            script += line + QStringLiteral("\npause 100\n");
    ASSERT_TRUE(sim.runScript(script, &error)) << error.toStdString();
    ASSERT_TRUE(waitFor([&] { return core.callList.rowCount() >= 5; }, 15000)) << core.callList.rowCount();
    spin(1500);
    auto button = [&](const char *caption) {
        for (auto *b : form.findChildren<QToolButton *>())
            if (b->text() == QString::fromUtf8(caption))
                return b;
        return static_cast<QToolButton *>(nullptr);
    };
    ASSERT_NE(button("话单查看"), nullptr);
    button("话单查看")->click();
    spin(300);
    form.grab().save(dir + QStringLiteral("/demo-calls-live.png"));
    ASSERT_NE(button("话费查询"), nullptr);
    button("话费查询")->click();
    spin(300);
    form.callQueryPage()->query();
    ASSERT_TRUE(form.callQueryPage()->waitForQuery());
    spin(300);
    EXPECT_EQ(form.callQueryPage()->results()->rowCount(), 5);
    form.grab().save(dir + QStringLiteral("/demo-calls-query.png"));
}
