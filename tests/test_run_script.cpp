// The pieces of scripts/run.sh on their own (scripts/runsteps.sh, run by
// bash, on a pseudo-terminal where a terminal is needed) and the simulator's
// link to its pty: a path that outlives the simulator would lead, once the
// pty's number is given to another terminal, into that terminal.
#include "app/consolecore.h"
#include "core/linkstate.h"
#include "link/comport.h"
#include "store/programfolder.h"
#include "support/helpers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

const QString kSteps = QStringLiteral(PBX_SOURCE_DIR "/scripts/runsteps.sh");

// Runs `commands` in bash after sourcing the run steps; standard input is
// not a terminal. Returns the exit code; `output` gets stdout and stderr.
int runSteps(const QString &commands, const QStringList &args = {}, QString *output = nullptr)
{
    QProcess bash;
    bash.setProcessChannelMode(QProcess::MergedChannels);
    bash.start(QStringLiteral("bash"), QStringList{QStringLiteral("-c"),
                                                   QStringLiteral("set -euo pipefail; . \"$0\"; ") + commands, kSteps}
                                           + args);
    bash.closeWriteChannel();
    EXPECT_TRUE(bash.waitForFinished(20000));
    if (output)
        *output = QString::fromUtf8(bash.readAll());
    return bash.exitCode();
}

// A pseudo-terminal that stands for someone's terminal: what is written to
// its slave side arrives at its master.
struct OtherTerminal {
    int master = -1;
    QString slave;
    OtherTerminal()
    {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        EXPECT_GE(master, 0);
        ::grantpt(master);
        ::unlockpt(master);
        slave = QString::fromLocal8Bit(::ptsname(master));
    }
    ~OtherTerminal() { ::close(master); }
    QByteArray received() const
    {
        QByteArray out;
        char buf[512];
        ssize_t n;
        while ((n = ::read(master, buf, sizeof buf)) > 0)
            out.append(buf, n);
        return out;
    }
};

} // namespace

// pbxsim --link makes a link to its pty and removes it when it is stopped
// by SIGTERM, SIGINT or SIGHUP; a link that another simulator has made in
// its place since is left alone.
TEST(SimulatorLink, GoesWhenTheSimulatorIsStopped)
{
    struct Case {
        const char *what;
        int signal;
        bool replaced; // another link stands at the path when it stops
    } cases[] = {{"SIGTERM", SIGTERM, false}, {"SIGINT", SIGINT, false}, {"SIGHUP", SIGHUP, false},
                 {"SIGTERM, link replaced", SIGTERM, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("pbxsim-port"));
        QProcess sim;
        sim.start(QStringLiteral(PBXSIM_PATH), {QStringLiteral("--link"), link});
        ASSERT_TRUE(sim.waitForStarted(10000));
        ASSERT_TRUE(waitFor([&] { return sim.canReadLine(); }, 10000));
        const QString pty = QString::fromLocal8Bit(sim.readLine()).trimmed();
        ASSERT_TRUE(pty.startsWith(QStringLiteral("/dev/pts/"))) << pty.toStdString();
        ASSERT_TRUE(QFileInfo(link).isSymLink());
        EXPECT_EQ(QFileInfo(link).symLinkTarget(), pty);
        if (c.replaced) {
            ASSERT_TRUE(QFile::remove(link));
            ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), link));
        }
        ::kill(static_cast<pid_t>(sim.processId()), c.signal);
        ASSERT_TRUE(sim.waitForFinished(10000));
        EXPECT_EQ(sim.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(QFileInfo(link).isSymLink(), c.replaced);
    }
}

