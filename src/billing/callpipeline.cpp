#include "billing/callpipeline.h"

#include "billing/calllist.h"
#include "billing/keptcalls.h"
#include "store/database.h"

#include <QCoreApplication>
#include <QDir>
#include <QSqlQuery>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <atomic>
#include <memory>

namespace {
// The busy time-out while calls wait for the database: the worker looks at
// the exit's word between two tries.
constexpr int WaitingBusyTimeoutMs = 250;

QString lineText(const QByteArray &line)
{
    return QString::fromLatin1(line).trimmed();
}
} // namespace

// The worker's side: its own connection and engine. Every method runs on
// the worker's thread, but for the atomics the window's thread sets.
class CallWorker : public QObject
{
public:
    CallWorker()
        : m_db(QStringLiteral("CallWorker-%1").arg(++s_instances)),
          m_engine(m_db, [this](int row) { return m_ext.value(row - 1); }, m_switches)
    {
        m_engine.setTariffCache(true);
        // Bytes for the forwarding port go back to the window's thread, which
        // owns the port; the port's state is checked there.
        m_engine.forwardPortOpen = [] { return true; };
        m_engine.forwardPortWrite = [this](const QByteArray &bytes, QString *) {
            step(CallStep::ForwardToPort).bytes = bytes;
            return true;
        };
        m_engine.report = [this](const QString &text) { step(CallStep::Report).text = text; };
        m_engine.stored = [this](const CallRow &row) { step(CallStep::Show).row = row; };
        m_engine.arrears = [this](const Deduction &d) { step(CallStep::Arrears).deduction = d; };
        m_engine.waitForDatabase = [this] { return waitForDatabase(); };
    }

    // The window's thread: told when the worker begins or ends waiting for
    // a database another connection holds, and given the calls it stored
    // from the kept file (they were handed over in an earlier run).
    std::function<void(bool waiting)> waitingChanged;
    std::function<void(const CallRecordEngine::Result &, QList<CallStep> &&)> keptCallDone;
    // Set by the window's thread: a call refused for a busy database is
    // kept in the file instead of waited for, and so is every line after it.
    std::atomic<bool> keepForLater{false};
    // Lines in the kept file (or in memory when the disk refused them).
    std::atomic<int> keptLines{0};

    // One line handed over: the kept lines first, then this one; a line
    // that cannot be stored now joins the kept ones.
    CallRecordEngine::Result price(const QByteArray &line, const QString &path, const QStringList &ext,
                                   const ForwardSwitches &switches, QList<CallStep> *steps)
    {
        m_steps.clear();
        m_ext = ext;
        m_switches = switches;
        CallRecordEngine::Result r;
        if (keepingAll()) {
            r.outcome = CallRecordEngine::StoreFailed;
            r.busy = true;
            keep(line, QString(), true);
        } else {
            use(path);
            if (path.isEmpty()) {
                r = m_engine.PriceCallRecord(line); // no database: nothing is stored, as ever
            } else if (!m_db.isOpen()) {
                r.outcome = CallRecordEngine::StoreFailed;
                keep(line, QStringLiteral("话单保存失败：") + m_openError);
            } else if (const QString why = storeKept(); !m_kept.isEmpty()) {
                // Behind the kept lines, so that the calls are stored in order.
                r.outcome = CallRecordEngine::StoreFailed;
                keep(line, why, keepingAll());
            } else {
                r = m_engine.PriceCallRecord(line);
                // Refused as busy only on the exit's word: the engine's
                // refusal is no news to the user then.
                if (r.outcome == CallRecordEngine::StoreFailed && r.busy && !m_steps.isEmpty()
                    && m_steps.last().kind == CallStep::Report)
                    m_steps.removeLast();
                if (r.outcome == CallRecordEngine::StoreFailed)
                    keep(line, QString(), r.busy);
            }
        }
        endWaiting();
        steps->swap(m_steps);
        return r;
    }

