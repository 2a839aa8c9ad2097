#include "link/commandframe.h"
#include "core/linkstate.h"
#include "support/simfixture.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <cerrno>
#include <ctime>
#include <QFile>
#include <QTemporaryDir>

TEST(CommandFrame, LayoutOfAConfigurationWrite)
{
    const QByteArray f = buildFrame(Command{0x14, 0x03, 0x07});
    ASSERT_EQ(f.size(), 30);
    for (int i = 0; i < 26; ++i)
        EXPECT_EQ(static_cast<quint8>(f[i]), 0x95) << i;
    EXPECT_EQ(static_cast<quint8>(f[26]), 0x14);
    EXPECT_EQ(static_cast<quint8>(f[27]), 0x03);
    EXPECT_EQ(static_cast<quint8>(f[28]), 0x07);
    EXPECT_EQ(static_cast<quint8>(f[29]), 0x95);
}

using LinkTest = SimFixture;

TEST_F(LinkTest, AnsweredLinkTestMarksTheLinkUp)
{
    EXPECT_TRUE(core->link.testLink());
    // Opening the port shows the log-in hint until the answer arrives.
    EXPECT_EQ(core->link.linkState(), LinkText::PortOpened);
    ASSERT_TRUE(waitFor([&] { return core->link.isLinkUp(); }, 2000));
    ASSERT_EQ(sim.frames().size(), 1);
    EXPECT_EQ(sim.frames()[0].b1, 0x88);
    EXPECT_EQ(sim.frames()[0].b2, 0x55);
    EXPECT_EQ(sim.frames()[0].b3, 0x55);
    EXPECT_EQ(sim.malformedFrames(), 0);
    // The time-out was stopped by the answer: the state stays up.
    spin(900);
    EXPECT_EQ(core->link.linkState(), LinkText::LinkUp);
}

TEST_F(LinkTest, SilentSwitchFailsAfter600ms)
{
    sim.setSilent(true);
    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(core->link.testLink());
    ASSERT_TRUE(waitFor([&] { return core->link.linkState() == LinkText::LinkFailed; }, 3000));
    const qint64 ms = t.elapsed();
    EXPECT_GE(ms, 550);
    EXPECT_LT(ms, 1500);
    ASSERT_TRUE(waitFrames(1));

    // A state event parsed later still brings the link up.
    sim.send(QByteArray::fromHex("550341"));
    EXPECT_TRUE(waitFor([&] { return core->link.isLinkUp(); }, 2000));
}

TEST_F(LinkTest, SecondTestDoesNotProlongTheTimeOut)
{
    sim.setSilent(true);
    QElapsedTimer t;
    t.start();
    core->link.testLink();
    spin(500);
    core->link.testLink();
    ASSERT_TRUE(waitFor([&] { return core->link.linkState() == LinkText::LinkFailed; }, 3000));
    // 600 ms after the first test, not 600 ms after the second (1100 ms).
    EXPECT_LT(t.elapsed(), 1000);
}

TEST_F(LinkTest, PortThatCannotOpenReportsFailure)
{
    PortSettings s = core->comPort.settings();
    s.port = home.file(QStringLiteral("no-such-port"));
    core->comPort.setSettings(s);
    EXPECT_FALSE(core->link.testLink());
    EXPECT_EQ(core->link.linkState(), LinkText::OpenFailed);
    ASSERT_EQ(home.prompts.messages.size(), 1);
    EXPECT_TRUE(home.prompts.messages[0].startsWith(
        QStringLiteral("打开串口失败，请在系统管理-通信参数中设置正确的参数！")));
}

