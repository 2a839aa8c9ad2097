/*
 * Builds the console's main window and connects its controls to the services held by ConsoleCore.
 * The builders fill tables of buttons, actions and grid views keyed by name, and the rights code
 * later finds the controls by those same names. When the session changes, the control states are
 * computed again, and windows and pages the new rights forbid are closed or hidden; many handlers
 * also ask for the right once more before they act. Logins and logouts wait for a running database
 * job, and closing the window first settles unsaved tariff edits and then shuts the core down.
 */
#include "app/mainwindow.h"

#include "app/aboutwindow.h"
#include "app/consolecore.h"
#include "config/editpagetools.h"
#include "monitor/layoutwaitwindow.h"
#include "billing/depositwindow.h"
#include "billing/depositnoticewindow.h"
#include "billing/billingswitch.h"
#include "billing/calllistview.h"
#include "billing/callstorewaitwindow.h"
#include "billing/jobwaitwindow.h"
#include "monitor/monitorpage.h"
#include "app/changepasswordwindow.h"
#include "app/loginwindow.h"
#include "app/portlamp.h"
#include "app/portsettingsdialog.h"
#include "app/rights.h"
#include "app/usermanagerwindow.h"
#include "app/messageboxprompter.h"
#include "config/configdelegate.h"
#include "config/firstinstallwizard.h"
#include "config/wizardsender.h"
#include "config/dedicatedlinewizard.h"
#include "config/wakeupbatchwindow.h"
#include "config/wakeuptablewindow.h"
#include "config/wakeupfailurereminder.h"
#include "config/extbatchwindow.h"
#include "config/trunkbatchwindow.h"
#include "config/consolekeys.h"
#include "config/consolekeyswindow.h"
#include "core/linkstate.h"
#include "core/windowaction.h"
#include "store/backuparchive.h"
#include "config/backupcommands.h"
#include "store/inifile.h"
#include "store/programfolder.h"
#include "transfer/downloadprogresswindow.h"
#include "transfer/backupuploadchooserwindow.h"
#include "transfer/pageuploadwindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QPushButton>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenuBar>
#include <QMessageBox>
#include <QScrollArea>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QToolBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kCaption = QStringLiteral("电话交换机管理系统-Corvanta通信-ZQ404  版本号:V3.5 支持USB转接头");

} // namespace

