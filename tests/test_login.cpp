// The login: rights to controls, the switch link it brings up, the master
// login, wrong passwords and the logout, against a real SQLite user table.
#include "test_users_fixture.h"

#include "app/consolecore.h"
#include "app/loginwindow.h"
#include "app/loginmaster.h"
#include "app/loginpassword.h"
#include "app/loginservice.h"
#include "app/mainwindow.h"
#include "billing/depositwindow.h"
#include "config/batchrunner.h"
#include "config/memorymapupload.h"
#include "config/wakeuptablewindow.h"
#include "app/usermanagerwindow.h"
#include "app/changepasswordwindow.h"
#include "app/usersadmin.h"
#include "app/aboutwindow.h"
#include "monitor/layoutwaitwindow.h"
#include "transfer/downloadprogresswindow.h"
#include "store/database.h"
#include "store/runlog.h"
#include "core/linkstate.h"
#include "pbxsim/simulator.h"
#include "store/inifile.h"

#include <QAction>
#include <QEventLoop>
#include <QTimer>
#include <QDirIterator>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QSet>
#include <QToolButton>

#include <cstdio>

namespace {

// A console wired to the test's database, optionally with its switch port on
// the simulator's pty.
struct Console {
    // The database hook reads users.db at each call, so closing the fixture's database takes
    // effect in a running console. It holds a reference to the fixture, so a test declares its
    // UserDb before the Console. The other lambdas capture this, so a Console has to stay where it
    // was built and can't be copied or moved.
    explicit Console(UserDb &users)
    {
        core.database = [&users] { return users.db; };
        core.startWakeUpWatch = [this] { ++timer8Starts; };
        // Connected without a context object: the connection lasts as long as its sender, which is
        // a member of this same struct.
        QObject::connect(&core.comPort, &ComPort::opened, [this] { ++portOpens; });
        QObject::connect(&core.link, &SwitchLink::linkStateChanged,
                         [this](const QString &t) { linkStates << t; });
    }
    // Changes the port name alone and keeps the other line settings. Call it before the login,
    // because the login is what opens the port.
    void onSimulator(pbxsim::SwitchSimulator &sim)
    {
        PortSettings s = core.comPort.settings();
        s.port = sim.slavePath();
        core.comPort.setSettings(s);
    }
    ConsoleCore core;
    // Calls of the startWakeUpWatch hook. The hook is replaced by this counter, so a test sees
    // that the watcher was asked for without one running.
    int timer8Starts = 0;
    // Counts the opened signals of comPort. A close followed by a reopen leaves isOpen() true
    // before and after; here it shows as one more.
    int portOpens = 0;
    // Link state texts in the order they were reported. An empty list means that no link test was
    // even tried.
    QStringList linkStates;
};

// Counts the logged frames in which all three compared values match, so other traffic doesn't
// raise the number. The whole log is counted anew at each call, which lets a test wait for an
// exact total: 1 after the first login, 2 after the second.
int linkTests(const pbxsim::SwitchSimulator &sim)
{
    int n = 0;
    for (const auto &f : sim.frames())
        if (f.b1 == 0x88 && f.b2 == 0x55 && f.b3 == 0x55)
            ++n;
    return n;
}

// Returns the guarded names that are enabled now. A name can belong to a tool button, a menu
// action or both, and one enabled control is enough to put it in the set. A name with neither
// control is left out without an error; the "all" row of the rights table, which expects the full
// guardedControls() list, would catch that.
QSet<QString> enabledGuarded(MainWindow &form)
{
    QSet<QString> on;
    for (const QString &name : guardedControls()) {
        // isEnabled() is also false when a parent widget is disabled, so this is what the user can
        // really click.
        if (QToolButton *b = form.button(name); b && b->isEnabled())
            on.insert(name);
        if (QAction *a = form.menuAction(name); a && a->isEnabled())
            on.insert(name);
    }
    return on;
}

// Drops order and duplicates, so an expected list can be put together from overlapping parts and
// still compare equal to enabledGuarded().
QSet<QString> setOf(const QStringList &l)
{
    return QSet<QString>(l.begin(), l.end());
}

} // namespace

// Runs the rows through one window and one console, so each login has to replace the rights of the
// row before it. The expected sets are compared whole: a control too many fails as well as one too
// few.
TEST(LoginRights, EachRightEnablesItsControls)
{
    UserDb users;
    ASSERT_TRUE(users.schemaApplied) << users.schemaError.toStdString();
    // Rows with a switch right open the serial port at login, so there has to be a device behind
    // it that answers.
    pbxsim::SwitchSimulator sim;
    ASSERT_TRUE(sim.start());
    Console c(users);
    c.onSimulator(sim);
    MainWindow form(c.core);

    // Expected in each row, even for the user with no rights: being logged in is enough for these.
    const QStringList session = sessionControls();
    const QStringList sw = switchControls();
    const QString N11 = QStringLiteral("N11");
    struct Row {
        const char *user;
        QList<int> rights;
        QStringList expected;
    };
    // One row for each right from 1 to 10, then combinations. Rights 2, 3, 4 and 5 each bring the
    // shared switch controls plus one button of their own, while 1 and 6 to 10 leave the switch
    // controls off. For example {3} gives session + sw + AdvGlowButton4, but {6} gives just
    // session + AdvGlowButton16.
    const Row rows[] = {
        {"none", {}, session},
        {"u1", {1}, session + QStringList{N11}},
        {"u2", {2}, session + sw + QStringList{QStringLiteral("AdvGlowButton5")}},
        // a3 opens 分机设置 (AdvGlowButton4), a4 中继设置 (AdvGlowButton7).
        {"u3", {3}, session + sw + QStringList{QStringLiteral("AdvGlowButton4")}},
        {"u4", {4}, session + sw + QStringList{QStringLiteral("AdvGlowButton7")}},
        {"u5", {5}, session + sw + QStringList{QStringLiteral("AdvGlowButton11")}},
        {"u6", {6}, session + QStringList{QStringLiteral("AdvGlowButton16")}},
        {"u7", {7}, session + QStringList{QStringLiteral("AdvGlowButton12")}},
        {"u8", {8}, session + QStringList{QStringLiteral("AdvGlowButton13"), QStringLiteral("AdvGlowButton17"),
                                          QStringLiteral("AdvGlowButton18"), QStringLiteral("AdvGlowButton19"),
                                          QStringLiteral("AdvGlowButton20"), QStringLiteral("N24"),
                                          QStringLiteral("N25")}},
        {"u9", {9}, session + QStringList{QStringLiteral("AdvGlowButton14")}},
        {"u10", {10}, session + QStringList{QStringLiteral("AdvGlowButton15")}},
        {"all", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, guardedControls()},
        // A later login with fewer rights takes back what an earlier one gave.
        {"billing", {6, 7}, session + QStringList{QStringLiteral("AdvGlowButton16"), QStringLiteral("AdvGlowButton12")}},
    };
    // All users are stored before the first login. The password follows from the name, so u3 logs
    // in with "pw-u3".
    for (const Row &r : rows)
        users.add(QString::fromLatin1(r.user), QStringLiteral("pw-") + QString::fromLatin1(r.user), r.rights);

    EXPECT_TRUE(enabledGuarded(form).isEmpty()) << "logged out at start";
    for (const Row &r : rows) {
        const QString name = QString::fromLatin1(r.user);
        LoginWindow *login = form.loginWindow();
        // prepareEntry() fills in the remembered user and empties the password, so the fields are
        // set after it, not before.
        login->prepareEntry();
        login->userNameEdit->setText(name);
        login->passwordEdit->setText(QStringLiteral("pw-") + name);
        login->logIn();
        // Stops the test here, since the checks below would compare against the previous row's
        // rights if this login had failed.
        ASSERT_EQ(login->lastResult(), LoginService::Result::User) << r.user;
        EXPECT_EQ(enabledGuarded(form), setOf(r.expected)) << r.user;
        // The panel shows the user's display name, not the login name. The users were added
        // without one, and the fixture then makes it from the login name plus 姓名.
        EXPECT_EQ(c.core.panels.text(StatusPanels::User), name + QStringLiteral("姓名")) << r.user;
        // Controls the rights do not allow stay disabled whatever enables them.
        for (const QString &ctl : guardedControls()) {
            // Just the controls outside the row's rights are tried. For u6 the session controls
            // and AdvGlowButton16 are skipped, and AdvGlowButton12, for one, is tried.
            if (r.expected.contains(ctl))
                continue;
            if (QToolButton *b = form.button(ctl)) {
                // The state is read straight after the call, with no event loop between, so the
                // window has to take the enabling back at once and not on a later event.
                b->setEnabled(true);
                EXPECT_FALSE(b->isEnabled()) << r.user << " " << ctl.toStdString();
            }
            if (QAction *a = form.menuAction(ctl)) {
                a->setEnabled(true);
                EXPECT_FALSE(a->isEnabled()) << r.user << " " << ctl.toStdString();
            }
        }
    }
}

