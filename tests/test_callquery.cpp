// The call query of the 话费查询 tab against calls that came in through the
// simulator and the pricing engine: the date and time window, the filters,
// the count and the exact total, and deleting one call.
#include "test_billing_fixture.h"

#include "app/consolecore.h"
#include "billing/callquery.h"
#include "billing/callrows.h"
#include "billing/callquerypage.h"
#include "billing/callreport.h"
#include "billing/money.h"
#include "billing/progresswindow.h"
#include "billing/reportpreview.h"
#include "store/databasewriter.h"
#include "pbxsim/simulator.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTableView>
#include <QTimeEdit>

#include <functional>

namespace {

// One stored call as the test reads it back.
struct Call {
    QStringList f; // the twelve columns
    QString ext() const { return f[1]; }
    QString dept() const { return f[2]; }
    QString name() const { return f[0]; }
    QString trunk() const { return f[3]; }
    QString date() const { return f[5]; }
    QString time() const { return f[6]; }
    QString type() const { return f[10]; }
    // "12.34" -> 1234, computed here without the database.
    qint64 cents() const
    {
        const QString m = f[9];
        if (m.isEmpty())
            return 0;
        const QStringList parts = m.split(QLatin1Char('.'));
        return parts[0].toLongLong() * 100 + (parts.size() > 1 ? parts[1].leftJustified(2, QLatin1Char('0')).toLongLong() : 0);
    }
};

// The calls of the test, sent by the simulator (date yy-mm-dd).
const char *const kLines[][5] = {
    // ext, trunk, date, start, end, number
    {"801;", "24-03-01", "22:59:59", "23:01:00", "87650000"},    // before the window
    {"801;", "24-03-01", "23:00:00", "23:02:05", "87650000"},    // first second of the window
    {"801;", "24-03-01", "23:30:00", "23:32:05", "01012345678"}, // domestic
    {"801;", "24-03-01", "23:45:00", "23:46:00", "19300000"},    // no tariff: no type, no charge
    {"802;", "24-03-02", "00:10:00", "00:12:00", "0012345"},     // international
    {"8001", "24-03-02", "00:30:00", "00:31:01", "87650000"},
    {"801;", "24-03-02", "01:00:00", "01:04:00", "87650000"},    // last second of the window
    {"801;", "24-03-02", "01:00:01", "01:01:00", "87650000"},    // after it
    {"8001", "24-03-03", "12:00:00", "12:10:00", "01012345678"},
};

class CallQueryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString err;
        ASSERT_TRUE(Database::create(Database::defaultPath(), &err)) << err.toStdString();
        {
            Database setup(QStringLiteral("query-setup"));
            ASSERT_TRUE(setup.open(Database::defaultPath(), &err));
            fillTariffs(setup.db());
        }
        ASSERT_TRUE(sim.start(&err)) << err.toStdString();
        sim.setBaud(0);
        core.start();
        ASSERT_TRUE(Data1().isOpen());
        core.grids.ExtGrid.setCell(1, 1, QStringLiteral("801"));
        core.grids.ExtGrid.setCell(1, 12, QStringLiteral("8001"));
        core.grids.ExtGrid.setCell(1, 40, QStringLiteral("802"));
        PortSettings s = core.comPort.settings();
        s.port = sim.slavePath();
        core.comPort.setSettings(s);
        ASSERT_TRUE(core.comPort.open(&err)) << err.toStdString();
        for (const auto &l : kLines)
            sim.send(recordLine(l[0], "01", "00", l[1], l[2], l[3], l[4]));
        ASSERT_TRUE(waitFor([&] { return billRows(Data1().db()).size() == int(std::size(kLines)); }, 20000));
        for (const QString &row : billRows(Data1().db()))
            calls.push_back({row.split(QLatin1Char('|'))});
    }

    // The calls a predicate picks, counted and summed here.
    std::pair<qint64, qint64> expected(const std::function<bool(const Call &)> &pick) const
    {
        qint64 n = 0, cents = 0;
        for (const Call &c : calls)
            if (pick(c)) {
                ++n;
                cents += c.cents();
            }
        return {n, cents};
    }

    TestHome home;
    pbxsim::SwitchSimulator sim;
    ConsoleCore core;
    QVector<Call> calls;
};

