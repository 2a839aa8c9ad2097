/*
 * Applies port settings through the core, or through the window's dialog, and checks what follows:
 * the value stored in the ini file, whether the port is open, the text of the ports panel and the
 * messages shown to the user. The first simulator stands behind the switch port, where an arriving
 * frame proves that the link was tested; the second serves the forwarding port. Several tests run
 * a table of cases on one core, so state carries over from case to case, and they count from a
 * noted value or clear the old traces first.
 */
#include "app/mainwindow.h"
#include "app/portsettingsdialog.h"
#include "core/linkstate.h"
#include "store/inifile.h"
#include "support/simfixture.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>

// The port settings of the menu 系统管理 against switch simulators: the
// switch port (通信参数 / ComSet) and the forwarding port (串口参数).
class PortSettingsTest : public SimFixture
{
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        QString error;
        ASSERT_TRUE(sim2.start(&error)) << error.toStdString();
    }
    // Copies the port's present settings and changes only the device name, so the other parameters
    // stay as the fixture left them. Nothing is applied until the result is handed on.
    PortSettings switchAt(const QString &path) const
    {
        PortSettings s = core->comPort.settings();
        s.port = path;
        return s;
    }
    PortSettings forwardAt(const QString &path) const
    {
        PortSettings s = core->comPort1.settings();
        s.port = path;
        return s;
    }
    // Reads the file itself, so a setting that only reached the port object in memory does not
    // pass.
    QString storedPort(const char *file, const char *section) const
    {
        return IniFile::read(home.file(QString::fromLatin1(file)), QString::fromLatin1(section),
                             QStringLiteral("Port"));
    }

    pbxsim::SwitchSimulator sim2; // a second device for the forwarding port
};

