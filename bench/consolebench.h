#pragma once
// A whole console for the call-stream benchmarks: a program folder with a
// new database holding the benchmark tariff set and some stored calls, and
// the console's switch port on the simulator's pty.
#include "billing_tariffs.h"

#include "app/consolecore.h"
#include "pbxsim/simulator.h"
#include "store/database.h"
#include "store/programfolder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>

namespace benchtariffs {

// `home` becomes the program folder, its database holds `billRows` calls.
inline void makeBillingHome(const QTemporaryDir &home, int billRows)
{
    ProgramFolder::set(home.path());
    ProgramFolder::ensureFolders();
    Database::create(Database::defaultPath());
    Database setup(QStringLiteral("bench-setup"));
    setup.open(Database::defaultPath());
    fill(setup.db());
    fillBill(setup.db(), billRows);
}

inline void openOnSimulator(ConsoleCore &core, const pbxsim::SwitchSimulator &sw)
{
    PortSettings s = core.comPort.settings();
    s.port = sw.slavePath();
    core.comPort.setSettings(s);
    core.comPort.open();
}

// One call line after another, a state event after every fifth.
inline QList<QByteArray> burst(int lines)
{
    QList<QByteArray> pieces;
    for (int i = 0; i < lines; ++i) {
        QByteArray piece = line(i);
        if (i % 5 == 0)
            piece += QByteArray::fromHex("550341");
        pieces.append(piece);
    }
    return pieces;
}

// Runs the event loop as the console's runs, sleeping while it has nothing
// to do, until `done` holds (looked at every 20 ms) or `limitMs` have
// passed. (A loop of processEvents(WaitForMoreEvents, ms) calls would not
// sleep: that overload returns at once when nothing is pending, so it spins
// and its CPU time would count as the console's.)
template<typename Done>
void runUntil(const Done &done, int limitMs)
{
    QEventLoop loop;
    QTimer look;
    look.setInterval(20);
    QElapsedTimer limit;
    limit.start();
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (done() || limit.elapsed() >= limitMs)
            loop.quit();
    });
    look.start();
    if (!done())
        loop.exec();
}
inline void runFor(int ms)
{
    runUntil([] { return false; }, ms);
}

// A precise 5 ms timer on the calling thread: the worst time past 5 ms
// between two of its ticks, during a burst and, once afterwards() was
// called, in the quiet after it.
struct LatenessWatch {
    QElapsedTimer clock;
    QTimer tick;
    qint64 last = -1;
    double worstDuring = 0, worstAfter = 0;
    bool after = false;

    LatenessWatch()
    {
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(5);
        QObject::connect(&tick, &QTimer::timeout, [this] {
            const qint64 now = clock.nsecsElapsed();
            if (last >= 0) {
                const double late = (now - last) / 1e6 - 5.0;
                double &worst = after ? worstAfter : worstDuring;
                worst = std::max(worst, late);
            }
            last = now;
        });
    }
    void start()
    {
        clock.start();
        tick.start();
    }
    // The burst is over: the event loop runs on, watched, for `quietMs`.
    void afterwards(int quietMs = 1000)
    {
        after = true;
        runFor(quietMs);
        tick.stop();
    }
};

} // namespace benchtariffs