// Calls the window's actions directly, past the disabled buttons, to show that the actions check
// the rights themselves and don't rely on the button state.
TEST(LoginRights, ActionsCheckRightsWhenTheyRun)
{
    UserDb users;
    users.add(QStringLiteral("clerk"), QStringLiteral("clerk-pw"), {6});
    Console c(users);
    MainWindow form(c.core);
    // The service and the window know each other only through the core. The window has to follow a
    // login that didn't come from its own login dialog.
    LoginService svc(c.core);
    ASSERT_EQ(svc.login(QStringLiteral("clerk"), QStringLiteral("clerk-pw")), LoginService::Result::User);

    form.openUserManager();
    EXPECT_FALSE(form.userManager()->isVisible());
    form.testSwitchLink();                          // 检测联机 without a switch right
    form.setSwitchClockNow();                          // 校准时间
    // Right 6 is no switch right, so neither the link test nor the clock set may get as far as
    // opening the port, starting the hourly timer or reporting a link state.
    EXPECT_FALSE(c.core.comPort.isOpen());
    EXPECT_FALSE(c.core.clock.hourlyClockTimer().isActive());
    EXPECT_TRUE(c.linkStates.isEmpty());

    // A clock set that ends gives back only what the rights allow.
    emit c.core.clock.busyChanged(true);
    // The end of a clock set is the moment the window enables its clock buttons again, so it must
    // look at the rights there. The clerk's AdvGlowButton23 and AdvGlowButton21 stay off, while
    // AdvGlowButton16, which comes from right 6, stays on.
    emit c.core.clock.busyChanged(false);
    EXPECT_FALSE(form.button(QStringLiteral("AdvGlowButton23"))->isEnabled());
    EXPECT_FALSE(form.button(QStringLiteral("AdvGlowButton21"))->isEnabled());
    EXPECT_TRUE(form.button(QStringLiteral("AdvGlowButton16"))->isEnabled());
}

// The busy signals are emitted by hand, so the buttons are tested without a real clock set on the
// line. The signals are handled before emit returns, and no waiting is needed.
TEST(LoginRights, ClockSetHoldsItsButtonsForASwitchUser)
{
    UserDb users;
    users.add(QStringLiteral("tech"), QStringLiteral("tech-pw"), {2});
    pbxsim::SwitchSimulator sim;
    ASSERT_TRUE(sim.start());
    Console c(users);
    c.onSimulator(sim);
    MainWindow form(c.core);
    LoginService svc(c.core);
    ASSERT_EQ(svc.login(QStringLiteral("tech"), QStringLiteral("tech-pw")), LoginService::Result::User);
    // The starting point has to be enabled, or the check that a clock set disables the button
    // would pass without proving anything.
    ASSERT_TRUE(form.button(QStringLiteral("AdvGlowButton23"))->isEnabled());
    emit c.core.clock.busyChanged(true);
    for (const QString &b : clockBusyControls())
        EXPECT_FALSE(form.button(b)->isEnabled()) << b.toStdString();
    // The hold covers the clock controls alone; the button that right 2 gives stays usable during
    // the set.
    EXPECT_TRUE(form.button(QStringLiteral("AdvGlowButton5"))->isEnabled());
    form.button(QStringLiteral("AdvGlowButton23"))->setEnabled(true); // not while the set runs
    EXPECT_FALSE(form.button(QStringLiteral("AdvGlowButton23"))->isEnabled());
    emit c.core.clock.busyChanged(false);
    // With the rights in place, the end of the set gives back each control it had held.
    for (const QString &b : clockBusyControls())
        EXPECT_TRUE(form.button(b)->isEnabled()) << b.toStdString();
}

// Rights 6 to 10 include no switch right, so the login must leave the serial line untouched and
// still do the rest: set the user panel and remember the name.
TEST(LoginLink, BillingOnlyUserOpensNoPortAndSendsNothing)
{
    UserDb users;
    users.add(QStringLiteral("billing"), QStringLiteral("bill-pw"), {6, 7, 8, 9, 10}, QStringLiteral("计费员"));
    pbxsim::SwitchSimulator sim;
    ASSERT_TRUE(sim.start());
    Console c(users);
    c.onSimulator(sim);
    // Billing and wake-up are both switched on. For a switch user these two cells start the hourly
    // clock timer and the wake-up watcher, so their absence below comes from the rights and not
    // from the settings.
    c.core.grids.SysGrid.setCell(2, 10, QStringLiteral("开"));
    c.core.grids.SysGrid.setCell(2, 25, QStringLiteral("开"));
    LoginService svc(c.core);

    EXPECT_EQ(svc.login(QStringLiteral("billing"), QStringLiteral("bill-pw")), LoginService::Result::User);
    // Gives the event loop time to send whatever might be queued. Without it the checks for an
    // empty line would pass simply because nothing had run yet.
    spin(400);
    EXPECT_FALSE(c.core.comPort.isOpen());
    EXPECT_FALSE(c.core.comPort1.isOpen());
    EXPECT_EQ(c.portOpens, 0);
    EXPECT_TRUE(sim.frames().isEmpty());
    EXPECT_TRUE(sim.receivedBytes().isEmpty());
    EXPECT_TRUE(c.linkStates.isEmpty());
    EXPECT_FALSE(c.core.clock.hourlyClockTimer().isActive());
    EXPECT_EQ(c.timer8Starts, 0);
    EXPECT_EQ(c.core.panels.text(StatusPanels::User), QStringLiteral("计费员"));
    // login.ini keeps the login name "billing", while the panel shows the display name 计费员.
    EXPECT_EQ(IniFile::read(c.core.loginIni(), QStringLiteral("Login"), QStringLiteral("Username")),
              QStringLiteral("billing"));
    EXPECT_TRUE(users.home.prompts.messages.isEmpty()) << users.home.prompts.messages.join('|').toStdString();
}

