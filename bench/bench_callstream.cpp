// The window's event loop while a switch sends 1,000 call-record lines back
// to back over a pty (as fast as the pty takes them) to a whole console: a
// precise 5 ms timer on the window's thread, and its worst lateness during
// the stream (first byte to the last call stored and shown) and in the
// second after it. Arg 1: calls priced and stored by the call worker (as the
// console runs); arg 0: by the engine on the window's thread, for
// comparison. Arg 2: the calls already stored in bill (0 or 1,000,000).
// Counters: late_during_ms, late_after_ms, stream_ms.
#include "consolebench.h"

#include <QApplication>
#include <QElapsedTimer>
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
        QElapsedTimer limit;
        limit.start();
        while (!(shown() && core.calls.pending() == 0 && sw.idle()) && limit.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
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

} // namespace

int main(int argc, char **argv)
{
    return runQtBenchmarks<QApplication>(argc, argv);
}
