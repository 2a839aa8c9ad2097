#include "app/consolecore.h"
#include "app/mainwindow.h"
#include "store/database.h"
#include "config/firstinstallwizard.h"
#include "config/dedicatedlinewizard.h"
#include "support/helpers.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <grp.h>
#include <unistd.h>

#ifndef PBX_CONSOLE_PATH
#define PBX_CONSOLE_PATH ""
#endif

TEST(ConsoleProgram, StartsInAnEmptyFolderAndClosesCleanly)
{
    QTemporaryDir dir;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(PBX_CONSOLE_PATH), {QStringLiteral("--home"), dir.path(), QStringLiteral("--quit-after"),
                                               QStringLiteral("800")});
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    for (const char *d : {"Data", "LOG", "Bill", "Back"})
        EXPECT_TRUE(QDir(dir.filePath(QString::fromLatin1(d))).exists()) << d;
    // With the switch port closed, the exit warning is given instead of the
    // notice, and the grids are still saved.
    EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError())
                    .contains(QStringLiteral("系统无法与交换机进行联机，可能无法保存离线话单！")));
    for (const char *f : {"TP.csv", "SYSTEM.csv", "Route.csv", "LINE.csv", "LINEGROUP.csv", "RINGGROUP.csv", "PAS.csv"})
        EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("Data/") + QString::fromLatin1(f))).size() > 0) << f;
}

// Messages of the start-up reach the user although the main window does not
// exist yet; an unattended run writes them to standard error.
TEST(ConsoleProgram, StartUpMessagesAreShown)
{
    QTemporaryDir dir;
    writeBytes(dir.filePath(QStringLiteral("Data/PBXDatabase.db")), QByteArray("this is not a database file\n", 28).repeated(64));
    writeBytes(dir.filePath(QStringLiteral("Data/SYSTEM.csv")), QByteArray("\"unclosed,1\r\n"));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(PBX_CONSOLE_PATH), {QStringLiteral("--home"), dir.path(), QStringLiteral("--quit-after"),
                                               QStringLiteral("500")});
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitCode(), 0);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_TRUE(err.contains(QStringLiteral("数据库连接失败！请尝试重新安装软件！数据库文件："))) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("这个文件不是数据库文件"))) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("数据文件 Data\\SYSTEM.csv 无法载入"))) << err.toStdString();
}

// What stops the console from reading or saving its files is told at
// start, and the start goes on: a FIFO where a table or settings file should
// be (reading it would wait for a writer for ever), a program folder where
// nothing can be written (a file-size limit of 0 for the console; as root a
// folder's permissions would not stop it) and one that cannot even be made.
TEST(ConsoleProgram, StartTellsWhatItCannotReadOrWriteAndDoesNotHang)
{
    const struct {
        const char *what;
        const char *fifo;        // made in the program folder
        bool noFileSize;         // RLIMIT_FSIZE 0 for the console
        bool homeUnderProc;      // a program folder that cannot be made
        const char *said;
    } cases[] = {
        {"table file is a FIFO", "Data/TP.csv", false, false, "数据文件 Data\\TP.csv 无法载入：不是普通文件"},
        {"login.ini is a FIFO", "login.ini", false, false, "无法读取设置文件 login.ini（不是普通文件"},
        {"nothing can be written", nullptr, true, false, "无法写入：文件超过了允许的大小"},
        {"the folder cannot be made", nullptr, false, true, "无法在程序目录 /proc/"},
    };
    for (const auto &c : cases) {
        QTemporaryDir home;
        if (c.fifo) {
            QDir(home.path()).mkpath(QStringLiteral("Data"));
            ASSERT_EQ(mkfifo(QFile::encodeName(home.filePath(QString::fromLatin1(c.fifo))).constData(), 0600), 0);
        }
        const QString folder = c.homeUnderProc ? QStringLiteral("/proc/self/pbx-home") : home.path();
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
        if (c.noFileSize)
            p.setChildProcessModifier([] {
                struct rlimit none {};
                getrlimit(RLIMIT_FSIZE, &none);
                none.rlim_cur = 0;
                setrlimit(RLIMIT_FSIZE, &none);
            });
        p.start(QStringLiteral(PBX_CONSOLE_PATH), {QStringLiteral("--home"), folder, QStringLiteral("--quit-after"),
                                                   QStringLiteral("500")});
        const bool finished = p.waitForFinished(20000);
        if (!finished) {
            p.kill();
            p.waitForFinished(5000);
        }
        EXPECT_TRUE(finished) << c.what;
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << c.what;
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_TRUE(err.contains(QString::fromUtf8(c.said))) << c.what << "\n" << err.toStdString();
    }
}