// The order of the steps follows what each one looks up. The bar layout needs the buttons from
// buildButtonBar(), buildNavigation() needs m_nav, buildPages() needs m_pages, and
// refreshForwardMenu() needs the actions from buildMenus(). The connections to named buttons come
// after the builder that makes them. Moving a step forward would make it find null pointers.
MainWindow::MainWindow(ConsoleCore &core, QWidget *parent) : QMainWindow(parent), m_core(core)
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(kCaption);
    // From now on messages are boxes over the main window (tests record them).
    m_boxes = std::make_unique<MessageBoxPrompter>(this);
    // Any non-empty value of the variable leaves the prompter that was installed before this
    // window in place.
    if (qEnvironmentVariableIsEmpty("PBX_NO_MESSAGE_BOXES"))
        setPrompter(m_boxes.get());

    buildMenus();
    auto *central = new QWidget(this);
    auto *outer = new QVBoxLayout(central);
    outer->setContentsMargins(2, 2, 2, 2);
    auto *bar = new QWidget(central);
    bar->setObjectName(QStringLiteral("sPanel1"));
    outer->addWidget(bar);
    buildButtonBar();
    auto *split = new QSplitter(Qt::Horizontal, central);
    outer->addWidget(split, 1);
    m_nav = new QToolBox(split);
    m_nav->setObjectName(QStringLiteral("AdvNavBar1"));
    m_nav->setMinimumWidth(150);
    m_nav->setMaximumWidth(220);
    m_pages = new QTabWidget(split);
    m_pages->setObjectName(QStringLiteral("sPageControl1"));
    m_pages->setDocumentMode(true);
    split->addWidget(m_nav);
    split->addWidget(m_pages);
    // The pages take the extra width when the window grows; the navigation bar is held between 150
    // and 220 by the limits above.
    split->setStretchFactor(1, 1);
    setCentralWidget(central);
    {
        auto *layout = new QHBoxLayout(bar);
        layout->setContentsMargins(0, 0, 0, 0);
        // This list sets the order on the screen, which differs from the order in which the
        // buttons were made. A new bar button has to be named here as well to get its place in the
        // layout.
        for (const char *name : {"AdvGlowButton1", "AdvGlowButton21", "AdvGlowButton2", "AdvGlowButton8",
                                 "AdvGlowButton9", "AdvGlowButton22", "AdvGlowButton23", "AdvGlowButton24",
                                 "AdvGlowButton30", "AdvGlowButton10"})
            layout->addWidget(m_buttons.value(QString::fromLatin1(name)));
        layout->addStretch(1);
        // At this moment m_buttons holds nothing but the bar's buttons. After buildNavigation()
        // the same loop would also pull the navigation buttons out of their groups.
        for (QToolButton *b : std::as_const(m_buttons))
            b->setParent(bar);
    }
    buildNavigation();
    buildPages();
    buildStatusBar();
    // The extension grid sizes its columns to their texts; its title column is 60 wide.
    if (QTableView *ext = m_gridViews.value(QStringLiteral("ExtGrid"))) {
        ext->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
        ext->verticalHeader()->setFixedWidth(60);
    }

    m_clockTimer.setInterval(1000);
    connect(&m_clockTimer, &QTimer::timeout, this, &MainWindow::showClock);
    m_clockTimer.start();

    // A clock set that starts or ends changes which controls are usable, so the flag is stored
    // first and the states are then computed from it.
    connect(&m_core.clock, &ClockSetter::busyChanged, this, [this](bool busy) {
        m_clockBusy = busy;
        applyControlState();
    });
    connect(&m_core.ports, &PortControl::switchesChanged, this, &MainWindow::refreshForwardMenu);
    connect(&m_core, &ConsoleCore::callNotice, this, &MainWindow::showCallNotice);
    // The exit waits for the calls not yet stored in a window of its own.
    m_core.waitForCallsAtExit = [this] {
        // exec() holds the shutdown until this window closes; the answer tells the core whether
        // the calls were kept for later.
        CallStoreWaitWindow wait(m_core.calls, this);
        wait.exec();
        return wait.keptForLater();
    };
    // A window's job that has waited a moment: the wait window says why,
    // and its 退出系统 closes the console once the job was dropped (or,
    // begun, has ended).
    m_jobWaitWindow = new JobWaitWindow(m_core.calls, this);
    m_jobWaitWindow->exitRequested = [this] { m_core.jobWait.afterJob(this, [this] { close(); }); };
    // The core calls this with true when the wait has become long and with false when it is over,
    // so one window serves every job.
    m_core.jobWait.longWait = [this](bool shown) {
        if (shown)
            m_jobWaitWindow->showFor(WindowAction::current());
        else
            m_jobWaitWindow->finish();
    };
    // Both slots run on the same signal in the order they are connected: first the control states,
    // then the windows and pages. The second one asks the session itself and does not depend on
    // the states just computed.
    connect(&m_core.session, &UserSession::changed, this, &MainWindow::applyControlState);
    connect(&m_core.session, &UserSession::changed, this, &MainWindow::closeWhatRightsForbid);

    m_loginWindow = new LoginWindow(m_core, this);
    m_userManager = new UserManagerWindow(m_core, this);
    m_passwordWindow = new ChangePasswordWindow(m_core, this);
    // The casts give the list one common pointer type, without which the loop could not deduce it.
    for (QWidget *w : {static_cast<QWidget *>(m_loginWindow), static_cast<QWidget *>(m_userManager),
                       static_cast<QWidget *>(m_passwordWindow)})
        registerRightsWindow(w);
    // A guarded control that anything enables against the rights is turned back.
    for (const QString &name : guardedControls()) {
        // A button is watched through eventFilter(), an action through its enabledChanged signal,
        // because an action is no widget and gets no EnabledChange event.
        if (QToolButton *b = m_buttons.value(name))
            b->installEventFilter(this);
        if (QAction *a = m_actions.value(name))
            connect(a, &QAction::enabledChanged, this, [this, a, name](bool on) {
                // value() gives false for a name without a computed state, so an action enabled
                // too early is turned off as well. The inner setEnabled(false) sends the signal
                // again with on false, and the chain ends there.
                if (on && !m_controlStates.value(name))
                    a->setEnabled(false);
            });
    }

    // The small windows, made once and kept.
    m_about = new AboutWindow(this);
    m_wait = new LayoutWaitWindow(this);
    m_monitorPage->setWaitWindow(m_wait);
    connect(m_actions.value(QStringLiteral("N17")), &QAction::triggered, this, &MainWindow::showAbout);
    // The monitor legend's start-up colours.
    m_monitorPage->setLegendColours();
    // The download window, created once and shown by the first chunk of a dump.
    new DownloadProgressWindow(m_core.download, this);
    // The wake-up window and the failure reminder, made once and kept.
    m_wakeUpWindow = new WakeUpTableWindow(m_core.wakeUp, this);
    m_wakeUpReminder = new WakeUpFailureReminder(m_core.wakeWatcher.reminder, this);
    connect(m_actions.value(QStringLiteral("N25")), &QAction::triggered, this, [this] { openWakeUpWindow(); });
    // The button passes its own name, so the right checked is that of the control which was
    // clicked.
    connect(m_buttons.value(QStringLiteral("AdvGlowButton24")), &QToolButton::clicked, this,
            [this] { openWakeUpWindow(QStringLiteral("AdvGlowButton24")); });

    // The deposit window and the deposit notice, made once and kept.
    m_depositWindow = new DepositWindow(m_core.deposits, [this] { return m_core.loginIni(); }, this);
    m_depositNotice = new DepositNoticeWindow(this);
    // The wake-up and deposit windows belong to the rights of whoever opened
    // them; the two notices belong to the switch and stay up. The wake-up
    // window's batch window closes with it, and both check the right again
    // whenever they send.
    m_core.wakeUp.mayAct = [this] { return mayUseWakeUp(); };
    // The batch window is registered before the window it belongs to. SetLoggedOutState() walks
    // the list in this order and so closes the inner window first.
    registerRightsWindow(m_wakeUpWindow->batchWindow());
    registerRightsWindow(m_wakeUpWindow);
    registerRightsWindow(m_depositWindow);
    connect(&m_core.deposits, &DepositService::notice, m_depositNotice, &DepositNoticeWindow::showNotice);
    connect(m_buttons.value(QStringLiteral("AdvGlowButton17")), &QToolButton::clicked, this,
            &MainWindow::openDepositWindow);

    // 上传备份: the chooser and the six upload windows, made once and kept.
    // The chooser closes at a logout; an upload window in progress is modal
    // and ends by itself.
    m_backupUploadChooser = new BackupUploadChooserWindow(m_core.upSel, this);
    registerRightsWindow(m_backupUploadChooser);
    PageUploads &uploads = m_core.uploads;
    // The windows are appended in page order, so the number of an UploadPage is also its index in
    // m_uploadWindows; the connection below relies on that.
    for (int page = 0; page < UploadPageCount; ++page)
        m_uploadWindows.append(new PageUploadWindow(uploads.page(UploadPage(page)), this));
    connect(&m_core.upSel, &BackupUploadChooser::uploadWindowWanted, this,
            [this](UploadPage page) { m_uploadWindows.value(int(page))->showModal(); });
    // The two setting wizards, made once and kept. The hourly clock set
    // pauses while one of them is open.
    {
        // Both wizards are given this same pause object for the hourly clock set.
        m_wizardClock = std::make_unique<ClockPause>(m_core.clock);
        WizardHooks hooks;
        // Evaluated each time a wizard asks, so a logout or a login with fewer rights counts even
        // while the wizard is open.
        hooks.mayUseSwitch = [this] { return m_core.session.loggedIn() && m_core.session.rights().switchRight(); };
        hooks.portSettings = [this](QWidget *over) { portSettingsForWizard(over); };
        hooks.portSample = [] { return PortSettingsDialog::samplePicture(); };
        hooks.redrawMonitor = [this] { ResetMonitorPanels(true, true); };
        m_firstInstallWizard = new FirstInstallWizard(m_core.grids, m_core.writer, *m_wizardClock, hooks, this);
        m_dedicatedLineWizard = new DedicatedLineWizard(m_core.grids, m_core.writer, *m_wizardClock, hooks, this);
        registerRightsWindow(m_firstInstallWizard);
        registerRightsWindow(m_dedicatedLineWizard);
    }
    // The batch windows (批量设置 on the extension and trunk pages) and the
    // console keys (专用话机), made once and kept; each checks its right
    // again when it acts.
    {
        auto *extBatch = new ExtBatch(m_core.grids, m_core.writer, m_core.panels, this);
        auto *trunkBatch = new TrunkBatch(m_core.grids, m_core.writer, m_core.panels, this);
        auto *keys = new ConsoleKeys(m_core.grids, m_core.writer, [this] { return m_core.loginIni(); }, this);
        // The right asked for is that of the navigation button which opens the page, not of the
        // batch button. Whoever may not open the extension page may not change it in bulk either.
        extBatch->mayAct = [this] { return allowed(QStringLiteral("AdvGlowButton4")); };
        trunkBatch->mayAct = [this] { return allowed(QStringLiteral("AdvGlowButton7")); };
        keys->mayAct = [this] { return allowed(QStringLiteral("AdvGlowButton30")); };
        extBatch->resetMonitorPanels = [this](bool t, bool e) { ResetMonitorPanels(t, e); };
        trunkBatch->resetMonitorPanels = [this](bool t, bool e) { ResetMonitorPanels(t, e); };
        auto *extBatchWindow = new ExtBatchWindow(*extBatch, this);
        auto *trunkBatchWindow = new TrunkBatchWindow(*trunkBatch, this);
        auto *keysWindow = new ConsoleKeysWindow(*keys, this);
        for (QWidget *w : {static_cast<QWidget *>(extBatchWindow), static_cast<QWidget *>(trunkBatchWindow),
                           static_cast<QWidget *>(keysWindow)})
            registerRightsWindow(w);
        // Meant for pages 2 and 4 only: any page other than 2 gets page 4 as the button's parent.
        // The parameter hides the method of the same name, hence this->page().
        auto pageButton = [this](int page, const QString &name, const std::function<void()> &open) {
            auto *b = new QPushButton(QStringLiteral("批量设置"), page == 2 ? this->page(2) : this->page(4));
            b->setObjectName(name);
            auto *bar = new QHBoxLayout;
            bar->addWidget(b);
            bar->addStretch(1);
            // Position 1 is right below the grid, which the page builder added first. The cast
            // holds because addPage() gives every page a QVBoxLayout.
            static_cast<QBoxLayout *>(this->page(page)->layout())->insertLayout(1, bar);
            connect(b, &QPushButton::clicked, this, open);
        };
        // This button is not entered in m_buttons, so applyControlState() never greys it out; the
        // check at the click is what guards it.
        pageButton(2, QStringLiteral("AdvGlowButton25"), [this, extBatchWindow] {
            if (allowed(QStringLiteral("AdvGlowButton4")))
                extBatchWindow->showOnTop();
        });
        pageButton(4, QStringLiteral("AdvGlowButton28"), [this, trunkBatchWindow] {
            if (allowed(QStringLiteral("AdvGlowButton7")))
                trunkBatchWindow->showOnTop();
        });
        // The button was made without a handler in buildButtonBar(), because the window it opens
        // exists only from here on.
        connect(m_buttons.value(QStringLiteral("AdvGlowButton30")), &QToolButton::clicked, this, [this, keysWindow] {
            if (allowed(QStringLiteral("AdvGlowButton30")))
                keysWindow->showOnTop();
        });
        connect(&m_core.download, &DownloadControl::consoleKeysClosing, keysWindow, &ConsoleKeysWindow::closeForDownload);
    }
    buildBillingOffice();

    // Runs after the windows and pages are made, since it closes the registered windows and hides
    // every tab but the first.
    SetLoggedOutState();
    refreshForwardMenu();
    // Open the navigation group 通话状态监控.
    m_nav->setCurrentIndex(2);
}