CallQueryFilter window(const char *d1, const char *t1, const char *d2, const char *t2)
{
    CallQueryFilter f;
    f.startDate = QDate::fromString(QString::fromLatin1(d1), Qt::ISODate);
    f.endDate = QDate::fromString(QString::fromLatin1(d2), Qt::ISODate);
    f.startTime = QTime::fromString(QString::fromLatin1(t1));
    f.endTime = QTime::fromString(QString::fromLatin1(t2));
    return f;
}

} // namespace

TEST_F(CallQueryTest, WindowsFiltersCountsAndExactTotals)
{
    // The calls came in priced: the untyped call has neither type nor charge.
    ASSERT_EQ(calls[3].type(), QString());
    ASSERT_EQ(calls[3].f[9], QString());
    ASSERT_EQ(calls[4].type(), QStringLiteral("国际长途"));

    auto inWindow = [](const Call &c, const QString &d1, const QString &t1, const QString &d2, const QString &t2) {
        const QString at = c.date() + QLatin1Char(' ') + c.time();
        return at >= d1 + QLatin1Char(' ') + t1 && at <= d2 + QLatin1Char(' ') + t2;
    };
    const QString all1 = QStringLiteral("2024-03-01"), all2 = QStringLiteral("2024-03-03");
    auto wholeRange = [&](const Call &c) { return inWindow(c, all1, QStringLiteral("00:00:00"), all2, QStringLiteral("23:59:59")); };

    struct Case {
        const char *what;
        CallQueryFilter filter;
        std::function<bool(const Call &)> pick;
        qint64 rows; // the count of calls the filter lists
    };
    std::vector<Case> cases;
    cases.push_back({"23:00 to 01:00 across two days", window("2024-03-01", "23:00:00", "2024-03-02", "01:00:00"),
                     [&](const Call &c) {
                         return inWindow(c, all1, QStringLiteral("23:00:00"), QStringLiteral("2024-03-02"),
                                         QStringLiteral("01:00:00"));
                     },
                     6});
    cases.push_back({"one second", window("2024-03-02", "01:00:00", "2024-03-02", "01:00:00"),
                     [](const Call &c) { return c.date() == QLatin1String("2024-03-02") && c.time() == QLatin1String("01:00:00"); },
                     1});
    {
        CallQueryFilter f = window("2024-03-01", "00:00:00", "2024-03-03", "23:59:59");
        // A call without a type is listed whatever is ticked.
        auto typeIn = [](const Call &c, std::initializer_list<const char *> types) {
            if (c.type().isEmpty())
                return true;
            for (const char *t : types)
                if (c.type() == QString::fromUtf8(t))
                    return true;
            return false;
        };
        f.types[5] = true; // 市话 and the untyped call
        cases.push_back({"市话 ticked", f, [&](const Call &c) { return wholeRange(c) && typeIn(c, {"市话"}); }, 6});
        f.types[5] = false;
        f.types[0] = f.types[1] = true;
        cases.push_back({"国际长途 and 国内长途", f,
                         [&](const Call &c) {
                             return wholeRange(c) && typeIn(c, {"国际长途", "国内长途"});
                         },
                         4});
        CallQueryFilter e = window("2024-03-01", "00:00:00", "2024-03-03", "23:59:59");
        e.ext = QStringLiteral(" 801 ");
        cases.push_back({"extension, blanks around it", e, [&](const Call &c) { return wholeRange(c) && c.ext() == QLatin1String("801"); }, 6});
        e.types[1] = true;
        cases.push_back({"extension and type", e,
                         [&](const Call &c) { return wholeRange(c) && c.ext() == QLatin1String("801") && typeIn(c, {"国内长途"}); },
                         2});
        CallQueryFilter d = window("2024-03-01", "00:00:00", "2024-03-03", "23:59:59");
        d.dept = QStringLiteral("财务部");
        d.account = QStringLiteral("李四");
        d.trunk = QStringLiteral("01");
        cases.push_back({"department, account and trunk", d,
                         [&](const Call &c) {
                             return wholeRange(c) && c.dept() == QStringLiteral("财务部") && c.name() == QStringLiteral("李四")
                                    && c.trunk() == QLatin1String("01");
                         },
                         2});
        CallQueryFilter none = window("2024-03-01", "00:00:00", "2024-03-03", "23:59:59");
        none.account = QStringLiteral("无此人");
        cases.push_back({"nothing matches", none, [](const Call &) { return false; }, 0});
    }
    for (const Case &c : cases) {
        CallQuery q(Data1().db());
        CallRows model;
        ASSERT_EQ(q.run(c.filter, &model), CallQuery::Ok) << c.what << q.error().toStdString();
        const auto [n, cents] = expected(c.pick);
        EXPECT_EQ(n, c.rows) << c.what;
        EXPECT_EQ(q.count(), n) << c.what;
        EXPECT_EQ(q.totalCents(), cents) << c.what;
        EXPECT_EQ(model.rowCount(), n) << c.what;
    }

    // Refused windows.
    CallQuery q(Data1().db());
    EXPECT_EQ(q.run(window("2024-03-02", "00:00:00", "2024-03-01", "23:59:59"), nullptr), CallQuery::StartDateAfterEnd);
    EXPECT_EQ(q.run(window("2024-03-02", "10:00:00", "2024-03-02", "09:59:59"), nullptr), CallQuery::StartTimeAfterEnd);
    // A later start time on an earlier day is a valid window.
    EXPECT_EQ(q.run(window("2024-03-01", "23:00:00", "2024-03-02", "01:00:00"), nullptr), CallQuery::Ok);
}

