// The call query of the 话费查询 tab on a bill table of 1,000,000 calls spread
// over a year (about 83,000 a month): the month's query with its count and
// exact total and its first screen of rows, the same with filters, and the
// filter lists filled when the tab is shown, and the month's statistics (the
// four grids of 话费统计, together and step by step). Each should stay under
// 200 ms.
#include "benchdatabase.h"
#include "billing/callquery.h"
#include "billing/callrows.h"
#include "billing/chargestats.h"
#include "store/database.h"
#include "store/programfolder.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <unistd.h>

namespace {

constexpr int kBillRows = 1'000'000;

struct YearOfCalls : BenchDatabase {
    YearOfCalls() { fillYearOfCalls(db(), kBillRows); }
};

YearOfCalls &year()
{
    static YearOfCalls y;
    return y;
}

CallQueryFilter march()
{
    CallQueryFilter f;
    f.startDate = QDate(2024, 3, 1);
    f.endDate = QDate(2024, 3, 31);
    return f;
}

// The process's resident memory in MB.
double residentMb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> f = statm.readAll().split(' ');
    return f.value(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / 1e6;
}

void runQuery(benchmark::State &state, const CallQueryFilter &f)
{
    Database data(QStringLiteral("bench-query"));
    data.open(year().path);
    for (auto _ : state) {
        CallRows model;
        CallQuery q(data.db());
        q.run(f, &model);
        // The first screen of rows, as the grid shows them.
        for (int r = 0; r < 30 && r < model.rowCount(); ++r)
            benchmark::DoNotOptimize(model.index(r, 1).data());
        benchmark::DoNotOptimize(q.totalCents());
        state.counters["calls"] = double(q.count());
        // What the grid holds: 8 bytes a listed call and the pages read.
        state.counters["grid_keys_MB"] = double(model.keys().size()) * 8 / 1e6;
        state.counters["pages_read"] = model.pagesRead();
    }
}

void BM_MonthQueryCountAndTotal(benchmark::State &state)
{
    runQuery(state, march());
}
BENCHMARK(BM_MonthQueryCountAndTotal)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every call of the year listed, then scrolled through to its end: the
// grid's memory stays its keys and the last pages read.
void BM_YearQueryScrolledThrough(benchmark::State &state)
{
    Database data(QStringLiteral("bench-year"));
    data.open(year().path);
    CallQueryFilter f;
    f.startDate = QDate(2024, 1, 1);
    f.endDate = QDate(2024, 12, 31);
    for (auto _ : state) {
        const double before = residentMb();
        CallRows model;
        CallQuery q(data.db());
        q.run(f, &model);
        for (int r = 0; r < model.rowCount(); r += 97)
            benchmark::DoNotOptimize(model.index(r, 1).data());
        state.counters["calls"] = double(q.count());
        state.counters["grid_keys_MB"] = double(model.keys().size()) * 8 / 1e6;
        state.counters["rss_growth_MB"] = residentMb() - before;
    }
}
BENCHMARK(BM_YearQueryScrolledThrough)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MonthQueryWithFilters(benchmark::State &state)
{
    CallQueryFilter f = march();
    f.ext = QStringLiteral("801");
    f.types[1] = f.types[5] = true; // 国内长途 or 市话
    runQuery(state, f);
}
BENCHMARK(BM_MonthQueryWithFilters)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FilterListsOfTheTab(benchmark::State &state)
{
    Database data(QStringLiteral("bench-lists"));
    data.open(year().path);
    for (auto _ : state) {
        const CallQuery::FilterLists l = CallQuery(data.db()).filterLists();
        benchmark::DoNotOptimize(l.accounts.size());
    }
}
BENCHMARK(BM_FilterListsOfTheTab)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MonthStatistics(benchmark::State &state)
{
    Database data(QStringLiteral("bench-stats"));
    data.open(year().path);
    QSqlQueryModel perAccount, totals, typesOfAccount, typesOfAll;
    for (auto _ : state) {
        ChargeStatistics stats(data.db());
        stats.run(march(), &perAccount, &totals, &typesOfAccount, &typesOfAll);
        benchmark::DoNotOptimize(totals.rowCount());
        state.counters["accounts"] = double(perAccount.rowCount());
    }
}
BENCHMARK(BM_MonthStatistics)->Unit(benchmark::kMillisecond)->UseRealTime();

// The month's statistics step by step: reading the calls of the filter
// (select), then each grid on its own from that selection: per account and
// extension, their totals, the call types of the first account and the call
// types of all.
void BM_MonthStatisticsSelect(benchmark::State &state)
{
    Database data(QStringLiteral("bench-stats-select"));
    data.open(year().path);
    for (auto _ : state) {
        ChargeStatistics stats(data.db());
        if (stats.select(march()) != CallQuery::Ok) {
            state.SkipWithError(qPrintable(stats.error()));
            break;
        }
    }
}
BENCHMARK(BM_MonthStatisticsSelect)->Unit(benchmark::kMillisecond)->UseRealTime();

void runStatisticsGrid(benchmark::State &state, bool (*show)(ChargeStatistics &, QSqlQueryModel *))
{
    Database data(QStringLiteral("bench-stats-grid"));
    data.open(year().path);
    QSqlQueryModel model;
    ChargeStatistics stats(data.db());
    if (stats.select(march()) != CallQuery::Ok) {
        state.SkipWithError(qPrintable(stats.error()));
        return;
    }
    for (auto _ : state) {
        if (!show(stats, &model)) {
            state.SkipWithError(qPrintable(stats.error()));
            break;
        }
        benchmark::DoNotOptimize(model.rowCount());
    }
    state.counters["rows"] = double(model.rowCount());
}

void BM_MonthStatisticsPerAccount(benchmark::State &state)
{
    runStatisticsGrid(state, [](ChargeStatistics &s, QSqlQueryModel *m) { return s.showPerAccount(m); });
}
BENCHMARK(BM_MonthStatisticsPerAccount)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MonthStatisticsTotals(benchmark::State &state)
{
    runStatisticsGrid(state, [](ChargeStatistics &s, QSqlQueryModel *m) { return s.showTotals(m); });
}
BENCHMARK(BM_MonthStatisticsTotals)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MonthStatisticsTypesOfFirstAccount(benchmark::State &state)
{
    runStatisticsGrid(state, [](ChargeStatistics &s, QSqlQueryModel *m) {
        return s.showAccount(QStringLiteral("分机用户800"), m);
    });
}
BENCHMARK(BM_MonthStatisticsTypesOfFirstAccount)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MonthStatisticsTypesOfAll(benchmark::State &state)
{
    runStatisticsGrid(state, [](ChargeStatistics &s, QSqlQueryModel *m) { return s.showTypesOfAll(m); });
}
BENCHMARK(BM_MonthStatisticsTypesOfAll)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
