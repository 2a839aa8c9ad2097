// Call accounting end to end: the simulator sends call-record lines mixed
// with state events over a pty at the switch's rate; the console prices and
// stores them and forwards them over a second pty or into the monthly file.
// And a crash in the middle of a stream of calls loses no committed call and
// leaves none half booked.
#include "test_billing_fixture.h"
#include "test_busy_stream.h"

#include "app/consolecore.h"
#include "billing/callstorewaitwindow.h"
#include "billing/forwarding.h"
#include "billing/money.h"
#include "pbxsim/simulator.h"
#include "store/programfolder.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

TEST(BillingEndToEnd, LinesOverPtyArePricedStoredAndForwarded)
{
    TestHome home;
    makeTariffDatabase(Database::defaultPath());
    QString err;
    pbxsim::SwitchSimulator sw, fwd;
    ASSERT_TRUE(sw.start(&err)) << err.toStdString();
    ASSERT_TRUE(fwd.start(&err)) << err.toStdString();
    sw.setBaud(2400);

    ConsoleCore core;
    core.start();
    ASSERT_TRUE(Data1().isOpen());
    core.grids.ExtGrid.setCell(1, 1, QStringLiteral("801"));
    core.grids.ExtGrid.setCell(1, 12, QStringLiteral("8001"));
    PortSettings s = core.comPort.settings();
    s.port = sw.slavePath();
    core.comPort.setSettings(s);
    ASSERT_TRUE(core.comPort.open(&err)) << err.toStdString();
    PortSettings f = core.comPort1.settings();
    f.port = fwd.slavePath();
    core.comPort1.setSettings(f);
    ASSERT_TRUE(core.comPort1.open(&err)) << err.toStdString();
    core.forward.forwarding = true;

    // Plain format to the forwarding port: every line as received.
    const QByteArray lines[] = {
        recordLine("801;", "01", "00", "24-03-05", "08:15:30", "08:17:05", "87650000"),
        recordLine("801;", "01", "00", "24-03-05", "09:00:00", "09:02:05", "01012345678"),
        recordLine("8001", "05", "00", "24-03-05", "10:00:00", "10:01:01", "0011234"),
        recordLine("8001", "01", "05", "24-03-05", "23:59:50", "00:00:10", "13800001111"),
        recordLine("999;", "01", "00", "24-03-05", "08:15:30", "08:17:05", "87650000"),
    };
    QStringList notices;
    QObject::connect(&core, &ConsoleCore::callNotice, [&](const QString &t) { notices << t; });
    for (const QByteArray &l : lines) {
        sw.send(QByteArray::fromHex("550341"));
        sw.send(l);
        sw.send(QByteArray::fromHex("660100"));
    }
    ASSERT_TRUE(waitFor([&] { return billCount(Data1().db()) == 5 && core.calls.pending() == 0 && fwd.receivedBytes().size() >= 5 * 61; }, 20000));
    EXPECT_EQ(fwd.receivedBytes(), lines[0] + lines[1] + lines[2] + lines[3] + lines[4]);
    EXPECT_EQ(billRows(Data1().db()),
              QStringList({QStringLiteral("分机用户1|801|office|01|87650000|2024-03-05|08:15:30|95|0.11|0.22|市话|本地"),
                           QStringLiteral("分机用户1|801|office|01|01012345678|2024-03-05|09:00:00|125|0.30|0.90|国内长途|北京"),
                           QStringLiteral("李四|8001|财务部|05|0011234|2024-03-05|10:00:00|61|0.50|1.00|市话|中继计费"),
                           QStringLiteral("漫游用户05||special|01|13800001111|2024-03-05|23:59:50|20|0.50|0.50|移动网|手机"),
                           QStringLiteral("分机用户|999|office|01|87650000|2024-03-05|08:15:30|95|0.11|0.22|市话|本地")}));
    EXPECT_EQ(core.callList.callsAdded(), 5);
    // The unknown extension's call is kept, and reported without a modal box (panel 9 is
    // shared with the state events that follow, so read the notice itself).
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].contains(QStringLiteral("发现异常分机")));
    EXPECT_TRUE(home.prompts.messages.isEmpty());

    // Special format to the forwarding port: the 51-character lines, the
    // unknown extension's under the number it came from; it is not reported
    // a second time.
    const QByteArray plain = fwd.receivedBytes();
    core.forward.special = true;
    sw.send(lines[4]);
    sw.send(lines[0]);
    sw.send(QByteArray::fromHex("550341"));
    sw.send(lines[3]);
    ASSERT_TRUE(waitFor([&] { return billCount(Data1().db()) == 8 && core.calls.pending() == 0 && fwd.receivedBytes().size() >= plain.size() + 3 * 51; },
                        20000));
    spin(200);
    EXPECT_EQ(fwd.receivedBytes().mid(plain.size()),
              QByteArray("     99920240305081530   95  0.2287650000        \n\r"
                         "     80120240305081530   95  0.2287650000        \n\r"
                         "!     0520240305235950   20  0.5013800001111     \n\r"));
    EXPECT_EQ(notices.size(), 1);

    // Special format into the monthly file.
    core.forward.toFile = true;
    sw.send(lines[0]);
    ASSERT_TRUE(waitFor([&] { return billCount(Data1().db()) == 9 && core.calls.pending() == 0; }, 20000));
    QFile file(billTextPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("     80120240305081530   95  0.2287650000        \n\r\r\n"));
    Data1().close();
}