// A program folder where nothing can be written, as a user without the
// right to write there meets it: the database message gives that reason
// (SQLite cannot make its journal files beside the file, which itself may be
// read and written), and a login.ini the start said it would not write is
// not reported at exit as a failed save. As root the console runs as
// nobody, since a folder's permissions do not stop root.
TEST(ConsoleProgram, ReadOnlyProgramFolderIsToldWithTheRealReason)
{
    QTemporaryDir home;
    const QString db = home.filePath(QStringLiteral("Data/PBXDatabase.db"));
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("Data")));
    QString error;
    ASSERT_TRUE(Database::create(db, &error)) << error.toStdString();
    writeBytes(home.filePath(QStringLiteral("login.ini")), "[Sty]\r\nStySec=1\r\n");
    ASSERT_EQ(chmod(QFile::encodeName(db).constData(), 0666), 0);
    ASSERT_EQ(chmod(QFile::encodeName(home.filePath(QStringLiteral("login.ini"))).constData(), 0), 0);
    for (const QString &folder : {home.filePath(QStringLiteral("Data")), home.path()})
        ASSERT_EQ(chmod(QFile::encodeName(folder).constData(), 0555), 0);
    const bool asNobody = geteuid() == 0;
    // The build folder may lie where nobody cannot reach it (a clone in a
    // private temporary folder): nobody runs a copy of the console.
    QString console = QStringLiteral(PBX_CONSOLE_PATH);
    QTemporaryDir bin;
    if (asNobody) {
        console = bin.filePath(QStringLiteral("pbxconsole"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(PBX_CONSOLE_PATH), console));
        ASSERT_EQ(chmod(QFile::encodeName(console).constData(), 0755), 0);
        ASSERT_EQ(chmod(QFile::encodeName(bin.path()).constData(), 0755), 0);
    }
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (asNobody)
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString());
    p.setProcessEnvironment(env);
    if (asNobody)
        p.setChildProcessModifier([] {
            if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
                _exit(111);
        });
    p.start(console, {QStringLiteral("--home"), home.path(), QStringLiteral("--quit-after"), QStringLiteral("500")});
    const bool finished = p.waitForFinished(20000);
    if (!finished) {
        p.kill();
        p.waitForFinished(5000);
    }
    for (const QString &folder : {home.path(), home.filePath(QStringLiteral("Data"))})
        chmod(QFile::encodeName(folder).constData(), 0755); // the temporary folder can be removed
    ASSERT_TRUE(finished);
    EXPECT_EQ(p.exitCode(), 0);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    for (const char *text : {"无法写入", "数据库连接失败！", "无法写入，数据库无法在其中建立它的日志文件（PBXDatabase.db-wal",
                             "本次运行不会写入该文件"})
        EXPECT_TRUE(err.contains(QString::fromUtf8(text))) << text << "\n" << err.toStdString();
    for (const char *text : {"没有读写这个文件的权限", "无法保存设置文件 login.ini"})
        EXPECT_FALSE(err.contains(QString::fromUtf8(text))) << text << "\n" << err.toStdString();
}

// The commands that open no window run where there is no display (an
// administrator over SSH): no platform plugin, no DISPLAY.
TEST(ConsoleProgram, CommandsWithoutAWindowNeedNoDisplay)
{
    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *v : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QString::fromLatin1(v));
    const struct {
        const char *what;
        QStringList args;
        QByteArray input;
        const char *made; // a file the command leaves in the program folder
        const char *says; // a text on the terminal
    } cases[] = {
        {"create the database", {QStringLiteral("--create-database")}, {}, "Data/PBXDatabase.db", "PBXDatabase.db"},
        {"set the master password", {QStringLiteral("--set-master-password"), QStringLiteral("--master-user"),
                                      QStringLiteral("chief")},
         "Secret-1\nSecret-1\n", "master.ini", "密码已保存。"},
        {"help", {QStringLiteral("--help")}, {}, nullptr, "--create-database"},
    };
    for (const auto &c : cases) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(PBX_CONSOLE_PATH), QStringList{QStringLiteral("--home"), dir.path()} + c.args);
        ASSERT_TRUE(p.waitForStarted(10000)) << c.what;
        p.write(c.input);
        p.closeWriteChannel();
        ASSERT_TRUE(p.waitForFinished(20000)) << c.what;
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << c.what << " " << err.toStdString();
        EXPECT_EQ(p.exitCode(), 0) << c.what << " " << err.toStdString();
        EXPECT_TRUE((out + err).contains(QString::fromUtf8(c.says))) << c.what << " " << (out + err).toStdString();
        if (c.made) {
            EXPECT_GT(QFileInfo(dir.filePath(QString::fromLatin1(c.made))).size(), 0) << c.what;
        }
    }
}

