/*
 * Runs the call query tab: it builds the widgets, turns them into a filter, and lists, prints,
 * exports or deletes the calls found. query() hands the reading to m_read, and showListing() takes
 * the result into the grid and the m_last and m_listed fields. Export and print work from that
 * remembered filter, not from the boxes, so editing a box changes nothing until the next query.
 * m_queried tells whether there is such a query; delete, export and print test it together with
 * the grid's row count. The connection is asked for anew through m_database whenever an action
 * needs it.
 */
#include "billing/callquerypage.h"

#include "billing/calllist.h"
#include "billing/callrows.h"
#include "billing/callreport.h"
#include "billing/clearcallspassworddialog.h"
#include "billing/exportdialog.h"
#include "billing/gridexport.h"
#include "billing/money.h"
#include "billing/progresswindow.h"
#include "billing/reporteditor.h"
#include "billing/reportpreview.h"
#include "core/prompter.h"
#include "core/windowaction.h"
#include "store/databasewriter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

// Adding items to an empty box makes the first one current, and filter() would then read it as a
// filter. Index and text are reset so that a refilled box filters nothing.
void setItems(QComboBox *box, const QStringList &items)
{
    box->clear();
    box->addItems(items);
    box->setCurrentIndex(-1);
    box->setEditText(QString());
}

} // namespace