TEST_F(LinkTest, SendGuardOrder)
{
    EXPECT_EQ(core->link.checkGuard(SendCheck::LinkThenPort), GuardResult::LinkDown);
    EXPECT_EQ(core->link.checkGuard(SendCheck::PortOnly), GuardResult::PortClosed);
    EXPECT_EQ(core->link.checkGuard(SendCheck::None), GuardResult::Ok);
    // The link state alone is not the port: a closed port after a good link.
    core->link.setLinkState(LinkText::LinkUp);
    EXPECT_EQ(core->link.checkGuard(SendCheck::LinkOnly), GuardResult::Ok);
    EXPECT_EQ(core->link.checkGuard(SendCheck::LinkThenPort), GuardResult::PortClosed);
    ASSERT_TRUE(openPort());
    // Opening the port shows the log-in hint, which is not a working link.
    EXPECT_EQ(core->link.checkGuard(SendCheck::LinkThenPort), GuardResult::LinkDown);
    core->link.setLinkState(LinkText::LinkUp);
    EXPECT_EQ(core->link.checkGuard(SendCheck::LinkThenPort), GuardResult::Ok);
}

TEST_F(LinkTest, WriteOnClosedPortIsReported)
{
    const std::optional<WriteOutcome> o = core->writer.send(Commands::LinkTest);
    ASSERT_TRUE(o.has_value());
    EXPECT_FALSE(o->ok);
    EXPECT_FALSE(o->error.isEmpty());
}

// The simulator reads frames by position; bytes between frames that are not
// a frame are one malformed span each, however long, and extra fill bytes
// ahead of a frame belong to it.
TEST_F(LinkTest, SimulatorCountsEachMalformedSpanOnce)
{
    ASSERT_TRUE(openPort());
    const QByteArray frame = buildFrame(Command{0x14, 0x03, 0x07});
    const QByteArray noise = QByteArray("no frame here, just noise from the line.");
    const struct {
        const char *name;
        QList<QByteArray> writes; // written with a pause between them
        int frames;
        int malformed;
    } cases[] = {
        {"noise then a frame", {noise + frame}, 1, 1},
        {"long noise", {noise.repeated(5) + frame}, 1, 1},
        {"noise split by a pause", {noise, noise + frame}, 1, 1},
        {"two spans", {noise + frame + noise + frame}, 2, 2},
        {"a longer fill", {QByteArray(2, char(0x95)) + frame}, 1, 0},
        {"a cut-off frame", {frame.left(20) + frame.right(4) + frame}, 1, 1},
        {"back to back", {frame + frame + frame}, 3, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        sim.clearLog();
        for (const QByteArray &w : c.writes) {
            ASSERT_TRUE(core->comPort.write(w));
            spin(150);
        }
        ASSERT_TRUE(waitFrames(c.frames));
        spin(100);
        EXPECT_EQ(sim.frames().size(), c.frames);
        EXPECT_EQ(sim.malformedFrames(), c.malformed);
        for (const auto &f : sim.frames())
            EXPECT_TRUE(f.b1 == 0x14 && f.b2 == 0x03 && f.b3 == 0x07);
    }
}

TEST_F(LinkTest, ClosingThePortLeavesTheLinkState)
{
    core->link.testLink();
    ASSERT_TRUE(waitFor([&] { return core->link.isLinkUp(); }, 2000));
    core->comPort.close();
    EXPECT_EQ(core->link.linkState(), LinkText::LinkUp);
    // Reopening starts the cycle again.
    ASSERT_TRUE(openPort());
    EXPECT_EQ(core->link.linkState(), LinkText::PortOpened);
}

TEST(ClockFrames, YearEndExample)
{
    const QDateTime at(QDate(2024, 12, 31), QTime(23, 59, 57));
    const QVector<Command> frames = ClockSetter::clockFrames(at, false);
    const QVector<Command> expected = {{0x66, 0x8C, 0x25}, {0x66, 0x88, 0x01}, {0x66, 0x86, 0x01},
                                       {0x66, 0x84, 0x00}, {0x66, 0x82, 0x00}, {0x66, 0x80, 0x02}};
    EXPECT_EQ(frames, expected);
    const QVector<Command> withBilling = ClockSetter::clockFrames(QDateTime(QDate(2031, 7, 9), QTime(14, 35, 50)), true);
    ASSERT_EQ(withBilling.size(), 7);
    EXPECT_EQ(withBilling[0], (Command{0x66, 0x8C, 0x31}));
    EXPECT_EQ(withBilling[1], (Command{0x66, 0x88, 0x07}));
    EXPECT_EQ(withBilling[2], (Command{0x66, 0x86, 0x09}));
    EXPECT_EQ(withBilling[3], (Command{0x66, 0x84, 0x14}));
    EXPECT_EQ(withBilling[4], (Command{0x66, 0x82, 0x35}));
    EXPECT_EQ(withBilling[5], (Command{0x66, 0x80, 0x55}));
    EXPECT_EQ(withBilling[6], Commands::OfflineRecords);
}

using ClockSet = SimFixture;

TEST_F(ClockSet, FramesReachTheSwitchPacedAndInOrder)
{
    const struct { bool billing; int frames; } cases[] = {{false, 6}, {true, 7}};
    for (const auto &c : cases) {
        sim.clearLog();
        core->grids.SysGrid.setCell(2, 10, c.billing ? QStringLiteral("开") : QStringLiteral("关"));
        core->clock.setClock([] { return QDateTime(QDate(2024, 12, 31), QTime(23, 59, 57)); });
        ASSERT_TRUE(openPort());
        QVector<qint64> arrivals;
        QElapsedTimer t;
        t.start();
        auto conn = QObject::connect(&sim, &pbxsim::SwitchSimulator::frameReceived,
                                     [&](const pbxsim::Frame &) { arrivals << t.elapsed(); });
        bool busy = false;
        auto busyConn = QObject::connect(&core->clock, &ClockSetter::busyChanged, [&](bool b) { busy = b; });
        ASSERT_TRUE(core->clock.setSwitchClock());
        EXPECT_TRUE(busy);
        ASSERT_TRUE(waitFor([&] { return !core->clock.isBusy(); }, 5000));
        EXPECT_FALSE(busy);
        ASSERT_TRUE(waitFrames(c.frames));
        QObject::disconnect(conn);
        QObject::disconnect(busyConn);
        const quint8 values[] = {0x25, 0x01, 0x01, 0x00, 0x00, 0x02};
        const quint8 codes[] = {0x8C, 0x88, 0x86, 0x84, 0x82, 0x80};
        ASSERT_EQ(sim.frames().size(), c.frames);
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(sim.frames()[i].b1, 0x66);
            EXPECT_EQ(sim.frames()[i].b2, codes[i]);
            EXPECT_EQ(sim.frames()[i].b3, values[i]);
        }
        if (c.billing) {
            EXPECT_EQ(sim.frames()[6].b2, 0x08);
            EXPECT_EQ(sim.frames()[6].b3, 0x06);
        }
        // 200 ms after each frame: the last clock frame at least 1 s after the first.
        ASSERT_GE(arrivals.size(), 6);
        EXPECT_GE(arrivals[5] - arrivals[0], 900);
    }
}

