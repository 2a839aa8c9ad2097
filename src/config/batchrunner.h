#pragma once
#include "config/configgrids.h"
#include "config/memorymap.h"

#include <QObject>
#include <QString>
#include <QVector>

#include <functional>
#include <optional>

class StatusPanels;
class SwitchWriter;

// The port range of a batch window (RadioButton1 all, RadioButton2 from
// `from` to `to`), 1..`max`; the first fault is shown and gives nullopt.
std::optional<QPair<int, int>> readBatchRange(bool all, bool some, const QString &from, const QString &to, int max);

// One group of bytes of a batch (an extension number, one record byte): its
// writes, and what goes into the grids once every one of them has left the
// line, so a grid never shows a value the switch has not got. A group whose
// bytes cannot be built from the grids as they now stand says why in
// `cannot`: the run stops before its port.
struct BatchGroup
{
    memmap::Writes writes;
    std::function<void()> written;
    QString cannot = {};
};

// One port (or trunk) of a batch: its groups in the order they are sent,
// built just before the port is sent, so its bytes carry the row as it then
// stands.
struct BatchStep
{
    int unit = 0; // the port or trunk number
    std::function<QList<BatchGroup>()> build;
};

// (column, text) cells of one grid row.
using CellTexts = QList<QPair<int, QString>>;
// The writes of record byte `byte` of `row` (0..2 an option byte of the
// extension or trunk record, any other the whole-byte field of the first
// cell) as the memory map builds them with `cells` in the row; the grid is
// left as it was.
memmap::Writes recordByteWith(ConfigGrids &grids, GridId grid, int row, int byte, const CellTexts &cells);
// A group that writes `writes`, then puts `cells` into the row. A cell text
// that gives no bytes (an operator number no port holds any more) cannot be
// sent: the group says so.
BatchGroup cellGroup(ConfigGrid &grid, int row, memmap::Writes writes, const CellTexts &cells);

// Sends a batch through the one writer, one metered job per port: the frames
// leave as the line takes them, the event loop keeps running between frames
// and the caller sees each port start. A stop request ends the run after the
// port in flight; a write error, a port closed under the frames or a port
// whose bytes cannot be built ends it at once. The run ends when its last
// frame has left the line: only then is it finished, and what it reports as
// done is what the line carried.
class BatchRunner : public QObject
{
    Q_OBJECT
public:
    explicit BatchRunner(SwitchWriter &writer, QObject *parent = nullptr);
    ~BatchRunner() override;

    // WriteFailed: a write failed or the port closed before every frame was
    // out. CannotCompose: a port's bytes could not be built.
    enum class End { Done, Stopped, WriteFailed, CannotCompose };
    struct Outcome
    {
        End end = End::Done;
        int stepsDone = 0;  // ports whose frames have all left the line
        int failedUnit = 0; // the port the run stopped at (WriteFailed, CannotCompose)
        int framesOut = 0;  // frames of the run that have left the line
        QString error;
        // Stopped by the console's exit (the writer stopped the port's job
        // or took no more), not by the user's stop or the port.
        bool byExit = false;
    };

    // Starts sending; false when a run is still going. `what` names the run
    // as open configuration work of the writer until it ends.
    bool start(QVector<BatchStep> steps, const QString &what = QStringLiteral("批量设置"));
    bool isRunning() const { return m_running; }
    // The run ends once the port in flight has left the line.
    void requestStop() { m_stop = m_running; }
    bool stopRequested() const { return m_stop; }
    SwitchWriter &writer() { return m_writer; }

    // What the user is told at the end of a run that did not finish: how
    // far it came (`first` the first port or trunk of the run); empty after
    // a finished run.
    static QString endMessage(const Outcome &o, int first, bool trunks);
    // The state word of the window (Label4) and of status panel 9 after a run.
    static QString endLabel(End e);
    static QString endPanel(End e);

    // Port k of count (1-based) is about to be sent.
    std::function<void(int k, int count)> stepStarted;
    std::function<void(const Outcome &)> finished;

private:
    void sendStep();
    // The run has stopped sending: it ends once its last frame is out.
    void stopSending(Outcome o);
    void finish(Outcome o);

    SwitchWriter &m_writer;
    QVector<BatchStep> m_steps;
    QList<BatchGroup> m_groups; // of the port in flight
    int m_next = 0;
    int m_stepsOut = 0;    // ports whose frames have all left the line
    int m_framesOut = 0;   // frames of the run that have left the line
    int m_jobsOnLine = 0;  // jobs whose `settled` has not come yet
    std::optional<Outcome> m_ending; // waits for the last job's `left`
    bool m_running = false;
    bool m_stop = false;
    QString m_what;
    quint64 m_work = 0; // the writer's configuration work while running
};

// What the two batch windows' logic shares: the user's right, the
// confirmation, the link and port guard before the first frame, the run on
// the BatchRunner with its state words (Label4, Label5, status panel 9) and
// the end of the run.
class BatchWindowLogic : public QObject
{
    Q_OBJECT
public:
    std::function<bool()> mayAct; // the user's right for the window
    // The live panels (ResetMonitorPanels(True, True)).
    std::function<void(bool trunks, bool extensions)> resetMonitorPanels;

    // A close while the run goes: stop after the port in flight.
    void requestStop() { m_runner.requestStop(); }
    bool isSending() const { return m_runner.isRunning(); }
    ~BatchWindowLogic() override;
    QString stateText() const { return m_stateText; }  // the state word (Label4)
    bool stateTextRed() const { return m_stateTextRed; }
    QString progressText() const { return m_progressText; } // (Label5)

signals:
    void stateChanged(); // state word, progress, inputs enabled
    void runEnded();

protected:
    // `trunks`: the units of the run are trunks, not extension ports.
    BatchWindowLogic(ConfigGrids &grids, SwitchWriter &writer, StatusPanels &panels, const QString &stateText,
                     bool trunks, QObject *parent);
    // The start of 确定: not while a run goes, the right (`noRight` is said
    // without it), status panels 8 (`page`) and 9, the confirmation.
    bool begin(const QString &noRight, const QString &page);
    // After every check: the link and port guard, then the run. The live
    // panels are redrawn at its end when `redrawPanels` and a frame went out.
    // While the run is open (until its last frame has left the line) no cell
    // edit goes out (see GridEditor::endEdit), so what the checks read stands.
    void guardAndRun(QVector<BatchStep> steps, int first, bool redrawPanels);
    void setLabels(const QString &stateText, bool red, const QString &progressText);

    ConfigGrids &m_grids;
    StatusPanels &m_panels;

private:
    void ended(const BatchRunner::Outcome &o, bool redrawPanels);

    BatchRunner m_runner;
    QString m_stateText;
    bool m_stateTextRed = false;
    QString m_progressText;

    int m_first = 0; // first port of the run
    bool m_trunks = false;
};