    // The kept lines now, without a new one (the start).
    void storeKeptCalls(const QString &path, const QStringList &ext, const ForwardSwitches &switches)
    {
        m_ext = ext;
        m_switches = switches;
        m_steps.clear();
        use(path);
        if (m_db.isOpen())
            storeKept();
        endWaiting();
        if (keptCallDone && !m_steps.isEmpty())
            keptCallDone(CallRecordEngine::Result{}, std::move(m_steps));
        m_steps.clear();
    }

    // The exit's word was taken back (the user stays): calls wait again.
    void waitAgain()
    {
        keepForLater = false;
        m_keepingAll = false;
    }

    void reloadTariffs() { m_engine.reloadTariffs(); }

    bool runJob(const QString &path, const DatabaseJob &job, QString *error)
    {
        use(path);
        endWaiting();
        m_steps.clear(); // a failed open is told by the job's own refusal
        if (!m_db.isOpen()) {
            *error = path.isEmpty() ? QStringLiteral("数据库未打开") : m_openError;
            return false;
        }
        return job(m_db, error);
    }
    void close() { m_db.close(); }

private:
    CallStep &step(CallStep::Kind kind)
    {
        m_steps.append(CallStep{});
        m_steps.last().kind = kind;
        return m_steps.last();
    }

    // Once a call was kept on the exit's word, every line after it is kept
    // without a try.
    bool keepingAll() const { return keepForLater && m_keepingAll; }

    // The engine's hook: the database is held by another connection. The
    // call stays at the head of the queue and is tried again, with a short
    // time-out, until it is stored or the exit's word keeps it.
    bool waitForDatabase()
    {
        if (keepForLater) {
            m_keepingAll = true;
            return false;
        }
        if (!m_waiting) {
            m_waiting = true;
            setBusyTimeout(WaitingBusyTimeoutMs);
            if (waitingChanged)
                waitingChanged(true);
        }
        return true;
    }
    void endWaiting()
    {
        if (!m_waiting)
            return;
        m_waiting = false;
        setBusyTimeout(Database::BusyTimeoutMs);
        if (waitingChanged)
            waitingChanged(false);
    }
    void setBusyTimeout(int ms)
    {
        if (m_db.isOpen())
            QSqlQuery(m_db.db()).exec(QStringLiteral("PRAGMA busy_timeout=%1").arg(ms));
    }

    // Stores the kept lines in their order, each once (KeptCalls). They
    // were forwarded raw when they arrived; the special forward comes with
    // the storing, as for any call. Stops at the first that cannot be
    // stored: the rest stay, and the reason is returned.
    QString storeKept()
    {
        m_kept.load();
        keptLines = int(m_kept.count());
        if (m_kept.isEmpty() || keepingAll())
            return QString();
        const ForwardSwitches received = m_switches;
        m_switches.forwarding = received.forwarding && received.special;
        QList<CallStep> before;
        before.swap(m_steps);
        const KeptCalls::Stored s = m_kept.store(m_db, m_engine, [this](const CallRecordEngine::Result &r) {
            if (keptCallDone)
                keptCallDone(r, std::move(m_steps));
            m_steps.clear();
        });
        QString why;
        if (s.stopped) {
            // Its failure is told with the line that waits behind it.
            if (!s.refusal.isEmpty())
                why = QStringLiteral("话单保存失败：") + s.refusal;
            else if (!m_steps.isEmpty())
                why = m_steps.last().text.section(QStringLiteral("\r\n"), 0, 0);
            m_steps.clear();
        }
        m_switches = received;
        m_steps.swap(before);
        if (s.lines > 0) {
            QString text = QStringLiteral("已补存 %1 条此前未能保存的话单（%2）。")
                               .arg(s.lines)
                               .arg(QDir::toNativeSeparators(m_kept.path()));
            if (!s.rewriteError.isEmpty())
                text += QStringLiteral("\r\n但无法改写该文件（") + s.rewriteError
                        + QStringLiteral("），已补存的话单记在数据库中，不会再次保存。");
            step(CallStep::Report).text = text;
        }
        keptLines = int(m_kept.count());
        return why;
    }