// Follows the login of a switch user in order: the port is opened, the trying state is reported,
// one link test goes out, and the answer brings the link up.
TEST(LoginLink, SwitchUserOpensThePortAndTestsTheLink)
{
    UserDb users;
    users.add(QStringLiteral("tech"), QStringLiteral("tech-pw"), {3}, QStringLiteral("技术员"));
    pbxsim::SwitchSimulator sim;
    ASSERT_TRUE(sim.start());
    Console c(users);
    c.onSimulator(sim);
    LoginService svc(c.core);

    EXPECT_EQ(svc.login(QStringLiteral("tech"), QStringLiteral("tech-pw")), LoginService::Result::User);
    // The port is open by the time login() returns. The frame and its answer need the event loop,
    // which is why those checks use waitFor().
    EXPECT_TRUE(c.core.comPort.isOpen());
    // Has to hold before first() is called below, which isn't allowed on an empty list.
    ASSERT_FALSE(c.linkStates.isEmpty());
    EXPECT_EQ(c.linkStates.first(), LinkText::LoginTrying);
    ASSERT_TRUE(waitFor([&] { return linkTests(sim) == 1; }, 3000));
    // With billing and wake-up off, the link test is all that the login sends.
    EXPECT_EQ(sim.frames().size(), 1);
    EXPECT_TRUE(waitFor([&] { return c.core.link.isLinkUp(); }, 3000));
    // The panel names the link port, then two spaces, then the forwarding state; with forwarding
    // off that is 不转发.
    EXPECT_EQ(c.core.panels.text(StatusPanels::Ports),
              QStringLiteral("联机端口号：") + sim.slavePath() + QStringLiteral("  不转发"));
    EXPECT_EQ(c.core.panels.text(StatusPanels::User), QStringLiteral("技术员"));
    // Billing and wake-up off: no clock set, no wake-up watcher.
    EXPECT_FALSE(c.core.clock.hourlyClockTimer().isActive());
    EXPECT_EQ(c.timer8Starts, 0);
    EXPECT_FALSE(c.core.comPort1.isOpen());
}

// Covers the four on/off combinations of the billing and wake-up cells for a switch user. The
// hourly clock timer starts when either is on, the wake-up watcher when wake-up is on.
TEST(LoginLink, SystemRowsStartTheTimers)
{
    struct Row {
        const char *billing;
        const char *wake;
        bool hourlyClockTimer;
        int wakeUpWatchTimer;
    };
    const Row rows[] = {
        {"开", "关", true, 0},
        {"关", "开", true, 1},
        {"开", "开", true, 1},
        {"关", "关", false, 0},
    };
    // Each row gets its own user table, simulator and console, so timers, counters and grid cells
    // of one row can't leak into the next.
    for (const Row &r : rows) {
        UserDb users;
        users.add(QStringLiteral("tech"), QStringLiteral("tech-pw"), {5});
        pbxsim::SwitchSimulator sim;
        ASSERT_TRUE(sim.start());
        Console c(users);
        c.onSimulator(sim);
        c.core.grids.SysGrid.setCell(2, 10, QString::fromUtf8(r.billing));
        c.core.grids.SysGrid.setCell(2, 25, QString::fromUtf8(r.wake));
        LoginService svc(c.core);
        ASSERT_EQ(svc.login(QStringLiteral("tech"), QStringLiteral("tech-pw")), LoginService::Result::User);
        EXPECT_EQ(c.core.clock.hourlyClockTimer().isActive(), r.hourlyClockTimer) << r.billing << r.wake;
        EXPECT_EQ(c.timer8Starts, r.wakeUpWatchTimer) << r.billing << r.wake;
        // Stops a timer that the login may have started before the row's console is taken down.
        c.core.clock.stopHourlyClockSet();
    }
}

// A repeated login of a table user closes the link port and opens it again. The master login
// behaves differently: it leaves an open port alone.
TEST(LoginLink, SecondLoginClosesAndReopensThePort)
{
    UserDb users;
    users.add(QStringLiteral("tech"), QStringLiteral("tech-pw"), {2, 3, 4});
    pbxsim::SwitchSimulator sim;
    ASSERT_TRUE(sim.start());
    Console c(users);
    c.onSimulator(sim);
    LoginService svc(c.core);

    ASSERT_EQ(svc.login(QStringLiteral("tech"), QStringLiteral("tech-pw")), LoginService::Result::User);
    // Waits for the first link test to arrive before logging in again, so the port isn't closed
    // with that frame still on its way.
    ASSERT_TRUE(waitFor([&] { return linkTests(sim) == 1; }, 3000));
    EXPECT_EQ(c.portOpens, 1);
    ASSERT_EQ(svc.login(QStringLiteral("tech"), QStringLiteral("tech-pw")), LoginService::Result::User);
    EXPECT_EQ(c.portOpens, 2) << "closed by the login, opened again by the link test";
    EXPECT_TRUE(c.core.comPort.isOpen());
    // The log isn't cleared between the logins, so the second link test makes the total 2.
    ASSERT_TRUE(waitFor([&] { return linkTests(sim) == 2; }, 3000));
    // A frame cut off or run together by closing and reopening the port would be counted here.
    EXPECT_EQ(sim.malformedFrames(), 0);
    EXPECT_TRUE(waitFor([&] { return c.core.link.isLinkUp(); }, 3000));
}