TEST_F(PortSettingsTest, SwitchPortPanelTextsByForwardingMode)
{
    const struct {
        const char *name;
        bool fromMenu, forwarding, toFile;
        const char *tail;
    } cases[] = {
        {"menu, not forwarding", true, false, false, "转发端口号：无"},
        {"wizard, not forwarding", false, false, false, "不转发"},
        {"menu, to the file", true, true, true, "文件转发"},
        {"wizard, to the port", false, true, false, "转发端口号：COM5"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The flags are set directly rather than by the toggles, so the case chooses only the
        // wording of the panel and does not try to open a forwarding port.
        core->forward.forwarding = c.forwarding;
        core->forward.toFile = c.toFile;
        const int before = sim.frames().size();
        core->ports.applySwitchPortSettings(switchAt(sim.slavePath()), c.fromMenu);
        EXPECT_EQ(core->panels.text(StatusPanels::Ports),
                  QStringLiteral("联机端口号：") + sim.slavePath() + QStringLiteral("  ") + QString::fromUtf8(c.tail));
        // Stored, reopened and tested: the link test's frame reaches the switch.
        EXPECT_EQ(storedPort("commset.ini", "ComPort"), sim.slavePath());
        EXPECT_TRUE(core->comPort.isOpen());
        // Frames of earlier cases still count, so one more than before is needed to show that this
        // case ran its own link test.
        EXPECT_TRUE(waitFrames(before + 1));
        EXPECT_TRUE(waitFor([&] { return core->link.isLinkUp(); }, 2000));
    }
    EXPECT_TRUE(home.prompts.messages.isEmpty()) << home.prompts.messages.join(QLatin1Char('|')).toStdString();
}

TEST_F(PortSettingsTest, SwitchPortThatCannotOpenSaysWhy)
{
    const QString missing = home.file(QStringLiteral("no-such-port"));
    core->ports.applySwitchPortSettings(switchAt(missing), true);
    EXPECT_EQ(core->link.linkState(), LinkText::OpenFailed);
    // The name is stored although the port did not open.
    EXPECT_EQ(storedPort("commset.ini", "ComPort"), missing);
    ASSERT_EQ(home.prompts.messages.size(), 1);
    EXPECT_TRUE(home.prompts.messages[0].startsWith(
        QStringLiteral("打开串口失败！请在系统管理-通信参数中设置正确的参数！\n")));
    // The text after the line break must name the device that failed, not just repeat the general
    // advice.
    EXPECT_TRUE(home.prompts.messages[0].contains(missing));
}

TEST_F(PortSettingsTest, ForwardPortPanelTextsAndFailureReason)
{
    core->comPort.setSettings(switchAt(QStringLiteral("COM1")));
    const QString missing = home.file(QStringLiteral("no-such-port"));
    // The order matters: the failing case follows an open port, so it also shows that the old
    // device is not kept open, and the last case shows that a failure does not block a later
    // opening.
    const struct {
        const char *name;
        QString port;
        bool opens;
    } cases[] = {
        {"opens", sim2.slavePath(), true},
        {"cannot open", missing, false},
        {"opens again", sim2.slavePath(), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Messages pile up over the cases; without this the last case would still find the failure
        // of the middle one.
        home.prompts.messages.clear();
        core->ports.applyForwardPortSettings(forwardAt(c.port));
        EXPECT_EQ(storedPort("commset2.ini", "ComPort1"), c.port);
        EXPECT_EQ(core->comPort1.isOpen(), c.opens);
        const QString panel = QStringLiteral("联机端口号：COM1  转发端口号：") + c.port;
        if (c.opens) {
            EXPECT_EQ(core->panels.text(StatusPanels::Ports), panel);
            EXPECT_TRUE(home.prompts.messages.isEmpty());
        } else {
            EXPECT_EQ(core->panels.text(StatusPanels::Ports), panel + QStringLiteral("打开失败"));
            ASSERT_EQ(home.prompts.messages.size(), 1);
            // The port's own explanation follows the message.
            EXPECT_TRUE(home.prompts.messages[0].startsWith(
                QStringLiteral("打开转发串口失败，请在系统管理中设置正确的转发串口！\n")));
            EXPECT_TRUE(home.prompts.messages[0].contains(missing));
        }
    }
}

TEST_F(PortSettingsTest, RenamingAnOpenForwardPortMovesIt)
{
    // Starts on the first simulator, so that a port left on its old device would deliver the frame
    // there.
    core->ports.applyForwardPortSettings(forwardAt(sim.slavePath()));
    ASSERT_TRUE(core->comPort1.isOpen());
    // The same port, another device: what is forwarded now reaches the second one.
    core->ports.applyForwardPortSettings(forwardAt(sim2.slavePath()));
    ASSERT_TRUE(core->comPort1.isOpen());
    ASSERT_TRUE(core->comPort1.write(buildFrame(Command{0x14, 0x03, 0x07})));
    ASSERT_TRUE(waitFor([&] { return sim2.frames().size() == 1; }, 3000));
    EXPECT_EQ(sim2.frames()[0].b1, 0x14);
    // Gives a stray frame time to reach the first simulator; checked at once, the empty list would
    // prove little.
    spin(200);
    EXPECT_TRUE(sim.frames().isEmpty());
}

TEST_F(PortSettingsTest, ForwardingSwitchFailuresSayWhy)
{
    core->comPort1.setSettings(forwardAt(home.file(QStringLiteral("no-such-port"))));
    core->ports.toggleForwarding(); // forwarding on, to the port
    core->ports.toggleFileForwarding(); // to the file
    core->ports.toggleFileForwarding(); // back to the port
    // Two messages for three toggles: each switch to the missing port reports once, and the switch
    // to the file reports nothing.
    ASSERT_EQ(home.prompts.messages.size(), 2);
    for (const QString &m : std::as_const(home.prompts.messages)) {
        EXPECT_TRUE(m.startsWith(QStringLiteral("打开转发串口失败，请在系统管理-串口转发中设置正确的转发串口！\n")));
        EXPECT_TRUE(m.contains(QStringLiteral("no-such-port")));
    }
}

// The window's part: the dialog of 通信参数, cancelled, still stores the
// settings, reopens the port and tests the link.
TEST_F(PortSettingsTest, CancelledDialogStillStoresReopensAndTests)
{
    core->comPort.setSettings(switchAt(sim.slavePath()));
    MainWindow form(*core);
    const struct {
        const char *name;
        bool fromMenu;
        const char *tail;
    } cases[] = {{"ComSet", false, "不转发"}, {"通信参数", true, "转发端口号：无"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the file and closing the port wipes what the case before left, so the checks
        // below can only pass by this case's own storing and reopening.
        QFile::remove(home.file(QStringLiteral("commset.ini")));
        core->comPort.close();
        const int before = sim.frames().size();
        bool rejected = false;
        // The modal dialog blocks the call that opens it, so the cancelling must be queued
        // beforehand; the timer fires inside the dialog's own event loop.
        QTimer::singleShot(50, [&] {
            if (auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
                d->reject();
                rejected = true;
            }
        });
        if (c.fromMenu)
            form.menuAction(QStringLiteral("N2"))->trigger();
        else
            form.portSettingsForWizard();
        // Shows that a dialog really opened and was cancelled before the call returned.
        EXPECT_TRUE(rejected);
        EXPECT_EQ(storedPort("commset.ini", "ComPort"), sim.slavePath());
        EXPECT_TRUE(core->comPort.isOpen());
        EXPECT_TRUE(core->panels.text(StatusPanels::Ports).endsWith(QString::fromUtf8(c.tail)));
        EXPECT_TRUE(waitFrames(before + 1));
    }
}

// The dialog takes the names it lists as they are; any other name must stand
// for a character device, whatever form it was typed in.
TEST_F(PortSettingsTest, TypedPortNamesMustBeCharacterDevices)
{
    // An existing regular file, so that mere existence is not enough to be accepted.
    writeBytes(home.file(QStringLiteral("plain")), "x");
    const QStringList listed{QStringLiteral("/dev/ttyS7"), QStringLiteral("COM1")};
    const struct {
        QString typed;
        bool accepted;
    } cases[] = {
        {QStringLiteral("/dev/ttyS7"), true}, // listed
        {QStringLiteral("COM1"), true},       // listed (the current setting)
        {sim.slavePath(), true},
        {QStringLiteral(" null "), true},     // /dev/null
        {QStringLiteral("COM200"), false},    // /dev/ttyS199
        {QStringLiteral("ttyNoSuchPort"), false},
        {home.file(QStringLiteral("plain")), false},
        {home.path(), false},
        {QString(), false},
    };
    for (const auto &c : cases) {
        // An empty reason means accepted. " null " loses its spaces and is looked up under /dev,
        // while COM200 counts from one and so becomes ttyS199. Listed names pass without such a
        // device having to exist here.
        const QString why = PortSettingsDialog::refusal(c.typed, listed);
        EXPECT_EQ(why.isEmpty(), c.accepted) << c.typed.toStdString();
        if (!c.accepted) {
            EXPECT_TRUE(why.endsWith(QStringLiteral(" 不是串口设备，请重新选择端口！"))) << why.toStdString();
        }
    }
}

TEST_F(PortSettingsTest, AForwardPortThatHangsUpIsShownClosed)
{
    core->comPort.setSettings(switchAt(QStringLiteral("COM1")));
    core->forward.forwarding = true;
    core->ports.applyForwardPortSettings(forwardAt(sim2.slavePath()));
    ASSERT_TRUE(core->comPort1.isOpen());
    const QString panel = QStringLiteral("联机端口号：COM1  转发端口号：") + sim2.slavePath();
    // Pins the text before the hang-up, so the ending expected later can only come from the port
    // closing.
    ASSERT_EQ(core->panels.text(StatusPanels::Ports), panel);
    // The device on the other side goes away: the port closes itself.
    sim2.hangUp();
    ASSERT_TRUE(waitFor([&] { return !core->comPort1.isOpen(); }, 3000));
    // Read without another wait: the panel must have changed by the time the port is seen closed.
    EXPECT_EQ(core->panels.text(StatusPanels::Ports), panel + QStringLiteral("已断开"));
}
