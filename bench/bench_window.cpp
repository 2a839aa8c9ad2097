// The whole console with its main window (offscreen, shown, on the live call
// list) while a switch sends call-record lines back to back: the CPU time
// the process spends per line (window's thread and call worker together,
// getrusage) and the window's event loop, watched by a precise 5 ms timer on
// its thread: its worst lateness during the burst (first byte to the last
// call shown) and in the second after it.
//
// Args: how the lines arrive, the calls already stored in bill (0 or
// 1,000,000), the lines sent.
//   chunk 1:  one byte per read, as a port at 2400 baud delivers them;
//   chunk 64: one whole line (with its state event, if any) per read;
//   chunk 0:  the whole burst written into the simulator's pty at once, the
//             port reading what it finds.
// Chunks of 1 and 64 are handed to the receive path the way the switch
// port hands them on (its chunkReceived), one per pass of the event loop,
// and wait while the port holds its reading back.
// Counters: cpu_per_line_ms, late_during_ms, late_after_ms, burst_ms.
#include "consolebench.h"

#include "app/mainwindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QSqlQuery>
#include <QTimer>

#include <sys/resource.h>

#include "benchmain.h"

#include <benchmark/benchmark.h>

namespace {

double processCpuMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto ms = [](const timeval &t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return ms(u.ru_utime) + ms(u.ru_stime);
}

void spin(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
}

void BM_WindowDuringCallBurst(benchmark::State &state)
{
    const int chunk = static_cast<int>(state.range(0));
    const int lines = static_cast<int>(state.range(2));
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
        MainWindow form(core);
        form.resize(1200, 800);
        form.show();
        form.pages()->setTabVisible(5, true);
        form.pages()->setCurrentIndex(5);
        benchtariffs::openOnSimulator(core, sw);
        spin(300); // shown and laid out
        QList<QByteArray> pieces = benchtariffs::burst(lines);
        if (chunk == 1) {
            QList<QByteArray> bytes;
            for (const QByteArray &p : std::as_const(pieces))
                for (char c : p)
                    bytes.append(QByteArray(1, c));
            pieces.swap(bytes);
        }
        state.ResumeTiming();

        benchtariffs::LatenessWatch watch;
        // The port's side: one chunk per pass of the event loop.
        qsizetype fed = 0;
        QTimer feeder;
        feeder.setInterval(0);
        QObject::connect(&feeder, &QTimer::timeout, [&] {
            // Held back: the port looks again a millisecond later.
            const bool held = core.comPort.readPaused();
            if (feeder.interval() != (held ? 1 : 0))
                feeder.setInterval(held ? 1 : 0);
            if (held)
                return;
            if (fed < pieces.size())
                emit core.comPort.chunkReceived(pieces.at(fed++));
            if (fed == pieces.size())
                feeder.stop();
        });
        const double cpuStart = processCpuMs();
        watch.start();
        if (chunk == 0) {
            sw.send(pieces.join());
            fed = pieces.size();
        } else {
            feeder.start();
        }
        auto shown = [&] { return core.callList.callsAdded() >= lines - lines / 14; };
        QElapsedTimer limit;
        limit.start();
        while (!(shown() && fed == pieces.size() && core.calls.pending() == 0 && sw.idle())
               && limit.elapsed() < 600000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        const double cpuMs = processCpuMs() - cpuStart;
        const double burstMs = watch.clock.nsecsElapsed() / 1e6;
        watch.afterwards();

        state.PauseTiming();
        state.counters["cpu_per_line_ms"] = cpuMs / lines;
        state.counters["late_during_ms"] = watch.worstDuring;
        state.counters["late_after_ms"] = watch.worstAfter;
        state.counters["burst_ms"] = burstMs;
        state.counters["calls_shown"] = static_cast<double>(core.callList.callsAdded());
        core.comPort.close();
        form.hide();
        Data1().close();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_WindowDuringCallBurst)
    ->ArgNames({"chunk", "bill", "lines"})
    ->Args({1, 0, 100})
    ->Args({64, 0, 1000})
    ->Args({0, 0, 1000})
    ->Args({1, 1'000'000, 100})
    ->Args({64, 1'000'000, 1000})
    ->Args({0, 1'000'000, 1000})
    ->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The burst of 1,000 lines through the simulator's pty once more, with the
// limited accounts' balances nearly spent: their calls put them into
// arrears under the default policy (calls in arrears not allowed, class
// 内线). The first arrears call of an account bars it (a class frame for an
// extension, four password frames for a roaming account, the saved state
// handed to the database's writer); every later one deducts again and
// shows the notice. Counters as above, with the frames the switch received
// and the accounts left barred.
void BM_WindowDuringArrearsBurst(benchmark::State &state)
{
    const int lines = static_cast<int>(state.range(1));
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir home;
        benchtariffs::makeBillingHome(home, int(state.range(0)));
        {
            Database setup(QStringLiteral("bench-arrears"));
            setup.open(Database::defaultPath());
            QSqlQuery(setup.db()).exec(QStringLiteral("update exeuser set maxmoney=100, symoney=0.30 where maxmoney<>0"));
        }
        pbxsim::SwitchSimulator sw;
        sw.start();
        sw.setBaud(0);
        ConsoleCore core;
        core.start();
        benchtariffs::fillGrid(core.grids);
        for (int row = 1; row <= 256; ++row) {
            core.grids.ExtGrid.setCell(4, row, QStringLiteral("国际"));
            for (int col = 5; col <= 9; ++col)
                core.grids.ExtGrid.setCell(col, row, QStringLiteral("允许"));
        }
        for (int n = 1; n <= 64; ++n)
            core.grids.PasGrid.setCell(1, n, QStringLiteral("1234"));
        MainWindow form(core);
        form.resize(1200, 800);
        form.show();
        form.pages()->setTabVisible(5, true);
        form.pages()->setCurrentIndex(5);
        benchtariffs::openOnSimulator(core, sw);
        spin(300);
        const QByteArray burst = benchtariffs::burst(lines).join();
        state.ResumeTiming();

        benchtariffs::LatenessWatch watch;
        const double cpuStart = processCpuMs();
        watch.start();
        sw.send(burst);
        auto done = [&] {
            return core.callList.callsAdded() >= lines - lines / 14 && core.calls.pending() == 0 && sw.idle()
                   && !core.writer.isBusy();
        };
        QElapsedTimer limit;
        limit.start();
        while (!done() && limit.elapsed() < 600000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        const double cpuMs = processCpuMs() - cpuStart;
        const double burstMs = watch.clock.nsecsElapsed() / 1e6;
        watch.afterwards();

        state.PauseTiming();
        core.calls.drain();
        state.counters["cpu_per_line_ms"] = cpuMs / lines;
        state.counters["late_during_ms"] = watch.worstDuring;
        state.counters["late_after_ms"] = watch.worstAfter;
        state.counters["burst_ms"] = burstMs;
        state.counters["calls_shown"] = static_cast<double>(core.callList.callsAdded());
        state.counters["frames"] = static_cast<double>(sw.frames().size());
        QSqlQuery barred(Data1().db());
        if (barred.exec(QStringLiteral("select count(*) from exeuser where passorlev<>''")) && barred.next())
            state.counters["barred"] = barred.value(0).toDouble();
        barred.finish();
        core.comPort.close();
        form.hide();
        Data1().close();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_WindowDuringArrearsBurst)
    ->ArgNames({"bill", "lines"})
    ->Args({0, 1000})
    ->Args({1'000'000, 1000})
    ->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return runQtBenchmarks<QApplication>(argc, argv);
}
