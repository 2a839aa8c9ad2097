#pragma once
#include <QHash>
#include <QList>
#include <QPointer>
#include <QMainWindow>
#include <QTimer>

#include <memory>

class ConsoleCore;
class MessageBoxPrompter;
class MonitorPage;
class AboutWindow;
class DepositNoticeWindow;
class DepositWindow;
class JobWaitWindow;
class LayoutWaitWindow;
class LoginWindow;
class UserManagerWindow;
class ChangePasswordWindow;
class WakeUpTableWindow;
class TariffEditorWindow;
class CallTypeColorWindow;
class CallQueryPage;
class BillingSwitch;
class ChargeStatisticsWindow;
class BillingSwitchPanel;
class WakeUpFailureReminder;
class BackupUploadChooserWindow;
class PageUploadWindow;
class FirstInstallWizard;
class DedicatedLineWizard;
class ClockPause;
class QAction;
class QLabel;
class QMenu;
class QMessageBox;
class QTabWidget;
class QTableView;
class QTableWidget;
class QToolBox;
class QToolButton;
class QWidget;

// The main window: button bar, navigation bar, the nine pages, menus and the
// 13-panel status bar. It shows the console's state and forwards the user's
// clicks; the work is done by ConsoleCore and the classes it holds.
// (Legacy name TMainForm.)
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(ConsoleCore &core, QWidget *parent = nullptr);
    ~MainWindow() override;

    ConsoleCore &core() { return m_core; }

    // Controls by their names, for the rights and for tests.
    QToolButton *button(const QString &name) const { return m_buttons.value(name); }
    QAction *menuAction(const QString &name) const { return m_actions.value(name); }
    QTabWidget *pages() const { return m_pages; }
    QWidget *page(int n) const; // sTabSheet1..9
    QLabel *statusPanel(int n) const;
    QTableView *callListView() const { return m_callList; }
    QTableView *gridView(const QString &gridName) const { return m_gridViews.value(gridName); }

    void SetLoggedOutState();
    // A secondary window opened under the current user's rights: the logout
    // closes it. Windows that do not depend on rights (the download and wait
    // windows, About) are not registered and stay as they are.
    void registerRightsWindow(QWidget *window);
    // Enables the controls the current user's rights allow (nothing while
    // logged out) and that no running operation has taken. The only place
    // that decides the enabled state of a guarded control: anything else
    // that enables one the rights do not allow is turned back.
    void applyControlState();
    // What the current rights allow for a control, checked again when its
    // action runs.
    bool allowed(const QString &control) const;

    // The user windows, made once and kept.
    LoginWindow *loginWindow() const { return m_loginWindow; }
    UserManagerWindow *userManager() const { return m_userManager; }
    ChangePasswordWindow *passwordWindow() const { return m_passwordWindow; }
    void openLogin();          // 用户登陆 (AdvGlowButton1)
    void openUserManager();    // 用户管理 (N11)
    void openPasswordChange(); // 修改密码 (N12)
    void logInAgain();         // 重新登陆 (N13)
    void logOut();             // 注销登陆 (N18)

    // Navigation.
    void showSettingsPage(int page, const QString &name);
    void showMonitorPage();    // 状态监控 (AdvGlowButton6)
    void downloadSwitchData(); // 下载数据, button bar and menu 交换机数据 (AdvGlowButton2)
    void testSwitchLink();     // 检测联机 (AdvGlowButton21)
    // 校准时间: tests the link and starts the hourly clock set (AdvGlowButton23).
    void setSwitchClockNow();
    // 备份数据 and 打开备份 (button bar and menu 交换机数据).
    void backUpSwitchData(); // AdvGlowButton8
    void openBackup();       // AdvGlowButton9

    // The first showing: the monitor panels built, the billing switch box
    // filled, the link and port panels emptied (FormShow).
    void prepareFirstShow();
    // Switch-port settings for the installation wizard: the dialog of
    // 通信参数 (over `over` when given), then store, reopen and test the link
    // (panel 12 says "不转发"); ComSet.
    void portSettingsForWizard(QWidget *over = nullptr);

    // The live status monitor (page 状态监控) and the small windows.
    MonitorPage *monitorPage() const { return m_monitorPage; }
    void BuildMonitorPanels();
    void ResetMonitorPanels(bool trunks, bool extensions);
    AboutWindow *aboutWindow() const { return m_about; }
    LayoutWaitWindow *layoutWaitWindow() const { return m_wait; }
    void showAbout(); // 关于我们 (N17)
    // 叫醒设置 (menu N25, button 叫醒服务): the wake-up window, and the
    // failure reminder that the wake-up watcher shows.
    WakeUpTableWindow *wakeUpWindow() const { return m_wakeUpWindow; }
    WakeUpFailureReminder *wakeUpReminder() const { return m_wakeUpReminder; }
    void openWakeUpWindow(const QString &control = QStringLiteral("N25"));

    // 上传备份 (menu N21, button AdvGlowButton22): the backup upload chooser
    // and the six page upload windows it shows.
    BackupUploadChooserWindow *backupUploadChooser() const { return m_backupUploadChooser; }
    PageUploadWindow *uploadWindow(int page) const { return m_uploadWindows.value(page); }
    void openBackupUpload();
    // The setting wizards 首次安装 and 专线专用 (navigation group 快速设置向导).
    FirstInstallWizard *firstInstallWizard() const { return m_firstInstallWizard; }
    DedicatedLineWizard *dedicatedLineWizard() const { return m_dedicatedLineWizard; }
    void openFirstInstallWizard();  // 首次安装 (AdvGlowButton41)
    void openDedicatedLineWizard(); // 专线专用 (AdvGlowButton43)

    // Prepaid deposits: the top-up window (押金设置) and the deposit notice.
    DepositWindow *depositWindow() const { return m_depositWindow; }
    DepositNoticeWindow *depositNotice() const { return m_depositNotice; }
    void openDepositWindow(); // 押金设置 (AdvGlowButton17)

    // Call accounting office (mainwindowbilling.cpp): the tariff and account
    // editor, the call-type colour window and the two accounting tabs.
    TariffEditorWindow *tariffEditor() const { return m_tariffEditor; }
    CallTypeColorWindow *callColourWindow() const { return m_callColourWindow; }
    CallQueryPage *callQueryPage() const { return m_callQuery; }
    BillingSwitch *billingSwitch() const { return m_billingSwitch; }
    BillingSwitchPanel *billingSwitchPanel() const { return m_billingPanel; }
    void openTariffEditor();     // 资费设置 (AdvGlowButton12)
    void openAccountEditor();    // 账号设置 (AdvGlowButton13)
    void openCallColours();      // 话单颜色 (AdvGlowButton14)
    void showCallQuery();        // 话费查询 (AdvGlowButton15)
    void showCallList();         // 话单查看 (AdvGlowButton16)
    void openChargeStatistics(); // 话费统计 (AdvGlowButton18)
    ChargeStatisticsWindow *chargeStatistics() const { return m_chargeStatistics; }

    // A call-accounting problem (unknown extension, failed store or forward):
    // shown in a box that does not block, so calls keep coming in.
    void showCallNotice(const QString &text);

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QToolButton *addBarButton(QWidget *bar, const QString &name, const QString &caption, const QString &hint = {});
    QToolButton *addNavButton(QWidget *group, const QString &name, const QString &caption);
    QAction *addAction(QMenu *menu, const QString &name, const QString &caption);
    void buildMenus();
    void buildButtonBar();
    void buildNavigation();
    void buildPages();
    void buildStatusBar();
    void refreshForwardMenu();
    void closeWhatRightsForbid();
    bool mayUseWakeUp() const;
    void openSwitchPortSettings(); // 通信参数 (N2)
    void switchPortSettings(bool fromMenu, QWidget *over = nullptr);
    void openForwardPortSettings(); // 转发串口参数 (N23)
    void showClock();               // the date and time in the clock panel every second (Timer2)
    void buildBillingOffice();
    // Closes the tariff editor when it is open; false when it stays open
    // (its unsaved edits kept at the user's word, or their save refused).
    bool closeTariffEditor();
    bool putOffBehindJob(void (MainWindow::*handler)());
    void showAccountingTab(int page, int otherPage, const QString &caption);

    ConsoleCore &m_core;
    QHash<QString, QToolButton *> m_buttons;
    QHash<QString, QAction *> m_actions;
    QHash<QString, QTableView *> m_gridViews;
    QTabWidget *m_pages = nullptr;
    QToolBox *m_nav = nullptr;
    QVector<QLabel *> m_panels;
    QTableView *m_callList = nullptr;
    MonitorPage *m_monitorPage = nullptr;
    AboutWindow *m_about = nullptr;
    LayoutWaitWindow *m_wait = nullptr;
    DepositWindow *m_depositWindow = nullptr;
    JobWaitWindow *m_jobWaitWindow = nullptr; // a window's job that waits long
    DepositNoticeWindow *m_depositNotice = nullptr;
    QTimer m_clockTimer;
    QHash<QString, bool> m_controlStates;
    LoginWindow *m_loginWindow = nullptr;
    UserManagerWindow *m_userManager = nullptr;
    ChangePasswordWindow *m_passwordWindow = nullptr;
    WakeUpTableWindow *m_wakeUpWindow = nullptr;
    WakeUpFailureReminder *m_wakeUpReminder = nullptr;
    BackupUploadChooserWindow *m_backupUploadChooser = nullptr;
    QList<PageUploadWindow *> m_uploadWindows;
    std::unique_ptr<ClockPause> m_wizardClock;
    FirstInstallWizard *m_firstInstallWizard = nullptr;
    DedicatedLineWizard *m_dedicatedLineWizard = nullptr;
    TariffEditorWindow *m_tariffEditor = nullptr;
    CallTypeColorWindow *m_callColourWindow = nullptr;
    CallQueryPage *m_callQuery = nullptr;
    ChargeStatisticsWindow *m_chargeStatistics = nullptr;
    BillingSwitch *m_billingSwitch = nullptr;
    BillingSwitchPanel *m_billingPanel = nullptr;

    QMessageBox *m_callNotice = nullptr;
    QStringList m_callNotices; // since the box was last closed
    bool m_clockBusy = false;
    bool m_shown = false;
    std::unique_ptr<MessageBoxPrompter> m_boxes;
    QList<QPointer<QWidget>> m_rightsWindows;
};