MainWindow::~MainWindow()
{
    // The core is created before this window in main() and outlives it. The connection and the
    // callbacks cleared here capture this window, so they must be gone before its members are
    // destroyed.
    disconnect(&m_core.upSel, &BackupUploadChooser::uploadWindowWanted, this, nullptr);
    m_core.wakeUp.mayAct = nullptr;
    m_core.jobWait.longWait = nullptr;
    // Only this window's own boxes are withdrawn. If another prompter was installed later, as
    // main() does for an unattended run, it stays in force.
    if (&prompter() == m_boxes.get())
        setPrompter(nullptr);
}

// The name is more than a label: it becomes the object name, the key in m_buttons and the key of
// the control's right. The event filter looks states up by object name, so the two must stay
// equal. A name used twice would replace the earlier button in the table.
QToolButton *MainWindow::addBarButton(QWidget *bar, const QString &name, const QString &caption, const QString &hint)
{
    auto *b = new QToolButton(bar);
    b->setObjectName(name);
    b->setText(caption);
    b->setToolTip(hint);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setMinimumSize(72, 36);
    m_buttons.insert(name, b);
    return b;
}

// The group must already have a layout, which the helper in buildNavigation() sees to; with none,
// the call on layout() would go through a null pointer.
QToolButton *MainWindow::addNavButton(QWidget *group, const QString &name, const QString &caption)
{
    auto *b = addBarButton(group, name, caption);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    group->layout()->addWidget(b);
    return b;
}

// Works like addBarButton() for menu items: the object name and the key in m_actions are the same
// text, and the rights are applied through that key.
QAction *MainWindow::addAction(QMenu *menu, const QString &name, const QString &caption)
{
    QAction *a = menu->addAction(caption);
    a->setObjectName(name);
    m_actions.insert(name, a);
    return a;
}