// Both functions may be empty: without database the page behaves as with a closed connection,
// without allowed no action is refused on that ground.
CallQueryPage::CallQueryPage(std::function<QSqlDatabase()> database, std::function<bool()> allowed, QWidget *parent)
    : QWidget(parent), m_database(std::move(database)), m_allowed(std::move(allowed))
{
    setObjectName(QStringLiteral("CallQueryPage"));
    m_model = new CallRows(this);
    callGrid = new QTableView(this);
    callGrid->setObjectName(QStringLiteral("DBAdvGrid1"));
    callGrid->setModel(m_model);
    callGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    callGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    callGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    callGrid->verticalHeader()->setDefaultSectionSize(22);
    callGrid->horizontalHeader()->setMinimumSectionSize(70);

    const QDate today = QDate::currentDate();
    auto dateEdit = [this](const char *name, const QDate &d) {
        auto *e = new QDateEdit(d, this);
        e->setObjectName(QString::fromLatin1(name));
        e->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        e->setCalendarPopup(true);
        return e;
    };
    auto timeEdit = [this](const char *name, const QTime &t) {
        auto *e = new QTimeEdit(t, this);
        e->setObjectName(QString::fromLatin1(name));
        e->setDisplayFormat(QStringLiteral("HH:mm:ss"));
        return e;
    };
    // The query dates of the start: the last 30 days.
    startDate = dateEdit("DateTimePicker1", today.addDays(-30));
    endDate = dateEdit("DateTimePicker2", today);
    startTime = timeEdit("DateTimePicker3", QTime(0, 0, 0));
    endTime = timeEdit("DateTimePicker4", QTime(23, 59, 59));
    auto box = [this](const char *name) {
        auto *c = new QComboBox(this);
        c->setObjectName(QString::fromLatin1(name));
        c->setEditable(true);
        // Typed text filters like a listed entry but is not added to the list.
        c->setInsertPolicy(QComboBox::NoInsert);
        c->setMinimumWidth(120);
        return c;
    };
    extensionBox = box("ComboBox1");
    departmentBox = box("ComboBox2");
    accountBox = box("ComboBox3");
    trunkBox = box("ComboBox4");
    QGroupBox *types = billingui::makeCallTypeBoxes(this, typeBoxes);
    queryButton = new QPushButton(QStringLiteral("查询"), this);
    queryButton->setObjectName(QStringLiteral("Button2"));
    printButton = new QPushButton(QStringLiteral("打印话单"), this);
    printButton->setObjectName(QStringLiteral("Button4"));
    printButton->setToolTip(QStringLiteral("右键编辑报表"));
    clearButton = new QPushButton(QStringLiteral("清空话单库"), this);
    clearButton->setObjectName(QStringLiteral("Button5"));
    totalEdit = new QLineEdit(this);
    totalEdit->setObjectName(QStringLiteral("Edit2"));
    countEdit = new QLineEdit(this);
    countEdit->setObjectName(QStringLiteral("Edit3"));
    for (QLineEdit *e : {totalEdit, countEdit})
        e->setReadOnly(true);

    auto *filters = new QGridLayout;
    auto label = [this](const char *text) { return new QLabel(QString::fromUtf8(text), this); };
    const struct {
        const char *caption;
        QWidget *box;
    } fields[2][4] = {{{"开始日期：", startDate}, {"开始时间：", startTime}, {"分机号码：", extensionBox},
                       {"分机部门：", departmentBox}},
                      {{"结束日期：", endDate}, {"结束时间：", endTime}, {"分机帐号：", accountBox},
                       {"外线号：", trunkBox}}};
    // Each field takes two grid columns, the caption 2 * c and the input 2 * c + 1, so four fields
    // fill columns 0 to 7 and the type boxes start at 8 across both rows.
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 4; ++c) {
            filters->addWidget(label(fields[r][c].caption), r, 2 * c);
            filters->addWidget(fields[r][c].box, r, 2 * c + 1);
        }
    filters->addWidget(types, 0, 8, 2, 1);
    auto *totals = new QHBoxLayout;
    totals->addWidget(label("话费合计："));
    totals->addWidget(totalEdit);
    totals->addWidget(label("话  单  数："));
    totals->addWidget(countEdit);
    totals->addStretch(1);
    totals->addWidget(queryButton);
    totals->addWidget(printButton);
    totals->addWidget(clearButton);

    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(2, 2, 2, 2);
    l->addWidget(callGrid, 1);
    l->addLayout(filters);
    l->addLayout(totals);

    gridMenu = new QMenu(this);
    gridMenu->setObjectName(QStringLiteral("PopupMenu1"));
    QAction *toXlsx = gridMenu->addAction(QStringLiteral("导出话单到EXCEL"));
    toXlsx->setObjectName(QStringLiteral("EXEL1"));
    connect(toXlsx, &QAction::triggered, this, [this] { exportCalls(true); });
    QAction *toText = gridMenu->addAction(QStringLiteral("导出话单到TXT"));
    toText->setObjectName(QStringLiteral("XT1"));
    connect(toText, &QAction::triggered, this, [this] { exportCalls(false); });
    QAction *del = gridMenu->addAction(QStringLiteral("删除话单"));
    del->setObjectName(QStringLiteral("N28"));
    connect(del, &QAction::triggered, this, &CallQueryPage::deleteCurrentCall);
    callGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(callGrid, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        // The menu stays shut until a query has been shown, and again after the table was cleared.
        // The position arrives in viewport coordinates, hence the mapping through the viewport and
        // not the grid.
        if (m_queried)
            gridMenu->popup(callGrid->viewport()->mapToGlobal(at));
    });
    connect(queryButton, &QPushButton::clicked, this, &CallQueryPage::query);
    connect(clearButton, &QPushButton::clicked, this, &CallQueryPage::clearCalls);
    connect(printButton, &QPushButton::clicked, this, &CallQueryPage::printCalls);
    printMenu = new QMenu(this);
    printMenu->setObjectName(QStringLiteral("AdvPopupMenu1"));
    QAction *edit = printMenu->addAction(QStringLiteral("编辑报表"));
    edit->setObjectName(QStringLiteral("MenuItem2"));
    connect(edit, &QAction::triggered, this, &CallQueryPage::editReport);
    QAction *del2 = printMenu->addAction(QStringLiteral("删除话单"));
    del2->setObjectName(QStringLiteral("N27"));
    connect(del2, &QAction::triggered, this, &CallQueryPage::deleteCurrentCall);
    printButton->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(printButton, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { printMenu->popup(printButton->mapToGlobal(at)); });
    showPreview = [this](const QString &html) {
        if (!m_preview)
            m_preview = new ReportPreview(this);
        m_preview->open(html, m_listedCount);
    };
    askFileName = billingui::saveDialog(this, QStringLiteral("导出话单"));
    m_read = new WindowRead(this, {queryButton, printButton, clearButton});
    // A cancelled dialog gives no value, which clearCalls() takes as giving up; an empty password
    // is still a value and gets checked.
    askPassword = [this]() -> std::optional<QString> {
        ClearCallsPasswordDialog dialog(this);
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        return dialog.password();
    };
}

