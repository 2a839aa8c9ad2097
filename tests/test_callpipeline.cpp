// The call worker: lines priced and stored off the window's thread, their
// hand-overs carried out back on it in arrival order; tariff rows kept until
// the tariff tables are reloaded.
#include "test_billing_fixture.h"

#include "billing/calllist.h"
#include "billing/callpipeline.h"
#include "billing/tariffeditor.h"
#include "billing/tariffeditorwindow.h"

#include <QThread>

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
// the editor's save makes the worker read its tariff rows again.
TEST(CallPipeline, TariffEditorSavePricesTheNextCall)
{
    PipelineFixture f;
    auto lastCharge = [&] { return billRows(f.data.db()).last().section(QLatin1Char('|'), 9, 9); };
    f.submit("801;", "33330000");
    ASSERT_TRUE(f.pipeline.drain());
    ASSERT_EQ(lastCharge(), QStringLiteral("0.25")); // 2 minutes at 0.125

    TariffEditorWindow form([&] { return f.data.db(); }, [](int) { return true; });
    form.tablesStored = [&] { f.pipeline.reloadTariffs(); };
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
