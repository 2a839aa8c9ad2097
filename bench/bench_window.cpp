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
// Chunks of 1 and 64 do not go through the pty (whose reads would take
// whatever has piled up): a 0 ms timer hands them to the receive path the
// way the switch port hands on what it reads (its chunkReceived signal),
// one per pass of the event loop, and waits while the port holds its
// reading back. Only chunk 0 goes through the simulator's pty.
// Counters: cpu_per_line_ms, late_during_ms, late_after_ms, burst_ms.
//
// BM_WindowAtLinePace: the lines as a switch at 2400 baud sends them, 240
// bytes a second, written into a pty by a thread of their own one to three
// bytes at a time; the console reads them through its switch port. The CPU
// time of the window's thread (its own clock, CLOCK_THREAD_CPUTIME_ID: the
// call worker and the writing thread are not in it) per line, net of the
// same thread's idle time: measured for 3 s on the same window with nothing
// arriving, before the lines and again after them, and the mean of the two
// taken off (both are given, so a run whose idle moved can be told).
// Args: the tab on screen (0: the live call list, 1: the monitor), the calls
// already stored in bill, the lines sent.
// Counters: cpu_per_line_ms, idle_before_ms_per_s, idle_after_ms_per_s,
// wall_ms, calls_shown. Each case runs three times (a fresh console each
// time), with their mean, median and spread.
#include "consolebench.h"

#include "app/mainwindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QSqlQuery>
#include <QTimer>

#include <atomic>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include "benchmain.h"

#include <benchmark/benchmark.h>

namespace {

// The CPU time of the calling thread (the window's, in these benchmarks).
double threadCpuMs()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double processCpuMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto ms = [](const timeval &t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return ms(u.ru_utime) + ms(u.ru_stime);
}

using benchtariffs::runFor;
using benchtariffs::runUntil;

// The console with its main window shown (offscreen), the live call list's
// tab visible and `tab` on top, its database holding `billRows` calls.
struct WindowedConsole {
    QTemporaryDir home;
    std::unique_ptr<ConsoleCore> core;
    std::unique_ptr<MainWindow> form;

    WindowedConsole(int billRows, int tab)
    {
        benchtariffs::makeBillingHome(home, billRows);
        core = std::make_unique<ConsoleCore>();
        core->start();
        benchtariffs::fillGrid(core->grids);
        form = std::make_unique<MainWindow>(*core);
        form->resize(1200, 800);
        form->show();
        form->pages()->setTabVisible(CallListTab, true);
        form->pages()->setCurrentIndex(tab);
    }
    ~WindowedConsole()
    {
        core->comPort.close();
        form->hide();
        Data1().close();
    }
    void count(benchmark::State &state, double cpuPerLineMs) const
    {
        state.counters["cpu_per_line_ms"] = cpuPerLineMs;
        state.counters["calls_shown"] = static_cast<double>(core->callList.callsAdded());
    }
    static constexpr int MonitorTab = 0;
    static constexpr int CallListTab = 5;
};

// A line at its own pace: a pseudo-terminal whose other side a thread
// writes `bytes` into at `bytesPerSecond`, a few bytes per write, as a
// serial driver hands them on; what the console writes is read and dropped.
class PacedLine
{
public:
    PacedLine()
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
            qFatal("no pseudo-terminal");
        m_slavePath = QString::fromLocal8Bit(::ptsname(m_master));
        // Kept open so the line does not hang up between the console's opens.
        m_slaveKeep = ::open(::ptsname(m_master), O_RDWR | O_NOCTTY);
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    }
    ~PacedLine()
    {
        if (m_writer.joinable())
            m_writer.join();
        ::close(m_slaveKeep);
        ::close(m_master);
    }
    QString slavePath() const { return m_slavePath; }

