// The live status monitor: one full redraw of both areas (32 trunks and 256
// extensions) into an image, in both layouts; a reset from the grids; and one
// receive cut of state events.
#include "core/statuspanels.h"
#include "config/configgrids.h"
#include "monitor/monitormodel.h"
#include "monitor/monitorview.h"
#include "store/programfolder.h"

#include "benchmain.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

using namespace Monitor;

namespace {

// Each benchmark builds its own Fixture, which fills the grids, lays out the panels, feeds in
// state events and places both views. The timed loops then paint those views, reset the model or
// send it more events. Setup stays outside the loops, so its cost is not measured.
struct Fixture {
    QTemporaryDir dir;
    ConfigGrids grids;
    StatusPanels panels;
    // Members are built in declaration order and destroyed in reverse, so the model must stay
    // below the grids and panels it is given, and the views below the model.
    MonitorModel model{grids, panels};
    MonitorView trunks{model, MonitorView::Kind::Trunks};
    MonitorView extensions{model, MonitorView::Kind::Extensions};

    explicit Fixture(Layout layout)
    {
        ProgramFolder::set(dir.path());
        QDir().mkpath(dir.filePath(QStringLiteral("Image")));
        QDir().mkpath(dir.filePath(QStringLiteral("LOG")));
        int shade = 40;
        for (Picture p : {Picture::Ext, Picture::Ring, Picture::Conn, Picture::Line, Picture::OffLine}) {
            QImage img(40, 40, QImage::Format_ARGB32);
            img.fill(QColor(shade, 90, 160));
            shade += 30;
            img.save(dir.filePath(pictureFile(p)), "PNG");
        }
        for (int r = 1; r <= 256; ++r)
            grids.ExtGrid.setCell(1, r, QString::number(8000 + r));
        // Every third trunk is 关, so 3, 6 up to 30: ten of the 32.
        for (int t = 1; t <= 32; ++t)
            grids.LineGrid.setCell(1, t, t % 3 ? QStringLiteral("开") : QStringLiteral("关"));
        model.setLayout(layout);
        model.BuildMonitorPanels();
        // A spread of states, as on a busy afternoon.
        const quint8 codes[] = {0x41, 0xC2, 0x51, 0x49, 0x00};
        // The codes repeat every five indexes. The middle byte is never 0x69: round 105 sends
        // index 0 again, with the code 0x41 that round 0 gave it.
        for (int i = 0; i < Extensions; ++i) {
            QByteArray ev;
            ev.append(char(0x55)).append(char(i == 0x69 ? 0 : i)).append(char(codes[i % 5]));
            model.handleEvent(ev);
        }
        // The benchmarks size their images from the views, so both must be placed before the
        // constructor returns.
        trunks.place(Geometry::of(layout, 1400));
        extensions.place(Geometry::of(layout, 1400));
    }
};

// The white fill is timed too and gives every pass the same background. The inner blocks end each
// painter before its image is used again.
void renderBoth(Fixture &f, QImage &ti, QImage &ei)
{
    ti.fill(Qt::white);
    ei.fill(Qt::white);
    {
        QPainter p(&ti);
        f.trunks.paintPanels(p, QRect());
    }
    {
        QPainter p(&ei);
        f.extensions.paintPanels(p, QRect());
    }
}

void BM_FullRedraw(benchmark::State &state)
{
    Fixture f(state.range(0) ? Layout::Special : Layout::Default);
    QImage ti(f.trunks.size(), QImage::Format_ARGB32_Premultiplied);
    QImage ei(f.extensions.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        renderBoth(f, ti, ei);
        benchmark::DoNotOptimize(ei.constBits());
    }
    state.SetLabel(state.range(0) ? "特殊显示" : "默认显示");
}
BENCHMARK(BM_FullRedraw)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same through QWidget::render, as a screen repaint goes.
void BM_FullRedrawWidgetRender(benchmark::State &state)
{
    Fixture f(Layout::Default);
    QImage ti(f.trunks.size(), QImage::Format_ARGB32_Premultiplied);
    QImage ei(f.extensions.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        f.trunks.render(&ti);
        f.extensions.render(&ei);
        benchmark::DoNotOptimize(ei.constBits());
    }
}
BENCHMARK(BM_FullRedrawWidgetRender)->Unit(benchmark::kMillisecond);

void BM_ResetMonitorPanels(benchmark::State &state)
{
    Fixture f(Layout::Default);
    for (auto _ : state)
        f.model.ResetMonitorPanels(true, true);
}
BENCHMARK(BM_ResetMonitorPanels)->Unit(benchmark::kMicrosecond);

// 133 events (399 bytes, the largest cut that is handled), each with its
// run-log line.
void BM_HandleCut(benchmark::State &state)
{
    Fixture f(Layout::Default);
    QByteArray piece;
    // Even i gives 0x66, odd 0x55. Index 3 gets 0x00 at i = 3 but 0x41 at i = 35, so a cut also
    // changes states it has set.
    for (int i = 0; i < 133; ++i)
        piece.append(char(i % 2 ? 0x55 : 0x66)).append(char(i % 32)).append(char(i % 3 ? 0x41 : 0x00));
    // One iteration is the whole cut, so the time reported is for 133 events, including the copy
    // made by each mid().
    for (auto _ : state)
        for (qsizetype i = 0; i + 3 <= piece.size(); i += 3)
            f.model.handleEvent(piece.mid(i, 3));
}
BENCHMARK(BM_HandleCut)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // The views are widgets, which need a QApplication rather than a QCoreApplication.
    return runQtBenchmarks<QApplication>(argc, argv);
}
