// The main window's call accounting office: the tariff and account editor,
// the call-type colours and the switching between the two accounting tabs.
#include "app/consolecore.h"
#include "app/mainwindow.h"
#include "app/userstore.h"
#include "billing/billingswitch.h"
#include "billing/callquerypage.h"
#include "billing/calltypecolorwindow.h"
#include "billing/chargestatisticswindow.h"
#include "billing/tariffeditorwindow.h"
#include "store/database.h"

#include <QBoxLayout>
#include <QTabWidget>
#include <QToolButton>

namespace {
constexpr int kCallListPage = 6;  // 通话计费
constexpr int kCallQueryPage = 7; // 话费查询
} // namespace

void MainWindow::buildBillingOffice()
{
    auto database = [] { return Data1().isOpen() ? Data1().db() : QSqlDatabase(); };
    // a7 opens the tariff tabs (资费设置), a8 the account tab (账号设置).
    m_tariffEditor = new TariffEditorWindow(
        database,
        [this](int right) { return allowed(right == 8 ? QStringLiteral("AdvGlowButton13") : QStringLiteral("AdvGlowButton12")); },
        this);
    m_tariffEditor->databaseWriter = m_core.tariffWriter;
    m_callColourWindow = new CallTypeColorWindow(database, [this] { return allowed(QStringLiteral("AdvGlowButton14")); },
                              [this] { m_core.LoadCallTypeColors(); }, this);
    m_callColourWindow->databaseWriter = m_core.databaseWriter;
    m_chargeStatistics = new ChargeStatisticsWindow(database, [this] { return allowed(QStringLiteral("AdvGlowButton18")); }, this);
    registerRightsWindow(m_chargeStatistics);
    registerRightsWindow(m_tariffEditor);
    registerRightsWindow(m_callColourWindow);
    // A new login asks about the editor's unsaved edits before its rights
    // apply; with fewer rights it closes what the old one opened, and the
    // editor keeps only the tabs the new user may use.
    m_core.settleBeforeLogin = [this] { return m_tariffEditor->settleForNewLogin(); };
    connect(&m_core.session, &UserSession::changed, this, [this] {
        m_tariffEditor->followRights();
        if (!allowed(QStringLiteral("AdvGlowButton14")))
            m_callColourWindow->close();
        if (!allowed(QStringLiteral("AdvGlowButton18")))
            m_chargeStatistics->close();
    });
    // The 话费查询 tab: its extension box starts with the list read at start;
    // showing the tab fills the filter lists afresh.
    m_callQuery = new CallQueryPage(database, [this] { return allowed(QStringLiteral("AdvGlowButton15")); },
                                    page(kCallQueryPage));
    page(kCallQueryPage)->layout()->setContentsMargins(2, 2, 2, 2);
    page(kCallQueryPage)->layout()->addWidget(m_callQuery);
    m_callQuery->setStartExtensions(Data1().extensions());
    // Deletions take their turn with the calls the worker is storing.
    m_callQuery->runDeletion = [this](const CallDeletion &deletion, QString *error) {
        return m_core.databaseWriter(databasewriter::onConnection(deletion), error);
    };
    // The billing master switch above the live call list, following SysGrid
    // row 10 after a grid edit and a download.
    m_billingSwitch = new BillingSwitch(m_core.grids, m_core.writer, this);
    m_billingSwitch->startWakeUpWatch = [this] {
        if (m_core.startWakeUpWatch)
            m_core.startWakeUpWatch();
    };
    m_billingPanel = new BillingSwitchPanel(*m_billingSwitch, [this] { return allowed(QStringLiteral("AdvGlowButton16")); },
                                            page(kCallListPage));
    static_cast<QBoxLayout *>(page(kCallListPage)->layout())->insertWidget(0, m_billingPanel);
    m_core.editor.showBillingSwitch = [this](const QString &word) { m_billingPanel->showWord(word); };
    connect(&m_core.download.parser, &DumpParser::billingSwitchRead, this, [this](int item) {
        m_billingPanel->showWord(item == 0 ? QStringLiteral("开") : QStringLiteral("关"));
    });

    // Clearing the call table: the password of the user named "admin",
    // whoever is logged in; a new login allows new tries.
    ClearCallsGuard &guard = m_callQuery->clearGuard;
    guard.passwordMatches = [](const QString &typed) {
        return Data1().isOpen() && checkUserPassword(Data1().db(), ClearCallsGuard::administrator(), typed);
    };
    guard.userName = [this] { return m_core.session.currentUser(); };
    connect(&m_core.session, &UserSession::changed, this, [this] { m_callQuery->clearGuard.reset(); });
    connect(m_pages, &QTabWidget::currentChanged, this, [this](int i) {
        if (i == kCallQueryPage - 1)
            m_callQuery->tabShown();
    });

    const struct {
        const char *name;
        void (MainWindow::*handler)();
    } buttons[] = {{"AdvGlowButton12", &MainWindow::openTariffEditor},
                   {"AdvGlowButton13", &MainWindow::openAccountEditor},
                   {"AdvGlowButton14", &MainWindow::openCallColours},
                   {"AdvGlowButton15", &MainWindow::showCallQuery},
                   {"AdvGlowButton16", &MainWindow::showCallList},
                   {"AdvGlowButton18", &MainWindow::openChargeStatistics}};
    for (const auto &b : buttons)
        connect(m_buttons.value(QString::fromLatin1(b.name)), &QToolButton::clicked, this, b.handler);
}

void MainWindow::openTariffEditor()
{
    if (allowed(QStringLiteral("AdvGlowButton12")))
        m_tariffEditor->showTab(EditorTab::Local);
}

void MainWindow::openAccountEditor()
{
    if (allowed(QStringLiteral("AdvGlowButton13")))
        m_tariffEditor->showTab(EditorTab::Accounts);
}

bool MainWindow::closeTariffEditor()
{
    // The editor asks about unsaved edits when it closes and may stay open.
    return !m_tariffEditor || !m_tariffEditor->isVisible() || m_tariffEditor->close();
}

void MainWindow::openCallColours()
{
    if (!allowed(QStringLiteral("AdvGlowButton14")))
        return;
    m_callColourWindow->show();
    m_callColourWindow->raise();
}

void MainWindow::openChargeStatistics()
{
    if (!allowed(QStringLiteral("AdvGlowButton18")))
        return;
    m_chargeStatistics->show();
    m_chargeStatistics->raise();
}

// 话单查看 and 话费查询: one of the two accounting tabs at a time.
void MainWindow::showCallList()
{
    if (allowed(QStringLiteral("AdvGlowButton16")))
        showAccountingTab(kCallListPage, kCallQueryPage, QStringLiteral("通话计费"));
}

void MainWindow::showCallQuery()
{
    if (allowed(QStringLiteral("AdvGlowButton15")))
        showAccountingTab(kCallQueryPage, kCallListPage, QStringLiteral("话费查询"));
}

void MainWindow::showAccountingTab(int page, int otherPage, const QString &caption)
{
    m_pages->setTabVisible(otherPage - 1, false);
    m_pages->setTabVisible(page - 1, true);
    m_pages->setCurrentIndex(page - 1);
    m_core.panels.setText(StatusPanels::Page, caption);
    m_core.panels.setText(StatusPanels::Operation, QString());
}
