#pragma once
#include "link/commandframe.h"
#include "link/switchlink.h"

#include <QElapsedTimer>
#include <QList>
#include <QPair>
#include <QObject>
#include <QStringList>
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
    // Dropped before its first frame (dropWaiting, or its `starting`
    // declined): nothing of it was sent.
    bool dropped = false;
};

// One sender's frames, with the guard it needs and how they are paced.
struct WriteJob
{
    QVector<Command> frames;
    SendCheck check = SendCheck::None;
    // A pause after every frame, counted from the moment the frame has left
    // the port (its line time at the port's rate is added). 0: back to back.
    int pauseAfterMs = 0;
    // Frames leave one at a time as the line drains, returning to the event
    // loop between frames (long jobs whose progress the user watches).
    bool metered = false;
    // What the job writes, in the user's words ("叫醒 8001"); named when a
    // job waiting in the queue is dropped at exit.
    QString what;
    // The job rewrites the switch's configuration from the grids (a cell
    // edit, the console keys): a download or a restored backup must wait
    // for it (see configurationWork()).
    bool configuration = false;
    // Runs when the job reaches the head of the queue, just before its
    // first frame; it may still set the frames (a clock set takes the time
    // then). Returning false drops the job unsent (done reports `dropped`).
    std::function<bool(QVector<Command> &frames)> starting;
    std::function<void(int sent, int total)> progress;
    // Called once, when the job has finished or stopped (also for a refused
    // guard and for a job that finishes inside submit()).
    std::function<void(const WriteOutcome &)> done;
};

// The one writer to the switch. Every frame the console sends leaves through
// its queue, in submission order: a job's frames are never interleaved with
// another's, and no frame leaves inside another job's pause. The guard a job
// names is checked when it is submitted.
//
// The writer keeps the moment the line will be free: a frame written now
// goes on the line after what was written before it and takes its line time
// at the port's rate, whatever buffers (Qt's, the driver's) hold it
// meanwhile. A pause is counted from that moment.
class SwitchWriter : public QObject
{
    Q_OBJECT
public:
    explicit SwitchWriter(SwitchLink &link, QObject *parent = nullptr);

    // Queues the job. When the queue is idle and the job needs no pause and
    // no metering, its frames are written at once and the outcome is
    // returned (done has run too); otherwise nullopt, and done runs later.
    // A refused guard returns its outcome at once.
    std::optional<WriteOutcome> submit(WriteJob job);
    // Convenience for a single frame with a guard, written at once when the
    // queue is idle.
    std::optional<WriteOutcome> send(const Command &cmd, SendCheck check = SendCheck::None,
                                     std::function<void(const WriteOutcome &)> done = {});

    // A job is running or waiting, or a pause runs.
    bool isBusy() const { return m_current.has_value() || !m_queue.empty() || m_pause.isActive(); }
    // The `what` of the running job and of the jobs that wait, in order.
    QStringList pendingWork() const;
    // Drops the jobs that wait (their done reports them as `dropped`, with
    // `why` as the error) and returns their `what`, in order. The running job
    // goes on.
    QStringList dropWaiting(const QString &why);
    // Runs the event loop until the running job and its pause are over, at
    // most `msecs`; true when the writer is idle.
    bool finishRunning(int msecs);
    // Drops the waiting jobs and stops the running one after the frame in
    // flight (its done reports the frames sent so far, with `why`).
    void cancelAll(const QString &why);

    // Configuration work: a run that writes the grids' configuration to the
    // switch in several jobs (a batch, an upload, a wizard) is open from its
    // first job to its end, gaps between its jobs included. `what` names it
    // in the user's words.
    quint64 openConfigurationWork(const QString &what);
    void closeConfigurationWork(quint64 id);
    // What configuration work is open, waiting, running, or still on the
    // line (its last frame has not left the port yet), in the user's words;
    // empty when none. A download and a restored backup rewrite the grids
    // this work reads and writes, so they wait until this is empty.
    QStringList configurationWork() const;
    // "正在向交换机发送配置数据（...），请等发送结束后再<action>。", or empty
    // while no configuration work is going on.
    QString configurationBusyText(const QString &action) const;

    // "正在向交换机发送配置数据（<work>），请等发送结束后再<action>。"
    static QString workBusyText(const QStringList &work, const QString &action);

    // A read of the switch's whole configuration (下载数据), from its request
    // until the grids hold what it read: configuration frames sent meanwhile
    // would go out while the switch dumps and be written over by the read.
    // While it runs every configuration job is refused unsent (done reports
    // it dropped, with configurationReadBusyText as the error); senders ask
    // before they start, to tell the user and leave the grids as they are.
    // `what` names the read in the user's words.
    void beginConfigurationRead(const QString &what);
    void endConfigurationRead();
    bool configurationReadRunning() const { return !m_configRead.isEmpty(); }
    // "正在从交换机下载数据，请等下载数据结束后再<action>。", or empty while
    // no read runs.
    QString configurationReadBusyText(const QString &action) const;

    // How long `bytes` take on the line at the port's settings.
    int lineTimeMs(int bytes) const;
    // Milliseconds until everything written so far has left the line.
    int msUntilLineFree() const { return static_cast<int>(lineBusyMs()); }

    // Writes one frame to the port; tests replace it to make a write fail.
    using FrameWriter = std::function<bool(const Command &cmd, QString *error)>;
    void setFrameWriter(FrameWriter w) { m_frameWriter = std::move(w); }
    // The port write the writer uses unless replaced.
    bool writeToPort(const Command &cmd, QString *error);

    SwitchLink &link() { return m_link; }

signals:
    void busyChanged(bool busy);

private:
    struct Running
    {
        WriteJob job;
        WriteOutcome outcome;
        quint64 id = 0;
        bool started = false;
    };
    void pump();
    void finishCurrent();
    // Milliseconds until the line has sent everything written so far.
    qint64 lineBusyMs() const;

    SwitchLink &m_link;
    std::deque<Running> m_queue;
    std::optional<Running> m_current;
    QTimer m_pause;
    QTimer m_meter;
    bool m_pumping = false;
    bool m_wasBusy = false;
    quint64 m_nextId = 1;
    // The job submit() runs at once, and its outcome.
    quint64 m_immediateId = 0;
    std::optional<WriteOutcome> m_immediateOutcome;
    QElapsedTimer m_clock;
    qint64 m_lineFreeAt = 0; // m_clock time when the line is free
    // Open configuration work, by id.
    QList<QPair<quint64, QString>> m_configWork;
    // The configuration frame written last: its work, and when it has left.
    QString m_configOnLine;
    qint64 m_configOnLineUntil = 0;
    QString m_configRead; // the configuration read that runs, if any
    FrameWriter m_frameWriter;
};