void MainWindow::buildMenus()
{
    QMenu *sys = menuBar()->addMenu(QStringLiteral("系统管理"));
    connect(addAction(sys, QStringLiteral("N2"), QStringLiteral("通信参数")), &QAction::triggered, this,
            &MainWindow::openSwitchPortSettings);
    QMenu *fwd = sys->addMenu(QStringLiteral("串口转发"));
    // A click flips the check mark of a checkable item by itself, before the switch has changed.
    // refreshForwardMenu() sets the mark from the real switches when switchesChanged arrives.
    QAction *n22 = addAction(fwd, QStringLiteral("N22"), QStringLiteral("允许转发"));
    n22->setCheckable(true);
    connect(n22, &QAction::triggered, this, [this] { m_core.ports.toggleForwarding(); });
    connect(addAction(fwd, QStringLiteral("N23"), QStringLiteral("串口参数")), &QAction::triggered, this,
            &MainWindow::openForwardPortSettings);
    QAction *n202 = addAction(fwd, QStringLiteral("N202"), QStringLiteral("特殊格式"));
    n202->setCheckable(true);
    connect(n202, &QAction::triggered, this, [this] { m_core.ports.toggleSpecialFormat(); });
    QAction *n29 = addAction(fwd, QStringLiteral("N29"), QStringLiteral("文件转发"));
    n29->setCheckable(true);
    connect(n29, &QAction::triggered, this, [this] { m_core.ports.toggleFileForwarding(); });
    connect(addAction(sys, QStringLiteral("N11"), QStringLiteral("用户管理")), &QAction::triggered, this,
            &MainWindow::openUserManager);
    connect(addAction(sys, QStringLiteral("N12"), QStringLiteral("修改密码")), &QAction::triggered, this,
            &MainWindow::openPasswordChange);
    connect(addAction(sys, QStringLiteral("N13"), QStringLiteral("重新登陆")), &QAction::triggered, this,
            &MainWindow::logInAgain);
    connect(addAction(sys, QStringLiteral("N18"), QStringLiteral("注销登陆")), &QAction::triggered, this,
            &MainWindow::logOut);

    QMenu *data = menuBar()->addMenu(QStringLiteral("交换机数据"));
    data->setObjectName(QStringLiteral("N3Menu"));
    // Registers the menu's own action, so disabling N3 greys out the whole menu together with its
    // items.
    m_actions.insert(QStringLiteral("N3"), data->menuAction());
    connect(addAction(data, QStringLiteral("N4"), QStringLiteral("下载数据")), &QAction::triggered, this,
            &MainWindow::downloadSwitchData);
    connect(addAction(data, QStringLiteral("N5"), QStringLiteral("备份数据")), &QAction::triggered, this,
            &MainWindow::backUpSwitchData);
    connect(addAction(data, QStringLiteral("N6"), QStringLiteral("打开备份")), &QAction::triggered, this,
            &MainWindow::openBackup);
    connect(addAction(data, QStringLiteral("N21"), QStringLiteral("上传备份")), &QAction::triggered, this,
            &MainWindow::openBackupUpload);

    QMenu *wake = menuBar()->addMenu(QStringLiteral("叫醒服务"));
    m_actions.insert(QStringLiteral("N24"), wake->menuAction());
    // Left unconnected here, because the wake-up window is made later in the constructor, which
    // then connects this item.
    addAction(wake, QStringLiteral("N25"), QStringLiteral("叫醒设置"));

    QMenu *help = menuBar()->addMenu(QStringLiteral("技术支持"));
    addAction(help, QStringLiteral("N17"), QStringLiteral("关于我们"));
}

void MainWindow::buildButtonBar()
{
    // The buttons get the main window as a temporary parent; the constructor moves them into the
    // bar once its layout exists.
    connect(addBarButton(this, QStringLiteral("AdvGlowButton1"), QStringLiteral("用户登陆")), &QToolButton::clicked,
            this, &MainWindow::openLogin);
    connect(addBarButton(this, QStringLiteral("AdvGlowButton21"), QStringLiteral("检测联机"),
                         QStringLiteral("检测与交换机的连接")),
            &QToolButton::clicked, this, &MainWindow::testSwitchLink);
    connect(addBarButton(this, QStringLiteral("AdvGlowButton2"), QStringLiteral("下载数据"),
                         QStringLiteral("从交换机下载数据")),
            &QToolButton::clicked, this, &MainWindow::downloadSwitchData);
    connect(addBarButton(this, QStringLiteral("AdvGlowButton8"), QStringLiteral("备份数据")), &QToolButton::clicked,
            this, &MainWindow::backUpSwitchData);
    connect(addBarButton(this, QStringLiteral("AdvGlowButton9"), QStringLiteral("打开备份")), &QToolButton::clicked,
            this, &MainWindow::openBackup);
    connect(addBarButton(this, QStringLiteral("AdvGlowButton22"), QStringLiteral("上传备份")), &QToolButton::clicked,
            this, &MainWindow::openBackupUpload);
    connect(addBarButton(this, QStringLiteral("AdvGlowButton23"), QStringLiteral("校准时间"),
                         QStringLiteral("手工校准交换机的系统时间，如果打开了计费功能，还会收取离线话单！")),
            &QToolButton::clicked, this, &MainWindow::setSwitchClockNow);
    addBarButton(this, QStringLiteral("AdvGlowButton24"), QStringLiteral("叫醒服务"));
    addBarButton(this, QStringLiteral("AdvGlowButton30"), QStringLiteral("专用话机"));
    // Goes through closeEvent(), so this button asks the same questions as the close box of the
    // window frame.
    connect(addBarButton(this, QStringLiteral("AdvGlowButton10"), QStringLiteral("退出系统")), &QToolButton::clicked,
            this, &QWidget::close);
}

void MainWindow::buildNavigation()
{
    // Makes one group of the tool box. Groups are numbered in the order of these calls, from 0,
    // and other code selects them by number: 1 is the switch settings and 2 the monitor.
    auto group = [this](const QString &name, const QString &caption) {
        auto *w = new QWidget(m_nav);
        w->setObjectName(name);
        auto *l = new QVBoxLayout(w);
        l->setContentsMargins(4, 4, 4, 4);
        l->setSpacing(4);
        m_nav->addItem(w, caption);
        return w;
    };
    QWidget *wizard = group(QStringLiteral("AdvNavBarPanel4"), QStringLiteral("快速设置向导"));
    QToolButton *firstInstallButton = addNavButton(wizard, QStringLiteral("AdvGlowButton41"), QStringLiteral("首次安装"));
    connect(firstInstallButton, &QToolButton::clicked, this, &MainWindow::openFirstInstallWizard);
    QToolButton *dedicatedLineButton = addNavButton(wizard, QStringLiteral("AdvGlowButton43"), QStringLiteral("专线专用"));
    connect(dedicatedLineButton, &QToolButton::clicked, this, &MainWindow::openDedicatedLineWizard);
    // The stretch takes up the free height and keeps the buttons together at the top.
    static_cast<QVBoxLayout *>(wizard->layout())->addStretch(1);

    QWidget *settings = group(QStringLiteral("AdvNavBarPanel1"), QStringLiteral("交换机参数设置"));
    // The page numbers count from 1, like the names of the tab pages, and are turned into tab
    // indexes by showSettingsPage().
    const struct { const char *name; const char *caption; int page; } pages[] = {
        {"AdvGlowButton4", "分机设置", 2},  {"AdvGlowButton5", "系统设置", 3},  {"AdvGlowButton7", "中继设置", 4},
        {"AdvGlowButton11", "随身密码", 5}, {"AdvGlowButton19", "中继分组", 8}, {"AdvGlowButton20", "响铃组", 9}};
    for (const auto &p : pages) {
        const QString caption = QString::fromUtf8(p.caption);
        // Copied out of the table because the lambda runs long after this function and its local
        // array are gone.
        const int page = p.page;
        const QString name = QString::fromLatin1(p.name);
        // The right is asked for at the click too, so the page stays shut even if the button
        // happens to be enabled.
        connect(addNavButton(settings, name, caption), &QToolButton::clicked, this, [this, page, caption, name] {
            if (allowed(name))
                showSettingsPage(page, caption);
        });
    }
    static_cast<QVBoxLayout *>(settings->layout())->addStretch(1);

    QWidget *monitor = group(QStringLiteral("AdvNavBarPanel2"), QStringLiteral("通话状态监控"));
    connect(addNavButton(monitor, QStringLiteral("AdvGlowButton6"), QStringLiteral("状态监控")), &QToolButton::clicked,
            this, &MainWindow::showMonitorPage);
    static_cast<QVBoxLayout *>(monitor->layout())->addStretch(1);

    QWidget *billing = group(QStringLiteral("AdvNavBarPanel3"), QStringLiteral("通话计费监控"));
    const struct { const char *name; const char *caption; } bills[] = {
        {"AdvGlowButton12", "资费设置"}, {"AdvGlowButton13", "账号设置"}, {"AdvGlowButton14", "话单颜色"},
        {"AdvGlowButton15", "话费查询"}, {"AdvGlowButton16", "话单查看"}, {"AdvGlowButton17", "押金设置"},
        {"AdvGlowButton18", "话费统计"}};
    for (const auto &b : bills)
        addNavButton(billing, QString::fromLatin1(b.name), QString::fromUtf8(b.caption));
    static_cast<QVBoxLayout *>(billing->layout())->addStretch(1);
}

