// The console's long reads as a user starts them, on the real windows
// (offscreen, shown): 统计 over 所有时段 and a year's 查询 on a bill table of
// 1,000,000 calls, the print preview of 3,000 listed calls, and the first
// start on an older file of 1,000,000 calls whose call table gets its key.
// The action is started from the event loop, which a precise 5 ms timer on
// the window's thread watches until the result is on screen.
//
// Counters:
//   longest_freeze_ms  the longest time the event loop did not answer (the
//                      timer's longest gap);
//   done_ms            from the press to the result on screen (the
//                      preview: its pages counted; it stays 300 ms more,
//                      watched, for its first page to be drawn);
//   progress_seen      1 when a progress window was on screen meanwhile;
//   wal_MB             (first start) the size of the -wal file afterwards.
// The goal: no freeze over 100 ms, progress for anything over a second.
#include "benchdatabase.h"
#include "benchmain.h"
#include "consolebench.h"

#include "billing/callquerypage.h"
#include "billing/chargestatisticswindow.h"
#include "store/database.h"
#include "store/programfolder.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QProgressDialog>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

#include <benchmark/benchmark.h>

namespace {

constexpr int kBillRows = 1'000'000;
constexpr int kPrintedRows = 3000;

struct YearOfCalls : BenchDatabase {
    YearOfCalls() { fillYearOfCalls(db(), kBillRows); }
};

YearOfCalls &year()
{
    static YearOfCalls y;
    return y;
}

// The event loop watched by a 5 ms timer while `action` runs from it, until
// `done` holds: the longest gap between two ticks, and whether a progress
// window was seen on screen.
struct FreezeWatch {
    double longestMs = 0;
    double doneMs = 0;
    bool progressSeen = false;

    void run(const std::function<void()> &action, const std::function<bool()> &done, int limitMs = 600000)
    {
        QElapsedTimer clock;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(5);
        qint64 last = 0; // the press is the first tick
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            longestMs = std::max(longestMs, (now - last) / 1e6);
            last = now;
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w->isVisible()
                    && (qobject_cast<QProgressDialog *>(w) || w->objectName() == QLatin1String("progressWindow")))
                    progressSeen = true;
        });
        clock.start();
        tick.start();
        QTimer::singleShot(0, action);
        while (!done() && clock.elapsed() < limitMs)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        doneMs = clock.nsecsElapsed() / 1e6;
        // The last gap up to now counts too.
        longestMs = std::max(longestMs, (clock.nsecsElapsed() - last) / 1e6);
        tick.stop();
    }
    void count(benchmark::State &state) const
    {
        state.counters["longest_freeze_ms"] = longestMs;
        state.counters["done_ms"] = doneMs;
        state.counters["progress_seen"] = progressSeen ? 1 : 0;
    }
};

void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
}

void BM_StatisticsOverAllTimes(benchmark::State &state)
{
    Database data(QStringLiteral("bench-stats-window"));
    data.open(year().path);
    ChargeStatisticsWindow form([&data] { return data.db(); }, {});
    form.show();
    settle(200);
    for (auto _ : state) {
        form.allTimesBox->setChecked(true);
        for (int g = 0; g < 4; ++g)
            form.result(g)->clear();
        FreezeWatch watch;
        watch.run([&] { form.runStatistics(); }, [&] { return form.result(1)->rowCount() > 0; });
        watch.count(state);
        state.counters["accounts"] = form.result(0)->rowCount();
    }
}
BENCHMARK(BM_StatisticsOverAllTimes)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_QueryOfAYear(benchmark::State &state)
{
    Database data(QStringLiteral("bench-query-window"));
    data.open(year().path);
    CallQueryPage page([&data] { return data.db(); }, {});
    page.resize(1200, 800);
    page.show();
    settle(200);
    for (auto _ : state) {
        page.startDate->setDate(QDate(2024, 1, 1));
        page.endDate->setDate(QDate(2024, 12, 31));
        page.countEdit->clear();
        FreezeWatch watch;
        watch.run([&] { page.query(); }, [&] { return !page.countEdit->text().isEmpty(); });
        watch.count(state);
        state.counters["calls"] = page.countEdit->text().toDouble();
    }
}
BENCHMARK(BM_QueryOfAYear)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The pages of the preview on screen: Qt's preview dialog counts them in
// its preview widget, the report's own preview in its property pageCount.
int shownPages(QWidget **window)
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (!w->isVisible())
            continue;
        *window = w;
        if (auto *p = w->findChild<QPrintPreviewWidget *>(); p && p->pageCount() > 0)
            return p->pageCount();
        if (const int n = w->property("pageCount").toInt(); n > 0)
            return n;
    }
    return 0;
}

