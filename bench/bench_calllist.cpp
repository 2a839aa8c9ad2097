// The live call list over a long run: the list holding `rows` calls (filled
// a day's calls at a time), shown in its view (offscreen, 1200 x 800), then
// 200 frames of 3 calls each joining it, each frame drawn before the next.
// Counters: frame_ms (the mean time of one frame: the calls added, the view
// drawn), rows (the calls the list holds at the end), rss_MB (the process's
// resident memory at the end) and bytes_per_row (the growth of the resident
// memory per call while the list filled, counted from the end of its first
// day, so that what the first drawing sets up once is not in it).
#include "billing/calllist.h"
#include "billing/calllistview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>

#include <unistd.h>

#include "benchmain.h"

#include <benchmark/benchmark.h>

namespace {

double residentMB()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.value(1).toDouble() * double(::sysconf(_SC_PAGESIZE)) / 1e6;
}

// A call as the engine shows it: account, extension, department, trunk,
// number, date, start, duration, rate, charge, type, destination.
CallRow callRow(qint64 n)
{
    const int ext = 8001 + int(n % 200);
    return {QStringLiteral("分机用户%1").arg(ext),
            QString::number(ext),
            n % 7 ? QStringLiteral("销售部") : QStringLiteral("财务部"),
            QStringLiteral("%1").arg(1 + n % 8, 2, 10, QLatin1Char('0')),
            QString::number(87650000 + n % 100000),
            QStringLiteral("2024-03-%1").arg(1 + n % 28, 2, 10, QLatin1Char('0')),
            QStringLiteral("%1:%2:%3")
                .arg(n % 24, 2, 10, QLatin1Char('0'))
                .arg(n % 60, 2, 10, QLatin1Char('0'))
                .arg((n * 7) % 60, 2, 10, QLatin1Char('0')),
            QString::number(30 + n % 600),
            QStringLiteral("0.11"),
            QStringLiteral("%1.%2").arg(n % 9).arg(n % 100, 2, 10, QLatin1Char('0')),
            n % 3 ? QStringLiteral("市话") : QStringLiteral("移动网"),
            QStringLiteral("本地")};
}

void BM_LiveCallListOverALongRun(benchmark::State &state)
{
    const qint64 rows = state.range(0);
    constexpr int Frames = 200;
    constexpr int CallsPerFrame = 3;
    for (auto _ : state) {
        state.PauseTiming();
        auto list = std::make_unique<CallListModel>();
        auto view = std::make_unique<CallListView>(list.get());
        view->resize(1200, 800);
        view->show();
        QCoreApplication::processEvents();
        qint64 n = 0;
        constexpr int Day = 2500; // a busy day of a 256-port switch
        double rssBefore = 0;
        qint64 rowsBefore = 0;
        while (n < rows) {
            QVector<CallRow> day;
            for (int i = 0; i < Day && n < rows; ++i)
                day.append(callRow(n++));
            list->addCalls(day);
            QCoreApplication::processEvents();
            if (rowsBefore == 0) {
                rssBefore = residentMB();
                rowsBefore = n;
            }
        }
        const double rssFilled = residentMB();
        state.ResumeTiming();

        QElapsedTimer clock;
        clock.start();
        for (int f = 0; f < Frames; ++f) {
            QVector<CallRow> frame;
            for (int i = 0; i < CallsPerFrame; ++i)
                frame.append(callRow(n++));
            list->addCalls(frame);
            view->viewport()->repaint(); // drawn now, as the next frame would
            QCoreApplication::processEvents();
        }
        const double frameMs = clock.nsecsElapsed() / 1e6 / Frames;

        state.PauseTiming();
        state.counters["frame_ms"] = frameMs;
        state.counters["rows"] = double(list->rowCount());
        state.counters["rss_MB"] = residentMB();
        if (rows > rowsBefore)
            state.counters["bytes_per_row"] = (rssFilled - rssBefore) * 1e6 / double(rows - rowsBefore);
        view.reset();
        list.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LiveCallListOverALongRun)
    ->ArgName("rows")
    ->Arg(5'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return runQtBenchmarks<QApplication>(argc, argv);
}
