#pragma once
#include "billing/tariffeditor.h"

#include <QSqlDatabase>
#include <QVector>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QTabWidget;
class QTableView;

// The tariff and account editor "资费设置" (TzfsetForm): one tab per
// accounting table with its grid, the row buttons 第一条 上一条 下一条 最后一条
// 删除 添加 保存 取消 and the record count. The tariff tabs need right a7,
// the account tab right a8; a tab the user may not use is hidden and its
// buttons refuse. Made once and kept; the tables are read when it is shown.
// The buttons take the windows' one gate (WindowAction): pressed again,
// however, while a save waits for the database, they do nothing.
class TariffEditorWindow : public QWidget
{
    Q_OBJECT
public:
    TariffEditorWindow(std::function<QSqlDatabase()> database, std::function<bool(int right)> allowed,
               QWidget *parent = nullptr);

    // 资费设置 (AdvGlowButton12Click) shows the local tab, 账号设置
    // (AdvGlowButton13Click) the account tab.
    void showTab(EditorTab tab);

    QTabWidget *tabs() const { return m_tabs; }
    QTableView *grid(EditorTab tab) const { return m_pages.at(int(tab)).view; }
    EditorTableModel *model(EditorTab tab) const { return m_pages.at(int(tab)).model; }
    QLabel *countLabel(EditorTab tab) const { return m_pages.at(int(tab)).count; }
    // The row buttons of a tab: first, prev, next, last, delete, add, save, cancel.
    enum Action { First, Prev, Next, Last, Delete, Add, Save, Cancel, Refresh };
    QPushButton *button(EditorTab tab, Action action) const;
    // What a button does (also for tests).
    void act(EditorTab tab, Action action);

    // FormShow: reads every table afresh.
    void openTables();
    // Where the tabs store their rows (the database's one writer, whose job
    // also makes the call pricing read its tariff rows again); set before
    // the tables are opened.
    DatabaseWriter databaseWriter;

    // Closing with unsaved edits asks what to do with them: 保存 stores the
    // edits of every tab (a refused save keeps the window open), 不保存 drops
    // them, 取消 keeps the window open with them. A message box by default.
    enum CloseAnswer { SaveEdits, DropEdits, KeepOpen };
    std::function<CloseAnswer(const QString &question)> askOnClose;

    // Before another user's rights apply: the unsaved edits of every tab are
    // settled as on closing (保存 / 不保存 dropping them / 取消), the window
    // staying open; false when they stay (取消, or a refused save).
    bool settleForNewLogin();
    // After the rights changed: only the tabs the user may use stay, the
    // window closes when none is left.
    void followRights();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    struct Page {
        QTableView *view = nullptr;
        EditorTableModel *model = nullptr;
        QLabel *count = nullptr;
        QVector<QPushButton *> buttons; // by Action; null where the tab has none
    };
    void buildPage(EditorTab tab);
    void showCount(EditorTab tab);
    void applyRights();
    bool tabAllowed(EditorTab tab) const;
    bool settleEdits();
    int currentRow(EditorTab tab) const;
    void setCurrentRow(EditorTab tab, int row);

    std::function<QSqlDatabase()> m_database;
    std::function<bool(int)> m_allowed;
    QTabWidget *m_tabs = nullptr;
    QVector<Page> m_pages;
};