    // Keeps a line the database did not take. `why`: the refusal's first
    // line, when the engine did not tell it itself. Lines kept on the exit's word are
    // counted for the user by the exit, not told one by one.
    void keep(const QByteArray &line, const QString &why, bool busy = false)
    {
        QString error;
        const bool onDisk = m_kept.append(line, &error);
        keptLines = int(m_kept.count());
        const QString file = QDir::toNativeSeparators(m_kept.path());
        if (busy && onDisk)
            return;
        QString text;
        if (!onDisk)
            text = QStringLiteral("话单无法记入文件 %1（%2），暂存在内存中；请排除故障，退出程序前数据库恢复即可补存。")
                       .arg(file, error);
        else
            text = QStringLiteral("该话单已记入 %1，数据库可以写入后自动补存。").arg(file);
        if (!why.isEmpty())
            step(CallStep::Report).text = why + QStringLiteral("\r\n")
                                          + lineText(line) + QStringLiteral("\r\n") + text;
        else if (!m_steps.isEmpty() && m_steps.last().kind == CallStep::Report)
            m_steps.last().text += QStringLiteral("\r\n") + text; // after the engine's own refusal
        else
            step(CallStep::Report).text = QStringLiteral("话单保存失败：") + lineText(line) + QStringLiteral("\r\n") + text;
    }

    // The connection follows the window's database: opened on the same file,
    // reopened when it changes (a restore), closed while there is none. A
    // file another connection holds is waited for like a busy call; one
    // that cannot be opened is told by what needed it.
    void use(const QString &path)
    {
        if (path == m_path && (path.isEmpty() || m_db.isOpen()))
            return;
        m_db.close();
        m_engine.reloadTariffs();
        m_path = path;
        if (path.isEmpty())
            return;
        QString error;
        bool opened = m_db.open(path, &error);
        while (!opened && m_db.lastProblem() == Database::Problem::InUse && waitForDatabase())
            opened = m_db.open(path, &error);
        if (opened && m_waiting)
            setBusyTimeout(WaitingBusyTimeoutMs);
        if (!opened) {
            m_db.close();
            m_openError = error;
            m_path.clear(); // tried again with the next call
        }
    }

    static inline std::atomic<int> s_instances{0};
    Database m_db;
    QStringList m_ext;
    ForwardSwitches m_switches;
    CallRecordEngine m_engine;
    QString m_path;
    QString m_openError; // why the file last failed to open
    QList<CallStep> m_steps;
    KeptCalls m_kept;
    bool m_waiting = false;    // a call waits for the database
    bool m_keepingAll = false; // the exit's word took effect
};

CallPipeline::CallPipeline(QObject *parent) : QObject(parent), m_worker(new CallWorker)
{
    m_frame.setSingleShot(true);
    connect(&m_frame, &QTimer::timeout, this, &CallPipeline::carryOutFrame);
    m_thread.setObjectName(QStringLiteral("CallWorker"));
    m_worker->moveToThread(&m_thread);
    m_worker->waitingChanged = [this](bool waiting) {
        QMetaObject::invokeMethod(this, [this, waiting] {
            m_waitingForDatabase = waiting;
            emit databaseWaitChanged(waiting);
        }, Qt::QueuedConnection);
    };
    m_worker->keptCallDone = [this](const CallRecordEngine::Result &r, QList<CallStep> &&steps) {
        finished(r, std::move(steps), false);
    };
    m_thread.start();
}

CallPipeline::~CallPipeline()
{
    // Queued after every line handed over, so those are stored first; none
    // waits for a busy database now.
    m_worker->keepForLater = true;
    CallWorker *worker = m_worker;
    QThread *thread = &m_thread;
    QMetaObject::invokeMethod(m_worker, [worker, thread] {
        worker->close();
        thread->quit();
    }, Qt::QueuedConnection);
    m_thread.wait();
    delete m_worker;
}

void CallPipeline::submit(const QByteArray &line, const QString &databasePath, const QStringList &extNumbers,
                          const ForwardSwitches &switches)
{
    ++m_pending;
    CallWorker *worker = m_worker;
    // The pipeline outlives the worker's thread (the destructor waits for it).
    QMetaObject::invokeMethod(m_worker, [=, this] {
        QList<CallStep> steps;
        const CallRecordEngine::Result r = worker->price(line, databasePath, extNumbers, switches, &steps);
        finished(r, std::move(steps));
    }, Qt::QueuedConnection);
}

