// The window's event loop while a switch sends 1,000 call-record lines back
// to back over a pty (as fast as the pty takes them) to a whole console: a
// precise 5 ms timer on the window's thread, and its worst lateness during
// the stream (first byte to the last call stored and shown) and in the
// second after it. Arg 1: calls priced and stored by the call worker (as the
// console runs); arg 0: by the engine on the window's thread, for
// comparison. Arg 2: the calls already stored in bill (0 or 1,000,000).
// Counters: late_during_ms, late_after_ms, stream_ms.
// Also the size of the write-ahead log after 20,000 calls stored while a
// result of 5,000 calls is listed (wal_MB, listed).
#include "consolebench.h"

#include "billing/callquerypage.h"
#include "billing/callrows.h"

#include <QApplication>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>

#include "benchmain.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int kLines = 1000;

void BM_WindowLatencyDuringCallStream(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir home;
        benchtariffs::makeBillingHome(home, int(state.range(1)));
        pbxsim::SwitchSimulator sw;
        sw.start();
        sw.setBaud(0);
        ConsoleCore core;
        core.start();
        benchtariffs::fillGrid(core.grids);
        if (state.range(0) == 0)
            core.callRecordEngine = [&](const QByteArray &line) { core.billing->PriceCallRecord(line); };
        benchtariffs::openOnSimulator(core, sw);
        const QByteArray stream = benchtariffs::burst(kLines).join();
        state.ResumeTiming();

        benchtariffs::LatenessWatch watch;
        watch.start();
        sw.send(stream);
        auto shown = [&] { return core.callList.callsAdded() >= kLines - kLines / 14; };
        benchtariffs::runUntil([&] { return shown() && core.calls.pending() == 0 && sw.idle(); }, 120000);
        const double streamMs = watch.clock.nsecsElapsed() / 1e6;
        watch.afterwards();

        state.PauseTiming();
        state.counters["late_during_ms"] = watch.worstDuring;
        state.counters["late_after_ms"] = watch.worstAfter;
        state.counters["stream_ms"] = streamMs;
        state.counters["calls_shown"] = static_cast<double>(core.callList.callsAdded());
        core.comPort.close();
        Data1().close();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_WindowLatencyDuringCallStream)
    ->Args({1, 0})
    ->Args({1, 1'000'000})
    ->Args({0, 1'000'000})
    ->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// 20,000 calls stored by the worker while the query tab lists 5,000 calls
// and the grid was scrolled to its end: the size of the write-ahead log
// afterwards (`wal_MB`), beside the size a checkpoint cuts it back to
// (`wal_limit_MB`, the connections' journal_size_limit). The log is
// checkpointed as the calls go in as long as no read of the window holds an
// old position in it. `listed`: the calls the grid lists (the query reads
// off the window's thread; the benchmark waits for its list and stops with
// an error when it lists none, since it would then measure nothing).
void BM_WriteAheadLogWhileAResultIsListed(benchmark::State &state)
{
    const int calls = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir home;
        benchtariffs::makeBillingHome(home, 5000);
        ConsoleCore core;
        core.start();
        benchtariffs::fillGrid(core.grids);
        CallQueryPage page([] { return Data1().db(); }, [] { return true; });
        page.startDate->setDate(QDate(2024, 1, 1));
        page.endDate->setDate(QDate(2024, 12, 31));
        page.query();
        if (!page.waitForQuery() || page.results()->rowCount() == 0) {
            Data1().close();
            state.ResumeTiming();
            state.SkipWithError("the query listed no calls");
            break;
        }
        const int listed = page.results()->rowCount();
        benchmark::DoNotOptimize(page.results()->index(listed - 1, 1).data());
        const QStringList numbers = benchtariffs::gridNumbers();
        state.ResumeTiming();
        for (int i = 0; i < calls; ++i) {
            core.calls.submit(benchtariffs::line(i), Data1().path(), numbers, ForwardSwitches{});
            if (core.calls.pending() >= ConsoleCore::BacklogHigh)
                core.calls.drain(60000);
        }
        core.calls.drain(60000);
        state.PauseTiming();
        state.counters["listed"] = listed;
        state.counters["wal_MB"] = QFileInfo(Data1().path() + QStringLiteral("-wal")).size() / 1e6;
        state.counters["wal_limit_MB"] = Database::JournalLimitBytes / 1e6;
        Data1().close();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_WriteAheadLogWhileAResultIsListed)->Arg(20000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return runQtBenchmarks<QApplication>(argc, argv);
}