TEST_F(CallQueryTest, TabListsCallsAndDeletesOne)
{
    bool allowed = true;
    CallQueryPage page([] { return Data1().db(); }, [&] { return allowed; });
    page.tabShown();
    EXPECT_EQ(page.extensionBox->count(), 3); // 801, 802, 8001
    EXPECT_EQ(page.totalEdit->text(), QString());
    EXPECT_EQ(page.startDate->date(), QDate::currentDate().addDays(-30));
    EXPECT_EQ(page.endDate->date(), QDate::currentDate());

    // Deleting before any query.
    page.deleteCurrentCall();
    EXPECT_EQ(home.prompts.messages.value(0), QStringLiteral("没有可删除的数据"));

    page.startDate->setDate(QDate(2024, 3, 1));
    page.endDate->setDate(QDate(2024, 3, 3));
    page.query();
    ASSERT_TRUE(page.waitForQuery());
    const auto [n, cents] = expected([](const Call &) { return true; });
    EXPECT_EQ(page.countEdit->text(), QString::number(n));
    EXPECT_EQ(page.totalEdit->text(), money::formatCents(cents));
    EXPECT_TRUE(page.callGrid->isColumnHidden(0));
    EXPECT_EQ(page.results()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("分机帐号"));

    // The third listed call; No keeps it.
    page.callGrid->setCurrentIndex(page.results()->index(2, 1));
    const QString victim = page.results()->index(2, 7).data().toString(); // start time
    home.prompts.answer = false;
    page.deleteCurrentCall();
    EXPECT_EQ(home.prompts.questions, QStringList{QStringLiteral("确认要删除数据吗？")});
    EXPECT_EQ(billRows(Data1().db()).size(), n);
    home.prompts.answer = true;
    page.deleteCurrentCall();
    const QStringList left = billRows(Data1().db());
    EXPECT_EQ(left.size(), n - 1);
    for (const QString &row : left)
        EXPECT_NE(row.section(QLatin1Char('|'), 6, 6), victim);
    // Gone from the list; count and total stay until the next query.
    EXPECT_EQ(page.results()->rowCount(), n - 1);
    EXPECT_EQ(page.countEdit->text(), QString::number(n));
    page.query();
    ASSERT_TRUE(page.waitForQuery());
    EXPECT_EQ(page.countEdit->text(), QString::number(n - 1));

    // The right is checked when the action runs.
    allowed = false;
    page.callGrid->setCurrentIndex(page.results()->index(0, 1));
    page.deleteCurrentCall();
    EXPECT_EQ(billRows(Data1().db()).size(), n - 1);
    page.endDate->setDate(QDate(2024, 3, 1));
    page.startDate->setDate(QDate(2024, 3, 2));
    const qsizetype before = home.prompts.messages.size();
    page.query();
    ASSERT_TRUE(page.waitForQuery());
    EXPECT_EQ(home.prompts.messages.size(), before);
    allowed = true;
    page.query();
    ASSERT_TRUE(page.waitForQuery());
    EXPECT_EQ(home.prompts.messages.constLast(), QStringLiteral("开始日期不能大于结束日期!"));
}