TEST_F(ClockSet, WriteErrorStopsTheSequence)
{
    // The port is closed: the first frame fails and nothing else is tried.
    bool finished = false, ok = true;
    QObject::connect(&core->clock, &ClockSetter::finished, [&](bool o, const QString &) {
        finished = true;
        ok = o;
    });
    core->clock.setSwitchClock();
    ASSERT_TRUE(waitFor([&] { return finished; }, 2000));
    EXPECT_FALSE(ok);
    EXPECT_EQ(home.prompts.messages.size(), 1);
    EXPECT_TRUE(sim.frames().isEmpty());
}

TEST_F(ClockSet, Timer7WithLinkDownWarnsOnceAndStops)
{
    core->link.setLinkState(LinkText::LinkFailed);
    core->clock.startHourlyClockSet();
    spin(2600);
    EXPECT_EQ(home.prompts.messages, QStringList{QStringLiteral("联机失败，请检查通信参数设置或物理接线！")});
    EXPECT_FALSE(core->clock.hourlyClockTimer().isActive());
}

TEST_F(ClockSet, Timer7StopsWhenTheClockSetFails)
{
    // The link state reads up but the port is closed: the first frame fails.
    core->link.setLinkState(LinkText::LinkUp);
    core->clock.startHourlyClockSet();
    spin(2600);
    ASSERT_EQ(home.prompts.messages.size(), 1);
    EXPECT_TRUE(home.prompts.messages[0].startsWith(QStringLiteral("校准时间失败")));
    EXPECT_FALSE(core->clock.isBusy());
    // No hourly retry with a message each hour; started again, it waits 1 s.
    EXPECT_FALSE(core->clock.hourlyClockTimer().isActive());
    EXPECT_EQ(core->clock.hourlyClockTimer().interval(), 1000);
}

