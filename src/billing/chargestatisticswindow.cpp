/*
 * Collects the filter from the window's fields, has the calls read and summed in the background,
 * and shows the result in four grids that can be exported. WindowRead runs
 * ChargeStatistics::readGroups() on another connection; the end function then stores the groups
 * and fills the models on the window's own connection. showStatistics() takes over the
 * ChargeStatistics object, which has to live on because selecting an account in the first grid
 * queries its stored groups again. A refused filter or a closed connection goes through
 * ChargeStatistics::run() at once instead.
 */
#include "billing/chargestatisticswindow.h"

#include "billing/chargestats.h"
#include "billing/exportdialog.h"
#include "billing/progresswindow.h"
#include "core/prompter.h"
#include "store/databasewriter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTableView>
#include <QTimeEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

ChargeStatisticsWindow::ChargeStatisticsWindow(std::function<QSqlDatabase()> database, std::function<bool()> allowed,
                                   QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint), m_database(std::move(database)),
      m_allowed(std::move(allowed))
{
    setObjectName(QStringLiteral("SelectMoneyForm"));
    setWindowTitle(QStringLiteral("话费统计"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    resize(1100, 650);
    startDate = new QDateEdit(this);
    endDate = new QDateEdit(this);
    for (QDateEdit *d : {startDate, endDate}) {
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        d->setCalendarPopup(true);
    }
    startDate->setObjectName(QStringLiteral("DateTimePicker1"));
    endDate->setObjectName(QStringLiteral("DateTimePicker2"));
    startTime = new QTimeEdit(QTime(0, 0, 0), this);
    endTime = new QTimeEdit(QTime(23, 59, 59), this);
    for (QTimeEdit *t : {startTime, endTime})
        t->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    startTime->setObjectName(QStringLiteral("DateTimePicker3"));
    endTime->setObjectName(QStringLiteral("DateTimePicker4"));
    allTimesBox = new QCheckBox(QStringLiteral("所有时段"), this);
    allTimesBox->setObjectName(QStringLiteral("CheckBox9"));
    accountBox = new QComboBox(this);
    accountBox->setObjectName(QStringLiteral("ComboBox1"));
    accountBox->setEditable(true);
    accountBox->setInsertPolicy(QComboBox::NoInsert);
    accountBox->setMinimumWidth(140);
    QGroupBox *types = billingui::makeCallTypeBoxes(this, typeBoxes);
    statisticsButton = new QPushButton(QStringLiteral("统计"), this);
    statisticsButton->setObjectName(QStringLiteral("Button2"));
    connect(statisticsButton, &QPushButton::clicked, this, &ChargeStatisticsWindow::runStatistics);

    auto *filters = new QGridLayout;
    filters->addWidget(new QLabel(QStringLiteral("开始日期："), this), 0, 0);
    filters->addWidget(startDate, 0, 1);
    filters->addWidget(new QLabel(QStringLiteral("开始时间："), this), 0, 2);
    filters->addWidget(startTime, 0, 3);
    filters->addWidget(new QLabel(QStringLiteral("结束日期："), this), 1, 0);
    filters->addWidget(endDate, 1, 1);
    filters->addWidget(new QLabel(QStringLiteral("结束时间："), this), 1, 2);
    filters->addWidget(endTime, 1, 3);
    filters->addWidget(allTimesBox, 0, 4);
    filters->addWidget(new QLabel(QStringLiteral("账号名称："), this), 0, 5);
    filters->addWidget(accountBox, 0, 6);
    filters->addWidget(new QLabel(QStringLiteral("提示：账号名称为空时，将统计所有账号的数据！"), this), 1, 5, 1, 2);
    filters->addWidget(types, 0, 7, 2, 1);
    filters->addWidget(statisticsButton, 0, 8, 2, 1);

    auto *left = new QSplitter(Qt::Vertical, this);
    auto *right = new QSplitter(Qt::Vertical, this);
    // Grids 0 and 1 go to the left, 2 and 3 to the right. The object names count from 1, so grid 2
    // is DBAdvGrid3 with MenuItem5 and MenuItem6.
    for (int g = 0; g < 4; ++g) {
        m_models[g] = new QSqlQueryModel(this);
        auto *v = new QTableView(g < 2 ? left : right);
        v->setObjectName(QStringLiteral("DBAdvGrid%1").arg(g + 1));
        v->setModel(m_models[g]);
        v->setSelectionBehavior(QAbstractItemView::SelectRows);
        v->setSelectionMode(QAbstractItemView::SingleSelection);
        v->setEditTriggers(QAbstractItemView::NoEditTriggers);
        v->verticalHeader()->setDefaultSectionSize(22);
        (g < 2 ? left : right)->addWidget(v);
        resultGrids[g] = v;
        auto *menu = new QMenu(v);
        QAction *x = menu->addAction(QStringLiteral("导出到EXCEL"));
        x->setObjectName(QStringLiteral("MenuItem%1").arg(2 * g + 1));
        connect(x, &QAction::triggered, this, [this, g] { exportGrid(g, true); });
        QAction *t = menu->addAction(QStringLiteral("导出到TXT"));
        t->setObjectName(QStringLiteral("MenuItem%1").arg(2 * g + 2));
        connect(t, &QAction::triggered, this, [this, g] { exportGrid(g, false); });
        v->setContextMenuPolicy(Qt::CustomContextMenu);
        // A scroll area reports this position in the coordinates of its viewport; mapping it from
        // the view itself would shift the menu by the size of the headers.
        connect(v, &QWidget::customContextMenuRequested, this,
                [v, menu](const QPoint &at) { menu->popup(v->viewport()->mapToGlobal(at)); });
    }
    // Extra height goes to grid 0 on the left and to grid 3 on the right.
    left->setStretchFactor(0, 4);
    right->setStretchFactor(1, 1);
    // Grid 3 follows the account selected in grid 1.
    connect(resultGrids[0]->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) {
                // Column 0 holds the account name, whichever cell was clicked. m_stats is null
                // until a first run has been shown.
                if (current.isValid() && m_stats)
                    m_stats->showAccount(m_models[0]->index(current.row(), 0).data().toString(), m_models[2]);
            });
    auto *grids = new QSplitter(this);
    grids->addWidget(left);
    grids->addWidget(right);
    auto *l = new QVBoxLayout(this);
    l->addWidget(grids, 1);
    l->addLayout(filters);

    askFileName = billingui::saveDialog(this, QStringLiteral("导出"));
    m_read = new WindowRead(this, {statisticsButton});
}

// Defined here because the header just forward-declares ChargeStatistics, and the unique_ptr
// member needs the complete type to delete it.
ChargeStatisticsWindow::~ChargeStatisticsWindow() = default;

bool ChargeStatisticsWindow::isBusy() const
{
    return m_read->isRunning();
}

bool ChargeStatisticsWindow::waitForStatistics(int timeoutMs)
{
    return m_read->waitForEnd(timeoutMs);
}

ProgressWindow *ChargeStatisticsWindow::progressWindow() const
{
    return m_read->progress();
}

void ChargeStatisticsWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    resetFilters();
}