// The key a query fixed stays its own: after the newest listed call was
// deleted, the next call stored gets a key never handed out before, so the
// query's export still holds only what it listed.
TEST_F(CallQueryTest, CallAfterTheNewestListedOneWasDeletedStaysOutOfTheExport)
{
    CallQueryPage page([] { return Data1().db(); }, [] { return true; });
    page.runDeletion = [this](const CallDeletion &deletion, QString *error) {
        return core.databaseWriter(databasewriter::onConnection(deletion), error);
    };
    page.startDate->setDate(QDate(2024, 3, 1));
    page.endDate->setDate(QDate(2024, 3, 3));
    page.query();
    ASSERT_TRUE(page.waitForQuery());
    const int listed = page.results()->rowCount();
    ASSERT_EQ(listed, int(std::size(kLines)));
    int newest = 0;
    for (int r = 0; r < listed; ++r)
        if (page.results()->index(r, 0).data().toLongLong() > page.results()->index(newest, 0).data().toLongLong())
            newest = r;
    page.callGrid->setCurrentIndex(page.results()->index(newest, 1));
    page.deleteCurrentCall();
    ASSERT_EQ(billRows(Data1().db()).size(), listed - 1);

    // A call inside the query's window arrives.
    sim.send(recordLine("801;", "01", "00", "24-03-02", "02:00:00", "02:01:00", "87650000"));
    ASSERT_TRUE(waitFor([&] { return billRows(Data1().db()).size() == listed; }, 20000));

    const QString file = home.file(QStringLiteral("calls.txt"));
    page.askFileName = [&](const QString &, const QString &) { return file; };
    page.exportCalls(false);
    ASSERT_EQ(home.prompts.messages.constLast(), QStringLiteral("导出成功!"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_EQ(text.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size(), 1 + listed - 1) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("02:00:00"))) << text.toStdString();
}