class MainFormTest : public ::testing::Test
{
protected:
    TestHome home;
    ConsoleCore core;
    MainWindow form{core};
};

TEST_F(MainFormTest, InitialStatusPanelsAndTitle)
{
    form.show();
    const char *texts[] = {"登陆用户", "无", "通信参数", "", "通信状态", "RX", "TX", "当前操作", "状态监控", "", "现在时间"};
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(form.statusPanel(i)->text(), QString::fromUtf8(texts[i])) << i;
    EXPECT_EQ(form.statusPanel(12)->text(), QString());
    EXPECT_EQ(form.windowTitle(), QStringLiteral("电话交换机管理系统-Corvanta通信-ZQ404  版本号:V3.5 支持USB转接头"));
    EXPECT_TRUE(waitFor([&] { return !form.statusPanel(11)->text().isEmpty(); }, 2500));
}

// Lines of "*" that the receive path dropped are counted at the end of the
// status bar from the first one on.
TEST_F(MainFormTest, DroppedCallLinesAreCountedInTheStatusBar)
{
    form.show();
    auto *dropped = form.findChild<QLabel *>(QStringLiteral("droppedCallLinesPanel"));
    ASSERT_NE(dropped, nullptr);
    EXPECT_FALSE(dropped->isVisible());
    QByteArray noise = "*8001 01 00 24-03-05 08:15:30 08:17:05 87650000            \r\n";
    noise[44] = static_cast<char>(0xB5);
    for (int i = 0; i < 2; ++i) {
        core.rx.chunkReceived(noise);
        core.rx.cutTimer().stop();
        core.rx.ParseReceiveBuffer();
    }
    EXPECT_TRUE(dropped->isVisible());
    EXPECT_EQ(dropped->text(), QStringLiteral("丢弃话单2条"));
}

TEST_F(MainFormTest, LoggedOutStateLeavesOnlyLoginExitAndMonitor)
{
    for (const char *name : {"AdvGlowButton1", "AdvGlowButton10", "AdvGlowButton6"})
        EXPECT_TRUE(form.button(QString::fromLatin1(name))->isEnabled()) << name;
    for (const char *name : {"AdvGlowButton2", "AdvGlowButton8", "AdvGlowButton9", "AdvGlowButton22", "AdvGlowButton21",
                             "AdvGlowButton23", "AdvGlowButton24", "AdvGlowButton30", "AdvGlowButton4", "AdvGlowButton5",
                             "AdvGlowButton7", "AdvGlowButton11", "AdvGlowButton19", "AdvGlowButton20",
                             "AdvGlowButton12", "AdvGlowButton18", "AdvGlowButton41", "AdvGlowButton43"})
        EXPECT_FALSE(form.button(QString::fromLatin1(name))->isEnabled()) << name;
    for (const char *name : {"N11", "N3", "N12", "N13", "N18", "N24", "N25"})
        EXPECT_FALSE(form.menuAction(QString::fromLatin1(name))->isEnabled()) << name;
    // The settings menu items stay usable while logged out.
    EXPECT_TRUE(form.menuAction(QStringLiteral("N2"))->isEnabled());
    EXPECT_TRUE(form.menuAction(QStringLiteral("N22"))->isEnabled());
    EXPECT_TRUE(form.pages()->isTabVisible(0));
    for (int i = 1; i < 9; ++i)
        EXPECT_FALSE(form.pages()->isTabVisible(i)) << i;
}

