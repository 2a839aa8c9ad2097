// Stored calls come back to the window a frame at a time: a burst of calls
// grows the live list by a few insertions, not one per call, in the order
// the lines came; and a view fed in batches moves its top row as it would
// have moved call by call.
#include "test_billing_fixture.h"

#include "billing/calllist.h"
#include "billing/calllistview.h"
#include "billing/callpipeline.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPaintEvent>
#include <QPixmap>
#include <QScreen>
#include <QHeaderView>
#include <QScrollBar>
#include <QThread>
#include <QTableView>
#include <QTabWidget>
#include <QVBoxLayout>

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
        CallListView view(&list);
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

TEST(CallFrames, ALongBatchKeepsEveryCall)
{
    CallListModel list;
    QVector<CallRow> rows;
    for (int i = 0; i < 6010; ++i) {
        CallRow r{};
        r[FDuration] = QString::number(i + 1);
        rows.append(r);
    }
    list.addCalls(rows.mid(0, 3));
    list.addCalls(rows);
    EXPECT_EQ(list.rowCount(), 6013);
    EXPECT_EQ(list.callsAdded(), 6013);
    EXPECT_EQ(list.call(0)[FDuration], QStringLiteral("1"));
    EXPECT_EQ(list.call(3)[FDuration], QStringLiteral("1"));
    EXPECT_EQ(list.call(6012)[FDuration], QStringLiteral("6010"));
}

namespace {
// The live call list on an offscreen screen, with what its rows area (the
// viewport) was asked to paint since the last look.
struct ShownCallList : QObject {
    CallListModel list;
    CallListView view{&list};
    QRegion painted;                       // of the rows' area
    QRegion paintedVertical, paintedHorizontal; // of the scroll bars
    bool grabbing = false;
    int n = 0;

    ShownCallList()
    {
        // Watched, not worked in: no current cell for the view to keep in sight.
        view.setFocusPolicy(Qt::NoFocus);
        view.resize(900, 700);
        view.show();
        view.viewport()->installEventFilter(this);
        view.verticalScrollBar()->installEventFilter(this);
        view.horizontalScrollBar()->installEventFilter(this);
    }
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() != QEvent::Paint || grabbing)
            return false;
        const QRegion region = static_cast<QPaintEvent *>(e)->region();
        if (o == view.viewport())
            painted += region;
        else if (o == view.verticalScrollBar())
            paintedVertical += region;
        else
            paintedHorizontal += region;
        return false;
    }
    void forgetPainted()
    {
        painted = paintedVertical = paintedHorizontal = QRegion();
    }
    void addCalls(int count)
    {
        QVector<CallRow> rows;
        for (int i = 0; i < count; ++i) {
            CallRow r{};
            r[FExt] = QStringLiteral("8%1").arg(++n % 256, 3, 10, QLatin1Char('0'));
            r[FNumber] = QString::number(87650000 + n);
            r[FDuration] = QString::number(n);
            rows.append(r);
        }
        list.addCalls(rows);
    }
    // What the screen shows of the view (the window's backing store) and the
    // view drawn afresh, whole.
    QImage onScreen() const
    {
        return view.screen()->grabWindow(view.winId(), 0, 0, view.width(), view.height()).toImage().convertToFormat(
            QImage::Format_RGB32);
    }
    QImage drawnWhole()
    {
        grabbing = true;
        const QImage whole = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
        grabbing = false;
        return whole;
    }
    // Waits until the screen shows the list as a fresh drawing would.
    bool shownRight() { return waitFor([&] { return onScreen() == drawnWhole(); }, 10000); }
};
} // namespace

