// The receive path under line noise: 1 MiB without a line end arrives in
// 512-byte chunks (as a port delivers a burst). Counters: log_ratio, the
// bytes the day's receive log grew by per byte received (hex and raw text
// once each, with their line heads: between 3 and 4), and buffer_max, the
// largest the receive buffer became (bounded, never the whole burst).
// Also the time the path takes per MiB.
#include "link/receivepath.h"
#include "store/programfolder.h"

#include <QCoreApplication>
#include <QDate>
#include <QFileInfo>
#include <QTemporaryDir>

#include "benchmain.h"

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

constexpr int kChunkBytes = 512;
constexpr int kChunks = 2048; // 1 MiB

qint64 receiveLogSize()
{
    return QFileInfo(ProgramFolder::file(QStringLiteral("LOG/") + QDate::currentDate().toString(QStringLiteral("yyyyMMdd"))
                                         + QStringLiteral(".LOG")))
        .size();
}

void BM_MegabyteOfNoise(benchmark::State &state)
{
    QTemporaryDir home;
    ProgramFolder::set(home.path());
    ProgramFolder::ensureFolders();
    QByteArray chunk(kChunkBytes, '\0');
    for (int i = 0; i < chunk.size(); ++i)
        chunk[i] = static_cast<char>(0x80 + (i * 7) % 0x70); // no CR, no LF, no "*"
    double logRatio = 0;
    qsizetype bufferMax = 0;
    for (auto _ : state) {
        ReceivePath rx;
        const qint64 before = receiveLogSize();
        for (int i = 0; i < kChunks; ++i) {
            rx.chunkReceived(chunk);
            bufferMax = std::max(bufferMax, rx.receiveBuffer().size());
        }
        logRatio = double(receiveLogSize() - before) / (double(kChunks) * kChunkBytes);
    }
    state.counters["log_ratio"] = logRatio;
    state.counters["buffer_max"] = double(bufferMax);
    state.SetBytesProcessed(state.iterations() * qint64(kChunks) * kChunkBytes);
}
BENCHMARK(BM_MegabyteOfNoise)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return runQtBenchmarks<QCoreApplication>(argc, argv);
}