// Stray bytes in call lines, through the pty at the switch's rate: a tab in
// the roaming field is a blank (" 5" is account 05), the line is priced and
// stored; a line with a byte above 0x7F is not stored and the status bar
// counts it.
TEST(BillingEndToEnd, ControlBytesAreBlanksAndHighBytesDropTheLine)
{
    TestHome home;
    makeTariffDatabase(Database::defaultPath());
    QString err;
    pbxsim::SwitchSimulator sw;
    ASSERT_TRUE(sw.start(&err)) << err.toStdString();
    sw.setBaud(2400);
    ConsoleCore core;
    core.start();
    ASSERT_TRUE(Data1().isOpen());
    core.grids.ExtGrid.setCell(1, 12, QStringLiteral("8001"));
    PortSettings s = core.comPort.settings();
    s.port = sw.slavePath();
    core.comPort.setSettings(s);
    ASSERT_TRUE(core.comPort.open(&err)) << err.toStdString();

    const QByteArray tabbed = recordLine("8001", "01", "\t5", "24-03-05", "23:59:50", "00:00:10", "13800001111");
    QByteArray high = recordLine("8001", "01", "00", "24-03-05", "08:15:30", "08:17:05", "87650000");
    high[44] = static_cast<char>(0xB5);
    QByteArray tabInNumber = recordLine("8001", "01", "00", "24-03-05", "08:15:30", "08:17:05", "8765\t000");
    for (const QByteArray &l : {tabbed, high, tabInNumber}) {
        sw.send(QByteArray::fromHex("550341"));
        sw.send(l);
    }
    ASSERT_TRUE(waitFor([&] { return billCount(Data1().db()) == 2 && core.calls.pending() == 0; }, 20000));
    spin(200);
    EXPECT_EQ(billRows(Data1().db()),
              QStringList({QStringLiteral("漫游用户05||special|01|13800001111|2024-03-05|23:59:50|20|0.50|0.50|移动网|手机"),
                           QStringLiteral("李四|8001|财务部|01|8765 000|2024-03-05|08:15:30|95|0.11|0.22|市话|本地")}));
    // The dropped line is in the run log (and counted in the main window's
    // status bar).
    EXPECT_EQ(todaysRunLog().count(QStringLiteral("不是话单格式的数据，已丢弃：")), 1);
    Data1().close();
}

// ------------------------------------------------------------- crash test

// The child: feeds numbered calls to the engine and acknowledges each one
// the engine has stored. Runs only when the parent test starts it.
TEST(BillingCrash, FeederChild)
{
    const QByteArray dbPath = qgetenv("PBX_FEEDER_DB");
    if (dbPath.isEmpty())
        GTEST_SKIP() << "started by BillingCrash.KillMidStream";
    ProgramFolder::set(QFileInfo(QString::fromLocal8Bit(dbPath)).path());
    Database data(QStringLiteral("feeder"));
    QString err;
    ASSERT_TRUE(data.open(QString::fromLocal8Bit(dbPath), &err)) << err.toStdString();
    ConfigGrids grids;
    grids.ExtGrid.setCell(1, 12, QStringLiteral("8001"));
    ForwardSwitches sw;
    CallRecordEngine engine(data, grids.extNumbers(), sw);
    const int first = qEnvironmentVariableIntValue("PBX_FEEDER_START");
    for (int i = first;; ++i) {
        const QByteArray number = "8765" + QByteArray::number(i).rightJustified(8, '0');
        const auto r = engine.PriceCallRecord(
            recordLine("8001", "01", "00", "24-03-05", "08:15:30", "08:17:05", number.constData()));
        if (r.outcome != CallRecordEngine::Stored)
            return;
        printf("ok %d\n", i);
        fflush(stdout);
    }
}