void CallPipeline::finished(const CallRecordEngine::Result &result, QList<CallStep> &&steps, bool handedOver)
{
    bool ask = false;
    {
        QMutexLocker lock(&m_finishedLock);
        m_finished.append(Finished{result, std::move(steps), handedOver});
        ask = !m_frameAsked;
        m_frameAsked = true;
    }
    if (ask)
        QMetaObject::invokeMethod(this, &CallPipeline::frameDue, Qt::QueuedConnection);
}

// The first call after a quiet spell is shown at once; while calls keep
// coming they are carried out once a frame.
void CallPipeline::frameDue()
{
    if (m_frame.isActive())
        return;
    const qint64 since = m_lastFrame.isValid() ? m_lastFrame.elapsed() : FrameMs;
    if (since >= FrameMs)
        carryOutFrame();
    else
        m_frame.start(static_cast<int>(FrameMs - since));
}

void CallPipeline::carryOutFrame()
{
    m_frame.stop();
    m_lastFrame.start();
    QList<Finished> frame;
    bool more = false;
    {
        QMutexLocker lock(&m_finishedLock);
        const qsizetype n = std::min<qsizetype>(m_finished.size(), MaxPerFrame);
        frame = m_finished.mid(0, n);
        m_finished.remove(0, n);
        // More than a frame's worth waits: the next frame takes it.
        more = !m_finished.isEmpty();
        m_frameAsked = more;
    }
    if (more)
        m_frame.start(FrameMs);
    QVector<CallRow> shown;
    for (const Finished &f : std::as_const(frame))
        carryOut(f, &shown);
    if (callList && !shown.isEmpty())
        callList->addCalls(shown);
    if (!frame.isEmpty())
        emit framePassed(m_pending);
}

void CallPipeline::carryOutStoredCalls()
{
    for (;;) {
        {
            QMutexLocker lock(&m_finishedLock);
            if (m_finished.isEmpty())
                return;
        }
        carryOutFrame();
    }
}

QString CallPipeline::keptCallsFile()
{
    return KeptCalls::defaultPath();
}

int CallPipeline::keptCalls() const
{
    return m_worker->keptLines;
}

void CallPipeline::storeKeptCalls(const QString &databasePath, const QStringList &extNumbers,
                                  const ForwardSwitches &switches)
{
    ++m_jobs;
    CallWorker *worker = m_worker;
    QMetaObject::invokeMethod(m_worker, [=, this] {
        worker->storeKeptCalls(databasePath, extNumbers, switches);
        QMetaObject::invokeMethod(this, [this] { --m_jobs; }, Qt::QueuedConnection);
    }, Qt::QueuedConnection);
}

void CallPipeline::keepWaitingCallsForLater()
{
    m_worker->keepForLater = true;
}

void CallPipeline::waitForDatabaseAgain()
{
    // In turn with the lines: those handed over before the word was taken
    // back have been kept already.
    CallWorker *worker = m_worker;
    QMetaObject::invokeMethod(m_worker, [worker] { worker->waitAgain(); }, Qt::QueuedConnection);
}

DatabaseJob CallPipeline::changingTariffs(DatabaseJob job) const
{
    CallWorker *worker = m_worker;
    return [worker, job = std::move(job)](Database &db, QString *error) {
        const bool done = job(db, error);
        // Committed or rolled back, the next call reads the rows again (on
        // the worker, where runJob runs it, before any call queued behind).
        if (QThread::currentThread() == worker->thread())
            worker->reloadTariffs();
        else
            QMetaObject::invokeMethod(worker, [worker] { worker->reloadTariffs(); }, Qt::QueuedConnection);
        return done;
    };
}

bool CallPipeline::runDeletion(const QString &databasePath, const CallDeletion &deletion, QString *error)
{
    return runJob(databasePath, databasewriter::onConnection(deletion), error);
}