TEST_F(ClockSet, Timer7WithLinkUpSetsClockThenGoesHourly)
{
    core->link.testLink();
    ASSERT_TRUE(waitFor([&] { return core->link.isLinkUp(); }, 2000));
    sim.clearLog();
    core->clock.startHourlyClockSet();
    ASSERT_TRUE(waitFrames(6, 4000));
    EXPECT_EQ(core->clock.hourlyClockTimer().interval(), 3600000);
    EXPECT_TRUE(core->clock.hourlyClockTimer().isActive());
    // Starting it again while it runs changes nothing.
    core->clock.startHourlyClockSet();
    EXPECT_EQ(core->clock.hourlyClockTimer().interval(), 3600000);
}

TEST_F(LinkTest, CustomBaudRateOpens)
{
    PortSettings s = core->comPort.settings();
    s.baudWord = QStringLiteral("Custom");
    s.customBaud = 31250;
    core->comPort.setSettings(s);
    ASSERT_TRUE(openPort());
    ASSERT_TRUE(core->writer.send(Commands::LinkTest).value().ok);
    EXPECT_TRUE(waitFrames(1));
}

TEST(ComPortNames, DevicePathsAndTypedPaths)
{
    EXPECT_EQ(ComPort::devicePath(QStringLiteral("COM1")), QStringLiteral("/dev/ttyS0"));
    EXPECT_EQ(ComPort::devicePath(QStringLiteral("com3")), QStringLiteral("/dev/ttyS2"));
    EXPECT_EQ(ComPort::devicePath(QStringLiteral("ttyUSB0")), QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(ComPort::devicePath(QStringLiteral("/dev/pts/3")), QStringLiteral("/dev/pts/3"));
    EXPECT_TRUE(ComPort::isCharacterDevice(QStringLiteral("/dev/null")));
    QTemporaryDir dir;
    QFile plain(dir.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    EXPECT_FALSE(ComPort::isCharacterDevice(plain.fileName()));
    EXPECT_FALSE(ComPort::isCharacterDevice(dir.path()));
    EXPECT_FALSE(ComPort::isCharacterDevice(dir.filePath(QStringLiteral("missing"))));
}

TEST(ComPortNames, OpenErrorTexts)
{
    const QString path = QStringLiteral("/dev/ttyUSB0");
    const struct {
        QSerialPort::SerialPortError error;
        const char *expected;
    } cases[] = {
        {QSerialPort::PermissionError,
         "没有权限打开串口 /dev/ttyUSB0。请把当前用户加入 dialout 组（sudo usermod -aG dialout 用户名），重新登录桌面后再试。"},
        {QSerialPort::DeviceNotFoundError, "串口 /dev/ttyUSB0 不存在。"},
        {QSerialPort::OpenError, "无法打开串口 /dev/ttyUSB0：device busy"},
        {QSerialPort::UnknownError, "无法打开串口 /dev/ttyUSB0：device busy"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ComPort::openErrorText(c.error, path, QStringLiteral("device busy")), QString::fromUtf8(c.expected))
            << c.error;
}

TEST_F(LinkTest, ExitNoticeWhenThePortIsOpen)
{
    ASSERT_TRUE(openPort());
    core->shutDown();
    ASSERT_TRUE(waitFrames(1));
    EXPECT_EQ(sim.frames()[0].b1, 0x66);
    EXPECT_EQ(sim.frames()[0].b2, 0x06);
    EXPECT_EQ(sim.frames()[0].b3, 0x08);
    EXPECT_TRUE(home.prompts.messages.isEmpty());
    EXPECT_FALSE(core->comPort.isOpen());
}

namespace {
// CPU time this process used while its event loop ran for `msecs` (the loop
// waits for events, so an idle console uses next to nothing).
double cpuSecondsWhileIdle(int msecs)
{
    timespec a{}, b{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &a);
    QEventLoop loop;
    QTimer::singleShot(msecs, &loop, &QEventLoop::quit);
    loop.exec();
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &b);
    return double(b.tv_sec - a.tv_sec) + double(b.tv_nsec - a.tv_nsec) / 1e9;
}
} // namespace

TEST_F(LinkTest, LostPortIsClosedOnceAndReportedAsLinkDown)
{
    QStringList links;
    QObject::connect(&core->link, &SwitchLink::linkStateChanged, [&](const QString &t) { links << t; });
    // A hung-up tty reads 0 bytes and leaves errno as it was; the serial
    // layer's verdict depends on that stale value, the console's must not.
    for (int staleErrno : {ENOTTY, EAGAIN, 0}) {
        pbxsim::SwitchSimulator sw;
        ASSERT_TRUE(sw.start());
        PortSettings s = core->comPort.settings();
        s.port = sw.slavePath();
        core->comPort.setSettings(s);
        // 检测联机 opens the port (again, after the first round).
        ASSERT_TRUE(core->link.testLink()) << staleErrno;
        ASSERT_TRUE(waitFor([&] { return core->link.isLinkUp(); }, 2000)) << staleErrno;
        links.clear();

        // The switch's side of the line goes away.
        sw.hangUp();
        errno = staleErrno;
        ASSERT_TRUE(waitFor([&] { return !core->comPort.isOpen(); }, 2000)) << staleErrno;
        EXPECT_EQ(core->link.linkState(), LinkText::LinkFailed) << staleErrno;
        EXPECT_EQ(core->panels.text(StatusPanels::Link), LinkText::LinkFailed) << staleErrno;
        // The port is closed once; the console then waits quietly.
        EXPECT_LT(cpuSecondsWhileIdle(1000), 0.2) << staleErrno;
        EXPECT_EQ(links, QStringList{LinkText::LinkFailed}) << staleErrno;
        EXPECT_TRUE(home.prompts.messages.isEmpty()) << home.prompts.messages.join(QLatin1Char('|')).toStdString();
    }
}

TEST_F(LinkTest, StopBitsTheDriverRefusesAreNamed)
{
    // 1.5 stop bits (a settings file from another machine): the port does not
    // open and the user learns why.
    PortSettings s = core->comPort.settings();
    s.stopBits = QStringLiteral("1.5");
    core->comPort.setSettings(s);
    QString error;
    EXPECT_FALSE(core->comPort.open(&error));
    EXPECT_FALSE(core->comPort.isOpen());
    EXPECT_TRUE(error.contains(QStringLiteral("不支持 1.5 个停止位"))) << error.toStdString();
    // The link test says so in its message and in the link state.
    EXPECT_FALSE(core->link.testLink());
    EXPECT_EQ(core->link.linkState(), LinkText::OpenFailed);
    ASSERT_EQ(home.prompts.messages.size(), 1);
    EXPECT_TRUE(home.prompts.messages[0].contains(QStringLiteral("不支持 1.5 个停止位")));
    EXPECT_TRUE(sim.frames().isEmpty());

    // Two stop bits open; switching an open port to 1.5 is refused and closes it.
    s.stopBits = QStringLiteral("2");
    core->comPort.setSettings(s);
    ASSERT_TRUE(openPort());
    s.stopBits = QStringLiteral("1.5");
    error.clear();
    EXPECT_FALSE(core->comPort.setSettings(s, &error));
    EXPECT_FALSE(core->comPort.isOpen());
    EXPECT_FALSE(error.isEmpty());
}