TEST_F(MainFormTest, PageNavigationRules)
{
    form.show();
    const struct {
        const char *button;
        int page;
        const char *panel8;
    } steps[] = {{"AdvGlowButton4", 2, "分机设置"}, {"AdvGlowButton7", 4, "中继设置"}, {"AdvGlowButton5", 3, "系统设置"},
                 {"AdvGlowButton6", 1, "状态监控"}};
    for (const auto &s : steps) {
        core.panels.setText(StatusPanels::Operation, QStringLiteral("x"));
        // Navigation buttons act only when enabled; call the handlers the buttons call.
        if (s.page == 1)
            form.showMonitorPage();
        else
            form.showSettingsPage(s.page, QString::fromUtf8(s.panel8));
        EXPECT_EQ(form.pages()->currentIndex(), s.page - 1) << s.button;
        EXPECT_EQ(core.panels.text(StatusPanels::Page), QString::fromUtf8(s.panel8)) << s.button;
        EXPECT_EQ(core.panels.text(StatusPanels::Operation), QString()) << s.button;
        EXPECT_TRUE(form.pages()->isTabVisible(0));
    }
    // 中继设置 after 分机设置: only 状态监控 and 中继参数设置 visible; 状态监控 then
    // keeps 系统参数设置 beside it.
    EXPECT_TRUE(form.pages()->isTabVisible(2));
    EXPECT_FALSE(form.pages()->isTabVisible(1));
    EXPECT_FALSE(form.pages()->isTabVisible(3));
}

TEST_F(MainFormTest, ForwardingMenuFollowsTheSwitches)
{
    QAction *n22 = form.menuAction(QStringLiteral("N22"));
    QAction *n29 = form.menuAction(QStringLiteral("N29"));
    QAction *n202 = form.menuAction(QStringLiteral("N202"));
    QAction *n23 = form.menuAction(QStringLiteral("N23"));
    EXPECT_FALSE(n29->isEnabled());
    EXPECT_FALSE(n23->isEnabled());
    // Forwarding on, to the port (which cannot open here): message and "打开失败".
    core.ports.toggleForwarding();
    EXPECT_TRUE(n22->isChecked());
    EXPECT_TRUE(n29->isEnabled());
    EXPECT_TRUE(n23->isEnabled());
    EXPECT_TRUE(core.panels.text(StatusPanels::Ports).endsWith(QStringLiteral("打开失败")));
    ASSERT_EQ(home.prompts.messages.size(), 1);
    // To the file: the forwarding port closes, panel 12 ends in 文件转发.
    core.ports.toggleFileForwarding();
    EXPECT_EQ(n29->text(), QStringLiteral("文件转发"));
    EXPECT_FALSE(n23->isEnabled());
    EXPECT_EQ(core.panels.text(StatusPanels::Ports), QStringLiteral("联机端口号：COM1  文件转发"));
    core.ports.toggleSpecialFormat();
    EXPECT_EQ(n202->text(), QStringLiteral("特殊格式"));
    // Off: the two items are disabled but keep their ticks.
    core.ports.toggleForwarding();
    EXPECT_FALSE(n29->isEnabled());
    EXPECT_TRUE(n29->isChecked());
    EXPECT_TRUE(n202->isChecked());
    EXPECT_EQ(core.panels.text(StatusPanels::Ports), QStringLiteral("联机端口号：COM1  不转发"));
}

TEST_F(MainFormTest, CallNoticesAreShownWithoutBlocking)
{
    form.show();
    const QString unknown = CallRecordEngine::unknownExtensionText(QStringLiteral("999"));
    const QString failed = QStringLiteral("话单保存失败：disk full\r\n*801; 01 00 24-03-05");
    // The engine's report hook is what the receive path's calls go through.
    core.billing->report(unknown);
    QMessageBox *box = form.findChild<QMessageBox *>(QStringLiteral("callNoticeBox"));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->windowModality(), Qt::NonModal);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("发现异常分机！\n请点击下载数据按钮，与交换机同步数据！\n软件中不存在号码：999"));
    // A second notice while the first is open: the newest is shown, all of
    // them stay in the details.
    core.billing->report(failed);
    EXPECT_EQ(box->text(), QStringLiteral("话单保存失败：disk full\n*801; 01 00 24-03-05"));
    EXPECT_TRUE(box->detailedText().contains(QStringLiteral("软件中不存在号码：999")));
    EXPECT_TRUE(box->detailedText().contains(QStringLiteral("disk full")));
    // Once read and closed, the next notice starts a fresh list.
    box->done(QMessageBox::Ok);
    EXPECT_FALSE(box->isVisible());
    core.billing->report(unknown);
    EXPECT_TRUE(box->isVisible());
    EXPECT_TRUE(box->detailedText().isEmpty());
}