TEST(BillingCrash, KillMidStream)
{
    QTemporaryDir dir;
    ProgramFolder::set(dir.path());
    const QString path = dir.filePath(QStringLiteral("Data/PBXDatabase.db"));
    QString err;
    makeStreamDatabase(path);
    int before = 0;
    for (int round = 0; round < 3; ++round) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PBX_FEEDER_DB"), path);
        env.insert(QStringLiteral("PBX_FEEDER_START"), QString::number(round * 1000000));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=BillingCrash.FeederChild")});
        ASSERT_TRUE(child.waitForStarted());
        QByteArray out;
        const int want = 60 + 37 * round;
        waitFor([&] {
            child.waitForReadyRead(20);
            out += child.readAllStandardOutput();
            return out.count("ok ") >= want;
        }, 60000);
        child.kill(); // SIGKILL: no clean-up of any kind
        child.waitForFinished();
        out += child.readAllStandardOutput();
        const int acked = static_cast<int>(out.count("ok "));
        ASSERT_GE(acked, want);

        Database check(QStringLiteral("crash-check"));
        ASSERT_TRUE(check.open(path, &err)) << err.toStdString();
        QSqlQuery q(check.db());
        ASSERT_TRUE(q.exec(QStringLiteral("pragma integrity_check")));
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toString(), QStringLiteral("ok"));
        // Every acknowledged call of this round is there exactly once and
        // whole; at most the one call in flight beyond them.
        q.exec(QStringLiteral("select dialnumber, count(*) from bill group by dialnumber having count(*) > 1"));
        EXPECT_FALSE(q.next()) << "a call stored twice";
        const QStringList rows = billRows(check.db());
        for (const QString &r : rows) {
            const QStringList f = r.split(QLatin1Char('|'));
            EXPECT_EQ(f.mid(0, 4).join(QLatin1Char('|')), QStringLiteral("李四|8001|财务部|01")) << r.toStdString();
            EXPECT_EQ(f.mid(5).join(QLatin1Char('|')), QStringLiteral("2024-03-05|08:15:30|95|0.11|0.22|市话|本地"));
        }
        // This round's calls are the rows beyond the earlier rounds' total.
        const int now = static_cast<int>(rows.size());
        EXPECT_GE(now - before, acked);
        EXPECT_LE(now - before, acked + 1);
        // The deposit moved with the calls, not one cent more or less.
        q.exec(QStringLiteral("select symoney from exeuser where ext='8001'"));
        ASSERT_TRUE(q.next());
        EXPECT_EQ(money::parseSignedCents(q.value(0).toString()).value_or(-1), 100000 * 100 - 22 * now);
        before = now;
        check.close();
    }
}

// ------------------------------------------------ console killed mid-stream

namespace {
// The dialled number of a call-record line built by recordLine.
QByteArray numberOf(const QByteArray &line)
{
    return line.mid(39, 20).trimmed();
}
// Starts the console child (BillingCrash.ConsoleChild) on the program folder
// and switch port given, and waits until it says it is ready.
// What it printed so far is left in `out`.
::testing::AssertionResult startConsoleChild(QProcess &child, const QString &folder, const QString &port,
                                             QByteArray &out)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PBX_CONSOLE_FOLDER"), folder);
    env.insert(QStringLiteral("PBX_CONSOLE_PORT"), port);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=BillingCrash.ConsoleChild")});
    if (!child.waitForStarted())
        return ::testing::AssertionFailure() << "the console child did not start";
    const bool ready = waitFor([&] {
        child.waitForReadyRead(20);
        out += child.readAllStandardOutput();
        return out.contains("ready\n");
    }, 20000);
    if (!ready)
        return ::testing::AssertionFailure() << "the console child never said ready: " << out.constData();
    return ::testing::AssertionSuccess();
}
} // namespace