// The grid reads the listed calls a page at a time and keeps the last pages
// only; a listed call deleted since shows empty cells, its neighbours their
// own.
TEST(CallRows, PagesAreReadWhenShownAndKeptBounded)
{
    TestHome home;
    ASSERT_TRUE(Database::create(Database::defaultPath()));
    Database data(QStringLiteral("rows"));
    ASSERT_TRUE(data.open(Database::defaultPath()));
    const int calls = CallRows::PageRows * (CallRows::CachedPages + 2);
    {
        QSqlQuery q(data.db());
        ASSERT_TRUE(data.db().transaction());
        q.prepare(QStringLiteral("insert into bill (extname,mddate,kssj,money1) values (?,'2024-03-05','08:00:00','0.10')"));
        for (int i = 0; i < calls; ++i) {
            q.addBindValue(QStringLiteral("用户%1").arg(i));
            ASSERT_TRUE(q.exec());
        }
        ASSERT_TRUE(data.db().commit());
    }
    CallQueryFilter f = window("2024-03-05", "00:00:00", "2024-03-05", "23:59:59");
    CallRows rows;
    CallQuery q(data.db());
    ASSERT_EQ(q.run(f, &rows), CallQuery::Ok);
    ASSERT_EQ(rows.rowCount(), calls);
    EXPECT_EQ(q.totalCents(), qint64(calls) * 10);
    EXPECT_EQ(rows.pagesRead(), 0);
    EXPECT_EQ(rows.index(calls - 1, 1).data().toString(), QStringLiteral("用户%1").arg(calls - 1));
    EXPECT_EQ(rows.pagesRead(), 1);
    EXPECT_EQ(openStatements(data.db()), 0);

    // Deleted by another program after the query: its row is empty.
    const int gone = CallRows::PageRows + 5;
    ASSERT_TRUE(QSqlQuery(data.db()).exec(QStringLiteral("delete from bill where id=%1").arg(rows.keyAt(gone))));
    EXPECT_EQ(rows.index(gone, 1).data().toString(), QString());
    EXPECT_EQ(rows.index(gone - 1, 1).data().toString(), QStringLiteral("用户%1").arg(gone - 1));
    EXPECT_EQ(rows.index(gone + 1, 1).data().toString(), QStringLiteral("用户%1").arg(gone + 1));
    EXPECT_EQ(rows.index(gone, 0).data().toLongLong(), rows.keyAt(gone));

    // Every page once: only the last CachedPages stay, the first is read again.
    for (int r = 0; r < calls; r += CallRows::PageRows)
        rows.index(r, 1).data();
    const int read = rows.pagesRead();
    rows.index(calls - 1, 1).data();
    EXPECT_EQ(rows.pagesRead(), read);
    rows.index(0, 1).data();
    EXPECT_EQ(rows.pagesRead(), read + 1);
}

// 查询 reads the calls off the window's thread: the page's event loop goes
// on (a timer fires) while the list is still empty and the actions are off,
// then the count, the total and the list are those of the statement itself.
// A hidden page drops its read.
TEST(CallQueryRead, ThePageAnswersWhileItsReadRunsAndListsTheSameCalls)
{
    BillingFixture fx;
    QSqlDatabase db = fx.data.db();
    QSqlQuery fill(db);
    ASSERT_TRUE(fill.exec(QStringLiteral(
        "with recursive k(i) as (select 1 union all select i+1 from k where i<200000) "
        "insert into bill (extname,ext,mddate,kssj,money1,dialtype) select '用户'||(i%50), '80'||(i%9), "
        "'2024-03-'||printf('%02d', 1+i%28), printf('%02d:%02d:00', i%24, i%60), "
        "case i%11 when 0 then '' else (i%17)||'.'||(10+i%90) end, '市话' from k")))
        << fill.lastError().text().toStdString();
    RecordingPrompter shown;
    setPrompter(&shown);
    auto page = std::make_unique<CallQueryPage>([&] { return db; }, [] { return true; });
    page->show();
    page->startDate->setDate(QDate(2024, 3, 1));
    page->endDate->setDate(QDate(2024, 3, 31));

    int ticksWhileEmpty = 0;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (page->countEdit->text().isEmpty())
            ++ticksWhileEmpty;
    });
    tick.start();
    page->query();
    EXPECT_TRUE(page->countEdit->text().isEmpty());
    EXPECT_TRUE(page->isBusy());
    for (QPushButton *b : {page->queryButton, page->printButton, page->clearButton})
        EXPECT_FALSE(b->isEnabled());
    page->query(); // a second press while it reads: nothing more
    ASSERT_TRUE(page->waitForQuery());
    tick.stop();
    EXPECT_GT(ticksWhileEmpty, 0);
    EXPECT_TRUE(page->queryButton->isEnabled());
    EXPECT_TRUE(shown.messages.isEmpty()) << shown.messages.join(QLatin1Char('\n')).toStdString();

    CallRows direct;
    CallQuery q(db);
    ASSERT_EQ(q.run(page->filter(), &direct), CallQuery::Ok);
    EXPECT_EQ(q.count(), 200000);
    EXPECT_EQ(page->countEdit->text(), QString::number(q.count()));
    EXPECT_EQ(page->totalEdit->text(), money::formatCents(q.totalCents()));
    EXPECT_EQ(page->results()->keys(), direct.keys());
    EXPECT_EQ(page->results()->index(12345, 1).data(), direct.index(12345, 1).data());

    // Hidden (another tab, logout) while it reads: the list stays as it was.
    page->startDate->setDate(QDate(2024, 3, 2));
    page->query();
    ASSERT_TRUE(page->isBusy());
    page->hide();
    ASSERT_TRUE(page->waitForQuery());
    EXPECT_EQ(page->countEdit->text(), QString::number(q.count()));
    EXPECT_EQ(page->results()->rowCount(), 200000);

    // Destroyed while it reads.
    page->show();
    page->query();
    ASSERT_TRUE(page->isBusy());
    page.reset();
    QTest::qWait(50);
    EXPECT_TRUE(shown.messages.isEmpty());
    setPrompter(nullptr);
}

