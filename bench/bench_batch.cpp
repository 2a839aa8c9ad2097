// The longest job of the console: a renumbering of all 256 extension ports
// from the batch window (1,024 frames, about 128 s at 2400 baud), sent to the
// switch simulator over a pseudo-terminal with the main window up. A 10 ms
// timer on the GUI thread measures how late the event loop ever gets; the
// counters report it with the progress steps seen. PBX_BATCH_PORTS runs a
// shorter range.
#include "app/consolecore.h"
#include "app/mainwindow.h"
#include "config/extbatchwindow.h"
#include "core/prompter.h"
#include "pbxsim/simulator.h"
#include "store/programfolder.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>

#include "benchmain.h"

#include <benchmark/benchmark.h>

#include <algorithm>

// The switch simulator, console and main window are set up once, outside the timed loop. Each pass
// then fills in the batch window, clicks its button and runs a nested event loop until the window
// reports the end. One 10 ms timer drives both the lateness measure and the watch on the labels,
// so everything is observed from the GUI thread itself.
static void BM_RenumberAllPortsAt2400(benchmark::State &state)
{
    const int ports = qEnvironmentVariableIsSet("PBX_BATCH_PORTS") ? qEnvironmentVariableIntValue("PBX_BATCH_PORTS")
                                                                    : 256;
    // Declared first and so destroyed last: the folder outlives the console and the window that
    // were given it as program folder.
    QTemporaryDir home;
    ProgramFolder::set(home.path());
    RecordingPrompter prompts;
    setPrompter(&prompts);
    pbxsim::SwitchSimulator sim;
    QString error;
    if (!sim.start(&error)) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    ConsoleCore core;
    core.start();
    PortSettings s = core.comPort.settings();
    s.port = sim.slavePath();
    s.baudWord = QStringLiteral("2400");
    core.comPort.setSettings(s);
    // Ports 1 to 256 start as 1001 to 1256, clear of the new numbers, which start at 3000, so a
    // renumbered port differs from its old text.
    for (int p = 1; p <= 256; ++p)
        core.grids.ExtGrid.setCell(1, p, QString::number(1000 + p));
    MainWindow form(core);
    form.show();
    core.session.logIn(QStringLiteral("bench"), Rights::all());
    core.link.testLink();
    QElapsedTimer wait;
    wait.start();
    // The link state can only change while events are processed, hence the short turns of the
    // loop; the wait ends after 3 s at the latest.
    while (!core.link.isLinkUp() && wait.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    auto *ext = form.findChild<ExtBatchWindow *>();
    // The user opens the batch window from the extension page, which shows
    // the new numbers as they arrive.
    form.showSettingsPage(2, QStringLiteral("分机设置"));

    for (auto _ : state) {
        // The link test has already run by now, and the check at the end wants exactly 4 frames a
        // port, so the log has to start empty.
        sim.clearLog();
        ext->showOnTop();
        ext->somePortsButton->setChecked(true);
        ext->fromPortEdit->setText(QStringLiteral("1"));
        ext->toPortEdit->setText(QString::number(ports));
        ext->renumberBox->setChecked(true);
        ext->startNumberEdit->setText(QStringLiteral("3000"));

        // The event loop's lateness, and the progress as the window shows it.
        qint64 worstLate = 0, worstProgressGap = 0;
        int progressSteps = 0;
        QElapsedTimer clock, sinceProgress;
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        qint64 last = 0;
        int lateTicks = 0; // ticks more than 50 ms late
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            // Lateness counts from the previous tick, so one stall is not charged again to the
            // ticks after it. Ticks at 100 and 175 ms give 175 - 100 - 10 = 65 ms, which also
            // counts as over 50. An early tick gives a negative value, which the maximum ignores.
            const qint64 late = now - last - 10;
            worstLate = std::max(worstLate, late);
            lateTicks += late > 50 ? 1 : 0;
            last = now;
        });
        QString shown;
        QEventLoop loop;
        // The label is polled, so several changes between two ticks count as one step, and gaps
        // are only as fine as the tick.
        QObject::connect(&probe, &QTimer::timeout, &loop, [&] {
            if (ext->progressLabel->text() != shown) {
                shown = ext->progressLabel->text();
                ++progressSteps;
                worstProgressGap = std::max(worstProgressGap, sinceProgress.restart());
            }
            // The 400 s limit ends a run that never shows the final text; the frame count below
            // then tells whether the upload was complete.
            if (ext->stateLabel->text() == QStringLiteral("上传结束") || clock.elapsed() > 400000)
                loop.quit();
        });
        clock.start();
        sinceProgress.start();
        // Started before the click, so time the click blocks the thread shows up in the first
        // tick: 80 ms blocked gives about 70 ms late.
        probe.start(10);
        QElapsedTimer click;
        click.start();
        ext->okButton->click();
        const qint64 clickMs = click.elapsed();
        loop.exec();
        probe.stop();
        state.SetIterationTime(double(clock.elapsed()) / 1000.0);
        state.counters["frames"] = double(sim.frames().size());
        state.counters["max_loop_late_ms"] = double(worstLate);
        state.counters["progress_steps"] = progressSteps;
        state.counters["max_progress_gap_ms"] = double(worstProgressGap);
        state.counters["click_ms"] = double(clickMs);
        state.counters["ticks_late_over_50ms"] = lateTicks;
        // Printed before the checks, so the figures appear even when one of them turns the result
        // into an error.
        fprintf(stderr,
                "frames %d, event loop late by at most %lld ms (%d ticks over 50 ms), %d progress steps (longest "
                "gap %lld ms), click %lld ms\n",
                int(sim.frames().size()), worstLate, lateTicks, progressSteps, worstProgressGap, clickMs);
        if (worstLate > 100)
            state.SkipWithError("the event loop was late by more than 100 ms");
        if (int(sim.frames().size()) != 4 * ports)
            state.SkipWithError("not every frame reached the switch");
    }
    // The prompter is a local object, so it must be unregistered before it goes out of scope.
    setPrompter(nullptr);
}
BENCHMARK(BM_RenumberAllPortsAt2400)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The same probe with the main window idle, for comparison on a busy machine.
static void BM_IdleEventLoop(benchmark::State &state)
{
    const int seconds = qEnvironmentVariableIsSet("PBX_IDLE_SECONDS") ? qEnvironmentVariableIntValue("PBX_IDLE_SECONDS")
                                                                      : 20;
    QTemporaryDir home;
    ProgramFolder::set(home.path());
    ConsoleCore core;
    core.start();
    MainWindow form(core);
    form.show();
    form.showSettingsPage(2, QStringLiteral("分机设置"));
    for (auto _ : state) {
        qint64 worstLate = 0, last = 0;
        int lateTicks = 0;
        QElapsedTimer clock;
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        QEventLoop loop;
        QObject::connect(&probe, &QTimer::timeout, &loop, [&] {
            const qint64 now = clock.elapsed();
            worstLate = std::max(worstLate, now - last - 10);
            lateTicks += now - last - 10 > 50 ? 1 : 0;
            last = now;
            // Checked only on a tick, so the run ends at the first one past the limit, 20,000 ms
            // by default.
            if (now > seconds * 1000)
                loop.quit();
        });
        // The tick handler reads this clock, so it must be running before the timer starts.
        clock.start();
        probe.start(10);
        loop.exec();
        state.SetIterationTime(double(clock.elapsed()) / 1000.0);
        state.counters["max_loop_late_ms"] = double(worstLate);
        state.counters["ticks_late_over_50ms"] = lateTicks;
    }
}
BENCHMARK(BM_IdleEventLoop)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

int main(int argc, char **argv)
{
    // Set before the application and its windows exist, so code that reads it later finds it.
    qputenv("PBX_NO_MESSAGE_BOXES", "1");
    return runQtBenchmarks<QApplication>(argc, argv);
}