// The child: a whole console on the switch port, saying "rx <number>" for
// each line the receive path hands on. Runs only when the parent test
// starts it.
TEST(BillingCrash, ConsoleChild)
{
    const QString folder = qEnvironmentVariable("PBX_CONSOLE_FOLDER");
    if (folder.isEmpty())
        GTEST_SKIP() << "started by BillingCrash.KillConsoleMidStream";
    TestHome home; // its prompter; the program folder is the parent's
    ProgramFolder::set(folder);
    ConsoleCore core;
    core.start();
    ASSERT_TRUE(Data1().isOpen());
    core.grids.ExtGrid.setCell(1, 12, QStringLiteral("8001"));
    const auto engine = core.callRecordEngine;
    core.callRecordEngine = [&](const QByteArray &line) {
        printf("rx %s\n", numberOf(line).constData());
        fflush(stdout);
        engine(line);
    };
    PortSettings s = core.comPort.settings();
    s.port = qEnvironmentVariable("PBX_CONSOLE_PORT");
    core.comPort.setSettings(s);
    QString err;
    ASSERT_TRUE(core.comPort.open(&err)) << err.toStdString();
    printf("ready\n");
    fflush(stdout);
    for (;;)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
}

// A kill -9 of the console while records stream back to back loses at most
// the line in flight: every line the receive path had handed on is stored
// once when the console comes back, with its deduction.
TEST(BillingCrash, KillConsoleMidStream)
{
    QTemporaryDir dir;
    ProgramFolder::set(dir.path());
    const QString path = dir.filePath(QStringLiteral("Data/PBXDatabase.db"));
    QString err;
    makeStreamDatabase(path);
    QSet<QByteArray> receivedBefore;
    int next = 0;
    for (int round = 0; round < 3; ++round) {
        pbxsim::SwitchSimulator sw;
        ASSERT_TRUE(sw.start(&err)) << err.toStdString();
        sw.setBaud(9600);
        QProcess child;
        QByteArray out;
        ASSERT_TRUE(startConsoleChild(child, dir.path(), sw.slavePath(), out));
        // Back to back, with a state event now and then.
        QSet<QByteArray> sent;
        for (int i = 0; i < 200; ++i, ++next) {
            const QByteArray number = "8765" + QByteArray::number(next).rightJustified(8, '0');
            sent.insert(number);
            sw.send(recordLine("8001", "01", "00", "24-03-05", "08:15:30", "08:17:05", number.constData()));
            if (i % 7 == 0)
                sw.send(QByteArray::fromHex("550341"));
        }
        const int want = 25 + 11 * round;
        waitFor([&] {
            child.waitForReadyRead(5);
            out += child.readAllStandardOutput();
            return out.count("rx ") >= want;
        }, 60000);
        child.kill(); // SIGKILL: no clean-up of any kind
        child.waitForFinished();
        out += child.readAllStandardOutput();
        QSet<QByteArray> received;
        for (const QByteArray &l : out.split('\n'))
            if (l.startsWith("rx "))
                received.insert(l.mid(3));
        ASSERT_GE(received.size(), want);
        EXPECT_TRUE(sent.contains(received)) << "a line the switch never sent";

        // The console comes back on the same file.
        Database check(QStringLiteral("kill-check"));
        ASSERT_TRUE(check.open(path, &err)) << err.toStdString();
        QSqlQuery q(check.db());
        ASSERT_TRUE(q.exec(QStringLiteral("pragma integrity_check")));
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toString(), QStringLiteral("ok"));
        q.exec(QStringLiteral("select dialnumber, count(*) from bill group by dialnumber having count(*) > 1"));
        EXPECT_FALSE(q.next()) << "a call stored twice";
        QSet<QByteArray> stored;
        for (const QString &r : billRows(check.db())) {
            const QStringList f = r.split(QLatin1Char('|'));
            stored.insert(f.value(4).toLatin1());
            EXPECT_EQ(f.mid(5).join(QLatin1Char('|')), QStringLiteral("2024-03-05|08:15:30|95|0.11|0.22|市话|本地"));
        }
        // This round's calls: every line handed on, at most the last one
        // missing, nothing else.
        QSet<QByteArray> thisRound = stored - receivedBefore;
        EXPECT_TRUE(received.contains(thisRound)) << "a call stored that was never received";
        const QSet<QByteArray> lost = received - thisRound;
        EXPECT_LE(lost.size(), 1) << "lines received but not stored: " << lost.size();
        q.exec(QStringLiteral("select symoney from exeuser where ext='8001'"));
        ASSERT_TRUE(q.next());
        EXPECT_EQ(money::parseSignedCents(q.value(0).toString()).value_or(-1),
                  100000 * 100 - 22 * static_cast<qint64>(stored.size()));
        receivedBefore = stored;
        check.close();
    }
}