void BM_PrintPreviewOf3000Calls(benchmark::State &state)
{
    BenchDatabase home;
    fillYearOfCalls(home.db(), kPrintedRows);
    CallQueryPage page([&home] { return home.db(); }, {});
    page.resize(1200, 800);
    page.show();
    page.startDate->setDate(QDate(2024, 1, 1));
    page.endDate->setDate(QDate(2024, 12, 31));
    page.query();
    settle(500);
    for (auto _ : state) {
        int pages = 0;
        double shownMs = 0;
        QElapsedTimer pressed;
        // The dialog is closed once it shows its pages.
        QTimer closer;
        closer.setInterval(20);
        QObject::connect(&closer, &QTimer::timeout, [&] {
            QWidget *window = nullptr;
            if (const int n = shownPages(&window); n > 0 && pages == 0) {
                shownMs = pressed.nsecsElapsed() / 1e6;
                // The first page drawn as well, then closed.
                settle(300);
                window->close();
                pages = n;
            }
        });
        closer.start();
        FreezeWatch watch;
        pressed.start();
        watch.run([&] { page.printCalls(); }, [&] { return pages > 0; });
        watch.count(state);
        state.counters["done_ms"] = shownMs;
        state.counters["calls"] = page.countEdit->text().toDouble();
        state.counters["pages"] = pages;
        settle(200);
    }
}
BENCHMARK(BM_PrintPreviewOf3000Calls)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// An older database file: the call table without its key column, keyed by
// SQLite's rowid, with a million calls.
const QString &olderFile()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString p = dir.filePath(QStringLiteral("older.db"));
        Database::create(p);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-older"));
            db.setDatabaseName(p);
            db.open();
            QSqlQuery q(db);
            for (const char *sql :
                 {"PRAGMA journal_mode=WAL", "drop table bill",
                  "create table bill (extname TEXT NOT NULL DEFAULT '', ext TEXT NOT NULL DEFAULT '', extbm TEXT "
                  "NOT NULL DEFAULT '', trk TEXT NOT NULL DEFAULT '', dialnumber TEXT NOT NULL DEFAULT '', mddate "
                  "TEXT NOT NULL DEFAULT '', kssj TEXT NOT NULL DEFAULT '', duration TEXT NOT NULL DEFAULT '', "
                  "price TEXT NOT NULL DEFAULT '', money1 TEXT NOT NULL DEFAULT '', dialtype TEXT NOT NULL "
                  "DEFAULT '', destination TEXT NOT NULL DEFAULT '')",
                  "create index bill_date on bill (mddate, kssj)"})
                if (!q.exec(QString::fromLatin1(sql)))
                    qFatal("older file: %s", qPrintable(q.lastError().text()));
            fillYearOfCalls(db, kBillRows);
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("bench-older"));
        return p;
    }();
    return path;
}

void BM_FirstStartOnAnOlderFile(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir home;
        ProgramFolder::set(home.path());
        ProgramFolder::ensureFolders();
        const QString path = Database::defaultPath();
        QFile::copy(olderFile(), path);
        state.ResumeTiming();
        {
            ConsoleCore core;
            FreezeWatch watch;
            watch.run([&] { core.start(); }, [] { return Data1().isOpen(); });
            watch.count(state);
            QSqlQuery keys(Data1().db());
            if (keys.exec(QStringLiteral("select count(*), sum(name='id') from pragma_table_info('bill')")) && keys.next())
                state.counters["keyed"] = keys.value(1).toDouble();
            keys.finish();
            state.counters["wal_MB"] = QFileInfo(path + QStringLiteral("-wal")).size() / 1e6;
            Data1().close();
        }
    }
}
BENCHMARK(BM_FirstStartOnAnOlderFile)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return runQtBenchmarks<QApplication>(argc, argv);
}
