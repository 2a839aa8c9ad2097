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
#include <memory>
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
    // The console stopped it (dropWaiting, cancelAll, or submitted after
    // stopTakingWork: the exit), not the port: `error` says why.
    bool stopped = false;
    // Followed down the line (followLine): frames that may have reached the
    // switch, whole or in part; more than `sent` only when the port closed
    // under the job (the frames after `sent` are not known to be there).
    int reached = 0;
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
    // job waiting in the queue is dropped at exit. The jobs of a run carry
    // the run's name (openConfigurationWork's `what`).
    QString what;
    // The job rewrites the switch's configuration from the grids (a cell
    // edit, the console keys): a download or a restored backup must wait
    // for it (see configurationWork()). While a read runs, or a run is open
    // that the job is not part of, it is refused unsent (see submit()).
    bool configuration = false;
    // The exit notice: taken after stopTakingWork, as the console's last word.
    bool atExit = false;
    // The first frame goes only onto a quiet line: everything written before
    // it has left the line, and then pauseBeforeMs more have passed.
    bool quietLineFirst = false;
    int pauseBeforeMs = 0; // implies quietLineFirst
    // The job changes the switch's configuration on the console's own
    // account (a deposit's barring or restore), so it is never refused:
    // while a configuration read runs or configuration work is open (a
    // download, a batch, an upload) it waits aside, and goes out once they
    // are over. Jobs that are not waiting aside pass it meanwhile.
    bool waitsForConfiguration = false;
    // Runs before `starting` for a job that waited aside: the grids may have
    // been rewritten meanwhile (a download, a batch), so the sender puts its
    // change back into them and rebuilds the frames from them.
    std::function<void(QVector<Command> &frames)> afterWaiting;
    // Runs when the job reaches the head of the queue, just before its
    // first frame; it may still set the frames (a clock set takes the time
    // then). Returning false drops the job unsent (done reports `dropped`).
    std::function<bool(QVector<Command> &frames)> starting;
    // Asked before each frame after the first: a non-empty text stops the
    // job there (the rest is not sent); done reports the frames sent, not
    // ok, with that text as the error. A user's logout stops work this way.
    std::function<QString()> stopBefore;
    std::function<void(int sent, int total)> progress;
    // Called as each frame counts as at the switch, with how many of the
    // job's frames do by then (the last ones after done): the frame has left
    // the line, and the port was found still connected a margin after
    // (SwitchWriter::arrivalMarginMs). A frame the port closed on before
    // then is never counted: what the switch surely has of the job is the
    // last count reported.
    std::function<void(int out, int total)> lineProgress;
    // Called once, when the job has finished or stopped (also for a refused
    // guard and for a job that finishes inside submit()).
    std::function<void(const WriteOutcome &)> done;
    // Called once, after done: true when the last frame written has left the
    // line (a wait for the switch's answer starts now); false at once when no
    // frame was written, or when the port closed before that frame was out
    // (the driver had not taken it, or still held it).
    std::function<void(bool left)> left;
    // Called once, after done and after the last lineProgress: what the
    // switch has of the job is known. `out` frames count as at the switch
    // (all written when nothing cut them short); `reached` (>= out) may have
    // reached it, whole or in part: more than `out` only when the port
    // closed under frames that had begun to leave. 0, 0 at once when nothing
    // was written.
    std::function<void(int out, int reached)> settled;
};

// Follows `job` down the line for a sender that reports only what reached
// the switch: `progress` gets the count of the job's frames that count as at
// the switch (lineProgress); `ended` runs once, from the event loop of
// `context` (never after it is gone), when every frame counts as there or
// the job ended short. Its outcome counts in `sent` the frames that are
// there, in `reached` those that may be, whole or in part, and is `ok` only
// when all are; a port that closed under frames the driver held gives
// SwitchWriter::LineCutText as the error. Sets the job's lineProgress, done
// and settled.
void followLine(WriteJob &job, QObject *context, std::function<void(int out)> progress,
                std::function<void(const WriteOutcome &)> ended);