namespace {
// The state of a job runJob waits for, as CallPipeline::WaitedJob, and
// dropped before the worker began it.
constexpr int JobQueued = int(CallPipeline::WaitedJob::Queued);
constexpr int JobRunning = int(CallPipeline::WaitedJob::Running);
constexpr int JobDropped = -1;
} // namespace

bool CallPipeline::runJob(const QString &databasePath, const DatabaseJob &job, QString *error)
{
    struct Outcome {
        bool finished = false;
        bool done = false;
        QString error;
    };
    // Shared with the worker: the window may stop waiting (the pipeline
    // going away, the job dropped) while the worker still holds it.
    auto outcome = std::make_shared<Outcome>();
    auto state = std::make_shared<std::atomic<int>>(JobQueued);
    QEventLoop wait;
    QPointer<QEventLoop> waiting(&wait);
    CallWorker *worker = m_worker;
    QMetaObject::invokeMethod(m_worker, [=, this] {
        // A dropped job never runs; nothing waits for it any more.
        int queued = JobQueued;
        if (!state->compare_exchange_strong(queued, JobRunning))
            return;
        QString e;
        const bool done = worker->runJob(databasePath, job, &e);
        // Back on the window's thread, the calls stored before the job are
        // carried out first, so the window sees them in their order.
        QMetaObject::invokeMethod(this, [=, this] {
            carryOutStoredCalls();
            outcome->finished = true;
            outcome->done = done;
            outcome->error = e;
            if (waiting)
                waiting->quit();
        }, Qt::QueuedConnection);
    }, Qt::QueuedConnection);
    m_waited.append({state, [outcome, waiting] {
                         outcome->finished = true;
                         outcome->done = false;
                         outcome->error = databasewriter::droppedText();
                         if (waiting)
                             waiting->quit();
                     }});
    if (!outcome->finished)
        wait.exec();
    m_waited.removeIf([&](const Waited &w) { return w.state == state; });
    if (error)
        *error = outcome->error;
    return outcome->done;
}

CallPipeline::WaitedJob CallPipeline::waitedJob() const
{
    if (m_waited.isEmpty())
        return WaitedJob::None;
    return m_waited.last().state->load() == JobRunning ? WaitedJob::Running : WaitedJob::Queued;
}

bool CallPipeline::dropWaitedJob()
{
    if (m_waited.isEmpty())
        return false;
    const Waited w = m_waited.last();
    int queued = JobQueued;
    if (!w.state->compare_exchange_strong(queued, JobDropped))
        return false;
    w.endWaitDropped();
    return true;
}

void CallPipeline::postJob(const QString &databasePath, DatabaseJob job, DatabaseJobDone done)
{
    ++m_jobs;
    CallWorker *worker = m_worker;
    QMetaObject::invokeMethod(m_worker, [=, this] {
        QString e;
        const bool ok = worker->runJob(databasePath, job, &e);
        QMetaObject::invokeMethod(this, [=, this] {
            --m_jobs;
            if (done)
                done(ok, e);
        }, Qt::QueuedConnection);
    }, Qt::QueuedConnection);
}

bool CallPipeline::drain(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (m_pending > 0 || m_jobs > 0) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (m_pending > 0 || m_jobs > 0)
            QThread::msleep(1);
    }
    return true;
}

void CallPipeline::carryOut(const Finished &f, QVector<CallRow> *shown)
{
    if (f.handedOver)
        --m_pending;
    for (const CallStep &s : f.steps) {
        switch (s.kind) {
        case CallStep::Report:
            if (report)
                report(s.text);
            break;
        case CallStep::ForwardToPort: {
            // A closed forwarding port is skipped silently.
            if (!forwardPortOpen || !forwardPortOpen() || !forwardPortWrite)
                break;
            QString error;
            if (!forwardPortWrite(s.bytes, &error) && report)
                report(CallRecordEngine::forwardFailedText(error));
            break;
        }
        case CallStep::Show:
            // The frame's calls join the live list together, after its notices.
            shown->append(s.row);
            break;
        case CallStep::Arrears:
            if (arrears)
                arrears(s.deduction);
            break;
        }
    }
    emit callDone(f.result);
}
