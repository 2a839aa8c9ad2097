// The call worker: lines priced and stored off the window's thread, their
// hand-overs carried out back on it in arrival order; tariff rows kept until
// the tariff tables are reloaded.
#include "test_billing_fixture.h"

#include "billing/calllist.h"
#include "billing/callpipeline.h"
#include "billing/callquerypage.h"
#include "billing/callrows.h"
#include "billing/money.h"
#include "billing/tariffeditor.h"
#include "billing/tariffeditorwindow.h"

#include "store/gbk.h"
#include "store/programfolder.h"

#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QSqlQueryModel>
#include <QThread>
#include <QTimer>

#include <optional>

namespace {

struct PipelineFixture : BillingFixture {
    CallPipeline pipeline;
    CallListModel list;
    QStringList said;         // reports and forwarded bytes, in the order carried out
    QVector<Deduction> owed;
    QSet<QThread *> threads;  // where the hooks ran
    QStringList ext;

    PipelineFixture()
    {
        pipeline.callList = &list;
        pipeline.forwardPortOpen = [this] { return portOpen; };
        pipeline.forwardPortWrite = [this](const QByteArray &b, QString *) {
            threads.insert(QThread::currentThread());
            said << QString::fromLatin1("fwd ") + QString::fromLatin1(b.mid(39, 12));
            return true;
        };
        pipeline.report = [this](const QString &t) {
            threads.insert(QThread::currentThread());
            said << t.section(QStringLiteral("\r\n"), 0, 0);
        };
        pipeline.arrears = [this](const Deduction &d) {
            threads.insert(QThread::currentThread());
            owed << d;
        };
        for (int row = 1; row <= 256; ++row)
            ext << grids.extNumbers()(row);
    }
    void submit(const char *extension, const char *number)
    {
        pipeline.submit(recordLine(extension, "01", "00", "24-03-05", "08:15:30", "08:17:05", number),
                        data.path(), ext, sw);
    }
};

} // namespace

TEST(CallPipeline, StoresInOrderAndHandsBackOnTheWindowsThread)
{
    PipelineFixture f;
    f.sw.forwarding = true;
    f.submit("8001", "87650000");
    f.submit("999;", "87650001");
    f.submit("801;", "87650002");
    f.submit("8001", "4444");
    EXPECT_GT(f.pipeline.pending(), 0);
    ASSERT_TRUE(f.pipeline.drain());
    EXPECT_EQ(f.pipeline.pending(), 0);
    EXPECT_EQ(f.threads, QSet<QThread *>{QThread::currentThread()});

    EXPECT_EQ(billRows(f.data.db()).size(), 4);
    ASSERT_EQ(f.list.callsAdded(), 4);
    EXPECT_EQ(f.list.call(0)[FNumber], QStringLiteral("87650000"));
    EXPECT_EQ(f.list.call(1)[FNumber], QStringLiteral("87650001"));
    EXPECT_EQ(f.list.call(3)[FNumber], QStringLiteral("4444"));
    // Raw forward before the checks, the notices of each call after it.
    EXPECT_EQ(f.said, (QStringList{QStringLiteral("fwd 87650000    "), QStringLiteral("fwd 87650001    "),
                                   QStringLiteral("发现异常分机！"), QStringLiteral("fwd 87650002    "),
                                   QStringLiteral("fwd 4444        "),
                                   QStringLiteral("话单未能计费（资费数值无效：price=\"abc\"）：*8001 01 00 24-03-05 "
                                                  "08:15:30 08:17:05 4444")}));
    // 李四 (8001) is limited: 5.00 less 0.22; the unpriced call takes
    // nothing off but has the balance checked.
    ASSERT_EQ(f.owed.size(), 2);
    EXPECT_EQ(f.owed[0].extension, QStringLiteral("8001"));
    EXPECT_EQ(f.owed[0].chargeCents, 22);
    EXPECT_EQ(f.owed[0].balanceCents, 478);
    EXPECT_EQ(f.owed[1].chargeCents, 0);
    EXPECT_EQ(f.owed[1].balanceCents, 478);
}