// A second login while a batch is on its way to the switch (at 2400 baud,
// the switch taking the bytes at the line's rate) would close the port under
// it: refused with a message naming the batch, the user answering it as a
// message box is answered. Once the batch is through, the login goes ahead.
TEST(LoginLink, SecondLoginWaitsForABatchOnTheLine)
{
    UserDb users;
    users.add(QStringLiteral("tech"), QStringLiteral("tech-pw"), {2, 3, 4});
    // Outlives the console; the user folder puts the recorder back at the end.
    struct Boxes : RecordingPrompter {
        // Records the text, then runs an event loop for 300 ms. The batch can go on while the
        // message is up, as it would behind a real message box; a prompter that returned at once
        // would hide trouble from that overlap.
        void information(const QString &text) override
        {
            RecordingPrompter::information(text);
            QEventLoop loop;
            QTimer::singleShot(300, &loop, &QEventLoop::quit);
            loop.exec();
        }
    } boxes;
    // From here the messages land in boxes.messages and no longer in users.home.prompts.messages.
    setPrompter(&boxes);
    pbxsim::SwitchSimulator sim;
    ASSERT_TRUE(sim.start());
    // Slows the reading side. The console's own baud rate is lowered below as well, so that the
    // batch takes long enough for a second login to fall into it.
    sim.setReadBaud(2400);
    Console c(users);
    c.onSimulator(sim);
    PortSettings s = c.core.comPort.settings();
    s.baudWord = QStringLiteral("2400");
    c.core.comPort.setSettings(s);
    LoginService svc(c.core);

    ASSERT_EQ(svc.login(QStringLiteral("tech"), QStringLiteral("tech-pw")), LoginService::Result::User);
    ASSERT_TRUE(waitFor([&] { return c.core.link.isLinkUp(); }, 5000));
    // Link up, writer idle and a short pause: the first login's traffic has to be over before the
    // log is cleared, or it would count among the batch's frames.
    ASSERT_TRUE(waitFor([&] { return !c.core.writer.isBusy(); }, 5000));
    spin(300);
    sim.clearLog();
    BatchRunner runner(c.core.writer);
    // Stays empty until the runner reports its end, so has_value() tells whether the batch is
    // over.
    std::optional<BatchRunner::Outcome> outcome;
    runner.finished = [&](const BatchRunner::Outcome &o) { outcome = o; };
    QVector<BatchStep> steps;
    // Six steps, one per extension, setting the numbers 7001 to 7006. The lambda takes p by value
    // because the runner calls it when the loop variable is gone.
    for (int p = 1; p <= 6; ++p)
        steps.push_back(
            {p, [p] { return QList<BatchGroup>{{memmap::upload::extNumber(p, QString::number(7000 + p)), {}}}; }});
    ASSERT_TRUE(runner.start(steps, QStringLiteral("分机参数批量设置")));
    // The first frame has to have arrived, so that the login below surely meets a batch that is
    // under way.
    ASSERT_TRUE(waitFor([&] { return !sim.frames().isEmpty(); }, 3000));
    // Taken after the first login, so the later checks speak only of opens caused by the second
    // and third.
    const int opens = c.portOpens;

    // Any result other than User counts as refused; the reason is pinned down by the message
    // checked next.
    EXPECT_NE(svc.login(QStringLiteral("tech"), QStringLiteral("tech-pw")), LoginService::Result::User);
    // Exactly one message, and the indexed reads below depend on it.
    ASSERT_EQ(boxes.messages.size(), 1);
    EXPECT_TRUE(boxes.messages[0].contains(QStringLiteral("分机参数批量设置"))) << boxes.messages[0].toStdString();
    EXPECT_TRUE(boxes.messages[0].contains(QStringLiteral("重新登陆"))) << boxes.messages[0].toStdString();
    // Long timeout, since the rest of the batch still has to cross the slow line.
    ASSERT_TRUE(waitFor([&] { return outcome.has_value(); }, 15000));
    EXPECT_EQ(outcome->end, BatchRunner::End::Done);
    spin(300);
    EXPECT_EQ(c.portOpens, opens) << "the port was closed and opened under the batch";
    // Six numbers of four digits at one frame per digit make 24 frames: nothing was lost, repeated
    // or added by the refused login.
    EXPECT_EQ(sim.frames().size(), 24);
    // Each number takes four places, so extension p starts at 4 * (p - 1). For p = 3 that is
    // offset 8, which holds 7, the first digit of 7003.
    for (int p = 1; p <= 6; ++p)
        EXPECT_EQ(sim.byteAt(0x14, 4 * (p - 1)), 7) << p;

    // With the batch done, the same login is accepted, reopens the port once and shows no further
    // message.
    EXPECT_EQ(svc.login(QStringLiteral("tech"), QStringLiteral("tech-pw")), LoginService::Result::User);
    EXPECT_EQ(c.portOpens, opens + 1);
    EXPECT_EQ(boxes.messages.size(), 1);
}

// The link port is closed and reopened at each login, but the forwarding port must be opened once
// and then kept.
TEST(LoginLink, SerialForwardingPortStaysOpenAcrossLogins)
{
    UserDb users;
    users.add(QStringLiteral("tech"), QStringLiteral("tech-pw"), {2});
    pbxsim::SwitchSimulator sim, fwdSim;
    ASSERT_TRUE(sim.start());
    ASSERT_TRUE(fwdSim.start());
    Console c(users);
    c.onSimulator(sim);
    PortSettings f = c.core.comPort1.settings();
    f.port = fwdSim.slavePath();
    c.core.comPort1.setSettings(f);
    // forwarding turns it on, and toFile = false selects the serial port over the file.
    c.core.forward.forwarding = true;
    c.core.forward.toFile = false;
    int fwdOpens = 0;
    QObject::connect(&c.core.comPort1, &ComPort::opened, [&] { ++fwdOpens; });
    LoginService svc(c.core);
    const QString expected = QStringLiteral("联机端口号：") + sim.slavePath() + QStringLiteral("  转发端口号：")
                             + fwdSim.slavePath();
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(svc.login(QStringLiteral("tech"), QStringLiteral("tech-pw")), LoginService::Result::User);
        EXPECT_TRUE(c.core.comPort1.isOpen());
        EXPECT_EQ(c.core.panels.text(StatusPanels::Ports), expected);
    }
    // isOpen() was true after both logins, which a close and reopen would also give. The count of
    // 1 shows that the port was really left alone.
    EXPECT_EQ(fwdOpens, 1);
}

// Both cases name a forwarding port that doesn't exist. With file forwarding it must not even be
// tried, so there is no message; with serial forwarding the open fails, the panel says so and one
// message appears. Neither may stop the login.
TEST(LoginLink, PortsPanelForFileForwardingAndAForwardingPortThatFails)
{
    const struct {
        const char *what;
        bool toFile;
        const char *tail;
        const char *message;
    } cases[] = {
        {"file forwarding", true, "文件转发", nullptr},
        {"forwarding port fails", false, "转发端口号：打开失败！",
         "打开转发串口失败，请在系统管理-串口转发中设置正确的转发串口！"},
    };
    for (const auto &k : cases) {
        UserDb users;
        users.add(QStringLiteral("tech"), QStringLiteral("tech-pw"), {2});
        pbxsim::SwitchSimulator sim;
        ASSERT_TRUE(sim.start());
        Console c(users);
        c.onSimulator(sim);
        PortSettings f = c.core.comPort1.settings();
        // A path inside the test's own folder where no device exists, so opening it fails on any
        // machine.
        f.port = users.home.file(QStringLiteral("no-such-port"));
        c.core.comPort1.setSettings(f);
        c.core.forward.forwarding = true;
        c.core.forward.toFile = k.toFile;
        int fwdOpens = 0;
        QObject::connect(&c.core.comPort1, &ComPort::opened, [&] { ++fwdOpens; });
        // The service is a temporary and gone after this statement. The link test awaited at the
        // end of the loop body therefore has to be carried on by the core.
        ASSERT_EQ(LoginService(c.core).login(QStringLiteral("tech"), QStringLiteral("tech-pw")),
                  LoginService::Result::User)
            << k.what;
        EXPECT_EQ(c.core.panels.text(StatusPanels::Ports),
                  QStringLiteral("联机端口号：") + sim.slavePath() + QStringLiteral("  ") + QString::fromUtf8(k.tail))
            << k.what;
        EXPECT_EQ(fwdOpens, 0) << k.what;
        EXPECT_FALSE(c.core.comPort1.isOpen()) << k.what;
        // Compares the whole list, so a second message, for instance about the link port, would
        // fail too.
        EXPECT_EQ(users.home.prompts.messages,
                  k.message ? QStringList{QString::fromUtf8(k.message)} : QStringList())
            << k.what;
        // The login goes on with the link test either way.
        EXPECT_TRUE(waitFor([&] { return linkTests(sim) == 1; }, 3000)) << k.what;
    }
}

