/*
 * Builds and drives a window of tabs, each pairing a grid over one editable database table with a
 * row of buttons. The widgets are made once, in the constructor, while the table models live from
 * openTables, run when the window is shown, until closeEvent deletes them. One number serves as
 * EditorTab value, m_pages index, tab index and row of the name arrays, so these orders have to
 * agree. Button clicks go through act, which works on the page's model and then restores the
 * selection. Closing and a change of user both pass through settleEdits, which can refuse them
 * while edits are unsaved.
 */
#include "billing/tariffeditorwindow.h"

#include "core/prompter.h"
#include "core/windowaction.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// Object names of the row buttons, by tab and action (First .. Refresh);
// null where the tab has no such button of its own name.
const char *const kButtonNames[7][9] = {
    {"Button4", "Button5", "Button16", "Button17", "Button18", "Button19", "Button22", "Button23", "Button20"},
    {"Button6", "Button7", "Button8", "Button9", "Button14", "Button10", "Button12", "Button13", nullptr},
    {"Button44", "Button45", "Button46", "Button47", "Button48", "Button53", "Button50", "Button49", nullptr},
    {"Button3", "Button25", "Button26", "Button27", "Button28", "Button33", "Button30", "Button29", nullptr},
    {"Button34", "Button35", "Button36", "Button37", "Button38", "Button43", "Button40", "Button39", nullptr},
    {"TabSheet12First", "TabSheet12Prev", "TabSheet12Next", "TabSheet12Last", "Button2", "Button55", "Button54",
     "Button56", nullptr},
    {"Button57", "Button58", "Button59", "Button60", "Button61", "Button66", "Button63", "Button62", "Button65"},
};
// Indexed by Action value, like the columns of kButtonNames, so the order here has to follow the
// enum.
const char *const kCaptions[9] = {"第一条", "上一条", "下一条", "最后一条", "删除", "添加", "保存", "取消", "刷新"};
// The grids' names where other windows know them.
const char *const kGridNames[7] = {"DBGrid2", "DBGrid1", "DBGrid5", "DBGrid3", "DBGrid4", "DBGrid6", "DBGrid7"};

// The grid's cell editor takes no more characters than the column holds.
class LengthLimitDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
        const auto *model = qobject_cast<const EditorTableModel *>(index.model());
        // The base class picks the editor by the value's type; one that is not a line edit, such
        // as the spin box for an integer, fails this cast and is returned unchanged.
        auto *line = qobject_cast<QLineEdit *>(editor);
        // A maxLength of 0 means no limit; passed on to setMaxLength it would block typing
        // altogether.
        if (model && line && model->maxLength(index.column()) > 0)
            line->setMaxLength(model->maxLength(index.column()));
        return editor;
    }
};

} // namespace