void ChargeStatisticsWindow::resetFilters()
{
    // The time fields and the call type boxes are not touched here, so they keep what the user
    // last set when the window is shown again.
    endDate->setDate(QDate::currentDate());
    startDate->setDate(QDate::currentDate().addDays(-30));
    allTimesBox->setChecked(false);
    accountBox->clear();
    const QSqlDatabase db = m_database ? m_database() : QSqlDatabase();
    if (db.isOpen())
        accountBox->addItems(CallQuery(db).filterLists().accounts);
    // addItems() on an empty box makes the first account current, which would narrow the next run
    // to it. An empty text stands for all accounts.
    accountBox->setCurrentIndex(-1);
    accountBox->setEditText(QString());
}

void ChargeStatisticsWindow::runStatistics()
{
    if (m_read->isRunning() || (m_allowed && !m_allowed()))
        return;
    // A snapshot: both functions given to the read capture f by value, so edits to the fields
    // meanwhile do not mix into the result.
    CallQueryFilter f;
    f.startDate = startDate->date();
    f.endDate = endDate->date();
    f.startTime = startTime->time();
    f.endTime = endTime->time();
    f.allTimes = allTimesBox->isChecked();
    f.account = accountBox->currentText();
    for (int i = 0; i < 8; ++i)
        f.types[size_t(i)] = typeBoxes[i]->isChecked();
    const QSqlDatabase db = m_database ? m_database() : QSqlDatabase();
    CallQuery::Condition c;
    const CallQuery::Status checked = CallQuery::condition(f, &c);
    if (checked != CallQuery::Ok || !db.isOpen()) {
        // Refused at once: as the statistics' own run leaves the grids.
        auto stats = std::make_unique<ChargeStatistics>(db);
        // No calls are read on the window's thread here, as run() stops at the refused condition
        // or at the closed connection.
        const CallQuery::Status s = stats->run(f, m_models[0], m_models[1], m_models[2], m_models[3]);
        showStatistics(f, std::move(stats), s);
        return;
    }
    // Emptied before the read, so that figures of an earlier filter do not stand beside the new
    // one and an export meanwhile finds no columns.
    for (QSqlQueryModel *m : m_models)
        m->clear();
    auto groups = std::make_shared<QVector<ChargeStatistics::Group>>();
    // Shared pointers keep the groups and the status alive for both functions. Starting as Failed
    // covers a read that ends without its work having run.
    auto status = std::make_shared<CallQuery::Status>(CallQuery::Failed);
    // The first function runs off the window's thread, so it uses the connection passed in and its
    // captured values, without `this`. The second one touches the models and m_stats and belongs
    // on the window's thread.
    m_read->start(
        db,
        [f, groups, status](QSqlDatabase on, BackgroundWork::Progress &p, QString *error) {
            *status = ChargeStatistics::readGroups(on, f, groups.get(), error, &p.done);
            return *status == CallQuery::Ok;
        },
        [this, f, groups, status](bool ok, const QString &error) {
            auto stats = std::make_unique<ChargeStatistics>(m_database ? m_database() : QSqlDatabase());
            CallQuery::Status s = *status;
            if (!ok && s == CallQuery::Ok)
                s = CallQuery::Failed;
            if (s == CallQuery::Ok) {
                // The groups are stored from here because a temp table is visible just to the
                // connection that created it, and the grids query this one.
                s = stats->keep(*groups);
                if (s == CallQuery::Ok && !stats->showAll(m_models[0], m_models[1], m_models[2], m_models[3]))
                    s = CallQuery::Failed;
            }
            // Errors of keep() and showAll() are already in stats; the reader's text fills in when
            // there is none.
            if (s == CallQuery::Failed && stats->error().isEmpty())
                stats->setError(error);
            showStatistics(f, std::move(stats), s);
        },
        QStringLiteral("正在统计话单，已读取 %1 条……"));
}