// A port failure is reported but doesn't undo the login: the session and its rights stand, so the
// user can get in and correct the port settings.
TEST(LoginLink, PortThatCannotOpenStillLogsIn)
{
    UserDb users;
    users.add(QStringLiteral("tech"), QStringLiteral("tech-pw"), {2});
    Console c(users);
    PortSettings s = c.core.comPort.settings();
    s.port = users.home.file(QStringLiteral("no-such-port"));
    c.core.comPort.setSettings(s);
    LoginService svc(c.core);
    EXPECT_EQ(svc.login(QStringLiteral("tech"), QStringLiteral("tech-pw")), LoginService::Result::User);
    EXPECT_TRUE(c.core.session.loggedIn());
    EXPECT_TRUE(c.core.session.rights().has(2));
    EXPECT_EQ(c.core.link.linkState(), LinkText::OpenFailed);
    ASSERT_FALSE(users.home.prompts.messages.isEmpty());
    // The message itself on the first line, the port's own reason on the
    // second, as the link test words its open failure.
    const QStringList lines = users.home.prompts.messages.first().split(QLatin1Char('\n'));
    // Two lines are needed before lines[1] can be read.
    ASSERT_EQ(lines.size(), 2) << users.home.prompts.messages.first().toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("打开串口失败！请在系统管理-通信参数中设置正确的参数！"));
    // The reason's wording comes from the port, so the test asks only that there is one.
    EXPECT_FALSE(lines[1].trimmed().isEmpty());
}

// Logs in a clerk without switch rights and then tries wrong entries, mostly for a user with them.
// Rights, session, panel, port and login.ini must stay as the clerk's login left them.
TEST(LoginWrong, WrongPasswordChangesNothing)
{
    UserDb users;
    users.add(QStringLiteral("clerk"), QStringLiteral("clerk-pw"), {6}, QStringLiteral("出纳"));
    users.add(QStringLiteral("tech"), QStringLiteral("tech-pw"), {2, 3});
    pbxsim::SwitchSimulator sim;
    ASSERT_TRUE(sim.start());
    Console c(users);
    c.onSimulator(sim);
    MainWindow form(c.core);
    LoginWindow *login = form.loginWindow();
    login->prepareEntry();
    login->userNameEdit->setText(QStringLiteral("clerk"));
    login->passwordEdit->setText(QStringLiteral("clerk-pw"));
    login->logIn();
    ASSERT_EQ(login->lastResult(), LoginService::Result::User);
    const QSet<QString> before = enabledGuarded(form);
    // The clerk's login has already written "clerk" here. With a marker in its place, any rewrite
    // by a failed login shows, whichever name it would store.
    IniFile::write(c.core.loginIni(), QStringLiteral("Login"), QStringLiteral("Username"), QStringLiteral("marker"));
    // Starts the message count at zero for the first row; the end of the loop body does so for the
    // following rows.
    users.home.prompts.messages.clear();

    struct Row {
        const char *name;
        const char *password;
    };
    const Row rows[] = {
        {"tech", "clerk-pw"},       // another user's password
        {"tech", "TECH-PW"},        // case matters
        {"TECH", "tech-pw"},        // the name is compared exactly
        {"nobody", "tech-pw"},      // no such user
        {"tech", ""},               // empty password
        {"tech' OR '1'='1", "x' OR '1'='1"},
        {"kestra", "anything"},     // master login not set up
    };
    for (const Row &r : rows) {
        // The window must be visible beforehand, or the check that a refused login leaves it open
        // would say nothing.
        login->show();
        login->userNameEdit->setText(QString::fromUtf8(r.name));
        login->passwordEdit->setText(QString::fromUtf8(r.password));
        login->logIn();
        EXPECT_EQ(login->lastResult(), LoginService::Result::Wrong) << r.name;
        // value(0) gives an empty string when there is no message, so a missing one fails the
        // comparison and doesn't crash the test.
        EXPECT_EQ(users.home.prompts.messages.value(0), QStringLiteral("用户名或密码错误！")) << r.name;
        EXPECT_EQ(users.home.prompts.messages.size(), 1) << r.name;
        // The password is emptied after a refusal, so the next try starts from a blank field.
        EXPECT_TRUE(login->passwordEdit->text().isEmpty()) << r.name;
        EXPECT_TRUE(login->isVisible()) << "the window stays open: " << r.name;
        EXPECT_EQ(enabledGuarded(form), before) << r.name;
        EXPECT_EQ(c.core.session.currentUser(), QStringLiteral("clerk"));
        EXPECT_EQ(c.core.panels.text(StatusPanels::User), QStringLiteral("出纳"));
        users.home.prompts.messages.clear();
    }
    // Most rows aim at tech, whose switch rights would open the port. The wait lets such a late
    // open or frame show before the checks.
    spin(200);
    EXPECT_FALSE(c.core.comPort.isOpen());
    EXPECT_TRUE(sim.frames().isEmpty());
    EXPECT_EQ(IniFile::read(c.core.loginIni(), QStringLiteral("Login"), QStringLiteral("Username")),
              QStringLiteral("marker"));
    login->hide();
}

// The password is stored with blanks around it and checked with none, with the same blanks and
// with a tab at the end; all three are equal after trimming. The space inside counts, so
// "paddedpw" is wrong.
TEST(LoginWrong, PasswordIsTrimmedWhenSetAndWhenChecked)
{
    UserDb users;
    users.add(QStringLiteral("op"), QStringLiteral("  padded pw  "), {6});
    Console c(users);
    LoginService svc(c.core);
    const char *accepted[] = {"padded pw", "  padded pw  ", "padded pw\t"};
    for (const char *pw : accepted)
        EXPECT_EQ(svc.login(QStringLiteral("op"), QString::fromUtf8(pw)), LoginService::Result::User) << pw;
    EXPECT_EQ(svc.login(QStringLiteral("op"), QStringLiteral("paddedpw")), LoginService::Result::Wrong);
}

TEST(loginWindow, ShowsLastUserAndEmptyPassword)
{
    UserDb users;
    Console c(users);
    LoginWindow form(c.core);
    // Gives prepareEntry() something to clear, so the empty field below is its doing.
    form.passwordEdit->setText(QStringLiteral("left over"));
    form.prepareEntry();
    // With no name remembered yet, the field falls back to admin.
    EXPECT_EQ(form.userNameEdit->text(), QStringLiteral("admin"));
    EXPECT_TRUE(form.passwordEdit->text().isEmpty());
    // A Chinese name also shows that login.ini is written and read back without loss.
    IniFile::write(c.core.loginIni(), QStringLiteral("Login"), QStringLiteral("Username"), QStringLiteral("张三"));
    form.prepareEntry();
    EXPECT_EQ(form.userNameEdit->text(), QStringLiteral("张三"));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("登陆系统"));
    EXPECT_EQ(form.loginButton->text(), QStringLiteral("登陆"));
    EXPECT_EQ(form.cancelButton->text(), QStringLiteral("取消"));
}