void MainWindow::buildPages()
{
    // Each view is stored under its grid's own name. Later steps of this function, the column
    // setup in the constructor and gridView() all find it by that name.
    auto gridView = [this](ConfigGrid &grid, QWidget *parent) {
        auto *v = new QTableView(parent);
        v->setObjectName(grid.name());
        v->setModel(&grid);
        attachEditor(m_core.editor, installConfigEditing(v, &grid), grid); // editor closes end the edit
        v->verticalHeader()->setDefaultSectionSize(22);
        m_gridViews.insert(grid.name(), v);
        return v;
    };
    auto addPage = [this](const QString &name, const QString &caption) {
        auto *w = new QWidget(m_pages);
        w->setObjectName(name);
        // A layout made with the page as its parent installs itself there, so no pointer is kept;
        // later code reaches it through layout().
        new QVBoxLayout(w);
        m_pages->addTab(w, caption);
        return w;
    };
    ConfigGrids &g = m_core.grids;
    // The pages must be added in the order of their numbers, because page n is taken to be tab n -
    // 1 throughout this class. A page put in between would shift all that follow.
    QWidget *p1 = addPage(QStringLiteral("sTabSheet1"), QStringLiteral("状态监控"));
    m_monitorPage = new MonitorPage(m_core.monitor, p1);
    p1->layout()->setContentsMargins(2, 2, 2, 2);
    p1->layout()->addWidget(m_monitorPage);
    QWidget *p2 = addPage(QStringLiteral("sTabSheet2"), QStringLiteral("分机设置"));
    p2->layout()->addWidget(gridView(g.ExtGrid, p2));
    p2->layout()->addWidget(new ExtPageTools(m_core.editor, m_gridViews.value(QStringLiteral("ExtGrid")), p2));
    QWidget *p3 = addPage(QStringLiteral("sTabSheet3"), QStringLiteral("系统参数设置"));
    p3->layout()->addWidget(gridView(g.SysGrid, p3));
    QTableView *route = gridView(g.routeGrid, p3);
    route->setMaximumHeight(250);
    p3->layout()->addWidget(route);
    QWidget *p4 = addPage(QStringLiteral("sTabSheet4"), QStringLiteral("中继参数设置"));
    p4->layout()->addWidget(gridView(g.LineGrid, p4));
    QWidget *p5 = addPage(QStringLiteral("sTabSheet5"), QStringLiteral("随身密码速拨码设置"));
    p5->layout()->addWidget(gridView(g.PasGrid, p5));
    p5->layout()->addWidget(makeClearPasswordsButton(m_core.editor, p5));
    // Added after the grids and their tools, so the help panels stand below them. The batch
    // buttons later go in at position 1 and leave this order as it is.
    p2->layout()->addWidget(makeConfigHelpPanel(GridId::Ext, p2));
    p3->layout()->addWidget(makeConfigHelpPanel(GridId::Sys, p3));
    p4->layout()->addWidget(makeConfigHelpPanel(GridId::Line, p4));
    p5->layout()->addWidget(makeConfigHelpPanel(GridId::Pas, p5));
    QWidget *p6 = addPage(QStringLiteral("sTabSheet6"), QStringLiteral("通话计费"));
    // The live call list (StringGrid1): newest calls at the bottom.
    m_callList = new CallListView(&m_core.callList, p6);
    m_callList->setObjectName(QStringLiteral("StringGrid1"));
    m_callList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_callList->verticalHeader()->setDefaultSectionSize(22);
    p6->layout()->addWidget(m_callList);
    addPage(QStringLiteral("sTabSheet7"), QStringLiteral("话费查询"));
    QWidget *p8 = addPage(QStringLiteral("sTabSheet8"), QStringLiteral("中继分组"));
    p8->layout()->addWidget(gridView(g.LineGroupGrid, p8));
    QWidget *p9 = addPage(QStringLiteral("sTabSheet9"), QStringLiteral("响铃组"));
    p9->layout()->addWidget(gridView(g.RingGroupGrid, p9));
    // The grid views are looked up by name, so both calls have to follow the gridView() calls that
    // enter them in the table.
    attachGroupGridView(m_gridViews.value(QStringLiteral("LineGroupGrid")), m_core.editor, true);
    attachGroupGridView(m_gridViews.value(QStringLiteral("RingGroupGrid")), m_core.editor, false);
    p8->layout()->addWidget(makeConfigHelpPanel(GridId::LineGroup, p8));
    p9->layout()->addWidget(makeConfigHelpPanel(GridId::RingGroup, p9));

    connect(m_pages, &QTabWidget::currentChanged, this, [this](int i) {
        // Covers tabs 0 to 4 only. For a later tab, such as index 7 for page 8, the panel text is
        // left to showSettingsPage().
        static const char *names[] = {"状态监控", "分机设置", "系统设置", "中继设置", "随身密码"};
        if (i >= 0 && i < 5)
            m_core.panels.setText(StatusPanels::Page, QString::fromUtf8(names[i]));
    });
}

