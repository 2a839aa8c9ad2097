#include "config/memorymap.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

// Decoding a whole memory image into grid texts, as every download does.
static void BM_DecodeImage(benchmark::State &state)
{
    QByteArray image(memmap::ImageSize, '\0');
    for (int i = 0; i < image.size(); ++i)
        image[i] = static_cast<char>((i * 7) & 0x0F);
    for (auto _ : state)
        benchmark::DoNotOptimize(memmap::decodeImage(image));
}
BENCHMARK(BM_DecodeImage);

// Encoding every byte the extension grid holds, as a full upload would.
static void BM_EncodeExtGrid(benchmark::State &state)
{
    ConfigGrids grids;
    for (int p = 1; p <= 256; ++p) {
        grids.ExtGrid.setCell(1, p, QString::number(1000 + p));
        grids.ExtGrid.setCell(21, p, QString::number(1000 + (p % 256) + 1));
    }
    memmap::Encoder enc(grids);
    for (auto _ : state)
        benchmark::DoNotOptimize(enc.grid(GridId::Ext));
}
BENCHMARK(BM_EncodeExtGrid);

BENCHMARK_MAIN();