TariffEditorWindow::TariffEditorWindow(std::function<QSqlDatabase()> database, std::function<bool(int)> allowed, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint), m_database(std::move(database)),
      m_allowed(std::move(allowed))
{
    setObjectName(QStringLiteral("zfsetForm"));
    setWindowTitle(QStringLiteral("资费设置"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    resize(900, 560);
    auto *layout = new QVBoxLayout(this);
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("PageControl1"));
    layout->addWidget(m_tabs, 1);
    // Sized before the loop because buildPage fills its page through a reference into m_pages; the
    // vector keeps this size afterwards, so such references stay valid.
    m_pages.resize(editorTables().size());
    for (int i = 0; i < editorTables().size(); ++i)
        buildPage(EditorTab(i));
    auto *close = new QPushButton(QStringLiteral("关闭"), this);
    close->setObjectName(QStringLiteral("Button1"));
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(close);
    layout->addLayout(bottom);

    // Set here as a default that a caller can replace. Escape or the box's close button counts as
    // Cancel and so ends in KeepOpen, which loses nothing.
    askOnClose = [this](const QString &question) {
        QMessageBox box(QMessageBox::Question, windowTitle(), question,
                        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
        box.button(QMessageBox::Save)->setText(QStringLiteral("保存"));
        box.button(QMessageBox::Discard)->setText(QStringLiteral("不保存"));
        box.button(QMessageBox::Cancel)->setText(QStringLiteral("取消"));
        box.setDefaultButton(QMessageBox::Save);
        switch (box.exec()) {
        case QMessageBox::Save:
            return SaveEdits;
        case QMessageBox::Discard:
            return DropEdits;
        default:
            return KeepOpen;
        }
    };
}

// Creates the widgets of one tab without a model. The grid stays empty until openTables gives it
// one.
void TariffEditorWindow::buildPage(EditorTab tab)
{
    const EditorTable &layout = editorTable(tab);
    Page &p = m_pages[int(tab)];
    auto *w = new QWidget(m_tabs);
    w->setObjectName(layout.objectName);
    auto *l = new QVBoxLayout(w);
    p.view = new QTableView(w);
    p.view->setObjectName(QString::fromLatin1(kGridNames[int(tab)]));
    p.view->setSelectionBehavior(QAbstractItemView::SelectRows);
    p.view->setSelectionMode(QAbstractItemView::SingleSelection);
    p.view->verticalHeader()->setDefaultSectionSize(22);
    p.view->horizontalHeader()->setMinimumSectionSize(72);
    // The view does not take ownership of a delegate, so the view is also made its parent and
    // deletes it.
    p.view->setItemDelegate(new LengthLimitDelegate(p.view));
    l->addWidget(p.view, 1);
    if (tab == EditorTab::Accounts) {
        for (const char *note : {"押金为 0 ，代表该帐号不受押金多少控制！严禁设置重复的账号名称、分机号码、随身密码！",
                                 "提示：账号名称必须填写！分机号码和随身密码二选一填写，其他可以不填！"}) {
            auto *label = new QLabel(QString::fromUtf8(note), w);
            label->setStyleSheet(QStringLiteral("color: rgb(200, 0, 0);"));
            l->addWidget(label);
        }
    }
    auto *row = new QHBoxLayout;
    p.count = new QLabel(QStringLiteral("记录数："), w);
    p.count->setObjectName(layout.objectName + QStringLiteral("Count"));
    p.count->setMinimumWidth(100);
    row->addWidget(p.count);
    row->addStretch(1);
    // One slot per Action, filled with null; a button without a name is skipped below and its slot
    // stays null, which button() then returns.
    p.buttons.resize(9);
    for (int a = 0; a < 9; ++a) {
        const char *name = kButtonNames[int(tab)][a];
        if (!name)
            continue;
        auto *b = new QPushButton(QString::fromUtf8(kCaptions[a]), w);
        b->setObjectName(QString::fromLatin1(name));
        // The tab and action are captured by value, since both are gone by the time of a click.
        // The loop index becomes the Action, e.g. 4 is Delete.
        connect(b, &QPushButton::clicked, this, [this, tab, a] { act(tab, Action(a)); });
        row->addWidget(b);
        p.buttons[a] = b;
    }
    l->addLayout(row);
    m_tabs->addTab(w, layout.tab);
}

QPushButton *TariffEditorWindow::button(EditorTab tab, Action action) const
{
    return m_pages.at(int(tab)).buttons.value(int(action));
}

// Asks m_allowed anew at each call, so changed rights count at once. Without that function every
// tab is refused.
bool TariffEditorWindow::tabAllowed(EditorTab tab) const
{
    return m_allowed && m_allowed(tab == EditorTab::Accounts ? 8 : 7);
}

// Hiding a tab keeps its index, unlike removing it, so tab indexes still match m_pages.
void TariffEditorWindow::applyRights()
{
    for (int i = 0; i < m_pages.size(); ++i)
        m_tabs->setTabVisible(i, tabAllowed(EditorTab(i)));
}

void TariffEditorWindow::showTab(EditorTab tab)
{
    if (!tabAllowed(tab))
        return;
    // Done before the tab is selected, because hiding the current tab makes Qt select another one.
    applyRights();
    m_tabs->setCurrentIndex(int(tab));
    // On a hidden window this leads to showEvent, which reads the tables. On a visible one it does
    // nothing, so pending edits survive.
    show();
    raise();
}

void TariffEditorWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    applyRights();
    // Restored from the task bar: the rows and their edits stay as they were.
    if (!event->spontaneous())
        openTables();
}

namespace {
// A refusal's message; none when the write was called off before it ran.
void tell(const QString &message)
{
    if (!message.isEmpty())
        prompter().information(message);
}
} // namespace

// The unsaved edits of every tab (made under the rights of whoever made
// them), when the window closes or the user changes: true when they are
// stored or the user drops them.
bool TariffEditorWindow::settleEdits()
{
    QVector<EditorTableModel *> models;
    QStringList tabs;
    for (int i = 0; i < m_pages.size(); ++i) {
        EditorTableModel *m = m_pages[i].model;
        // Pages without a model are added as well, so that a position in this list equals the tab
        // index and `refused` can select the tab directly.
        models << m;
        // hasEdits rather than hasChanges: a new row in which nothing was typed raises no
        // question.
        if (m && m->hasEdits())
            tabs << m->layout().tab;
    }
    if (tabs.isEmpty())
        return true;
    // The join supplies the inner quotes and the pattern the outer ones: 本地资费 and 地区表 give
    // “本地资费”、“地区表”.
    const QString question = QStringLiteral("“%1”中有未保存的修改，是否保存？").arg(tabs.join(QStringLiteral("”、“")));
    // With no askOnClose set the answer is KeepOpen, so edits are not dropped unasked.
    switch (askOnClose ? askOnClose(question) : KeepOpen) {
    case SaveEdits: {
        QString message;
        int refused = -1;
        if (!saveAll(models, &message, &refused)) {
            if (refused >= 0)
                m_tabs->setCurrentIndex(refused);
            tell(message);
            return false;
        }
        return true;
    }
    case DropEdits:
        // The edits are still in the models here; the caller discards them, closeEvent by deleting
        // the models and settleForNewLogin by reading the rows again.
        return true;
    case KeepOpen:
        break;
    }
    return false;
}

bool TariffEditorWindow::settleForNewLogin()
{
    if (!settleEdits())
        return false;
    // What was dropped is read afresh: no edit outlives its user.
    for (Page &p : m_pages)
        if (p.model && p.model->hasChanges())
            p.model->select();
    return true;
}

void TariffEditorWindow::followRights()
{
    if (!isVisible())
        return;
    // Finds the first allowed tab, the fallback when the current one is no longer allowed; -1
    // means there is none.
    int shown = -1;
    for (int i = 0; i < m_pages.size() && shown < 0; ++i)
        if (tabAllowed(EditorTab(i)))
            shown = i;
    if (shown < 0) {
        // This goes through closeEvent, so edits still pending bring up the question and can keep
        // the window open. Calling settleForNewLogin beforehand settles them under the old rights.
        close();
        return;
    }
    applyRights();
    if (!tabAllowed(EditorTab(m_tabs->currentIndex())))
        m_tabs->setCurrentIndex(shown);
}

void TariffEditorWindow::closeEvent(QCloseEvent *event)
{
    if (!settleEdits()) {
        event->ignore();
        return;
    }
    // FormClose: the tables close.
    for (Page &p : m_pages) {
        // The view lets go of the model before it is deleted. The null pointer then tells act,
        // showCount and settleEdits that the page is closed.
        p.view->setModel(nullptr);
        delete p.model;
        p.model = nullptr;
        p.count->setText(QStringLiteral("记录数："));
    }
    event->accept();
}

// Replaces every model without asking, so edits pending in the old ones are lost. If the
// connection is not open, the pages stay without a model and their buttons do nothing.
void TariffEditorWindow::openTables()
{
    const QSqlDatabase db = m_database ? m_database() : QSqlDatabase();
    for (int i = 0; i < m_pages.size(); ++i) {
        Page &p = m_pages[i];
        p.view->setModel(nullptr);
        delete p.model;
        p.model = nullptr;
        if (!db.isOpen())
            continue;
        const EditorTab tab = EditorTab(i);
        p.model = new EditorTableModel(editorTable(tab), db, this);
        p.model->writer = databaseWriter;
        p.model->select();
        p.view->setModel(p.model);
        // Only the grid columns, in their order.
        const EditorTable &layout = editorTable(tab);
        // Hides every column first, so that table fields missing from the layout stay out of
        // sight.
        for (int c = 0; c < p.model->columnCount(); ++c)
            p.view->setColumnHidden(c, true);
        for (int k = 0; k < layout.columns.size(); ++k) {
            const int c = p.model->column(layout.columns[k].field);
            if (c < 0)
                continue;
            p.view->setColumnHidden(c, false);
            // Earlier moves shift the columns, so the present position is looked up each time.
            // With layout fields at model columns 4 and 2 of five, column 4 moves to place 0,
            // which puts column 2 at place 3, from where it moves to 1.
            const int visual = p.view->horizontalHeader()->visualIndex(c);
            p.view->horizontalHeader()->moveSection(visual, k);
        }
        p.view->resizeColumnsToContents();
        // These two signals share a signature and fit one loop; modelReset has another and is
        // connected separately.
        for (auto sig : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
            connect(p.model, sig, this, [this, tab] { showCount(tab); });
        connect(p.model, &QAbstractItemModel::modelReset, this, [this, tab] { showCount(tab); });
        // The select above ran before the connections were made, so the first count is shown by
        // hand.
        showCount(tab);
        if (p.model->rowCount() > 0)
            setCurrentRow(tab, 0);
    }
}

void TariffEditorWindow::showCount(EditorTab tab)
{
    const Page &p = m_pages.at(int(tab));
    p.count->setText(QStringLiteral("记录数：") + (p.model ? QString::number(p.model->count()) : QString()));
}

int TariffEditorWindow::currentRow(EditorTab tab) const
{
    const QModelIndex i = m_pages.at(int(tab)).view->currentIndex();
    return i.isValid() ? i.row() : -1;
}

// A row out of range leaves the selection alone, which lets act pass row - 1, row + 1 or -1 for an
// empty table unchecked. The current column is kept; without one, the layout's first column is
// used.
void TariffEditorWindow::setCurrentRow(EditorTab tab, int row)
{
    const Page &p = m_pages.at(int(tab));
    if (!p.model || row < 0 || row >= p.model->rowCount())
        return;
    int column = p.view->currentIndex().isValid() ? p.view->currentIndex().column()
                                                   : p.model->column(editorTable(tab).columns.first().field);
    p.view->setCurrentIndex(p.model->index(row, column));
}

void TariffEditorWindow::act(EditorTab tab, Action action)
{
    // One at a time: a press while another action waits does nothing.
    const WindowAction running(windowTitle());
    if (!running || !tabAllowed(tab))
        return;
    Page &p = m_pages[int(tab)];
    if (!p.model)
        return;
    // Remembered now, because re-reading the rows can clear the grid's selection. It is -1 with
    // nothing selected, and Next then goes to row 0.
    const int row = currentRow(tab);
    const int last = p.model->rowCount() - 1;
    QString message;
    switch (action) {
    case First:
        setCurrentRow(tab, 0);
        break;
    case Prev:
        setCurrentRow(tab, row - 1);
        break;
    case Next:
        setCurrentRow(tab, row + 1);
        break;
    case Last:
        setCurrentRow(tab, last);
        break;
    case Delete:
        if (row < 0) {
            prompter().information(QStringLiteral("没有可删除的数据"));
            break;
        }
        // Asked under the main window's caption.
        if (!prompter().question(QStringLiteral("确认要删除数据吗？"),
                                 parentWidget() ? parentWidget()->window()->windowTitle() : windowTitle()))
            break;
        if (!p.model->deleteRow(row, &message))
            tell(message);
        if (!p.model)
            break; // closed meanwhile
        // Selects the row that moved up, or the new last one: deleting row 4 of five leaves four,
        // and min(4, 3) gives 3. An emptied table gives -1, which selects nothing.
        setCurrentRow(tab, std::min(row, p.model->rowCount() - 1));
        break;
    case Add:
        // The new row goes in at the current row's place, or at the top when none is selected;
        // addRow returns where it really stands.
        setCurrentRow(tab, p.model->addRow(row < 0 ? 0 : row));
        break;
    case Save:
        if (!p.model->save(&message)) {
            tell(message);
            break;
        }
        // The model is tested again because the window may have been closed during the save, which
        // deletes it. A refused save left the switch above, with the selection still on the edited
        // row.
        if (row >= 0 && p.model)
            setCurrentRow(tab, std::min(row, p.model->rowCount() - 1));
        break;
    case Cancel:
        p.model->cancel();
        // Dropping unsaved new rows can shorten the table, so the remembered row is limited to the
        // last one left.
        setCurrentRow(tab, std::min(row, p.model->rowCount() - 1));
        break;
    case Refresh:
        // 刷新 of the account tab stores pending changes first; the local
        // tab's re-reads its rows (dropping what was not saved).
        if (tab == EditorTab::Accounts) {
            if (!p.model->hasChanges())
                break;
            // A refused save leaves before the select below, which would otherwise discard the
            // edits that need correcting.
            if (!p.model->save(&message)) {
                tell(message);
                break;
            }
            if (!p.model)
                break;
        }
        p.model->select();
        setCurrentRow(tab, std::min(row, p.model->rowCount() - 1));
        break;
    }
}