void MainWindow::buildStatusBar()
{
    // The labels are stored in panel order, so a panel number is also the index in m_panels. The
    // changed handler below relies on this when it writes the new text.
    for (int i = 0; i < StatusPanels::Count; ++i) {
        auto *l = new QLabel(m_core.panels.text(i), this);
        l->setObjectName(QStringLiteral("sStatusBar1Panel%1").arg(i));
        l->setMinimumWidth(StatusPanels::Widths[static_cast<size_t>(i)]);
        l->setFrameShape(QFrame::StyledPanel);
        // The clock panel alone has a stretch factor and takes the spare width; the others keep to
        // their minimum or text width.
        statusBar()->addWidget(l, i == StatusPanels::Clock ? 1 : 0);
        m_panels.push_back(l);
    }
    connect(&m_core.panels, &StatusPanels::changed, this, [this](int panel, const QString &text) {
        m_panels[panel]->setText(text);
    });
    // The receive and transmit lamps of the switch port.
    auto *rxLamp = new PortLamp(m_panels[StatusPanels::Rx]);
    auto *txLamp = new PortLamp(m_panels[StatusPanels::Tx]);
    connect(&m_core.comPort, &ComPort::chunkReceived, rxLamp, &PortLamp::flash);
    connect(&m_core.comPort, &ComPort::bytesQueued, txLamp, &PortLamp::flash);
    // Lines of "*" that were no call record (the run log has their bytes):
    // counted at the end of the status bar from the first one on.
    auto *dropped = new QLabel(this);
    dropped->setObjectName(QStringLiteral("droppedCallLinesPanel"));
    dropped->setFrameShape(QFrame::StyledPanel);
    dropped->setToolTip(QStringLiteral("收到的不是话单格式的数据，未计费，详见运行日志"));
    dropped->hide();
    statusBar()->addPermanentWidget(dropped);
    // The label is the context object of the connection, so the connection ends with the label and
    // the lambda cannot use a deleted pointer.
    connect(&m_core.rx, &ReceivePath::callLineDropped, dropped, [dropped](int count) {
        dropped->setText(QStringLiteral("丢弃话单%1条").arg(count));
        dropped->show();
    });
}

QWidget *MainWindow::page(int n) const
{
    // Numbers count from 1: page(2) is tab 1. A number outside the tabs gives a null pointer.
    return m_pages->widget(n - 1);
}

QLabel *MainWindow::statusPanel(int n) const
{
    // Panels count from 0, unlike pages. A number out of range gives a null pointer instead of
    // failing.
    return m_panels.value(n);
}

void MainWindow::SetLoggedOutState()
{
    // The session goes first, so all that follows, including whatever the closing windows ask,
    // already sees a console without a user.
    m_core.session.logOut();
    applyControlState();
    // The windows opened under the old rights close; a download in progress,
    // the wait window and About are left alone.
    for (const QPointer<QWidget> &w : std::as_const(m_rightsWindows))
        if (w && w->isVisible())
            w->close();
    // Tab 0 is the monitor page, the one page that stays visible without a login.
    for (int i = 1; i < m_pages->count(); ++i)
        m_pages->setTabVisible(i, false);
    m_pages->setTabVisible(0, true);
    m_pages->setCurrentIndex(0);
    m_core.panels.setText(StatusPanels::User, QStringLiteral("无"));
}

void MainWindow::registerRightsWindow(QWidget *window)
{
    // A window is entered once, however often it is registered. The list keeps guarded pointers,
    // so an entry whose window has been deleted reads as null and is passed over at the logout.
    if (window && !m_rightsWindows.contains(window))
        m_rightsWindows.push_back(window);
}

void MainWindow::applyControlState()
{
    RunningOperations ops;
    ops.clockSet = m_clockBusy;
    // Must be stored before the first setEnabled() below. The event filter and the enabledChanged
    // handler run inside those calls and compare with this table; with the old one they would turn
    // a newly allowed control off again.
    m_controlStates = computeControlStates(m_core.session, ops);
    for (auto it = m_controlStates.cbegin(); it != m_controlStates.cend(); ++it) {
        if (QToolButton *b = m_buttons.value(it.key()))
            b->setEnabled(it.value());
        // A name can belong to a button, to an action or to neither, so both tables are tried and
        // a missing entry is no error.
        if (QAction *a = m_actions.value(it.key()))
            a->setEnabled(it.value());
    }
}

// A new login (or the logout) takes back what the old rights opened: the
// user and password windows and the pages of the controls the new rights do
// not allow. A page stays while any control that opens it is allowed.
void MainWindow::closeWhatRightsForbid()
{
    // The pointers are tested because the session signal is connected before these windows are
    // made.
    if (m_userManager && m_userManager->isVisible() && !allowed(QStringLiteral("N11")))
        m_userManager->close();
    if (m_passwordWindow && m_passwordWindow->isVisible() && !allowed(QStringLiteral("N12")))
        m_passwordWindow->close();
    if (m_wakeUpWindow && !mayUseWakeUp()) {
        // The batch window closes first, then the window it belongs to, the same order as at a
        // logout.
        for (QWidget *w : {static_cast<QWidget *>(m_wakeUpWindow->batchWindow()), static_cast<QWidget *>(m_wakeUpWindow)})
            if (w->isVisible())
                w->close();
    }
    if (m_depositWindow && m_depositWindow->isVisible() && !allowed(QStringLiteral("AdvGlowButton17")))
        m_depositWindow->close();
    if (m_firstInstallWizard && m_firstInstallWizard->isVisible() && !allowed(QStringLiteral("AdvGlowButton41")))
        m_firstInstallWizard->close();
    if (m_dedicatedLineWizard && m_dedicatedLineWizard->isVisible() && !allowed(QStringLiteral("AdvGlowButton43")))
        m_dedicatedLineWizard->close();
    // This window and the two after it are local to the constructor and held by no member, so they
    // are found as children by their type.
    if (auto *w = findChild<ExtBatchWindow *>(); w && w->isVisible() && !allowed(QStringLiteral("AdvGlowButton4")))
        w->close();
    if (auto *w = findChild<TrunkBatchWindow *>(); w && w->isVisible() && !allowed(QStringLiteral("AdvGlowButton7")))
        w->close();
    if (auto *w = findChild<ConsoleKeysWindow *>(); w && w->isVisible() && !allowed(QStringLiteral("AdvGlowButton30")))
        w->close();
    // An unused second entry is null and is skipped below. Page 3 has two openers: a user who may
    // open backups but not the system settings keeps it, because opening a backup leads there.
    // Page 1 is absent since it is never hidden here.
    static const struct {
        int page;
        const char *controls[2];
    } openers[] = {
        {2, {"AdvGlowButton4"}},  {3, {"AdvGlowButton5", "AdvGlowButton9"}}, {4, {"AdvGlowButton7"}},
        {5, {"AdvGlowButton11"}}, {6, {"AdvGlowButton16"}},                  {7, {"AdvGlowButton15"}},
        {8, {"AdvGlowButton19"}}, {9, {"AdvGlowButton20"}},
    };
    // Read before any tab is hidden, because hiding the current tab makes the tab widget choose
    // another one by itself.
    const int current = m_pages->currentIndex();
    for (const auto &o : openers) {
        bool any = false;
        for (const char *c : o.controls)
            any = any || (c && allowed(QString::fromLatin1(c)));
        if (!any)
            m_pages->setTabVisible(o.page - 1, false);
    }
    // The page the user was looking at has just been taken away, so the monitor page is shown
    // instead of whichever tab came next.
    if (!m_pages->isTabVisible(current))
        showMonitorPage();
}