TEST(loginWindow, EnterInPasswordEditLogsIn)
{
    UserDb users;
    users.add(QStringLiteral("clerk"), QStringLiteral("clerk-pw"), {6});
    Console c(users);
    LoginWindow form(c.core);
    form.show();
    form.userNameEdit->setText(QStringLiteral("clerk"));
    form.passwordEdit->setText(QStringLiteral("clerk-pw"));
    // Emits the signal directly, so the test needs neither keyboard focus nor a key event.
    emit form.passwordEdit->returnPressed();
    EXPECT_EQ(form.lastResult(), LoginService::Result::User);
    // Accepted shows that the dialog closed itself as a success and wasn't merely hidden.
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_TRUE(c.core.session.loggedIn());
}

// Goes through the master login from not set up, through wrong entries, to a success, and then
// repeats it. It gives all rights without a row in the user table.
TEST(LoginMaster, MasterLoginFromSettings)
{
    UserDb users;
    pbxsim::SwitchSimulator sim;
    ASSERT_TRUE(sim.start());
    Console c(users);
    c.onSimulator(sim);
    c.core.grids.SysGrid.setCell(2, 10, QStringLiteral("关"));
    c.core.grids.SysGrid.setCell(2, 25, QStringLiteral("开"));
    LoginService svc(c.core);
    EXPECT_FALSE(MasterLogin::isSet());
    // As long as no master password is set, an empty one must not match the missing setting.
    EXPECT_EQ(svc.login(MasterLogin::defaultUser(), QString()), LoginService::Result::Wrong);

    ASSERT_TRUE(MasterLogin::set(QStringLiteral("root"), QStringLiteral("Master-Secret-9")));
    EXPECT_TRUE(MasterLogin::isSet());
    // Once the name is set to root, the default name no longer works, even with the right
    // password.
    EXPECT_EQ(svc.login(QStringLiteral("kestra"), QStringLiteral("Master-Secret-9")), LoginService::Result::Wrong);
    // Differs from the set password in case alone.
    EXPECT_EQ(svc.login(QStringLiteral("root"), QStringLiteral("master-secret-9")), LoginService::Result::Wrong);
    EXPECT_FALSE(c.core.session.loggedIn());

    // The result is Master, not User, so a caller can tell the two kinds of login apart. There is
    // no table row to take a display name from, and the panel shows the login name.
    ASSERT_EQ(svc.login(QStringLiteral("root"), QStringLiteral("Master-Secret-9")), LoginService::Result::Master);
    EXPECT_EQ(c.core.session.rights(), Rights::all());
    EXPECT_EQ(c.core.session.currentUser(), QStringLiteral("root"));
    EXPECT_EQ(c.core.panels.text(StatusPanels::User), QStringLiteral("root"));
    EXPECT_TRUE(c.core.comPort.isOpen());
    EXPECT_TRUE(waitFor([&] { return linkTests(sim) == 1; }, 3000));
    // Wake-up on, billing off: the watcher starts, the clock set does not.
    EXPECT_EQ(c.timer8Starts, 1);
    // Here the two logins differ: a table user with the same cells, wake-up on and billing off,
    // does get the hourly clock timer.
    EXPECT_FALSE(c.core.clock.hourlyClockTimer().isActive());
    // The master login does not rewrite login.ini.
    EXPECT_EQ(IniFile::read(c.core.loginIni(), QStringLiteral("Login"), QStringLiteral("Username"), QStringLiteral("-")),
              QStringLiteral("-"));
    // A second master login does not toggle the port: it stays open.
    const int opens = c.portOpens;
    ASSERT_EQ(svc.login(QStringLiteral("root"), QStringLiteral("Master-Secret-9")), LoginService::Result::Master);
    EXPECT_EQ(c.portOpens, opens);
    EXPECT_TRUE(c.core.comPort.isOpen());
}

// The same name and password are valid both as master and as a table user. The table wins, so the
// login gets right 6 and not all rights.
TEST(LoginMaster, TableUserComesFirstAndMissingDatabaseStopsTheLogin)
{
    UserDb users;
    ASSERT_TRUE(MasterLogin::set(QStringLiteral("kestra"), QStringLiteral("Master-Secret-9")));
    users.add(QStringLiteral("kestra"), QStringLiteral("Master-Secret-9"), {6});
    Console c(users);
    LoginService svc(c.core);
    EXPECT_EQ(svc.login(QStringLiteral("kestra"), QStringLiteral("Master-Secret-9")), LoginService::Result::User);
    EXPECT_FALSE(c.core.session.rights().has(1));

    Console noDb(users);
    // Takes the database hook away. The master password still matches, yet the login ends with
    // DatabaseError: the missing database is noticed before the master login is considered.
    noDb.core.database = nullptr;
    users.home.prompts.messages.clear();
    EXPECT_EQ(LoginService(noDb.core).login(QStringLiteral("kestra"), QStringLiteral("Master-Secret-9")),
              LoginService::Result::DatabaseError);
    EXPECT_FALSE(noDb.core.session.loggedIn());
    EXPECT_EQ(users.home.prompts.messages.size(), 1);
}

TEST(LoginMaster, SetPasswordCommandReadsTwiceAndRefusesMismatch)
{
    UserDb users;
    struct Row {
        const char *input;
        int rc;
        bool set;
    };
    // The order matters, since a password once set stays set: the three refused inputs come first
    // and the one that succeeds comes last. The third row differs by blanks alone; this command
    // compares the entries untrimmed, unlike a user's password.
    const Row rows[] = {
        {"one\ntwo\n", 1, false},
        {"\n\n", 1, false},
        {"  Cmd-Secret-1 \nCmd-Secret-1\n", 1, false}, // compared as typed
        {"Cmd-Secret-1\nCmd-Secret-1\n", 0, true},
    };
    for (const Row &r : rows) {
        // fmemopen() works on this buffer directly, so the array has to live until fin is closed.
        QByteArray in(r.input);
        FILE *fin = fmemopen(in.data(), static_cast<size_t>(in.size()), "r");
        char *outBuf = nullptr;
        size_t outLen = 0;
        // open_memstream() sets the buffer and its length when the stream is flushed or closed.
        // They are therefore read after fclose(fout), and the caller frees the buffer.
        FILE *fout = open_memstream(&outBuf, &outLen);
        EXPECT_EQ(MasterLogin::runSetPasswordCommand(QString(), fin, fout), r.rc) << r.input;
        fclose(fin);
        fclose(fout);
        // The shared start of the typed passwords is enough to find any of them in the output,
        // whole or in part.
        EXPECT_FALSE(QByteArray(outBuf, static_cast<qsizetype>(outLen)).contains("Cmd-Secret")) << "no echo";
        free(outBuf);
        EXPECT_EQ(MasterLogin::isSet(), r.set) << r.input;
    }
    EXPECT_TRUE(MasterLogin::matches(QStringLiteral("kestra"), QStringLiteral("Cmd-Secret-1")));
    EXPECT_FALSE(MasterLogin::matches(QStringLiteral("kestra"), QStringLiteral("Cmd-Secret-2")));
    // Masks out the read bits for group and others and expects none of them set, since the file
    // holds the master login.
    EXPECT_EQ(QFile::permissions(MasterLogin::settingsFile()) & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
              QFileDevice::Permissions());
}

