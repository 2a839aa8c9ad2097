// The parse of a full configuration dump: the check of 8192 records and the
// decoding into the seven grids, console keys and day log.
#include "config/configgrids.h"
#include "pbxsim/sampleimage.h"
#include "pbxsim/simulator.h"
#include "config/hexunit.h"
#include "store/programfolder.h"
#include "transfer/dumpformat.h"
#include "transfer/dumpparser.h"

#include <QDir>
#include <QTemporaryDir>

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

BENCHMARK_MAIN();