bool MainWindow::allowed(const QString &control) const
{
    // Asks for the right alone. A running clock set may disable a control through
    // applyControlState() without changing this answer.
    return m_core.session.allows(control);
}

// The wake-up window is opened by 叫醒设置 and by the button 叫醒服务.
bool MainWindow::mayUseWakeUp() const
{
    return allowed(QStringLiteral("N25")) || allowed(QStringLiteral("AdvGlowButton24"));
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::EnabledChange) {
        auto *w = qobject_cast<QWidget *>(watched);
        // Only a widget with a computed state of false is turned back; one without an entry is
        // left alone. setEnabled(false) sends a second EnabledChange, which finds the widget
        // disabled and ends there.
        if (w && w->isEnabled() && m_controlStates.contains(w->objectName())
            && !m_controlStates.value(w->objectName()))
            w->setEnabled(false);
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::openLogin()
{
    // No right is asked for, unlike in logInAgain(), since a login has to be possible while nobody
    // is logged in.
    if (putOffBehindJob(&MainWindow::openLogin))
        return;
    m_loginWindow->exec();
}

void MainWindow::logInAgain()
{
    if (putOffBehindJob(&MainWindow::logInAgain))
        return;
    // Checked after the wait for the job, so it is the rights at the moment of running that count.
    if (allowed(QStringLiteral("N13")))
        m_loginWindow->exec();
}

// A login or logout never changes the rights under a window's database
// job: it runs once the job has ended.
bool MainWindow::putOffBehindJob(void (MainWindow::*handler)())
{
    if (!m_core.jobWait.busy())
        return false;
    // The handler is called again from its start when the job ends, so it tests for a new job and
    // for the right once more. Returning true tells the caller to stop for now.
    m_core.jobWait.afterJob(this, [this, handler] { (this->*handler)(); });
    return true;
}

void MainWindow::openUserManager()
{
    if (!allowed(QStringLiteral("N11")))
        return;
    // The window is made once and reused: show() opens it, and raise() brings it to the front when
    // it was already open behind another.
    m_userManager->show();
    m_userManager->raise();
}

void MainWindow::openPasswordChange()
{
    if (!allowed(QStringLiteral("N12")))
        return;
    m_passwordWindow->show();
    m_passwordWindow->raise();
}

void MainWindow::logOut()
{
    if (putOffBehindJob(&MainWindow::logOut))
        return;
    // The right is checked before the tariff editor is asked to close, so a refused logout
    // disturbs no open edits.
    if (!allowed(QStringLiteral("N18")))
        return;
    // Unsaved edits of the tariff editor are settled under the rights that
    // made them; 取消 there keeps the session.
    if (!closeTariffEditor())
        return;
    SetLoggedOutState();
}

void MainWindow::showSettingsPage(int page, const QString &name)
{
    // Starts at 1 to leave the monitor tab visible, and skips the wanted tab so that it does not
    // flicker away first. Afterwards at most one settings page is visible beside the monitor.
    for (int i = 1; i < m_pages->count(); ++i)
        if (i != page - 1)
            m_pages->setTabVisible(i, false);
    m_pages->setTabVisible(page - 1, true);
    m_pages->setCurrentIndex(page - 1);
    // Written after the tab change, because the handler of currentChanged puts its own text there
    // for the first five tabs. For pages 6 to 9 that handler writes nothing and this line supplies
    // the name.
    m_core.panels.setText(StatusPanels::Page, name);
    m_core.panels.setText(StatusPanels::Operation, QString());
}

void MainWindow::showMonitorPage()
{
    m_pages->setTabVisible(0, true);
    m_pages->setCurrentIndex(0);
    // Needed although the tab handler writes the same text: when tab 0 is already current no
    // signal comes, and the panel would keep an older name.
    m_core.panels.setText(StatusPanels::Page, QStringLiteral("状态监控"));
    m_core.panels.setText(StatusPanels::Operation, QString());
}

void MainWindow::openDepositWindow()
{
    if (!allowed(QStringLiteral("AdvGlowButton17")))
        return;
    m_depositWindow->show();
    m_depositWindow->raise();
}

void MainWindow::downloadSwitchData()
{
    if (allowed(QStringLiteral("AdvGlowButton2")))
        m_core.download.startDownload();
}

void MainWindow::testSwitchLink()
{
    if (!allowed(QStringLiteral("AdvGlowButton21")))
        return;
    // Shown before the test starts, so that the outcome of the test is what remains on display.
    m_core.link.setLinkState(LinkText::Trying);
    m_core.link.testLink();
}

void MainWindow::setSwitchClockNow()
{
    if (!allowed(QStringLiteral("AdvGlowButton23")))
        return;
    m_core.link.setLinkState(LinkText::Trying);
    m_core.link.testLink();
    m_core.clock.startHourlyClockSet();
}

void MainWindow::backUpSwitchData()
{
    if (!allowed(QStringLiteral("AdvGlowButton8")))
        return;
    BackupCommands backup(m_core.snapshots);
    // A refusal here ends the command before the user is asked for a file name.
    if (!backup.saveBeforeBackup())
        return;
    QFileDialog dlg(this, QStringLiteral("备份数据"), QDir::currentPath(), BackupArchive::dialogFilter());
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    // No default suffix: ".QB" is added by the name's own rule (writeBackup).
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return;
    // The dialog was set to take a single name, so the first entry is the only one.
    backup.writeBackup(dlg.selectedFiles().constFirst());
}

void MainWindow::openBackup()
{
    if (!allowed(QStringLiteral("AdvGlowButton9")))
        return;
    // Asked before the file dialog, so the user does not pick an archive that may not be opened
    // anyway.
    if (!BackupCommands(m_core.snapshots, &m_core.writer).mayOpenBackup())
        return;
    const QString archive = QFileDialog::getOpenFileName(this, QStringLiteral("打开备份"), QDir::currentPath(),
                                                         BackupArchive::dialogFilter());
    if (archive.isEmpty())
        return;
    // The page change is handed over as a callback, so it is left to openBackup() whether and when
    // the settings page appears.
    BackupCommands(m_core.snapshots, &m_core.writer).openBackup(archive, [this] {
        m_nav->setCurrentIndex(1); // 交换机参数设置
        showSettingsPage(3, QStringLiteral("系统设置"));
    });
}

void MainWindow::refreshForwardMenu()
{
    const ForwardSwitches &f = m_core.forward;
    // setChecked() does not send triggered, so bringing the marks up to date never calls the
    // toggles again. The actions must exist by now: the index operator would enter a null pointer
    // for an unknown name.
    m_actions[QStringLiteral("N22")]->setChecked(f.forwarding);
    QAction *n29 = m_actions[QStringLiteral("N29")];
    n29->setChecked(f.toFile);
    n29->setText(f.fileCaption());
    n29->setEnabled(f.fileItemEnabled());
    QAction *n202 = m_actions[QStringLiteral("N202")];
    n202->setChecked(f.special);
    n202->setText(f.formatCaption());
    n202->setEnabled(f.formatItemEnabled());
    m_actions[QStringLiteral("N23")]->setEnabled(f.portSettingsEnabled());
}

void MainWindow::openSwitchPortSettings()
{
    switchPortSettings(true);
}

void MainWindow::portSettingsForWizard(QWidget *over)
{
    // Differs from the menu item in two ways: the dialog lies over the wizard, and the port
    // control is told that the change did not come from the menu.
    switchPortSettings(false, over);
}

void MainWindow::switchPortSettings(bool fromMenu, QWidget *over)
{
    // Refused at once while work is being sent; the last frames of other
    // work leave while the dialog is open.
    if (m_core.ports.refuseWhileSending(PortControl::changeSettingsAction(), false))
        return;
    // The dialog takes the wizard as its parent when there is one, so it opens above it and not
    // behind it.
    PortSettingsDialog dlg(m_core.comPort.settings(), QStringLiteral("通信参数"), over ? over : this);
    dlg.exec();
    // Confirmed or cancelled alike: store, reopen and test the link.
    m_core.ports.applySwitchPortSettings(dlg.result() == QDialog::Accepted ? dlg.settings() : m_core.comPort.settings(),
                                   fromMenu);
}

void MainWindow::openForwardPortSettings()
{
    PortSettingsDialog dlg(m_core.comPort1.settings(), QStringLiteral("转发串口参数"), this);
    dlg.exec();
    // A cancelled dialog applies the settings the forwarding port has now, so both ways out run
    // the same call.
    m_core.ports.applyForwardPortSettings(dlg.result() == QDialog::Accepted ? dlg.settings() : m_core.comPort1.settings());
}

void MainWindow::showClock()
{
    // The time is read once for both parts; two readings around midnight could join the old date
    // with the new time.
    const QDateTime now = QDateTime::currentDateTime();
    m_core.panels.setText(StatusPanels::Clock, QLocale().toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ')
                                                   + now.time().toString(QStringLiteral("HH:mm:ss")));
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!m_shown) {
        // Show events also come when a hidden window is shown again, and the preparation must run
        // only once. The flag is set first, so a show event raised during the preparation does not
        // start it anew.
        m_shown = true;
        prepareFirstShow();
    }
}

