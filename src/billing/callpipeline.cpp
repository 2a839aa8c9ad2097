#include "billing/callpipeline.h"

#include "billing/calllist.h"
#include "store/database.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <atomic>
#include <memory>

// The worker's side: its own connection and engine. Every method runs on
// the worker's thread.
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
    }

    CallRecordEngine::Result price(const QByteArray &line, const QString &path, const QStringList &ext,
                                   const ForwardSwitches &switches, QList<CallStep> *steps)
    {
        m_steps.clear();
        m_ext = ext;
        m_switches = switches;
        use(path);
        CallRecordEngine::Result r = m_engine.PriceCallRecord(line);
        steps->swap(m_steps);
        return r;
    }

    void reloadTariffs() { m_engine.reloadTariffs(); }

    bool runJob(const QString &path, const DatabaseJob &job, QString *error)
    {
        use(path);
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

    // The connection follows the window's database: opened on the same file,
    // reopened when it changes (a restore), closed while there is none.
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
        if (!m_db.open(path, &error)) {
            m_db.close();
            m_openError = error;
            m_path.clear(); // tried again with the next call
            step(CallStep::Report).text = QStringLiteral("话单保存失败：") + error;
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
};

CallPipeline::CallPipeline(QObject *parent) : QObject(parent), m_worker(new CallWorker)
{
    m_frame.setSingleShot(true);
    connect(&m_frame, &QTimer::timeout, this, &CallPipeline::carryOutFrame);
    m_thread.setObjectName(QStringLiteral("CallWorker"));
    m_worker->moveToThread(&m_thread);
    m_thread.start();
}

CallPipeline::~CallPipeline()
{
    // Queued after every line handed over, so those are stored first.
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

void CallPipeline::finished(const CallRecordEngine::Result &result, QList<CallStep> &&steps)
{
    bool ask = false;
    {
        QMutexLocker lock(&m_finishedLock);
        m_finished.append(Finished{result, std::move(steps)});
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
        carryOut(f.result, f.steps, &shown);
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

bool CallPipeline::runJob(const QString &databasePath, const DatabaseJob &job, QString *error)
{
    struct Outcome {
        bool finished = false;
        bool done = false;
        QString error;
    };
    // Shared with the worker: the window may stop waiting (the pipeline
    // going away) while the worker still holds it.
    auto outcome = std::make_shared<Outcome>();
    QEventLoop wait;
    QPointer<QEventLoop> waiting(&wait);
    CallWorker *worker = m_worker;
    QMetaObject::invokeMethod(m_worker, [=, this] {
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
    if (!outcome->finished)
        wait.exec();
    if (error)
        *error = outcome->error;
    return outcome->done;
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

void CallPipeline::carryOut(const CallRecordEngine::Result &result, const QList<CallStep> &steps,
                            QVector<CallRow> *shown)
{
    --m_pending;
    for (const CallStep &s : steps) {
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
    emit callDone(result);
}