    void start(QByteArray bytes, int bytesPerSecond)
    {
        m_done = false;
        m_writer = std::thread([this, bytes = std::move(bytes), bytesPerSecond] {
            static constexpr int pieceSizes[] = {1, 1, 2, 1, 3, 1, 2};
            timespec due{};
            ::clock_gettime(CLOCK_MONOTONIC, &due);
            const qint64 start = due.tv_sec * 1'000'000'000LL + due.tv_nsec;
            qsizetype sent = 0;
            for (int k = 0; sent < bytes.size(); ++k) {
                const qsizetype n = std::min<qsizetype>(pieceSizes[k % 7], bytes.size() - sent);
                // A piece leaves when its last byte has come down the line.
                const qint64 at = start + (sent + n) * 1'000'000'000LL / bytesPerSecond;
                due.tv_sec = at / 1'000'000'000LL;
                due.tv_nsec = at % 1'000'000'000LL;
                while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
                }
                qsizetype done = 0;
                while (done < n) {
                    const ssize_t w = ::write(m_master, bytes.constData() + sent + done, n - done);
                    if (w > 0)
                        done += w;
                    else
                        ::usleep(1000); // the console is holding its reading back
                }
                sent += n;
                char drop[256];
                while (::read(m_master, drop, sizeof drop) > 0) {
                }
            }
            m_done = true;
        });
    }
    bool done() const { return m_done; }

private:
    int m_master = -1;
    int m_slaveKeep = -1;
    QString m_slavePath;
    std::thread m_writer;
    std::atomic<bool> m_done{false};
};

void BM_WindowAtLinePace(benchmark::State &state)
{
    const bool monitorTab = state.range(0) == 1;
    const int lines = static_cast<int>(state.range(2));
    constexpr int lineBytesPerSecond = 240; // 2400 baud, 10 bits a byte
    constexpr int idleMs = 3000;
    for (auto _ : state) {
        state.PauseTiming();
        PacedLine line;
        WindowedConsole console(int(state.range(1)), monitorTab ? WindowedConsole::MonitorTab : WindowedConsole::CallListTab);
        ConsoleCore &core = *console.core;
        PortSettings s = core.comPort.settings();
        s.port = line.slavePath();
        core.comPort.setSettings(s);
        core.comPort.open();
        runFor(500); // shown and laid out

        // The same window with nothing arriving: its thread's CPU time per
        // millisecond.
        auto idleRate = [&] {
            QElapsedTimer wall;
            const double cpuStart = threadCpuMs();
            wall.start();
            runFor(idleMs);
            return (threadCpuMs() - cpuStart) / double(wall.nsecsElapsed() / 1e6);
        };
        const double idleBefore = idleRate();
        state.ResumeTiming();

        QElapsedTimer wall;
        const double cpuStart = threadCpuMs();
        wall.start();
        line.start(benchtariffs::burst(lines).join(), lineBytesPerSecond);
        auto shown = [&] { return core.callList.callsAdded() >= lines - lines / 14; };
        runUntil([&] { return shown() && line.done() && core.calls.pending() == 0; }, 600000);
        const double cpuMs = threadCpuMs() - cpuStart;
        const double wallMs = wall.nsecsElapsed() / 1e6;

        state.PauseTiming();
        const double idleAfter = idleRate();
        console.count(state, (cpuMs - (idleBefore + idleAfter) / 2 * wallMs) / lines);
        state.counters["idle_before_ms_per_s"] = idleBefore * 1000;
        state.counters["idle_after_ms_per_s"] = idleAfter * 1000;
        state.counters["wall_ms"] = wallMs;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_WindowAtLinePace)
    ->ArgNames({"monitor_tab", "bill", "lines"})
    ->Args({0, 0, 100})
    ->Args({1, 0, 100})
    ->Args({0, 1'000'000, 100})
    ->Args({1, 1'000'000, 100})
    ->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WindowDuringCallBurst(benchmark::State &state)
{
    const int chunk = static_cast<int>(state.range(0));
    const int lines = static_cast<int>(state.range(2));
    for (auto _ : state) {
        state.PauseTiming();
        pbxsim::SwitchSimulator sw;
        sw.start();
        sw.setBaud(0);
        WindowedConsole console(int(state.range(1)), WindowedConsole::CallListTab);
        ConsoleCore &core = *console.core;
        benchtariffs::openOnSimulator(core, sw);
        runFor(300); // shown and laid out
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
        runUntil([&] { return shown() && fed == pieces.size() && core.calls.pending() == 0 && sw.idle(); }, 600000);
        const double cpuMs = processCpuMs() - cpuStart;
        const double burstMs = watch.clock.nsecsElapsed() / 1e6;
        watch.afterwards();

        state.PauseTiming();
        console.count(state, cpuMs / lines);
        state.counters["late_during_ms"] = watch.worstDuring;
        state.counters["late_after_ms"] = watch.worstAfter;
        state.counters["burst_ms"] = burstMs;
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
        runFor(300);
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
        runUntil(done, 600000);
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