void MainWindow::BuildMonitorPanels()
{
    m_monitorPage->BuildMonitorPanels(m_core.loginIni());
}

void MainWindow::ResetMonitorPanels(bool trunks, bool extensions)
{
    m_core.monitor.ResetMonitorPanels(trunks, extensions);
}

void MainWindow::openFirstInstallWizard()
{
    if (allowed(QStringLiteral("AdvGlowButton41")))
        m_firstInstallWizard->showOnTop();
}

void MainWindow::openDedicatedLineWizard()
{
    if (allowed(QStringLiteral("AdvGlowButton43")))
        m_dedicatedLineWizard->showOnTop();
}

void MainWindow::showAbout()
{
    m_about->show();
}

void MainWindow::openWakeUpWindow(const QString &control)
{
    // The right belongs to the control named by the caller, so the menu item and the bar button
    // can be allowed separately.
    if (!allowed(control))
        return;
    m_wakeUpWindow->showOnTop();
}

void MainWindow::openBackupUpload()
{
    if (!allowed(QStringLiteral("AdvGlowButton22")))
        return;
    m_backupUploadChooser->show();
    m_backupUploadChooser->raise();
}

void MainWindow::showCallNotice(const QString &text)
{
    if (!m_callNotice) {
        m_callNotice = new QMessageBox(QMessageBox::Information, QStringLiteral("警告"), QString(), QMessageBox::Ok,
                                       this);
        m_callNotice->setObjectName(QStringLiteral("callNoticeBox"));
        // Not modal, so the console goes on working while a notice is up, and further notices
        // reach the same box.
        m_callNotice->setWindowModality(Qt::NonModal);
        // Closing the box empties the list, so the details cover only what has come in since the
        // user last closed it.
        connect(m_callNotice, &QDialog::finished, this, [this] { m_callNotices.clear(); });
    }
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    m_callNotices << shown;
    // A long stream of bad lines keeps the newest hundred in the details
    // (the run log keeps them all).
    while (m_callNotices.size() > 100)
        m_callNotices.removeFirst();
    m_callNotice->setText(shown);
    // A single notice needs no details, and an empty text takes the details part away. With three
    // pending notices the box shows the third, and the details list all three, oldest first.
    m_callNotice->setDetailedText(m_callNotices.size() > 1 ? m_callNotices.join(QStringLiteral("\n\n")) : QString());
    m_callNotice->show();
    m_callNotice->raise();
}

void MainWindow::prepareFirstShow()
{
    BuildMonitorPanels();
    m_billingPanel->showWord(m_billingSwitch->word()); // the billing switch box, locked
    // Both panels are emptied at the first show; LoginService::bringUpPorts() writes the ports
    // panel when a user with the switch right logs in.
    m_core.panels.setText(StatusPanels::Link, QString());
    m_core.panels.setText(StatusPanels::Ports, QString());
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Unsaved edits of the tariff editor first: 取消 there cancels the exit
    // before anything is sent, saved or closed.
    if (!closeTariffEditor()) {
        event->ignore();
        return;
    }
    // Frames still going out: the user may choose to stay.
    if (!m_core.shutDown()) {
        event->ignore();
        return;
    }
    // Reached only after the tariff editor has closed and shutDown() has agreed. On both refusals
    // above the event is ignored, which keeps the window open and the program running.
    event->accept();
}