void CallQueryPage::setStartExtensions(const QStringList &exts)
{
    setItems(extensionBox, exts);
}

// With a closed database the boxes keep what they have. Otherwise the typed filters and both
// totals are emptied, while the grid and the remembered query stay, so the listed calls can still
// be exported or printed.
void CallQueryPage::tabShown()
{
    const QSqlDatabase db = m_database ? m_database() : QSqlDatabase();
    if (!db.isOpen())
        return;
    const CallQuery::FilterLists lists = CallQuery(db).filterLists();
    setItems(departmentBox, lists.depts);
    setItems(extensionBox, lists.exts);
    setItems(accountBox, lists.accounts);
    setItems(trunkBox, lists.trunks);
    totalEdit->clear();
    countEdit->clear();
}

// lastKey and allTimes keep their defaults, so the filter has no key bound and its dates count.
// showListing() adds the key once the read has fixed it.
CallQueryFilter CallQueryPage::filter() const
{
    CallQueryFilter f;
    f.startDate = startDate->date();
    f.endDate = endDate->date();
    f.startTime = startTime->time();
    f.endTime = endTime->time();
    f.ext = extensionBox->currentText();
    f.dept = departmentBox->currentText();
    f.account = accountBox->currentText();
    f.trunk = trunkBox->currentText();
    for (int i = 0; i < 8; ++i)
        f.types[size_t(i)] = typeBoxes[i]->isChecked();
    return f;
}

bool CallQueryPage::isBusy() const
{
    return m_read->isRunning();
}

bool CallQueryPage::waitForQuery(int timeoutMs)
{
    return m_read->waitForEnd(timeoutMs);
}

ProgressWindow *CallQueryPage::progressWindow() const
{
    return m_read->progress();
}

void CallQueryPage::query()
{
    const WindowAction action(QStringLiteral("话费查询"));
    if (!action)
        return;
    if (isBusy() || (m_allowed && !m_allowed()))
        return;
    const CallQueryFilter f = filter();
    const QSqlDatabase db = m_database ? m_database() : QSqlDatabase();
    CallQuery::Condition c;
    // The condition itself is not used here; building it finds a refused window before any reading
    // starts. A window error is reported ahead of a closed database.
    if (const CallQuery::Status s = CallQuery::condition(f, &c); s != CallQuery::Ok || !db.isOpen()) {
        showListing(f, s != CallQuery::Ok ? s : CallQuery::NoDatabase, {}, {});
        return;
    }
    // The two functions below can outlive this call, so they share ownership of the result: the
    // first fills it on the connection it is given, the second shows it. The filter is captured by
    // value because the boxes may change in the meantime.
    auto listing = std::make_shared<CallQuery::Listing>();
    auto status = std::make_shared<CallQuery::Status>(CallQuery::Failed);
    m_read->start(
        db,
        [f, listing, status](QSqlDatabase on, BackgroundWork::Progress &p, QString *error) {
            *status = CallQuery::readListing(on, f, true, listing.get(), error, &p.done);
            return *status == CallQuery::Ok;
        },
        [this, f, listing, status](bool ok, const QString &error) {
            showListing(f, ok ? *status : CallQuery::Failed, *listing, error);
        },
        QStringLiteral("正在查询话单，已读取 %1 条……"));
}

// Only Ok replaces the remembered query. A start date after the end date, a closed database or a
// failed read leaves the former list in place. A start time after the end time empties the grid
// but keeps m_queried, which is why the other actions also test the row count.
void CallQueryPage::showListing(const CallQueryFilter &f, CallQuery::Status s, const CallQuery::Listing &l,
                                const QString &error)
{
    switch (s) {
    case CallQuery::StartDateAfterEnd:
        prompter().information(CallQuery::statusText(s));
        return;
    case CallQuery::StartTimeAfterEnd:
        // The grid stays empty.
        m_model->clear();
        prompter().information(CallQuery::statusText(s));
        return;
    case CallQuery::NoDatabase:
        return;
    case CallQuery::Failed:
        prompter().information(databasewriter::readFailedText(QStringLiteral("查询"), error));
        return;
    case CallQuery::Ok:
        break;
    }
    // The listed calls' columns are read a page at a time on the page's own
    // connection as the grid shows them.
    m_model->show(m_database ? m_database() : QSqlDatabase(), l.keys);
    m_lastFilter = f;
    // The filter is remembered with the key the listing reached: if that was 500, a call stored
    // later as 501 appears in neither the export nor the report, just as it is missing from the
    // grid.
    m_lastFilter.lastKey = l.lastKey;
    m_listedCount = l.count;
    m_listedCents = l.cents;
    m_queried = true;
    callGrid->setColumnHidden(0, true);
    if (m_model->rowCount() > 0)
        callGrid->setCurrentIndex(m_model->index(0, 1));
    countEdit->setText(QString::number(l.count));
    totalEdit->setText(money::formatCents(l.cents));
}

