#pragma once
#include "billing/callengine.h"
#include "billing/clearcalls.h"
#include "store/databasewriter.h"
#include "store/forwardswitches.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>

class CallListModel;
class CallWorker;

// One hand-over the engine made while it priced and stored a call, kept
// for the window's thread in the order it was made.
struct CallStep {
    enum Kind {
        Report,        // a notice for the user (text)
        ForwardToPort, // bytes for the forwarding port
        Show,          // the stored call for the live list (row)
        Arrears        // a limited account's deduction
    };
    Kind kind = Report;
    QString text;
    QByteArray bytes;
    CallRow row{};
    Deduction deduction;
};

// Prices and stores the received call-record lines on a thread of its own,
// with its own connection to the database file, so that the window keeps
// answering while calls stream in. Lines are priced and stored in the
// order they were handed over, one transaction per call; each call's
// notices, forwarding-port bytes, live-list row and deposit deduction then
// come back to the window's thread, in the same order, where the hooks
// below carry them out (the forwarding port, the grids and the one writer
// live there). A forward into the monthly file is written by the worker.
//
// The worker keeps the tariff rows it has read (TariffCache) and reads them
// again once another connection committed to the file (a second console,
// the sqlite3 CLI, a restored copy), or right after a job of its own that
// wrote the tariff tables (changingTariffs: the tariff editor's saves).
class CallPipeline : public QObject
{
    Q_OBJECT
public:
    explicit CallPipeline(QObject *parent = nullptr);
    // Lines still waiting are stored before the worker stops (those a busy
    // database refuses go to the kept file); what they would have shown is
    // no longer carried out.
    ~CallPipeline() override;

    // Hands one line over with what the engine reads on the window's
    // thread: the database file (empty while none is open), the extension
    // numbers of grid rows 1..256 and the forwarding switches, as they
    // stand when the line arrived.
    void submit(const QByteArray &line, const QString &databasePath, const QStringList &extNumbers,
                const ForwardSwitches &switches);
    // `job` writes the tariff tables: run as a job of the worker, it is
    // followed in the same turn by the worker forgetting its kept tariff
    // rows, so the calls handed over while it waited, and every call after
    // them, are priced with what it committed. (A commit by another
    // connection is noticed without it.)
    DatabaseJob changingTariffs(DatabaseJob job) const;
    // Runs a deletion of stored calls on the worker's connection to
    // `databasePath`, in turn with the lines: after every line handed over
    // before it, before every line handed over after it, so that no call is
    // half stored under it and none that follows is lost. Waits for it,
    // keeping the window's events going (the hand-overs of the lines before
    // it are carried out meanwhile). False with the driver's text when it
    // was refused or there is no database; nothing is deleted then.
    bool runDeletion(const QString &databasePath, const CallDeletion &deletion, QString *error = nullptr);
    // Every other write the windows ask for (tariffs, accounts, deposits,
    // colours, users, the arrears handling's saved state) runs the same
    // way, on the worker's connection to `databasePath` in turn with the
    // lines: runJob waits for it keeping the window's events going, postJob
    // returns at once and `done` runs on the window's thread afterwards.
    // A job that cannot run (no database) is refused with the reason.
    bool runJob(const QString &databasePath, const DatabaseJob &job, QString *error = nullptr);
    // The job runJob waits for now (the innermost when one waits inside
    // another's wait): Queued until the worker begins it, then Running.
    enum class WaitedJob { None, Queued, Running };
    WaitedJob waitedJob() const;
    // Drops the job runJob waits for when the worker has not begun it: it
    // never runs, and runJob returns false at once with
    // databasewriter::droppedText(). False once the worker has begun it:
    // it runs to its end, and is waited for.
    bool dropWaitedJob();
    void postJob(const QString &databasePath, DatabaseJob job, DatabaseJobDone done = {});
    // Waits, keeping the window's events going, until every line handed
    // over is stored and its hand-overs carried out, and every job handed
    // over has ended. False after timeoutMs.
    bool drain(int timeoutMs = 30000);
    // Lines handed over whose hand-overs were not yet carried out.
    int pending() const { return m_pending; }
    // No line and no posted job waits.
    bool idle() const { return m_pending == 0 && m_jobs == 0; }

    // A call the database refuses because another connection holds it (the
    // sqlite3 CLI, a second console, a backup program) stays at the head of
    // the queue and is tried again until it is stored; the lines and jobs
    // behind it wait in their order meanwhile. True while it waits.
    bool waitingForDatabase() const { return m_waitingForDatabase; }
    // A call the database refuses for another reason (a full disk, a
    // damaged or read-only file) is told and its line kept in the kept file
    // (KeptCalls), which is stored first, in order, before the next line and
    // by storeKeptCalls at the start.
    static QString keptCallsFile();
    // Lines in the kept file now (read on the window's thread).
    int keptCalls() const;
    // The kept lines now, before any new one, in turn with the lines.
    void storeKeptCalls(const QString &databasePath, const QStringList &extNumbers, const ForwardSwitches &switches);
    // The exit's word: the call that waits for a busy database, and every
    // line after it, go to the kept file instead of waiting (the next start
    // stores them). Lines the database takes meanwhile are stored as ever.
    void keepWaitingCallsForLater();
    // Calls wait for a busy database again (the exit was called off).
    void waitForDatabaseAgain();

    // Stored calls come back to the window at most once a painted frame:
    // those stored meanwhile are carried out together, the live list grows
    // by one insertion. A frame carries out at most MaxPerFrame calls; the
    // rest follow at the next frame.
    static constexpr int FrameMs = 16;
    static constexpr int MaxPerFrame = 256;

    // The window's side of the engine's hooks (CallRecordEngine).
    std::function<bool()> forwardPortOpen;
    std::function<bool(const QByteArray &bytes, QString *error)> forwardPortWrite;
    std::function<void(const QString &text)> report;
    std::function<void(const Deduction &)> arrears;
    CallListModel *callList = nullptr;

signals:
    // A line's hand-overs were carried out.
    void callDone(const CallRecordEngine::Result &result);
    // A frame's calls were carried out; `pending` lines are still waiting.
    void framePassed(int pending);
    // The calls began (true) or ended (false) waiting for a database
    // another connection holds.
    void databaseWaitChanged(bool waiting);

private:
    struct Finished {
        CallRecordEngine::Result result;
        QList<CallStep> steps;
        bool handedOver = true; // false: a kept line of an earlier run
    };
    // The worker's side: a stored call waits for the next frame.
    void finished(const CallRecordEngine::Result &result, QList<CallStep> &&steps, bool handedOver = true);
    void frameDue();
    void carryOutFrame();
    // Carries out every stored call that waits for a frame, now.
    void carryOutStoredCalls();
    void carryOut(const Finished &f, QVector<CallRow> *shown);

    // A job runJob waits for: its state, shared with the worker (which
    // begins it only from Queued), and how its wait ends when it is dropped.
    struct Waited {
        std::shared_ptr<std::atomic<int>> state;
        std::function<void()> endWaitDropped;
    };
    QList<Waited> m_waited;

    QThread m_thread;
    CallWorker *m_worker = nullptr;
    int m_pending = 0;
    int m_jobs = 0; // jobs handed over by postJob and not yet ended
    bool m_waitingForDatabase = false;
    // Stored calls waiting for the window; guarded by m_finishedLock, as is
    // m_frameAsked (a frame was asked for and has not taken them yet).
    QMutex m_finishedLock;
    QList<Finished> m_finished;
    bool m_frameAsked = false;
    QTimer m_frame;
    QElapsedTimer m_lastFrame;
};
