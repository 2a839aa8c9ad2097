#pragma once
#include "config/configgrids.h"
#include "config/memorymap.h"
#include "link/switchwriter.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class ClockSetter;

namespace wizard {

// A grid cell a wizard writes (col, row counted with the titles).
struct CellWrite
{
    GridId grid;
    int col;
    int row;
    QString text;
    bool operator==(const CellWrite &) const = default;
};

// One step of a wizard's send: its bytes, the grid cells it writes once its
// last frame has left (so the grids never claim what the switch was not
// sent), and the status-line texts before its first frame and after it.
struct Step
{
    memmap::Writes writes;
    QList<CellWrite> cells;
    QString before; // empty: the status line stays
    QString after;
};

// All frames of a list of steps, in order.
QVector<Command> framesOf(const QList<Step> &steps);
// Writes the cells of a step into the grids (texts only: wizards leave no mark).
void applyCells(ConfigGrids &grids, const QList<CellWrite> &cells);
// The message of a send that ended short: how many frames reached the
// switch, what the grids show, and why.
QString cutShortText(const WriteOutcome &o);

} // namespace wizard

// Sends a wizard's steps as one job of the one writer: frames leave back to
// back as the port drains, the window keeps answering, and each step's cells
// and status text follow its frames off the line.
class WizardSender : public QObject
{
    Q_OBJECT
public:
    WizardSender(ConfigGrids &grids, SwitchWriter &writer, QObject *parent = nullptr);

    SwitchWriter &writer() { return m_writer; }
    bool isBusy() const { return m_busy; }
    // Queues the steps (guard: link state up, then the switch port open;
    // callers check first to show their own messages). `done` runs once,
    // from the event loop, when the last frame has left the line or the send
    // ended short: its `sent` counts the frames that left the line, `ok`
    // says all did. A step whose frames did not all leave (a failed write,
    // the port closed under them) leaves its cells, and those of the steps
    // after it, as they were.
    void run(QList<wizard::Step> steps, std::function<void(const WriteOutcome &)> done);

signals:
    void statusText(const QString &text);
    void busyChanged(bool busy);

private:
    void advance(int sent);

    ConfigGrids &m_grids;
    SwitchWriter &m_writer;
    QList<wizard::Step> m_steps;
    QVector<int> m_ends; // frames sent when step i has left
    int m_next = 0;
    bool m_busy = false;
};

// The hourly clock set (Timer7) pauses while a wizard window is open: the
// first window that opens stops it when it runs, and the last one that
// closes starts it again if it was running.
class ClockPause
{
public:
    explicit ClockPause(ClockSetter &clock) : m_clock(clock) {}
    void hold();
    void release();
    int holders() const { return m_holders; }

private:
    ClockSetter &m_clock;
    int m_holders = 0;
    bool m_wasRunning = false;
};