// The worker keeps its tariff rows, yet a tariff changed on another
// connection (here the window's, as the sqlite3 CLI or a second console
// would) prices the next call without any reload.
TEST(CallPipeline, TariffChangedOutsideTheWorkerPricesTheNextCall)
{
    PipelineFixture f;
    auto lastCharge = [&] { return billRows(f.data.db()).last().section(QLatin1Char('|'), 9, 9); };
    f.submit("801;", "33330000");
    f.submit("801;", "12345678");
    ASSERT_TRUE(f.pipeline.drain());
    EXPECT_EQ(lastCharge(), QStringLiteral("0.20")); // the CITY row: 2 minutes at 0.10
    QSqlQuery(f.data.db()).exec(QStringLiteral("update localprice set price='0.50' where headnbr='3333'"));
    f.submit("801;", "33330000");
    ASSERT_TRUE(f.pipeline.drain());
    EXPECT_EQ(lastCharge(), QStringLiteral("1.00"));
    QSqlQuery(f.data.db()).exec(QStringLiteral("delete from localprice where headnbr='CITY'"));
    f.submit("801;", "12345678");
    ASSERT_TRUE(f.pipeline.drain());
    EXPECT_EQ(lastCharge(), QStringLiteral("0.00"));
}

TEST(CallPipeline, NoDatabaseStoresNothingAndAFileThatWillNotOpenIsReported)
{
    PipelineFixture f;
    f.pipeline.submit(recordLine("801;", "01", "00", "24-03-05", "08:15:30", "08:17:05", "87650000"), QString(),
                      f.ext, f.sw);
    f.pipeline.submit(recordLine("801;", "01", "00", "24-03-05", "08:15:30", "08:17:05", "87650000"),
                      f.home.file(QStringLiteral("Data/none.db")), f.ext, f.sw);
    ASSERT_TRUE(f.pipeline.drain());
    EXPECT_EQ(f.list.callsAdded(), 0);
    ASSERT_EQ(f.said.size(), 1);
    EXPECT_TRUE(f.said[0].startsWith(QStringLiteral("话单保存失败："))) << f.said[0].toStdString();
    EXPECT_TRUE(billRows(f.data.db()).isEmpty());
}

// A price saved in the tariff editor prices the next call the worker takes:
// the editor's save, a job of the worker, makes it read its tariff rows
// again.
TEST(CallPipeline, TariffEditorSavePricesTheNextCall)
{
    PipelineFixture f;
    auto lastCharge = [&] { return billRows(f.data.db()).last().section(QLatin1Char('|'), 9, 9); };
    f.submit("801;", "33330000");
    ASSERT_TRUE(f.pipeline.drain());
    ASSERT_EQ(lastCharge(), QStringLiteral("0.25")); // 2 minutes at 0.125

    TariffEditorWindow form([&] { return f.data.db(); }, [](int) { return true; });
    form.databaseWriter.run = [&](const DatabaseJob &job, QString *error) {
        return f.pipeline.runJob(f.data.path(), f.pipeline.changingTariffs(job), error);
    };
    form.databaseWriter.file = [&] { return f.data.path(); };
    form.openTables();
    EditorTableModel &local = *form.model(EditorTab::Local);
    int row = -1;
    for (int r = 0; r < local.rowCount(); ++r)
        if (local.data(local.index(r, local.column(QStringLiteral("headnbr")))).toString() == QStringLiteral("3333"))
            row = r;
    ASSERT_GE(row, 0);
    ASSERT_TRUE(local.setData(local.index(row, local.column(QStringLiteral("price"))), QStringLiteral("0.50")));
    form.act(EditorTab::Local, TariffEditorWindow::Save);
    EXPECT_TRUE(f.home.prompts.messages.isEmpty()) << f.home.prompts.messages.join(QLatin1Char('\n')).toStdString();

    f.submit("801;", "33330000");
    ASSERT_TRUE(f.pipeline.drain());
    EXPECT_EQ(lastCharge(), QStringLiteral("1.00"));
}