// The one writer to the switch. Every frame the console sends leaves through
// its queue, in submission order: a job's frames are never interleaved with
// another's, and no frame leaves inside another job's pause. The guard a job
// names is checked when it is submitted.
//
// The writer follows the line: bytes go on it once the serial driver has
// taken them (the port reports each hand-over), after what it took before,
// and take their line time at the port's rate. A frame has left the line
// when its last bit is out; pauses and the waits for the switch's answers
// are counted from that moment, whatever buffers (Qt's, the driver's) held
// the frame meanwhile. When the port closes (a hang-up, a pulled adapter),
// what was not out by then is not counted as sent to the switch.
//
// A hang-up is seen at the port some time after the line was cut, and the
// line's reckoning may be off by a frame: so a frame counts as at the switch
// (lineProgress, settled) only once the port was found still connected
// arrivalMarginMs() after the frame left. What the port closed on before
// that is not counted; a frame that may have begun to leave before the close
// is told as possibly reached, in part.
class SwitchWriter : public QObject
{
    Q_OBJECT
public:
    explicit SwitchWriter(SwitchLink &link, QObject *parent = nullptr);

    // Queues the job. When the queue is idle and the job needs no pause and
    // no metering, its frames are written at once and the outcome is
    // returned (done has run too); otherwise nullopt, and done runs later.
    // A refused guard returns its outcome at once, and so does a
    // configuration job refused unsent (`dropped`, the refusal as its error):
    // one submitted while a read runs (configurationReadBusyText), or while
    // a run is open that it is not part of (runBusyText), so that no frame
    // goes out between a run's jobs. Senders ask configurationRefusal first,
    // to tell the user and leave the grids as they are.
    std::optional<WriteOutcome> submit(WriteJob job);
    // Convenience for a single frame with a guard, written at once when the
    // queue is idle.
    std::optional<WriteOutcome> send(const Command &cmd, SendCheck check = SendCheck::None,
                                     std::function<void(const WriteOutcome &)> done = {});

    // A job is running or waiting (in the queue or aside), or a pause runs.
    bool isBusy() const { return queueBusy() || !m_aside.empty(); }
    // The `what` of the running job and of the jobs that wait, in order
    // (those waiting aside last).
    QStringList pendingWork() const;
    // Drops the jobs that wait, in the queue and aside (their done reports
    // them as `dropped` and `stopped`, with `why` as the error) and returns
    // their `what`, in order. The running job goes on.
    QStringList dropWaiting(const QString &why);
    // Runs the event loop until the running job and its pause are over, at
    // most `msecs`; true when the writer is idle.
    bool finishRunning(int msecs);
    // Drops the waiting jobs and stops the running one after the frame in
    // flight (its done reports the frames sent so far, `stopped`, with `why`).
    void cancelAll(const QString &why);
    // From now on, until the port is opened again, every job submitted is
    // dropped unsent (`stopped`, with `why`): the console is going (the exit
    // notice has been queued).
    void stopTakingWork(const QString &why) { m_notTaking = why; }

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
    // The configuration work that is open as a run (a batch, an upload),
    // in the user's words. One run at a time: another run, or a send that
    // would go out between a run's jobs (a master switch, a group), waits.
    QStringList openRuns() const;
    // workBusyText of the open runs, or empty while none is open.
    QString runBusyText(const QString &action) const;
    // Runs the event loop until no run is open, at most `msecs`; true when
    // none is. A run stopped at exit ends (and tells how far it came) here.
    bool waitForRuns(int msecs);
    // Why configuration frames sent now for `action` are refused: a read
    // runs (configurationReadBusyText) or a run is open (runBusyText);
    // empty when they may go.
    QString configurationRefusal(const QString &action) const;

    // "正在向交换机发送配置数据（<work>），请等发送结束后再<action>。"
    static QString workBusyText(const QStringList &work, const QString &action);
    // Why a send ended short when the port closed under frames the driver
    // had taken (no write failed): the rest never reached the switch.
    static inline const QString LineCutText =
        QStringLiteral("串口在发送中关闭（交换机断开或串口被拔出），其余的命令没有发到交换机。");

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

    // Everything that would be cut off if the port closed now: open
    // configuration work, the running and waiting jobs, and the work whose
    // last frame is still on the line, in the user's words; empty when the
    // writer is idle and the line quiet.
    QStringList workOnLine() const;
    // "正在向交换机发送数据（...），请等发送结束后再<action>。", or empty
    // while workOnLine() is.
    QString lineBusyText(const QString &action) const;

    // Runs the event loop until everything written so far has left the
    // line, at most `msecs`; true when it has.
    bool waitForLine(int msecs);
    // Calls `cb` once everything written so far has left the line (true),
    // or when the port closes before the driver has taken it (false).
    void whenLineFree(std::function<void(bool left)> cb);