// The logout ends the session and what depends on it, but not the connection to the switch: port,
// link state and hourly clock timer carry on without a user.
TEST(LoginLogout, LogoutDisablesClosesWindowsAndKeepsTheLink)
{
    UserDb users;
    users.add(QStringLiteral("boss"), QStringLiteral("boss-pw"), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    pbxsim::SwitchSimulator sim;
    ASSERT_TRUE(sim.start());
    Console c(users);
    c.onSimulator(sim);
    // Billing on makes the login start the hourly clock timer, so there is a running timer that
    // the logout can be seen to spare.
    c.core.grids.SysGrid.setCell(2, 10, QStringLiteral("开"));
    MainWindow form(c.core);
    LoginService svc(c.core);
    ASSERT_EQ(svc.login(QStringLiteral("boss"), QStringLiteral("boss-pw")), LoginService::Result::User);
    ASSERT_TRUE(waitFor([&] { return c.core.link.isLinkUp(); }, 3000));
    form.openUserManager();
    form.openPasswordChange();
    EXPECT_TRUE(form.userManager()->isVisible());
    EXPECT_TRUE(form.passwordWindow()->isVisible());
    // Brings up a settings page first, so that going back to page 0 and hiding tab 1 at logout are
    // real changes.
    form.showSettingsPage(2, QStringLiteral("分机设置"));

    form.logOut();
    EXPECT_FALSE(form.userManager()->isVisible());
    EXPECT_FALSE(form.passwordWindow()->isVisible());
    EXPECT_TRUE(enabledGuarded(form).isEmpty());
    EXPECT_FALSE(c.core.session.loggedIn());
    EXPECT_EQ(c.core.panels.text(StatusPanels::User), QStringLiteral("无"));
    EXPECT_EQ(form.pages()->currentIndex(), 0);
    EXPECT_FALSE(form.pages()->isTabVisible(1));
    // The port, the link state and the clock-set timer are left alone.
    EXPECT_TRUE(c.core.comPort.isOpen());
    EXPECT_EQ(c.core.link.linkState(), LinkText::LinkUp);
    EXPECT_TRUE(c.core.clock.hourlyClockTimer().isActive());
    // Nothing that needs rights runs after the logout.
    form.openUserManager();
    form.openPasswordChange();
    EXPECT_FALSE(form.userManager()->isVisible());
    EXPECT_FALSE(form.passwordWindow()->isVisible());
    // Even an account with all rights leaves nothing behind: the button refuses to be enabled once
    // the session is over.
    form.button(QStringLiteral("AdvGlowButton5"))->setEnabled(true);
    EXPECT_FALSE(form.button(QStringLiteral("AdvGlowButton5"))->isEnabled());
    // A clock set that runs after the logout leaves its buttons disabled.
    emit c.core.clock.busyChanged(true);
    emit c.core.clock.busyChanged(false);
    EXPECT_TRUE(enabledGuarded(form).isEmpty());
    // The logout left the timer running, so the test stops it itself.
    c.core.clock.stopHourlyClockSet();
}

// Changes users without a logout between them. Windows and tabs opened under the old rights have
// to go, and the user administration must refuse changes even when it is called behind the closed
// window.
TEST(LoginRights, ReloginWithFewerRightsClosesWindowsHidesTabsAndRefusesUserChanges)
{
    UserDb users;
    users.add(QStringLiteral("admin"), QStringLiteral("admin-pw"), {1, 3});
    users.add(QStringLiteral("clerk"), QStringLiteral("clerk-pw"), {6});
    Console c(users);
    MainWindow form(c.core);
    LoginService svc(c.core);
    ASSERT_EQ(svc.login(QStringLiteral("admin"), QStringLiteral("admin-pw")), LoginService::Result::User);
    form.openUserManager();
    ASSERT_TRUE(form.userManager()->isVisible());
    // Right 3 gives this button; clicking it shows the settings tab that the clerk must not keep.
    form.button(QStringLiteral("AdvGlowButton4"))->click();
    ASSERT_TRUE(form.pages()->isTabVisible(1));
    ASSERT_EQ(form.pages()->currentIndex(), 1);

    // 重新登陆 as a clerk who may only read calls.
    ASSERT_EQ(svc.login(QStringLiteral("clerk"), QStringLiteral("clerk-pw")), LoginService::Result::User);
    EXPECT_FALSE(form.userManager()->isVisible());
    EXPECT_FALSE(form.pages()->isTabVisible(1));
    EXPECT_EQ(form.pages()->currentIndex(), 0);
    // The user window's actions check the session themselves.
    UsersAdmin &admin = form.userManager()->admin();
    admin.LoadUsers();
    admin.add();
    UsersAdmin::Fields f;
    f.name = QStringLiteral("intruder");
    f.password = QStringLiteral("x");
    f.rights = Rights::all();
    // Refused for want of right 1. The same fields are saved at the end of the test by the admin,
    // which shows that the data itself was acceptable.
    EXPECT_FALSE(admin.save(f));
    admin.openUser(QStringLiteral("admin"));
    EXPECT_FALSE(admin.remove());
    UserStore store(users.db);
    // Read from the table through a separate store, so the check doesn't rely on what the user
    // window believes.
    EXPECT_EQ(store.userNames(), std::optional<QStringList>(QStringList({QStringLiteral("admin"), QStringLiteral("clerk")})));
    // The refusal comes before any question is asked: the clerk isn't even invited to confirm the
    // removal.
    EXPECT_TRUE(users.home.prompts.questions.isEmpty());

    // An administrator again: the window opens and saving works.
    ASSERT_EQ(svc.login(QStringLiteral("admin"), QStringLiteral("admin-pw")), LoginService::Result::User);
    form.openUserManager();
    EXPECT_TRUE(form.userManager()->isVisible());
    form.userManager()->admin().add();
    EXPECT_TRUE(form.userManager()->admin().save(f));
}

// Right 8 opens both windows, and the clerk has only right 6. The new login has to close them, and
// calling the open methods directly must not bring them back.
TEST(LoginRights, ReloginWithoutTheRightClosesTheWakeUpAndDepositWindows)
{
    UserDb users;
    users.add(QStringLiteral("night"), QStringLiteral("night-pw"), {8});
    users.add(QStringLiteral("clerk"), QStringLiteral("clerk-pw"), {6});
    Console c(users);
    MainWindow form(c.core);
    LoginService svc(c.core);
    ASSERT_EQ(svc.login(QStringLiteral("night"), QStringLiteral("night-pw")), LoginService::Result::User);
    form.openWakeUpWindow();
    form.openDepositWindow();
    ASSERT_TRUE(form.wakeUpWindow()->isVisible());
    ASSERT_TRUE(form.depositWindow()->isVisible());
    ASSERT_EQ(svc.login(QStringLiteral("clerk"), QStringLiteral("clerk-pw")), LoginService::Result::User);
    EXPECT_FALSE(form.wakeUpWindow()->isVisible());
    EXPECT_FALSE(form.depositWindow()->isVisible());
    // Neither opens for the clerk.
    form.openWakeUpWindow();
    form.openDepositWindow();
    EXPECT_FALSE(form.wakeUpWindow()->isVisible());
    EXPECT_FALSE(form.depositWindow()->isVisible());
}

TEST(LoginSecrets, NoPasswordInClearInDatabaseSettingsOrLogs)
{
    // One secret for each way a password enters the program: the first password, the changed one,
    // one set in the user administration, the master password and a wrong attempt. All differ, so
    // a hit tells which way leaked.
    const QStringList secrets = {QStringLiteral("Clear-Alpha-771"), QStringLiteral("Clear-Beta-772"),
                                 QStringLiteral("Clear-Gamma-773"), QStringLiteral("Clear-Master-774"),
                                 QStringLiteral("Clear-Wrong-775")};
    UserDb users;
    users.add(QStringLiteral("admin"), secrets[0], {1, 6});
    Console c(users);
    LoginService svc(c.core);
    ASSERT_TRUE(MasterLogin::set(QStringLiteral("kestra"), secrets[3]));
    ASSERT_EQ(svc.login(QStringLiteral("admin"), secrets[0]), LoginService::Result::User);
    // After this the first password is no longer valid, but it must not survive in the files
    // either.
    EXPECT_EQ(svc.changePassword(secrets[0], secrets[1], secrets[1]), LoginService::ChangeResult::Changed);
    UsersAdmin admin([&] { return users.db; }, users.manager);
    admin.LoadUsers();
    admin.add();
    UsersAdmin::Fields f;
    f.name = QStringLiteral("bob");
    f.password = secrets[2];
    ASSERT_TRUE(admin.save(f)) << users.home.prompts.messages.join(QLatin1Char('|')).toStdString();
    // A refused password is searched for as well, since a log or message could easily quote it.
    EXPECT_EQ(svc.login(QStringLiteral("bob"), secrets[4]), LoginService::Result::Wrong);
    EXPECT_EQ(svc.login(QStringLiteral("bob"), secrets[2]), LoginService::Result::User);
    EXPECT_EQ(svc.login(QStringLiteral("kestra"), secrets[3]), LoginService::Result::Master);
    // Makes sure that the run log has been written to before the folder is searched.
    WriteRunLog(QStringLiteral("login test"));
    // Closes the database first, so that the search reads what SQLite leaves on disk.
    users.close();

    int scanned = 0;
    // Takes in hidden files and subfolders, so files that the test doesn't know by name are
    // searched too.
    QDirIterator it(users.home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        const QByteArray bytes = file.readAll();
        ++scanned;
        for (const QString &s : secrets) {
            EXPECT_FALSE(bytes.contains(s.toUtf8())) << s.toStdString() << " in " << path.toStdString();
            // Qt strings are UTF-16, and a raw dump of one wouldn't match the UTF-8 search. Each
            // code unit takes two bytes, hence size() * 2.
            EXPECT_FALSE(bytes.contains(QByteArray(reinterpret_cast<const char *>(s.utf16()), s.size() * 2)))
                << s.toStdString() << " (UTF-16) in " << path.toStdString();
        }
    }
    // An empty or wrong folder would pass the loop without a single check; this makes sure that
    // files were really read.
    EXPECT_GE(scanned, 3); // the database, master.ini and login.ini at least
    for (const QString &m : users.home.prompts.messages)
        for (const QString &s : secrets)
            EXPECT_FALSE(m.contains(s));
}

// The other tests hand the console a fixture database. This one leaves the hook at its default and
// logs in through the program's own database module, first open and then closed.
TEST(LoginDatabase, LoginRunsOnTheDatabaseModule)
{
    TestHome home;
    // The folders have to exist before the database file can be created at its default path.
    ProgramFolder::ensureFolders();
    QString err;
    ASSERT_TRUE(Database::create(Database::defaultPath(), &err)) << err.toStdString();
    ASSERT_TRUE(Data1().open(Database::defaultPath(), &err)) << err.toStdString();
    {
        // The inner block ends the console, the store and the service before the module they use
        // is closed.
        ConsoleCore core; // wired to Data1() by default
        UserRecord r{QStringLiteral("clerk"), QStringLiteral("出纳"), {}};
        r.rights.set(6, true);
        UserStore store(core.db());
        ASSERT_TRUE(store.addUser(r, QStringLiteral("Module-Pw-1"))) << store.lastError().toStdString();
        LoginService svc(core);
        EXPECT_EQ(svc.login(QStringLiteral("clerk"), QStringLiteral("Module-Pw-1")), LoginService::Result::User);
        EXPECT_EQ(core.panels.text(StatusPanels::User), QStringLiteral("出纳"));
        // Asks the module directly, which shows that the user written through core.db() went into
        // the same database.
        EXPECT_TRUE(checkUserPassword(Data1().db(), QStringLiteral("clerk"), QStringLiteral("Module-Pw-1")));
    }
    Data1().close();
    // Without the database nobody logs in, and the user is told why.
    ConsoleCore core;
    home.prompts.messages.clear();
    // The user is still in the database file, and the password is right; the closed module alone
    // makes the login fail.
    EXPECT_EQ(LoginService(core).login(QStringLiteral("clerk"), QStringLiteral("Module-Pw-1")),
              LoginService::Result::DatabaseError);
    EXPECT_EQ(home.prompts.messages, QStringList{QStringLiteral("数据库没有打开，无法登陆！")});
}

// The logout closes the windows opened under the old rights only: a download
// in progress, the wait window and About stay open.
TEST(LoginLogout, LogoutLeavesWindowsThatNeedNoRights)
{
    UserDb users;
    users.add(QStringLiteral("boss"), QStringLiteral("boss-pw"), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    Console c(users);
    MainWindow form(c.core);
    LoginService svc(c.core);
    ASSERT_EQ(svc.login(QStringLiteral("boss"), QStringLiteral("boss-pw")), LoginService::Result::User);
    // Looked up by type among the window's children; a null result stops the test before it is
    // used.
    auto *down = form.findChild<DownloadProgressWindow *>();
    ASSERT_NE(down, nullptr);
    form.openUserManager();
    form.openPasswordChange();
    down->show();
    form.layoutWaitWindow()->show();
    form.aboutWindow()->show();
    // A window of a later feature that depends on the rights registers itself.
    QWidget rightsBound;
    // A registered window is treated at logout like the user manager and the password window,
    // without the main window knowing its type.
    form.registerRightsWindow(&rightsBound);
    rightsBound.show();

    form.logOut();
    EXPECT_FALSE(form.userManager()->isVisible());
    EXPECT_FALSE(form.passwordWindow()->isVisible());
    // The window lives on the stack here, so the logout may hide or close it but must not delete
    // it.
    EXPECT_FALSE(rightsBound.isVisible());
    EXPECT_TRUE(down->isVisible());
    EXPECT_TRUE(form.layoutWaitWindow()->isVisible());
    EXPECT_TRUE(form.aboutWindow()->isVisible());
}
