// Stored calls come back to the window a frame at a time: a burst of calls
// grows the live list by a few insertions, not one per call, in the order
// the lines came; and a view fed in batches moves its top row as it would
// have moved call by call.
#include "test_billing_fixture.h"

#include "billing/calllist.h"
#include "billing/calllistview.h"
#include "billing/callpipeline.h"

#include <QElapsedTimer>
#include <QScrollBar>
#include <QThread>
#include <QTableView>

TEST(CallFrames, ABurstGrowsTheLiveListByFrames)
{
    BillingFixture f;
    CallPipeline pipeline;
    CallListModel list;
    pipeline.callList = &list;
    QStringList ext;
    for (int row = 1; row <= 256; ++row)
        ext << f.grids.extNumbers()(row);
    int insertions = 0;
    QObject::connect(&list, &QAbstractItemModel::rowsInserted, [&] { ++insertions; });
    int frames = 0;
    QObject::connect(&pipeline, &CallPipeline::framePassed, [&] { ++frames; });
    constexpr int kCalls = 300;
    for (int i = 0; i < kCalls; ++i)
        pipeline.submit(recordLine("801;", "01", "00", "24-03-05", "08:15:30", "08:17:05",
                                   QByteArray::number(87650000 + i).constData()),
                        f.data.path(), ext, f.sw);
    // The window is busy while the worker stores them all.
    QElapsedTimer busy;
    busy.start();
    while (billRows(f.data.db()).size() < kCalls && busy.elapsed() < 60000)
        QThread::msleep(5);
    ASSERT_EQ(billRows(f.data.db()).size(), kCalls);
    ASSERT_TRUE(pipeline.drain());
    ASSERT_EQ(list.callsAdded(), kCalls);
    for (int i = 0; i < kCalls; ++i)
        ASSERT_EQ(list.call(i)[FNumber], QString::number(87650000 + i)) << i;
    // Two frames take them (at most MaxPerFrame each), one insertion each.
    EXPECT_EQ(frames, 2);
    EXPECT_EQ(insertions, 2);
}

TEST(CallFrames, ABatchMovesTheViewAsCallByCall)
{
    auto feed = [](const QList<int> &batches) {
        CallListModel list;
        QTableView view;
        followNewCalls(&view, &list);
        view.resize(800, 400);
        view.show();
        spin(20);
        int n = 0;
        QList<int> values;
        for (int size : batches) {
            QVector<CallRow> rows;
            for (int i = 0; i < size; ++i) {
                CallRow r{};
                r[FDuration] = QString::number(++n);
                rows.append(r);
            }
            list.addCalls(rows);
            values << view.verticalScrollBar()->value();
        }
        return values.last();
    };
    // 20 calls, then 15 in one batch, then 7: the top row moves by one for
    // every call past the 27th, as when they come one at a time.
    QList<int> one(42, 1);
    EXPECT_EQ(feed({20, 15, 7}), feed(one));
    EXPECT_EQ(feed({42}), feed(one));
}

TEST(CallFrames, ABatchLongerThanTheListKeepsItsNewestCalls)
{
    CallListModel list;
    QVector<CallRow> rows;
    for (int i = 0; i < CallListModel::MaxRows + 10; ++i) {
        CallRow r{};
        r[FDuration] = QString::number(i + 1);
        rows.append(r);
    }
    list.addCalls(rows.mid(0, 3));
    list.addCalls(rows);
    EXPECT_EQ(list.rowCount(), CallListModel::MaxRows);
    EXPECT_EQ(list.callsAdded(), CallListModel::MaxRows + 13);
    EXPECT_EQ(list.call(0)[FDuration], QStringLiteral("11"));
    EXPECT_EQ(list.call(CallListModel::MaxRows - 1)[FDuration], QString::number(CallListModel::MaxRows + 10));
}