namespace {

// A pbxsim process and the console's end of its pty, opened raw.
struct SimulatorProcess {
    QProcess process;
    int pty = -1;
    bool start(const QStringList &args)
    {
        process.start(QStringLiteral(PBXSIM_PATH), args);
        if (!process.waitForStarted(10000) || !waitFor([&] { return process.canReadLine(); }, 10000))
            return false;
        const QByteArray path = process.readLine().trimmed();
        pty = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        return pty >= 0;
    }
    ~SimulatorProcess()
    {
        if (pty >= 0)
            ::close(pty);
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }
    void sendFrame(quint8 b1, quint8 b2, quint8 b3)
    {
        QByteArray frame(26, char(0x95));
        frame.append(char(b1)).append(char(b2)).append(char(b3)).append(char(0x95));
        ASSERT_EQ(::write(pty, frame.constData(), size_t(frame.size())), frame.size());
    }
    // Reads until `n` bytes have come (or 20 s have passed).
    QByteArray receive(int n)
    {
        QByteArray out;
        QElapsedTimer limit;
        limit.start();
        while (out.size() < n && limit.elapsed() < 20000) {
            pollfd p{pty, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            char buf[4096];
            const ssize_t got = ::read(pty, buf, sizeof buf);
            if (got > 0)
                out.append(buf, got);
        }
        return out;
    }
    void stop(int signal)
    {
        ::kill(static_cast<pid_t>(process.processId()), signal);
        process.waitForFinished(10000);
    }
};

} // namespace

// pbxsim --keep FILE: the simulated switch keeps its memory between runs.
// A configuration write is in FILE at once (a simulator killed outright
// keeps it too), the next run starts from FILE instead of --image and
// dumps what was written; a FILE that is no memory image stops the start,
// named, and is left as it is.
TEST(SimulatorImage, KeptBetweenRuns)
{
    const QByteArray sample = readBytes(QStringLiteral(PBX_SOURCE_DIR "/tools/pbxsim/sample.img"));
    ASSERT_EQ(sample.size(), 8192);
    constexpr int At = 0x1E * 256 + 0x10;
    const quint8 written = quint8(sample[At]) ^ 0x5A;
    for (const int signal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(signal == SIGTERM ? "stopped" : "killed outright");
        QTemporaryDir dir;
        const QString kept = dir.filePath(QStringLiteral("pbxsim-image.bin"));
        const QStringList args = {QStringLiteral("--image"), QStringLiteral(PBX_SOURCE_DIR "/tools/pbxsim/sample.img"),
                                  QStringLiteral("--keep"), kept};
        {
            SimulatorProcess first;
            ASSERT_TRUE(first.start(args));
            ASSERT_TRUE(waitFor([&] { return readBytes(kept) == sample; }, 10000));
            first.sendFrame(0x1E, 0x10, written);
            ASSERT_TRUE(waitFor(
                [&] {
                    const QByteArray now = readBytes(kept);
                    return now.size() > At && quint8(now[At]) == written;
                },
                10000));
            first.stop(signal);
        }
        QByteArray image = sample;
        image[At] = char(written);
        EXPECT_EQ(readBytes(kept), image);

        SimulatorProcess second;
        ASSERT_TRUE(second.start(args));
        second.sendFrame(0x88, 0x88, 0x88);
        const QByteArray dump = second.receive(40960);
        ASSERT_EQ(dump.size(), 40960);
        EXPECT_EQ(quint8(dump[At * 5 + 1]), 0x1E);
        EXPECT_EQ(quint8(dump[At * 5 + 2]), 0x10);
        EXPECT_EQ(quint8(dump[At * 5 + 3]), written);
        second.stop(SIGTERM);
        EXPECT_EQ(readBytes(kept), image);
    }

    QTemporaryDir dir;
    const QString damaged = dir.filePath(QStringLiteral("pbxsim-image.bin"));
    writeBytes(damaged, QByteArray(100, 'x'));
    QProcess sim;
    sim.start(QStringLiteral(PBXSIM_PATH), {QStringLiteral("--keep"), damaged});
    ASSERT_TRUE(sim.waitForFinished(10000));
    EXPECT_EQ(sim.exitCode(), 2);
    EXPECT_TRUE(QString::fromLocal8Bit(sim.readAllStandardError()).contains(damaged));
    EXPECT_EQ(readBytes(damaged), QByteArray(100, 'x'));
}

// The folder's Port while the simulator stands in for it: pointed at the
// link, then given back byte for byte (every other line as it was), or
// taken out again when the folder had none.
TEST(RunSteps, TheSimulatorsPortGivesWayToTheFoldersOwn)
{
    const struct {
        const char *what;
        QByteArray before; // commset.ini before the run; empty: none
        QByteArray during;
        QByteArray after;
    } cases[] = {
        {"a Port of its own", "; \xd7\xa2\xca\xcd\r\n[ComPort]\r\nBaudRate=2400\r\nPort=\\\\.\\COM3\r\n[X]\r\na=1\r\n",
         "; \xd7\xa2\xca\xcd\r\n[ComPort]\r\nBaudRate=2400\r\nPort=@LINK@\r\n[X]\r\na=1\r\n",
         "; \xd7\xa2\xca\xcd\r\n[ComPort]\r\nBaudRate=2400\r\nPort=\\\\.\\COM3\r\n[X]\r\na=1\r\n"},
        {"a section without Port", "[ComPort]\r\nBaudRate=9600\r\n", "[ComPort]\r\nBaudRate=9600\r\nPort=@LINK@\r\n",
         "[ComPort]\r\nBaudRate=9600\r\n"},
        {"no file", "", "[ComPort]\r\nPort=@LINK@\r\n", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir home;
        const QString ini = home.filePath(QStringLiteral("commset.ini"));
        const QString link = home.filePath(QStringLiteral("pbxsim-port"));
        if (!c.before.isEmpty())
            writeBytes(ini, c.before);
        QByteArray during = c.during;
        during.replace("@LINK@", link.toLocal8Bit());
        ASSERT_EQ(runSteps(QStringLiteral("sim_point_port \"$1\" \"$2\""), {home.path(), link}), 0);
        EXPECT_EQ(readBytes(ini), during);
        // Pointed again (a second --simulator run): the folder's own Port is still remembered.
        ASSERT_EQ(runSteps(QStringLiteral("sim_point_port \"$1\" \"$2\""), {home.path(), link}), 0);
        ASSERT_EQ(runSteps(QStringLiteral("sim_restore_port \"$1\" \"$2\""), {home.path(), link}), 0);
        EXPECT_EQ(readBytes(ini), c.after.isEmpty() && c.before.isEmpty() ? QByteArray("[ComPort]\r\n") : c.after);
        EXPECT_FALSE(QFileInfo::exists(ini + QStringLiteral(".before-simulator")));
        // A Port the user chose meanwhile is kept.
        ASSERT_EQ(runSteps(QStringLiteral("sim_point_port \"$1\" \"$2\"; commset_set_port \"$1/commset.ini\" /dev/ttyUSB0; "
                                          "sim_restore_port \"$1\" \"$2\"; commset_port \"$1/commset.ini\""),
                           {home.path(), link}),
                  0);
        EXPECT_TRUE(readBytes(ini).contains("Port=/dev/ttyUSB0\r\n"));
    }
}

// A --simulator run killed outright leaves Port on the simulator's link, and
// the link leads to the pty's number, which another terminal now has. The
// plain run after it gives the folder its own Port back before the console
// starts: the console's link test fails to open that port with the usual
// message and nothing reaches the other terminal.
TEST(RunSteps, APlainRunAfterAKilledSimulatorNeverWritesToAnotherTerminal)
{
    TestHome home;
    ProgramFolder::ensureFolders();
    OtherTerminal other;
    const QString ini = home.file(QStringLiteral("commset.ini"));
    const QString ownPort = home.file(QStringLiteral("no-such-port"));
    writeBytes(ini, "[ComPort]\r\nPort=" + ownPort.toLocal8Bit() + "\r\n");
    const QString link = home.file(QStringLiteral("pbxsim-port"));
    // The --simulator run: Port on the link; the simulator killed, its pty's
    // number given to the other terminal.
    ASSERT_EQ(runSteps(QStringLiteral("sim_point_port \"$1\" \"$2\""), {home.path(), link}), 0);
    ASSERT_TRUE(QFile::link(other.slave, link));
    // The plain run.
    ASSERT_EQ(runSteps(QStringLiteral("sim_restore_port \"$1\" \"$2\""), {home.path(), link}), 0);
    EXPECT_EQ(readBytes(ini), "[ComPort]\r\nPort=" + ownPort.toLocal8Bit() + "\r\n");

    ConsoleCore core;
    core.start();
    EXPECT_EQ(core.comPort.settings().port, ownPort);
    EXPECT_FALSE(core.link.testLink());
    EXPECT_EQ(core.link.linkState(), LinkText::OpenFailed);
    ASSERT_FALSE(home.prompts.messages.isEmpty());
    EXPECT_TRUE(home.prompts.messages.last().startsWith(QStringLiteral("打开串口失败")));
    spin(300);
    EXPECT_TRUE(other.received().isEmpty());
}

// Whatever path leads to it, a terminal that is some session's own (here a
// shell-like child's, made by forkpty) is never opened as the switch port:
// the link test fails with the usual message, naming the terminal, and no
// byte reaches it.
TEST(ConsolePort, AnotherSessionsTerminalIsNeverOpened)
{
    TestHome home;
    ProgramFolder::ensureFolders();
    int master = -1;
    const pid_t child = ::forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::execlp("sleep", "sleep", "30", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    const QString terminal = QString::fromLocal8Bit(::ptsname(master));
    const QString link = home.file(QStringLiteral("pbxsim-port"));
    ASSERT_TRUE(QFile::link(terminal, link));
    EXPECT_TRUE(waitFor([&] { return ComPort::terminalSession(link).has_value(); }, 5000));
    EXPECT_FALSE(ComPort::terminalSession(QStringLiteral("/dev/null")).has_value());

    ConsoleCore core;
    core.start();
    PortSettings s = core.comPort.settings();
    s.port = link;
    core.comPort.setSettings(s);
    EXPECT_FALSE(core.link.testLink());
    EXPECT_EQ(core.link.linkState(), LinkText::OpenFailed);
    ASSERT_FALSE(home.prompts.messages.isEmpty());
    EXPECT_TRUE(home.prompts.messages.last().startsWith(QStringLiteral("打开串口失败")));
    EXPECT_TRUE(home.prompts.messages.last().contains(QStringLiteral("终端"))) << home.prompts.messages.last().toStdString();
    spin(300);
    char buf[256];
    EXPECT_LE(::read(master, buf, sizeof buf), 0) << "bytes reached the other terminal";
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(master);
}

// The first run of a program folder without master.ini: on a terminal the
// master password is asked for twice, not shown, the user is named, and
// master.ini is made; without a terminal the way to set it is printed.
TEST(RunSteps, TheFirstRunAsksForTheMasterPasswordOnATerminal)
{
    QTemporaryDir home;
    const QString console = QStringLiteral(PBX_CONSOLE_PATH);

    // Without a terminal: today's instructions, no master.ini.
    QString said;
    EXPECT_EQ(runSteps(QStringLiteral("first_run_master \"$1\" \"$2\""), {home.path(), console}, &said), 0);
    EXPECT_TRUE(said.contains(QStringLiteral("还无法登录"))) << said.toStdString();
    EXPECT_TRUE(said.contains(console + QStringLiteral(" --set-master-password --home \"") + home.path()));
    EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral("master.ini"))));