// ------------------------------------------------ deletions among the calls

namespace {

// The query page on the window's connection, its deletions run by the
// worker; every check passes and every question is answered Yes.
struct DeletionFixture : PipelineFixture {
    CallQueryPage page{[this] { return data.db(); }, [] { return true; }};

    DeletionFixture()
    {
        page.clearGuard.passwordMatches = [](const QString &) { return true; };
        page.clearGuard.userName = [] { return QStringLiteral("boss"); };
        page.askPassword = [] { return std::optional<QString>(QStringLiteral("secret")); };
        page.runDeletion = [this](const CallDeletion &deletion, QString *error) {
            return pipeline.runDeletion(data.path(), deletion, error);
        };
    }
    // Calls of today, so that the page's default window lists them.
    void storeOldCalls(int n)
    {
        QSqlQuery q(data.db());
        q.exec(QStringLiteral("begin"));
        for (int i = 0; i < n; ++i)
            q.exec(QStringLiteral("insert into bill (extname,ext,mddate,kssj,money1) values ('旧','801','%1','10:00:00','1.00')")
                       .arg(QDate::currentDate().toString(Qt::ISODate)));
        q.exec(QStringLiteral("commit"));
    }
    void submitNumbered(const char *extension, int n)
    {
        pipeline.submit(recordLine(extension, "01", "00", "24-03-05", "08:15:30", "08:17:05",
                                   QByteArray::number(87650000 + n).constData()),
                        data.path(), ext, sw);
    }
    QString runLog() const
    {
        QFile log(ProgramFolder::file(QStringLiteral("LOG/") + QDate::currentDate().toString(QStringLiteral("yyyyMMdd"))
                                      + QStringLiteral(".LOG")));
        return log.open(QIODevice::ReadOnly) ? gbk::decode(log.readAll()) : QString();
    }
};

} // namespace

// 清空话单库 while calls stream in, with the query page holding a long list
// (its rows read as they are shown): the clear waits for the calls handed
// over before it, the calls handed over while it waits are stored after it,
// and the window's events keep going all the while.
TEST(CallPipeline, ClearingWhileCallsArriveTakesItsTurn)
{
    DeletionFixture f;
    f.storeOldCalls(600);
    f.page.query();
    ASSERT_TRUE(f.page.waitForQuery());
    ASSERT_EQ(f.page.countEdit->text(), QStringLiteral("600"));
    // 8001 is limited (5.00): every call's charge of 0.22 comes off it in the
    // transaction that stores the call.
    for (int i = 0; i < 40; ++i)
        f.submitNumbered("8001", i);
    bool clearReturned = false;
    bool eventsWhileWaiting = false;
    QTimer::singleShot(0, [&] {
        eventsWhileWaiting = !clearReturned;
        for (int i = 100; i < 140; ++i)
            f.submitNumbered("8001", i);
    });
    f.page.clearCalls();
    clearReturned = true;
    EXPECT_TRUE(eventsWhileWaiting);
    EXPECT_EQ(f.home.prompts.messages, QStringList{QStringLiteral("删除成功！")});
    ASSERT_TRUE(f.pipeline.drain());

    // Every call was stored whole: shown, and its charge deducted once.
    EXPECT_EQ(f.list.callsAdded(), 80);
    ASSERT_EQ(f.owed.size(), 80);
    for (int i = 0; i < 80; ++i)
        EXPECT_EQ(f.owed[i].balanceCents, 500 - 22 * (i + 1)) << i;
    QSqlQuery balance(f.data.db());
    ASSERT_TRUE(balance.exec(QStringLiteral("select symoney from exeuser where ext='8001'")) && balance.next());
    EXPECT_EQ(money::parseSignedCents(balance.value(0).toString()), 500 - 22 * 80);
    // What stays is exactly the calls handed over after the clear, in order.
    const QStringList bill = billRows(f.data.db());
    ASSERT_EQ(bill.size(), 40);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(bill[i].section(QLatin1Char('|'), 4, 4), QString::number(87650100 + i)) << i;
    EXPECT_TRUE(f.runLog().contains(QStringLiteral("用户boss清空话单库，删除话单640条")));
}

