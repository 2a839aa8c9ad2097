// The parse of a full configuration dump: the check of 8192 records and the
// decoding into the seven grids, console keys and day log; and the end of a
// whole download on the console with its main window shown (offscreen): the
// time from the switch's last byte to the download window closing.
#include "consolebench.h"

#include "app/mainwindow.h"
#include "config/configgrids.h"
#include "core/prompter.h"
#include "pbxsim/sampleimage.h"
#include "pbxsim/simulator.h"
#include "config/hexunit.h"
#include "store/programfolder.h"
#include "transfer/dumpformat.h"
#include "transfer/dumpparser.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include "benchmain.h"

#include <algorithm>

#include <memory>

#include <benchmark/benchmark.h>

namespace {
QString sampleDumpText()
{
    pbxsim::SwitchSimulator sim;
    sim.image() = pbxsim::sampleImage();
    return BytesToHexText(sim.dumpBytes());
}
} // namespace

static void BM_DumpCheck(benchmark::State &state)
{
    const QString text = sampleDumpText();
    for (auto _ : state) {
        auto img = Dump::read(text);
        benchmark::DoNotOptimize(img);
    }
}
BENCHMARK(BM_DumpCheck);

static void BM_DumpParse(benchmark::State &state)
{
    QTemporaryDir home;
    ProgramFolder::set(home.path());
    QDir(home.path()).mkpath(QStringLiteral("LOG"));
    const QString text = sampleDumpText();
    ConfigGrids grids;
    DumpParser parser(grids);
    for (auto _ : state) {
        const bool ok = parser.Parse(text);
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(BM_DumpParse)->Unit(benchmark::kMillisecond);

// The first download into a program folder: login.ini is written (and
// synced to disk) with the console keys, the grids filled from empty.
static void BM_DumpParseIntoNewFolder(benchmark::State &state)
{
    const QString text = sampleDumpText();
    for (auto _ : state) {
        state.PauseTiming();
        auto home = std::make_unique<QTemporaryDir>();
        ProgramFolder::set(home->path());
        QDir(home->path()).mkpath(QStringLiteral("LOG"));
        auto grids = std::make_unique<ConfigGrids>();
        DumpParser parser(*grids);
        state.ResumeTiming();
        const bool ok = parser.Parse(text);
        benchmark::DoNotOptimize(ok);
        state.PauseTiming();
        grids.reset();
        home.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DumpParseIntoNewFolder)->Unit(benchmark::kMillisecond)->UseRealTime();

// Qt's platform accessibility, as a screen reader's bridge switches it on.
// The offscreen platform has no bridge of its own: its default platform
// accessibility object is switched on directly (Qt's private platform API,
// declared here only for these two calls).
class QPlatformAccessibility
{
public:
    void setActive(bool active);
};
class QPlatformIntegration
{
public:
    QPlatformAccessibility *accessibility() const;
};
class QGuiApplicationPrivate
{
public:
    static QPlatformIntegration *platform_integration;
};

namespace {
void setAccessibilityActive(bool active)
{
    if (QPlatformIntegration *integration = QGuiApplicationPrivate::platform_integration)
        if (QPlatformAccessibility *a = integration->accessibility())
            a->setActive(active);
}

// A stand-in for a screen reader's bridge: accessibility is switched on, so
// the widgets report their changes, and each event is read the way a bridge
// reads it (the object's interface, role, name and, for a value, the value).
int g_accessEvents = 0;
void readAccessEvent(QAccessibleEvent *event)
{
    ++g_accessEvents;
    if (QAccessibleInterface *iface = event->accessibleInterface()) {
        benchmark::DoNotOptimize(iface->role());
        benchmark::DoNotOptimize(iface->text(QAccessible::Name));
        if (QAccessibleValueInterface *v = iface->valueInterface())
            benchmark::DoNotOptimize(v->currentValue());
    }
}

// The event loop runs as the console's does, waiting for events (a loop of
// processEvents calls would poll all the time and slow the reading).
void runLoopFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}
} // namespace

// 下载数据 on the console with its main window, the dump sent at full pty
// speed in chunks of `chunk` bytes: the time from the simulator's last byte
// to the download window closing (the 2 s of silence, the parse, the grid
// fill, the monitor panels), over `rounds` downloads one after the other.
// Args: chunk (bytes handed to the pty at a time), a11y (1: accessibility
// on, every event read by a stand-in bridge).
// Counters: end_min_ms, end_median_ms, end_max_ms, access_events (per round).
static void BM_DownloadEnd(benchmark::State &state)
{
    const int chunk = static_cast<int>(state.range(0));
    const bool a11y = state.range(1) != 0;
    constexpr int Rounds = 5;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir home;
        benchtariffs::makeBillingHome(home, 0);
        QDir(home.path()).mkpath(QStringLiteral("LOG"));
        pbxsim::SwitchSimulator sw;
        sw.start();
        sw.setBaud(0);
        sw.image() = pbxsim::sampleImage();
        pbxsim::DumpPlan plan = sw.dumpPlan();
        plan.chunkSize = chunk;
        sw.setDumpPlan(plan);
        ConsoleCore core;
        core.start();
        MainWindow form(core);
        RecordingPrompter prompts; // the question answered yes, messages kept
        setPrompter(&prompts);
        form.resize(1200, 800);
        form.show();
        QAccessible::UpdateHandler oldHandler = nullptr;
        if (a11y) {
            oldHandler = QAccessible::installUpdateHandler(readAccessEvent);
            setAccessibilityActive(true);
        }
        state.counters["a11y_active"] = QAccessible::isActive();
        g_accessEvents = 0;
        benchtariffs::openOnSimulator(core, sw);
        runLoopFor(300); // shown, laid out, the link test answered
        state.ResumeTiming();

        QElapsedTimer clock;
        clock.start();
        qint64 lastByteAt = -1, endAt = -1;
        QObject::connect(&sw, &pbxsim::SwitchSimulator::allSent, [&] { lastByteAt = clock.elapsed(); });
        QObject::connect(&core.download, &DownloadControl::hideWindow, [&] { endAt = clock.elapsed(); });
        QList<double> ends;
        for (int round = 0; round < Rounds; ++round) {
            lastByteAt = endAt = -1;
            QEventLoop loop;
            QObject::connect(&core.download, &DownloadControl::finished, &loop, &QEventLoop::quit);
            QTimer::singleShot(60000, &loop, &QEventLoop::quit);
            core.download.startDownload();
            loop.exec();
            if (endAt >= 0 && lastByteAt >= 0)
                ends.append(double(endAt - lastByteAt));
            runLoopFor(200);
        }

        state.PauseTiming();
        std::sort(ends.begin(), ends.end());
        state.counters["end_min_ms"] = ends.isEmpty() ? -1 : ends.first();
        state.counters["end_median_ms"] = ends.isEmpty() ? -1 : ends.at(ends.size() / 2);
        state.counters["end_max_ms"] = ends.isEmpty() ? -1 : ends.last();
        state.counters["access_events"] = double(g_accessEvents) / Rounds;
        state.counters["rounds_ended"] = ends.size();
        state.counters["messages"] = prompts.messages.size();
        setPrompter(nullptr);
        if (a11y) {
            setAccessibilityActive(false);
            QAccessible::installUpdateHandler(oldHandler);
        }
        core.comPort.close();
        form.hide();
        Data1().close();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DownloadEnd)
    ->ArgNames({"chunk", "a11y"})
    ->Args({512, 0})
    ->Args({512, 1})
    ->Args({16, 0})
    ->Args({16, 1})
    ->Args({5, 0})
    ->Args({5, 1})
    ->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    return runQtBenchmarks<QApplication>(argc, argv);
}
