/*
 * Adds recorders for the download control to the simulated-switch fixture, with helpers that run a
 * download and look at grids and files. SetUp ties counters and lists to the control's signals and
 * callbacks once the base has built the core; download then watches the outcomes list to notice
 * the end. The lambdas capture the fixture itself, so they may run only while it exists.
 */
#pragma once
#include "support/simfixture.h"
#include "transfer/downloadcontrol.h"

#include <QDate>
#include <QFile>

// A console on a simulated switch, ready for 下载数据, with the download's
// window hooks recorded.
class DownloadFixture : public SimFixture
{
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        DownloadControl &d = core->download;
        QObject::connect(&d, &DownloadControl::consoleKeysClosing, [this] { ++keysWindowClosed; });
        // Adds one entry per call, true only when both flags are set: (true, false) records false.
        d.resetMonitorPanels = [this](bool a, bool b) { monitorResets << (a && b); };
        d.stopWakeWatcher = [this] { watcherOn = false; ++watcherStops; };
        d.startWakeWatcher = [this] { watcherOn = true; };
        QObject::connect(&d, &DownloadControl::finished, [this](bool ok) { outcomes << ok; });
        QObject::connect(&d, &DownloadControl::showWindow, [this] { ++windowShows; });
    }

    // Every cell text of the seven grids, for "nothing changed" checks.
    QStringList allCells() const
    {
        QStringList out;
        const ConfigGrids &g = core->grids;
        for (const ConfigGrid *grid : {&g.ExtGrid, &g.SysGrid, &g.routeGrid, &g.LineGrid, &g.PasGrid,
                                       &g.LineGroupGrid, &g.RingGroupGrid})
            for (int r = 0; r < grid->rowCount(); ++r)
                for (int c = 0; c < grid->colCount(); ++c)
                    out << grid->cell(c, r);
        return out;
    }
    // Puts a recognisable text into every data cell.
    void fillGrids(const QString &text = QStringLiteral("旧"))
    {
        // Starts at row 1 and column 1, so the title row and first column keep their texts, while
        // allCells reads from 0.
        ConfigGrids &g = core->grids;
        for (ConfigGrid *grid : {&g.ExtGrid, &g.SysGrid, &g.routeGrid, &g.LineGrid, &g.PasGrid, &g.LineGroupGrid,
                                 &g.RingGroupGrid})
            for (int r = 1; r < grid->rowCount(); ++r)
                for (int c = 1; c < grid->colCount(); ++c)
                    grid->setCell(c, r, text);
    }
    QString dayLogPath() const
    {
        return home.file(QStringLiteral("LOG/") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))
                         + QStringLiteral(".LOG"));
    }
    QByteArray fileBytes(const QString &path) const
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Runs 下载数据 (answering the question with yes) and waits for its end.
    bool download(int msecs = 20000)
    {
        // The count is taken before the start, so earlier outcomes are not mistaken for this one's
        // end. The result says that the download ended, not that it succeeded.
        const qsizetype before = outcomes.size();
        core->download.startDownload();
        return waitFor([&] { return outcomes.size() > before; }, msecs);
    }

    int keysWindowClosed = 0;
    QList<bool> monitorResets;
    bool watcherOn = true;
    int watcherStops = 0;
    QList<bool> outcomes;
    int windowShows = 0;
};