// Taking over the new object destroys the previous one, whose destructor deletes its rows from the
// temp table. The models have been cleared or refilled by then.
void ChargeStatisticsWindow::showStatistics(const CallQueryFilter &f, std::unique_ptr<ChargeStatistics> stats,
                                            CallQuery::Status s)
{
    // A refused start date leaves the grids as they are, and grid 3 keeps
    // following grid 1 through the selection that filled them.
    if (s != CallQuery::StartDateAfterEnd)
        m_stats = std::move(stats);
    // The Failed branch can read m_stats because it has just been set for every status but the
    // refused start date. NoDatabase goes on without a message, as Ok does.
    switch (s) {
    case CallQuery::StartDateAfterEnd:
    case CallQuery::StartTimeAfterEnd:
        prompter().information(CallQuery::statusText(s));
        return;
    case CallQuery::Failed:
        prompter().information(databasewriter::readFailedText(QStringLiteral("统计"), m_stats->error()));
        return;
    case CallQuery::NoDatabase:
    case CallQuery::Ok:
        break;
    }
    m_lastFilter = f;
    if (m_models[0]->rowCount() > 0) {
        // showAll() has already filled grid 3 for the account of the first row; without the
        // blocker, setting the current row would run that query a second time.
        const QSignalBlocker block(resultGrids[0]->selectionModel());
        resultGrids[0]->setCurrentIndex(m_models[0]->index(0, 0));
    }
    for (QTableView *v : resultGrids)
        v->resizeColumnsToContents();
}

void ChargeStatisticsWindow::exportGrid(int grid, bool spreadsheet)
{
    if (m_allowed && !m_allowed())
        return;
    // A grid of a run that found nothing is written as it stands, its title
    // row alone; one without columns (no run yet, or emptied by a refused
    // time window) has nothing to write.
    const QSqlQueryModel *m = m_models[grid];
    if (m->columnCount() == 0) {
        prompter().information(QStringLiteral("没有数据不能导出"));
        return;
    }
    // The titles are the column names of the SQL, such as extname, billcount and mon, since no
    // other header texts are set on the models.
    QStringList titles;
    for (int c = 0; c < m->columnCount(); ++c)
        titles << m->headerData(c, Qt::Horizontal).toString();
    // rowCount() is the full count here because ChargeStatistics fetches its results to the end
    // when it fills a model. Nothing in this loop can fail, hence the fixed true.
    const gridexport::RowSource rows = [m](const gridexport::RowSink &sink, QString *) {
        for (int r = 0; r < m->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < m->columnCount(); ++c)
                cells << m->index(r, c).data().toString();
            sink(cells);
        }
        return true;
    };
    // The column types are looked up by grid number, so the order of the grids has to match the
    // table in cellTypes().
    billingui::exportRows(askFileName, startDate->date().toString(QStringLiteral("yyyy-MM-dd")),
                          endDate->date().toString(QStringLiteral("yyyy-MM-dd")), spreadsheet, titles, rows,
                          ChargeStatistics::cellTypes(grid), true);
}