// Deletes by key and then takes the row out of the list instead of querying again, so the user
// keeps the place in the list.
void CallQueryPage::deleteCurrentCall()
{
    const WindowAction action(QStringLiteral("话费查询"));
    if (!action)
        return;
    if (isBusy() || (m_allowed && !m_allowed()))
        return;
    const QModelIndex current = callGrid->currentIndex();
    if (!m_queried || m_model->rowCount() == 0 || !current.isValid()) {
        prompter().information(QStringLiteral("没有可删除的数据"));
        return;
    }
    if (!prompter().question(QStringLiteral("确认要删除数据吗？")))
        return;
    // The key is taken before the deletion runs, and the function holds only that number, so it
    // can work on the connection it is given without reaching into the page.
    const qint64 key = m_model->keyAt(current.row());
    const CallDeletion deletion = [key](QSqlDatabase on, QString *error) { return CallQuery(on).deleteCall(key, error); };
    bool dropped = false;
    if (!runCallDeletion(runDeletion, m_database ? m_database() : QSqlDatabase(), deletion, QStringLiteral("删除话单"),
                         &dropped)) {
        // dropped marks an end that calls for no message; otherwise a false result is reported as
        // refused. Either way the list stays as it is.
        if (!dropped)
            prompter().information(deletionRefusedText());
        return;
    }
    // The call leaves the list; the count and the total keep the values of
    // the query until the next one.
    const int row = current.row();
    m_model->removeListedRow(row);
    // The call that moved up into the freed row becomes current: after removing row 2 of five, row
    // 2 again. After removing the last one, row 4, the limit rowCount() - 1 gives row 3.
    if (m_model->rowCount() > 0)
        callGrid->setCurrentIndex(m_model->index(std::min(row, m_model->rowCount() - 1), 1));
}

// The order matters: the guard can refuse before a password is asked for, the password is checked
// before the confirmation, and the table is cleared only after both. Leaving at an earlier step
// deletes nothing.
void CallQueryPage::clearCalls()
{
    const WindowAction action(QStringLiteral("话费查询"));
    if (!action)
        return;
    if (isBusy() || (m_allowed && !m_allowed()))
        return;
    const QSqlDatabase db = m_database ? m_database() : QSqlDatabase();
    if (!db.isOpen())
        return;
    if (const auto c = clearGuard.mayAsk(); c != ClearCallsGuard::Granted) {
        prompter().information(ClearCallsGuard::text(c));
        return;
    }
    const std::optional<QString> typed = askPassword ? askPassword() : std::nullopt;
    if (!typed)
        return;
    if (const auto c = clearGuard.check(*typed); c != ClearCallsGuard::Granted) {
        prompter().information(ClearCallsGuard::text(c));
        return;
    }
    if (!prompter().question(QStringLiteral("确认要删除数据吗？")))
        return;
    const QString user = clearGuard.userName ? clearGuard.userName() : QString();
    const CallDeletion deletion = [user](QSqlDatabase on, QString *error) {
        return clearCallTable(on, user, nullptr, error);
    };
    bool dropped = false;
    if (!runCallDeletion(runDeletion, db, deletion, QStringLiteral("清空话单库"), &dropped)) {
        if (!dropped)
            prompter().information(deletionRefusedText());
        return;
    }
    prompter().information(QStringLiteral("删除成功！"));
    // Resetting m_queried shuts the grid menu and makes delete and print answer that there is no
    // data until the next query.
    m_model->clear();
    m_queried = false;
}

