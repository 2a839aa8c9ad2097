#pragma once
#include <QHash>
#include <QMainWindow>
#include <QTimer>

class ConsoleCore;
class MonitorPage;
class TAboutForm;
class TWaitForm;
class QAction;
class QLabel;
class QMenu;
class QTabWidget;
class QTableView;
class QTableWidget;
class QToolBox;
class QToolButton;
class QWidget;

// The main window: button bar, navigation bar, the nine pages, menus and the
// 13-panel status bar. It shows the console's state and forwards the user's
// clicks; the work is done by ConsoleCore and the classes it holds.
class TMainForm : public QMainWindow
{
    Q_OBJECT
public:
    explicit TMainForm(ConsoleCore &core, QWidget *parent = nullptr);
    ~TMainForm() override;

    ConsoleCore &core() { return m_core; }

    // Controls by their names, for the rights and for tests.
    QToolButton *button(const QString &name) const { return m_buttons.value(name); }
    QAction *menuAction(const QString &name) const { return m_actions.value(name); }
    QTabWidget *pages() const { return m_pages; }
    QWidget *page(int n) const; // sTabSheet1..9
    QLabel *statusPanel(int n) const;
    QTableView *StringGrid1() const { return m_callList; }
    QTableView *gridView(const QString &gridName) const { return m_gridViews.value(gridName); }

    void SetLoggedOutState();
    // Enables the controls the current user's rights allow (nothing while
    // logged out) and that no running operation has taken.
    void applyControlState();

    // Navigation.
    void showSettingsPage(int page, const QString &name);
    void AdvGlowButton6Click();
    void AdvGlowButton21Click();
    void AdvGlowButton23Click();
    // 备份数据 and 打开备份 (button bar and menu 交换机数据).
    void AdvGlowButton8Click();
    void AdvGlowButton9Click();

    void FormShow();

    // The live status monitor (page 状态监控) and the small windows.
    MonitorPage *monitorPage() const { return m_monitorPage; }
    void BuildMonitorPanels();
    void ResetMonitorPanels(bool trunks, bool extensions);
    TAboutForm *aboutForm() const { return m_about; }
    TWaitForm *waitForm() const { return m_wait; }
    void N17Click();

protected:
    void closeEvent(QCloseEvent *event) override;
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
    void N2Click();
    void N23Click();
    void Timer2Timer();

    ConsoleCore &m_core;
    QHash<QString, QToolButton *> m_buttons;
    QHash<QString, QAction *> m_actions;
    QHash<QString, QTableView *> m_gridViews;
    QTabWidget *m_pages = nullptr;
    QToolBox *m_nav = nullptr;
    QVector<QLabel *> m_panels;
    QTableView *m_callList = nullptr;
    MonitorPage *m_monitorPage = nullptr;
    TAboutForm *m_about = nullptr;
    TWaitForm *m_wait = nullptr;
    QTimer m_timer2;
    bool m_loggedIn = false;
    bool m_clockBusy = false;
    bool m_shown = false;
};