// ------------------------------------------ back-pressure during a burst

// While too many received call lines wait to be stored the console stops
// reading the switch port, so the switch and the pty hold the rest. A kill
// -9 in the middle of a long burst then loses only the lines the console
// had read and not yet stored: at most the backlog mark and the lines its
// last reads cut in two.
namespace {
constexpr int kBurstLines = 3000;

QByteArray burstNumber(int i)
{
    return "8765" + QByteArray::number(i).rightJustified(8, '0');
}

QByteArray burstLine(int i)
{
    return recordLine("8001", "01", "00", "24-03-05", "08:15:30", "08:17:05", burstNumber(i).constData());
}
} // namespace

TEST(BillingCrash, KilledDuringABurstLosesAtMostTheBacklog)
{
    QTemporaryDir dir;
    ProgramFolder::set(dir.path());
    const QString path = dir.filePath(QStringLiteral("Data/PBXDatabase.db"));
    QString err;
    makeStreamDatabase(path);
    pbxsim::SwitchSimulator sw;
    ASSERT_TRUE(sw.start(&err)) << err.toStdString();
    sw.setBaud(0); // as fast as the pty takes it

    QProcess child;
    QByteArray out;
    ASSERT_TRUE(startConsoleChild(child, dir.path(), sw.slavePath(), out));

    // The switch empties its store: one burst, a state event now and then.
    QByteArray burst;
    for (int i = 0; i < kBurstLines; ++i) {
        burst += burstLine(i);
        if (i % 7 == 0)
            burst += QByteArray::fromHex("550341");
    }
    sw.send(burst);
    // Killed well into the burst, with lines still coming.
    ASSERT_TRUE(waitFor([&] {
        child.waitForReadyRead(5);
        out += child.readAllStandardOutput();
        return out.count("rx ") >= 300;
    }, 120000));
    child.kill(); // SIGKILL: no clean-up of any kind
    child.waitForFinished();

    // What the console never read stays in the pty (and the simulator sends
    // the rest of the burst into it meanwhile).
    QByteArray unread;
    ASSERT_TRUE(waitFor([&] {
        unread += sw.takeUnread();
        return sw.idle();
    }, 60000));
    spin(50);
    unread += sw.takeUnread();
    QSet<QByteArray> unreadLines;
    for (QByteArray piece : unread.split('\n')) {
        const qsizetype star = piece.indexOf('*');
        if (star < 0)
            continue;
        piece = piece.mid(star) + '\n';
        // The head of a line the console had begun to read is not here whole.
        if (piece.size() == burstLine(0).size())
            unreadLines.insert(numberOf(piece));
    }

    Database check(QStringLiteral("backpressure-check"));
    ASSERT_TRUE(check.open(path, &err)) << err.toStdString();
    QSqlQuery q(check.db());
    ASSERT_TRUE(q.exec(QStringLiteral("pragma integrity_check")));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("ok"));
    QSet<QByteArray> stored;
    for (const QString &r : billRows(check.db()))
        stored.insert(r.split(QLatin1Char('|')).value(4).toLatin1());
    EXPECT_GE(stored.size(), 200);
    EXPECT_TRUE((stored & unreadLines).isEmpty()) << "a line both stored and still unread";

    // Every line the switch sent is stored or still waits in the pty, but
    // for those the console had read and not stored when it died.
    int lost = 0;
    for (int i = 0; i < kBurstLines; ++i)
        if (!stored.contains(burstNumber(i)) && !unreadLines.contains(burstNumber(i)))
            ++lost;
    EXPECT_LE(lost, ConsoleCore::BacklogHigh + 2)
        << "stored " << stored.size() << ", unread " << unreadLines.size();
    EXPECT_GT(unreadLines.size(), 0) << "the console had read the whole burst";
    check.close();
}

// ------------------------------------------- exit while calls wait for a lock

namespace {

// Starts a console on the program folder's database with the test's grid.
std::unique_ptr<ConsoleCore> startedConsole()
{
    auto core = std::make_unique<ConsoleCore>();
    core->start();
    EXPECT_TRUE(Data1().isOpen());
    core->grids.ExtGrid.setCell(1, 1, QStringLiteral("801"));
    // The main window's wait for the calls.
    ConsoleCore *c = core.get();
    core->waitForCallsAtExit = [c] {
        CallStoreWaitWindow wait(c->calls);
        wait.exec();
        return wait.keptForLater();
    };
    return core;
}

} // namespace

