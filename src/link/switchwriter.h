#pragma once
#include "link/commandframe.h"
#include "link/switchlink.h"

#include <QObject>
#include <QTimer>
#include <QVector>

#include <deque>
#include <functional>
#include <optional>

// What became of one write job.
struct WriteOutcome
{
    GuardResult guard = GuardResult::Ok; // a refused guard sent nothing
    bool ok = false;                     // every frame was written
    int sent = 0;                        // frames written before a failure
    int total = 0;
    QString error;                       // why a write failed
};

// One sender's frames, with the guard it needs and how they are paced.
struct WriteJob
{
    QVector<Command> frames;
    SendCheck check = SendCheck::None;
    // A pause after every frame, counted from the moment the frame has left
    // the port (its line time at the port's rate is added). 0: back to back.
    int pauseAfterMs = 0;
    // Frames leave one at a time as the port drains, returning to the event
    // loop between frames (long jobs whose progress the user watches).
    bool metered = false;
    std::function<void(int sent, int total)> progress;
    // Called once, when the job has finished or stopped (also for a refused
    // guard and for a job that finishes inside submit()).
    std::function<void(const WriteOutcome &)> done;
};

// The one writer to the switch. Every frame the console sends leaves through
// its queue, in submission order: a job's frames are never interleaved with
// another's, and no frame leaves inside another job's pause. The guard a job
// names is checked when it is submitted.
class SwitchWriter : public QObject
{
    Q_OBJECT
public:
    explicit SwitchWriter(SwitchLink &link, QObject *parent = nullptr);

    // Queues the job. When the queue is idle and the job needs no pause and
    // no metering, its frames are written at once and the outcome is
    // returned (done has run too); otherwise nullopt, and done runs later.
    std::optional<WriteOutcome> submit(WriteJob job);
    // Convenience for a single frame with a guard, written at once when the
    // queue is idle.
    std::optional<WriteOutcome> send(const Command &cmd, SendCheck check = SendCheck::None,
                                     std::function<void(const WriteOutcome &)> done = {});

    // A job is running or waiting, or a pause runs.
    bool isBusy() const { return m_current.has_value() || !m_queue.empty() || m_pause.isActive(); }
    // Drops the jobs that wait (their done reports them as not sent) and
    // stops the running one after the frame in flight.
    void cancelAll(const QString &why);

    // How long `bytes` take on the line at the port's settings.
    int lineTimeMs(int bytes) const;

    SwitchLink &link() { return m_link; }

signals:
    void busyChanged(bool busy);

private:
    struct Running
    {
        WriteJob job;
        WriteOutcome outcome;
    };
    void pump();
    void finishCurrent();

    SwitchLink &m_link;
    std::deque<Running> m_queue;
    std::optional<Running> m_current;
    QTimer m_pause;
    QTimer m_meter;
    bool m_pumping = false;
    WriteOutcome m_lastOutcome;
};