// 删除话单 runs on the worker too; the list is read again without the call.
TEST(CallPipeline, DeletingAListedCallTakesItsTurn)
{
    DeletionFixture f;
    f.storeOldCalls(3);
    f.page.query();
    ASSERT_TRUE(f.page.waitForQuery());
    f.submitNumbered("801;", 1);
    f.page.deleteCurrentCall();
    EXPECT_EQ(f.home.prompts.messages, QStringList());
    ASSERT_TRUE(f.pipeline.drain());
    // Two of the listed calls and the call handed over before the deletion.
    EXPECT_EQ(billRows(f.data.db()).size(), 3);
    EXPECT_EQ(f.page.results()->rowCount(), 2);
}

// A deletion the database refuses ends with a message that says what to
// do; the driver's text goes to the run log; nothing is deleted.
TEST(CallPipeline, RefusedDeletionIsToldAndLogged)
{
    DeletionFixture f;
    f.storeOldCalls(3);
    QSqlQuery(f.data.db()).exec(QStringLiteral(
        "create trigger keep_calls before delete on bill begin select raise(abort, 'kept by trigger'); end"));
    f.page.query();
    ASSERT_TRUE(f.page.waitForQuery());
    f.page.clearCalls();
    f.page.deleteCurrentCall();
    EXPECT_EQ(f.home.prompts.messages, QStringList({deletionRefusedText(), deletionRefusedText()}));
    for (const QString &m : std::as_const(f.home.prompts.messages))
        EXPECT_FALSE(m.contains(QStringLiteral("kept by trigger")));
    const QString log = f.runLog();
    EXPECT_TRUE(log.contains(QStringLiteral("清空话单库失败：kept by trigger"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("删除话单失败：kept by trigger"))) << log.toStdString();
    EXPECT_EQ(billRows(f.data.db()).size(), 3);
}

// Another program holding the file's write lock: the clear waits for it no
// longer than the busy time-out, keeping the window's events going, and is
// refused; the calls stored meanwhile are kept once the lock is gone.
TEST(CallPipeline, ClearingAFileLockedElsewhereEndsRefused)
{
    DeletionFixture f;
    f.storeOldCalls(3);
    f.submitNumbered("801;", 0); // the worker's connection is open
    ASSERT_TRUE(f.pipeline.drain());
    Database other(QStringLiteral("pipeline-test-lock"));
    ASSERT_TRUE(other.open(f.data.path()));
    QSqlQuery lock(other.db());
    ASSERT_TRUE(lock.exec(QStringLiteral("BEGIN IMMEDIATE")));
    bool clearReturned = false;
    bool eventsWhileWaiting = false;
    QTimer::singleShot(0, [&] { eventsWhileWaiting = !clearReturned; });
    f.page.clearCalls();
    clearReturned = true;
    EXPECT_TRUE(eventsWhileWaiting);
    EXPECT_EQ(f.home.prompts.messages, QStringList{deletionRefusedText()});
    EXPECT_TRUE(f.runLog().contains(QStringLiteral("清空话单库失败："))) << f.runLog().toStdString();
    ASSERT_TRUE(lock.exec(QStringLiteral("ROLLBACK")));
    f.submitNumbered("801;", 1);
    ASSERT_TRUE(f.pipeline.drain());
    EXPECT_EQ(billRows(f.data.db()).size(), 5);
}

// ------------------------------------------- a database another program holds

namespace {

// Another connection holding the write lock (the sqlite3 CLI's BEGIN
// IMMEDIATE, a second console's long transaction).
struct WriteLock {
    Database other{QStringLiteral("pipeline-test-holder")};
    std::optional<QSqlQuery> q;
    explicit WriteLock(const QString &path)
    {
        EXPECT_TRUE(other.open(path));
        q.emplace(other.db());
        EXPECT_TRUE(q->exec(QStringLiteral("BEGIN IMMEDIATE")));
    }
    void release() { EXPECT_TRUE(q->exec(QStringLiteral("ROLLBACK"))); }
};

} // namespace

// A database held longer than the busy time-out: the calls wait at the head
// of the queue, the job posted behind them waits its turn, and once the
// lock goes every call is stored in order, none told as failed.
TEST(CallPipeline, CallsRefusedAsBusyWaitAndAreStoredInOrder)
{
    PipelineFixture f;
    QList<bool> waits;
    QObject::connect(&f.pipeline, &CallPipeline::databaseWaitChanged, [&](bool w) { waits << w; });
    f.pipeline.submit(numberedCallLine(0), f.data.path(), f.ext, f.sw); // the worker's connection is open
    ASSERT_TRUE(f.pipeline.drain());

    WriteLock lock(f.data.path());
    for (int i = 1; i <= 30; ++i)
        f.pipeline.submit(numberedCallLine(i), f.data.path(), f.ext, f.sw);
    int billsSeenByJob = -1;
    f.pipeline.postJob(f.data.path(), [&](Database &db, QString *) {
        QSqlQuery q(db.db());
        q.exec(QStringLiteral("select count(*) from bill"));
        billsSeenByJob = q.next() ? q.value(0).toInt() : -2;
        return true;
    });
    ASSERT_TRUE(waitFor([&] { return f.pipeline.waitingForDatabase(); }, 15000));
    spin(1500); // well past the busy time-out: nothing is given up
    EXPECT_EQ(f.pipeline.pending(), 30);
    EXPECT_EQ(storedNumbers(f.data.db()), numberedCallNumbers(0, 1));
    lock.release();

    ASSERT_TRUE(f.pipeline.drain());
    EXPECT_EQ(storedNumbers(f.data.db()), numberedCallNumbers(0, 31));
    EXPECT_EQ(billsSeenByJob, 31);
    EXPECT_EQ(f.list.callsAdded(), 31);
    EXPECT_FALSE(f.pipeline.waitingForDatabase());
    EXPECT_EQ(waits, (QList<bool>{true, false}));
    EXPECT_TRUE(f.said.isEmpty()) << f.said.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(QFile::exists(CallPipeline::keptCallsFile()));
}

// A refusal that is not about a lock (here a trigger standing for a full
// disk): the call is told and its line kept in the kept file, byte for
// byte; the lines after it join it untried; once the database takes calls
// again the kept ones are stored first, in order, and the file goes.
TEST(CallPipeline, CallsRefusedForAnotherReasonAreKeptAndStoredFirstLater)
{
    PipelineFixture f;
    ASSERT_TRUE(QSqlQuery(f.data.db()).exec(QStringLiteral(
        "CREATE TRIGGER refuse BEFORE INSERT ON bill BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END")));
    for (int i = 0; i < 3; ++i)
        f.pipeline.submit(numberedCallLine(i), f.data.path(), f.ext, f.sw);
    ASSERT_TRUE(f.pipeline.drain());
    EXPECT_TRUE(billRows(f.data.db()).isEmpty());
    EXPECT_EQ(keptCallBytes(), numberedCallLine(0) + numberedCallLine(1) + numberedCallLine(2));
    EXPECT_EQ(f.pipeline.keptCalls(), 3);
    ASSERT_EQ(f.said.size(), 3);
    for (const QString &s : std::as_const(f.said))
        EXPECT_TRUE(s.startsWith(QStringLiteral("话单保存失败：")) && s.contains(QStringLiteral("disk is full")))
            << s.toStdString();

    f.said.clear();
    QStringList notices;
    f.pipeline.report = [&](const QString &t) { notices << t; };
    ASSERT_TRUE(QSqlQuery(f.data.db()).exec(QStringLiteral("DROP TRIGGER refuse")));
    f.pipeline.submit(numberedCallLine(3), f.data.path(), f.ext, f.sw);
    ASSERT_TRUE(f.pipeline.drain());
    EXPECT_EQ(storedNumbers(f.data.db()), numberedCallNumbers(0, 4));
    EXPECT_EQ(f.list.callsAdded(), 4);
    EXPECT_FALSE(QFile::exists(CallPipeline::keptCallsFile()));
    EXPECT_EQ(f.pipeline.keptCalls(), 0);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].startsWith(QStringLiteral("已补存 3 条"))) << notices[0].toStdString();
}