TEST_F(MainFormTest, DownloadChecksTheRightsWhenItRuns)
{
    home.prompts.answer = false;
    // Logged out, and then as a billing clerk: neither the button's handler
    // nor the menu item 下载数据 starts anything.
    Rights clerk;
    clerk.set(6, true);
    for (int step = 0; step < 2; ++step) {
        if (step == 1)
            core.session.logIn(QStringLiteral("clerk"), clerk);
        form.downloadSwitchData();
        form.menuAction(QStringLiteral("N4"))->trigger();
        EXPECT_TRUE(home.prompts.questions.isEmpty()) << step;
        EXPECT_TRUE(home.prompts.messages.isEmpty()) << step;
    }
    // A user with a switch right is asked first, from either control.
    Rights tech;
    tech.set(2, true);
    core.session.logIn(QStringLiteral("tech"), tech);
    form.downloadSwitchData();
    form.menuAction(QStringLiteral("N4"))->trigger();
    EXPECT_EQ(home.prompts.questions,
              QStringList(2, QStringLiteral("确认要下载数据吗？这需要5分钟左右的时间！")));
}

// 首次安装 and 专线专用 open their wizards only for a user with a switch
// right; the hourly clock set pauses while a wizard is open and runs again
// after it, also when the logout closes it.
TEST_F(MainFormTest, WizardsPauseTheHourlyClockSetOnlyWhileOpen)
{
    core.clock.startHourlyClockSet();
    Rights clerk;
    clerk.set(6, true);
    core.session.logIn(QStringLiteral("clerk"), clerk);
    form.openFirstInstallWizard();
    form.openDedicatedLineWizard();
    EXPECT_FALSE(form.firstInstallWizard()->isVisible());
    EXPECT_FALSE(form.dedicatedLineWizard()->isVisible());
    EXPECT_TRUE(core.clock.hourlyClockTimer().isActive());

    Rights tech;
    tech.set(4, true);
    core.session.logIn(QStringLiteral("tech"), tech);
    form.openFirstInstallWizard();
    EXPECT_TRUE(form.firstInstallWizard()->isVisible());
    EXPECT_FALSE(core.clock.hourlyClockTimer().isActive());
    form.firstInstallWizard()->closeWizard();
    EXPECT_FALSE(form.firstInstallWizard()->isVisible());
    EXPECT_TRUE(core.clock.hourlyClockTimer().isActive());

    form.openDedicatedLineWizard();
    EXPECT_TRUE(form.dedicatedLineWizard()->isVisible());
    EXPECT_EQ(form.dedicatedLineWizard()->currentPage(), 1);
    EXPECT_FALSE(core.clock.hourlyClockTimer().isActive());
    form.SetLoggedOutState();
    EXPECT_FALSE(form.dedicatedLineWizard()->isVisible());
    EXPECT_TRUE(core.clock.hourlyClockTimer().isActive());
}

TEST_F(MainFormTest, LiveCallListMovesItsTopRowByOnePerCall)
{
    form.resize(1000, 700);
    form.show();
    form.pages()->setTabVisible(5, true);
    form.pages()->setCurrentIndex(5);
    spin(50); // the page is laid out
    QTableView *view = form.callListView();
    QScrollBar *bar = view->verticalScrollBar();
    auto addCalls = [&](int n) {
        for (int i = 0; i < n; ++i) {
            CallRow r{};
            r[FDuration] = QString::number(core.callList.callsAdded() + 1);
            core.callList.addCall(r);
        }
    };
    auto topCall = [&] { return view->model()->index(view->rowAt(0), FDuration).data().toString(); };
    // Up to 27 calls (28 rows with the title row) the list stays at its top.
    addCalls(27);
    EXPECT_EQ(bar->value(), 0);
    // Every later call moves the top row down by one.
    addCalls(13);
    EXPECT_EQ(bar->value(), 13);
    EXPECT_EQ(topCall(), QStringLiteral("14"));
    // A user who scrolled up stays where he was, moved by one per call.
    bar->setValue(2);
    addCalls(1);
    EXPECT_EQ(bar->value(), 3);
    EXPECT_EQ(topCall(), QStringLiteral("4"));
    // Scrolled to the bottom, the newest call stays in view.
    bar->setValue(bar->maximum());
    addCalls(1);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(view->model()->index(view->rowAt(view->viewport()->height() - 2), FDuration).data().toString(),
              QStringLiteral("42"));
    // Thousands of calls later every call is still listed, and the view
    // still moves by one call per call.
    addCalls(6000 - 42);
    ASSERT_EQ(core.callList.rowCount(), 6000);
    EXPECT_EQ(core.callList.call(0)[FDuration], QStringLiteral("1"));
    bar->setValue(100);
    const QString before = topCall();
    addCalls(1);
    EXPECT_EQ(topCall().toInt(), before.toInt() + 1);
}