// A call joining the list redraws its own row, not the whole list, and the
// screen still shows every call where a fresh drawing puts it: while the
// list fills the view, once it moves one row per call, scrolled up by the
// user, and thousands of calls long.
TEST(CallListOnScreen, ANewCallRedrawsOnlyWhatChanged)
{
    struct Case {
        const char *name;
        int before;      // calls in the list already
        int scrolledTo;  // the user's scroll position, -1: left as the list moved it
        int adding;      // calls that join it in one frame
    };
    const Case cases[] = {
        {"into a list that does not fill the view", 5, -1, 1},
        {"the call that starts the list moving", 27, -1, 1},
        {"a moving list", 40, -1, 1},
        {"a frame of three calls", 40, -1, 3},
        {"scrolled up by the user", 60, 10, 1},
        {"a long list", 6003, -1, 1},
        {"a long list scrolled up by the user", 6000, 100, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ShownCallList shown;
        shown.addCalls(c.before);
        if (c.scrolledTo >= 0)
            shown.view.verticalScrollBar()->setValue(c.scrolledTo);
        ASSERT_TRUE(shown.shownRight());
        const int rowHeight = shown.view.rowHeight(0);
        for (int round = 0; round < 3; ++round) {
            shown.forgetPainted();
            shown.addCalls(c.adding);
            ASSERT_TRUE(shown.shownRight()) << round;
            // At most the new rows (and the line under them) were drawn.
            EXPECT_LE(shown.painted.boundingRect().height(), c.adding * rowHeight + 1) << round;
            EXPECT_FALSE(shown.painted.isEmpty() && c.scrolledTo < 0) << round;
        }
    }
}

// The list looks as a plain table of the same calls does: its scroll bars,
// on their own background, give the same pixels.
TEST(CallListOnScreen, LooksAsAPlainTable)
{
    CallListModel list;
    QVector<CallRow> rows;
    for (int i = 0; i < 60; ++i) {
        CallRow r{};
        r[FNumber] = QString::number(87650000 + i);
        r[FDuration] = QString::number(i);
        rows << r;
    }
    list.addCalls(rows);
    auto shot = [&](QTableView *view) {
        QTabWidget tabs;
        auto *page = new QWidget;
        auto *layout = new QVBoxLayout(page);
        view->setParent(page);
        layout->addWidget(view);
        tabs.addTab(page, QStringLiteral("通话计费"));
        tabs.resize(900, 500);
        tabs.show();
        spin(50);
        view->verticalScrollBar()->setValue(20);
        spin(50);
        return tabs.grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    auto *plain = new QTableView;
    plain->setModel(&list);
    plain->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    plain->verticalHeader()->hide();
    const QImage expected = shot(plain);
    const QImage got = shot(new CallListView(&list));
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
}


namespace {
int area(const QRegion &region)
{
    int sum = 0;
    for (const QRect &r : region)
        sum += r.width() * r.height();
    return sum;
}
} // namespace

// The scroll bars are not drawn again whole for every call: the horizontal
// one, which a call does not change, not at all, the vertical one where its
// handle and arrows change. Call by call, from an empty list to a moving
// one, the screen still shows what a fresh drawing of the list shows.
TEST(CallListOnScreen, ANewCallRedrawsOnlyWhatChangesOnTheScrollBars)
{
    ShownCallList shown;
    shown.view.resize(900, 400);
    ASSERT_TRUE(shown.shownRight());
    spin(30); // the view's own layout after the resize
    const QScrollBar *bar = shown.view.verticalScrollBar();
    bool laidOut = false; // the call before was laid out again for the bar
    for (int call = 1; call <= 60; ++call) {
        SCOPED_TRACE(call);
        const bool barShown = bar->isVisible();
        shown.forgetPainted();
        shown.addCalls(1);
        ASSERT_TRUE(shown.shownRight());
        spin(30);
        // The call that brings the bar lays the view out again, and so,
        // a moment later, does the view's own reaction to its new size.
        const bool settled = barShown == bar->isVisible() && !laidOut;
        laidOut = barShown != bar->isVisible();
        if (!settled)
            continue;
        EXPECT_TRUE(shown.paintedHorizontal.isEmpty());
        // Once shown, the bar is drawn again where its handle moved (and
        // at its arrows), at most a quarter of it here.
        if (barShown) {
            EXPECT_LE(area(shown.paintedVertical), bar->width() * bar->height() / 4);
        }
    }
    EXPECT_TRUE(bar->isVisible());
}

// The vertical scroll bar comes when the rows no longer fit and goes when
// they fit again, whether the list grew or the view changed its size.
TEST(CallListOnScreen, TheScrollBarComesAndGoesWithTheRows)
{
    ShownCallList shown;
    shown.view.resize(900, 400);
    shown.addCalls(5);
    ASSERT_TRUE(shown.shownRight());
    const QScrollBar *bar = shown.view.verticalScrollBar();
    EXPECT_FALSE(bar->isVisible());
    shown.addCalls(20);
    EXPECT_TRUE(waitFor([&] { return bar->isVisible(); }, 2000));
    shown.view.resize(900, 900);
    EXPECT_TRUE(waitFor([&] { return !bar->isVisible(); }, 2000));
    shown.view.resize(900, 300);
    EXPECT_TRUE(waitFor([&] { return bar->isVisible(); }, 2000));
    EXPECT_EQ(bar->maximum(), shown.list.rowCount() - shown.view.viewport()->height() / shown.view.rowHeight(0));
    EXPECT_TRUE(shown.shownRight());
}