// A kept file an earlier console wrote has no name line: its lines are
// read as ever, a line kept behind them writes the file anew with a name
// line and the same lines byte for byte, and all are stored once, in order.
TEST(CallPipeline, AKeptFileWithoutANameLineIsReadNamedAndStoredOnce)
{
    PipelineFixture f;
    writeBytes(CallPipeline::keptCallsFile(), numberedCallLine(0) + numberedCallLine(1));
    ASSERT_TRUE(QSqlQuery(f.data.db()).exec(QStringLiteral(
        "CREATE TRIGGER refuse BEFORE INSERT ON bill BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END")));
    f.pipeline.submit(numberedCallLine(2), f.data.path(), f.ext, f.sw);
    ASSERT_TRUE(f.pipeline.drain());
    EXPECT_EQ(keptCallBytes(), numberedCallLine(0) + numberedCallLine(1) + numberedCallLine(2));
    EXPECT_EQ(f.pipeline.keptCalls(), 3);

    ASSERT_TRUE(QSqlQuery(f.data.db()).exec(QStringLiteral("DROP TRIGGER refuse")));
    f.pipeline.submit(numberedCallLine(3), f.data.path(), f.ext, f.sw);
    ASSERT_TRUE(f.pipeline.drain());
    EXPECT_EQ(storedNumbers(f.data.db()), numberedCallNumbers(0, 4));
    EXPECT_FALSE(QFile::exists(CallPipeline::keptCallsFile()));
}