    // How long `bytes` take on the line at the port's settings.
    int lineTimeMs(int bytes) const;
    // How long a cut line may take to show at the port as a hang-up (the
    // driver's report of a far end or adapter gone).
    static constexpr int HangUpNoticeMs = 100;
    // How long after a frame has left the line the port must still be
    // connected for the frame to count as at the switch: one frame's line
    // time (the reckoning of when bytes leave may be off by that much) and
    // HangUpNoticeMs.
    int arrivalMarginMs() const { return lineTimeMs(kFrameSize) + HangUpNoticeMs; }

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
        bool waitedAside = false;
        // Of the job's frames: how many count as at the switch, and how
        // many may have reached it.
        struct AtSwitch
        {
            int out = 0;
            int reached = 0;
        };
        std::shared_ptr<AtSwitch> atSwitch = std::make_shared<AtSwitch>();
    };
    void pump();
    void finishCurrent();
    // Milliseconds until the line has sent everything written so far.
    qint64 lineBusyMs() const;
    bool pausing() const { return m_pause.isActive() || m_waitingForLine; }
    bool queueBusy() const { return m_current.has_value() || !m_queue.empty() || pausing(); }
    // A job with waitsForConfiguration goes aside now.
    bool mustWaitAside() const { return configurationReadRunning() || !m_configWork.isEmpty(); }
    // The jobs aside join the queue once no read runs and no work is open.
    void releaseAside();
    void noteBusy();
    // Holds the queue until the line is free and then `ms` more; false when
    // there is nothing to wait for.
    bool holdForLine(int ms);
    void onHandedOver(qint64 bytes);
    void onPortClosed();
    void fireLeft();
    // Counts the frames whose margin has passed while the port is
    // `connected` (asked once one is due: the port itself unless the close
    // says); the next one is looked at again when its margin is over.
    void fireCounts();
    void fireCounts(const std::function<bool()> &connected);
    // What became of a written frame at the switch.
    enum class Reach { Whole, Maybe, None };
    // Calls `cb` once for what has been written so far: Whole once its last
    // byte counts as at the switch, else at a close Maybe (it may have begun
    // to leave before) or None.
    void whenCounted(std::function<void(Reach)> cb);

    SwitchLink &m_link;
    std::deque<Running> m_queue;
    // Jobs waiting aside for a configuration read or open work to end.
    std::deque<Running> m_aside;
    std::optional<Running> m_current;
    QString m_notTaking; // set by stopTakingWork
    QTimer m_pause;
    QTimer m_meter;
    bool m_pumping = false;
    bool m_wasBusy = false;
    quint64 m_nextId = 1;
    // The job submit() runs at once, and its outcome.
    quint64 m_immediateId = 0;
    std::optional<WriteOutcome> m_immediateOutcome;
    QElapsedTimer m_clock;
    qint64 m_written = 0;    // bytes written to the port
    qint64 m_handed = 0;     // of them, bytes the driver has taken
    qint64 m_lineFreeAt = 0; // m_clock time when the bytes taken are out
    // Waiting for the byte at `end` (counted like m_written) to leave; its
    // moment is known (leftAt >= 0) once the driver has taken it. `cb` is
    // told what became of it.
    template <class Fate>
    struct Watch
    {
        qint64 end = 0;
        qint64 leftAt = -1;
        std::function<void(Fate)> cb;
    };
    // A watch on everything written so far.
    template <class Fate>
    Watch<Fate> watchWritten(std::function<void(Fate)> cb) const;
    // Gives the watches that the driver's taking `bytes` more puts on the
    // line their moment: from `start`, after the `m_handed` taken before.
    template <class Fate>
    void stamp(std::deque<Watch<Fate>> &watches, qint64 start, qint64 bytes) const;
    using LineWatch = Watch<bool>;
    std::deque<LineWatch> m_watches;
    QTimer m_leftTimer;
    bool m_firing = false;
    // The same for whenCounted, told arrivalMarginMs() after they left.
    using CountWatch = Watch<Reach>;
    std::deque<CountWatch> m_counts;
    QTimer m_countTimer;
    bool m_counting = false;
    bool m_waitingForLine = false; // a pause waits for a frame to leave
    // Open configuration work, by id.
    QList<QPair<quint64, QString>> m_configWork;
    QString m_configRead; // the configuration read that runs, if any
    // The frame written last, and the configuration frame written last,
    // while on the line: its job's `what`, and the frame's number.
    struct OnLine
    {
        QString what;
        quint64 frame = 0; // 0: off the line
        qint64 end = 0;    // its last byte, counted like m_written
    };
    bool onLine(const OnLine &o) const;
    OnLine m_lastOnLine;
    OnLine m_configOnLine;
    quint64 m_frameCount = 0;
    FrameWriter m_frameWriter;
};