// The preview lays a long report out off the window's thread, then shows
// its pages, drawing those in view; 打印 prints every page (here into a PDF
// file) page after page, the window answering meanwhile.
TEST(CallReportPreview, LaysOutOffTheWindowThenShowsAndPrintsEveryPage)
{
    TestHome home;
    RecordingPrompter shown;
    setPrompter(&shown);
    QVector<QStringList> rows;
    for (int i = 0; i < 600; ++i) {
        QStringList cells;
        for (int c = 0; c < 12; ++c)
            cells << QStringLiteral("第%1行%2").arg(i).arg(c);
        rows << cells;
    }
    const QString html = callreport::fill(callreport::builtInTemplate(),
                                          {QStringLiteral("2024-03-01"), QStringLiteral("2024-03-31"),
                                           QStringLiteral("600"), QStringLiteral("1.00")},
                                          rows);
    ReportPreview preview;
    int ticksWhileLaying = 0;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (preview.pageCount() == 0)
            ++ticksWhileLaying;
    });
    tick.start();
    preview.open(html, 600);
    EXPECT_TRUE(preview.isBusy());
    EXPECT_EQ(preview.pageCount(), 0);
    preview.open(html, 600); // again while it lays out: nothing more
    ASSERT_TRUE(preview.waitForPages());
    tick.stop();
    EXPECT_GT(ticksWhileLaying, 0);
    EXPECT_TRUE(preview.isVisible());
    const int pages = preview.pageCount();
    EXPECT_GT(pages, 5);
    EXPECT_EQ(preview.pageLabel->text(), QStringLiteral("共 %1 页").arg(pages));
    // The first page, in view, is drawn; a page far below is not.
    EXPECT_TRUE(waitFor([&] { return preview.pageImage(0) != nullptr; }, 20000));
    EXPECT_EQ(preview.pageImage(pages - 1), nullptr);

    const QString pdf = home.file(QStringLiteral("report.pdf"));
    preview.askPrinter = [&](QPrinter *printer) {
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdf);
        return true;
    };
    preview.printPages();
    EXPECT_FALSE(preview.printButton->isEnabled());
    EXPECT_EQ(preview.waitForPrint(), pages);
    EXPECT_TRUE(preview.printButton->isEnabled());
    QFile out(pdf);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    const QByteArray bytes = out.readAll();
    EXPECT_EQ(bytes.count("/Type /Page\n") + bytes.count("/Type /Page\r") + bytes.count("/Type /Page "), pages);
    EXPECT_TRUE(shown.messages.isEmpty());
    setPrompter(nullptr);
}