// The exit's word while calls wait for a held database: the waiting call
// and every line behind it go to the kept file at once, in order, untold
// one by one; taken back, the calls wait again, and the kept lines are
// stored first once the database is free.
TEST(CallPipeline, KeptOnTheExitsWordTheWaitingCallsGoToTheKeptFile)
{
    PipelineFixture f;
    f.pipeline.submit(numberedCallLine(0), f.data.path(), f.ext, f.sw);
    ASSERT_TRUE(f.pipeline.drain());
    WriteLock lock(f.data.path());
    for (int i = 1; i <= 10; ++i)
        f.pipeline.submit(numberedCallLine(i), f.data.path(), f.ext, f.sw);
    ASSERT_TRUE(waitFor([&] { return f.pipeline.waitingForDatabase(); }, 15000));
    f.pipeline.keepWaitingCallsForLater();
    QElapsedTimer kept;
    kept.start();
    ASSERT_TRUE(f.pipeline.drain(5000));
    EXPECT_LT(kept.elapsed(), 2000);
    QByteArray expected;
    for (int i = 1; i <= 10; ++i)
        expected += numberedCallLine(i);
    EXPECT_EQ(keptCallBytes(), expected);
    EXPECT_EQ(f.pipeline.keptCalls(), 10);
    EXPECT_EQ(storedNumbers(f.data.db()), numberedCallNumbers(0, 1));
    EXPECT_TRUE(f.said.isEmpty()) << f.said.join(QLatin1Char('\n')).toStdString();

    f.pipeline.waitForDatabaseAgain();
    f.pipeline.submit(numberedCallLine(11), f.data.path(), f.ext, f.sw);
    ASSERT_TRUE(waitFor([&] { return f.pipeline.waitingForDatabase(); }, 15000));
    lock.release();
    ASSERT_TRUE(f.pipeline.drain());
    EXPECT_EQ(storedNumbers(f.data.db()), numberedCallNumbers(0, 12));
    EXPECT_FALSE(QFile::exists(CallPipeline::keptCallsFile()));
}