// Writes the calls from the database, not from the grid, which reads its columns only a page at a
// time.
void CallQueryPage::exportCalls(bool spreadsheet)
{
    const WindowAction action(QStringLiteral("话费查询"));
    if (!action)
        return;
    if (isBusy() || (m_allowed && !m_allowed()))
        return;
    // The listed calls: the filter of the query up to its key. A grid that
    // lists none (a query that found none, a refused time window) is
    // written as it stands, its title row alone.
    const bool listed = m_queried && m_model->rowCount() > 0;
    const QSqlDatabase db = m_database ? m_database() : QSqlDatabase();
    const CallQueryFilter f = m_lastFilter;
    const gridexport::RowSource rows = [listed, db, f](const gridexport::RowSink &sink, QString *error) {
        // Without listed calls the source reports success and passes no row, and the database is
        // not read.
        return !listed || CallQuery(db).forEachCall(f, sink, error);
    };
    using T = gridexport::CellType;
    // One type per column in the order forEachCall() delivers them: the eighth and ninth are
    // numbers, the tenth is money. A further column needs an entry here and a wider loop there.
    static const gridexport::CellTypes types = {T::Text,   T::Text,   T::Text,  T::Text,  T::Text, T::Text,
                                                T::Text,   T::Number, T::Number, T::Money, T::Text, T::Text};
    billingui::exportRows(askFileName, m_lastFilter.startDate.toString(QStringLiteral("yyyy-MM-dd")),
                          m_lastFilter.endDate.toString(QStringLiteral("yyyy-MM-dd")), spreadsheet,
                          CallListModel::titles(), rows, types, false);
}

// Dates, count and total come from the finished query, never from the widgets. The braces fill
// Values by position, so their order must follow its members.
callreport::Values CallQueryPage::reportValues() const
{
    if (!m_queried)
        return {};
    return {m_lastFilter.startDate.toString(QStringLiteral("yyyy-MM-dd")),
            m_lastFilter.endDate.toString(QStringLiteral("yyyy-MM-dd")), QString::number(m_listedCount),
            money::formatCents(m_listedCents)};
}

// An empty string means no report, and printCalls() tests just that. With no listed calls the
// error text stays untouched, so printCalls() rules that case out first with a message of its own.
QString CallQueryPage::reportHtml(QString *error) const
{
    if (!m_queried || m_model->rowCount() == 0)
        return {};
    QString tmpl;
    if (!callreport::loadTemplate(&tmpl, error))
        return {};
    QVector<QStringList> rows;
    const QSqlDatabase db = m_database ? m_database() : QSqlDatabase();
    if (!CallQuery(db).forEachCall(m_lastFilter, [&rows](const QStringList &r) { rows.push_back(r); }, error))
        return {};
    return callreport::fill(tmpl, reportValues(), rows);
}

void CallQueryPage::printCalls()
{
    const WindowAction action(QStringLiteral("话费查询"));
    if (!action)
        return;
    if (isBusy() || (m_allowed && !m_allowed()))
        return;
    if (!m_queried || m_model->rowCount() == 0) {
        prompter().information(QStringLiteral("没有数据不能打印"));
        return;
    }
    QString error;
    const QString html = reportHtml(&error);
    if (html.isEmpty()) {
        prompter().information(QStringLiteral("报表无法生成：") + error);
        return;
    }
    if (showPreview)
        showPreview(html);
}

void CallQueryPage::editReport()
{
    if (m_allowed && !m_allowed())
        return;
    if (!m_reportEditor) {
        // The editor is created once, but this function runs anew at each call and so fills the
        // template with the query of that moment.
        m_reportEditor = new ReportEditor(
            [this](const QString &tmpl) {
                const callreport::Values v = reportValues();
                QVector<QStringList> rows;
                // At most 20 rows serve as a sample: 500 listed calls give 20, 7 give 7. Columns
                // start at 1 because 0 is the key, which yields the same twelve cells
                // forEachCall() delivers for the printed report.
                for (int r = 0; r < std::min(m_model->rowCount(), 20); ++r) {
                    QStringList cells;
                    for (int c = 1; c <= 12; ++c)
                        cells << m_model->index(r, c).data().toString();
                    rows.push_back(cells);
                }
                return callreport::fill(tmpl, v, rows);
            },
            this);
    }
    m_reportEditor->open();
}