// The exit while another program holds the database past the busy
// time-out: a window counts the calls not yet stored. Left alone it closes
// once they are stored; on the user's word the rest go to the kept file,
// which the next start stores, in order. None is lost either way.
TEST(BillingExit, CallsWaitingForALockedDatabaseAreStoredOrKeptForTheNextStart)
{
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "kept for the next start" : "waited for");
        TestHome home;
        QString err;
        makeStreamDatabase(Database::defaultPath());
        auto core = startedConsole();
        core->callRecordEngine(numberedCallLine(0)); // the worker's connection is open
        ASSERT_TRUE(core->calls.drain());

        Database other(QStringLiteral("exit-lock-holder"));
        ASSERT_TRUE(other.open(Database::defaultPath(), &err));
        QSqlQuery lock(other.db());
        ASSERT_TRUE(lock.exec(QStringLiteral("BEGIN IMMEDIATE")));
        for (int i = 1; i <= 20; ++i)
            core->callRecordEngine(numberedCallLine(i));

        // While the window is up: what it says, then the user's word or the
        // other program letting go.
        QString shown;
        bool windowUp = false;
        QTimer act;
        act.setInterval(100);
        QObject::connect(&act, &QTimer::timeout, [&] {
            auto *w = qobject_cast<CallStoreWaitWindow *>(QApplication::activeModalWidget());
            if (!w || !core->calls.waitingForDatabase())
                return;
            act.stop();
            windowUp = true;
            shown = w->countLabel->text();
            if (keep)
                w->keepButton->click();
            else
                QTimer::singleShot(500, [&] { lock.exec(QStringLiteral("ROLLBACK")); });
        });
        act.start();
        ASSERT_TRUE(core->shutDown());
        EXPECT_TRUE(windowUp);
        EXPECT_EQ(shown, CallStoreWaitWindow::countText(20));
        EXPECT_EQ(core->calls.pending(), 0);
        const QString keptText = QStringLiteral("20 条话单尚未保存，已记入");
        const bool toldKept = std::any_of(home.prompts.messages.cbegin(), home.prompts.messages.cend(),
                                          [&](const QString &m) { return m.startsWith(keptText); });
        if (!keep) {
            EXPECT_EQ(storedNumbers(Data1().db()), numberedCallNumbers(0, 21));
            EXPECT_FALSE(QFile::exists(CallPipeline::keptCallsFile()));
            EXPECT_FALSE(toldKept) << home.prompts.messages.join(QLatin1Char('\n')).toStdString();
            core.reset();
            Data1().close();
            continue;
        }
        EXPECT_TRUE(toldKept) << home.prompts.messages.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(storedNumbers(other.db()), numberedCallNumbers(0, 1));
        QByteArray expected;
        for (int i = 1; i <= 20; ++i)
            expected += numberedCallLine(i);
        EXPECT_EQ(keptCallBytes(), expected);
        ASSERT_TRUE(lock.exec(QStringLiteral("ROLLBACK")));
        core.reset();
        Data1().close();

        // The next start stores them first.
        auto again = startedConsole();
        ASSERT_TRUE(again->calls.drain());
        EXPECT_EQ(storedNumbers(Data1().db()), numberedCallNumbers(0, 21));
        EXPECT_FALSE(QFile::exists(CallPipeline::keptCallsFile()));
        again.reset();
        Data1().close();
    }
}

// A burst the switch sends as fast as the pty takes it while another
// connection holds the database past the busy time-out: the calls that
// wait fill the read hold (the port stops reading), panel 9 says they wait,
// and once the lock goes all are stored in the switch's order.
TEST(BillingBusyBurst, WaitingCallsEngageTheReadHoldAndAreStoredInOrder)
{
    TestHome home;
    const HeldStreamOutcome out = runHeldStream(0, 120, 8000);
    EXPECT_EQ(out.stored.size(), out.expected.size());
    EXPECT_EQ(out.stored, out.expected);
    EXPECT_TRUE(out.readHeld);
    EXPECT_TRUE(out.failures.isEmpty()) << out.failures.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(out.waitTexts.isEmpty());
}