    // On a terminal: asked twice, the typing not echoed.
    int master = -1;
    const pid_t child = ::forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        const QByteArray steps = kSteps.toLocal8Bit();
        const QByteArray dir = home.path().toLocal8Bit();
        const QByteArray exe = console.toLocal8Bit();
        ::execlp("bash", "bash", "-c", ". \"$0\"; first_run_master \"$1\" \"$2\"", steps.constData(), dir.constData(),
                 exe.constData(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    QByteArray seen;
    const auto readUntil = [&](const QByteArray &what, int msecs) {
        QElapsedTimer t;
        t.start();
        while (!seen.contains(what) && t.elapsed() < msecs) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) {
                char buf[512];
                const ssize_t n = ::read(master, buf, sizeof buf);
                if (n <= 0)
                    break;
                seen.append(buf, n);
            }
        }
        return seen.contains(what);
    };
    // The password is typed once the prompt is there and echo is off (the
    // prompt switches it off after it is shown, dropping what was typed
    // before).
    const auto echoOff = [&] {
        termios t{};
        return ::tcgetattr(master, &t) == 0 && !(t.c_lflag & ECHO);
    };
    const auto type = [&](const QByteArray &prompt) {
        if (!readUntil(prompt, 20000) || !waitFor(echoOff, 20000))
            return false;
        const QByteArray line = "Geheim-42\n";
        return ::write(master, line.constData(), size_t(line.size())) == line.size();
    };
    const QByteArray password = "Geheim-42";
    EXPECT_TRUE(type(QStringLiteral("新密码：").toUtf8())) << seen.constData();
    EXPECT_TRUE(type(QStringLiteral("再次输入新密码：").toUtf8())) << seen.constData();
    EXPECT_TRUE(readUntil(QStringLiteral("添加用户").toUtf8(), 20000)) << seen.constData();
    int status = 0;
    if (!waitFor([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 20000)) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    ::close(master);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const QString text = QString::fromUtf8(seen);
    EXPECT_TRUE(text.contains(QStringLiteral("设置主登录 kestra 的密码"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("用用户名 kestra 和这个密码登录"))) << text.toStdString();
    EXPECT_FALSE(seen.contains(password)) << "the password was shown";
    EXPECT_TRUE(readBytes(home.filePath(QStringLiteral("master.ini"))).contains("User=kestra"));

    // Once master.ini is there, nothing is asked or said.
    said.clear();
    EXPECT_EQ(runSteps(QStringLiteral("first_run_master \"$1\" \"$2\""), {home.path(), console}, &said), 0);
    EXPECT_TRUE(said.isEmpty()) << said.toStdString();
}
