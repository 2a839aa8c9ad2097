/*
 * Runs one function at a time on a new thread and brings its outcome back to the object's own
 * thread. launch() sets m_running, and the queued call at the end of the thread clears it, so that
 * flag is touched on the owner's thread alone. The two threads share only the Progress, whose
 * fields are atomic and which both sides keep alive.
 */
#include "store/backgroundwork.h"

#include "store/database.h"
#include "store/nativestatement.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <sqlite3.h>

namespace {

// SQLite asks every few thousand steps of a statement whether to go on.
int stopWhenCancelled(void *progress)
{
    // A non-zero answer makes SQLite interrupt the running statement.
    return static_cast<BackgroundWork::Progress *>(progress)->cancelled.load() ? 1 : 0;
}
constexpr int kStepsBetweenLooks = 10000;

// Qt keeps connection names for the whole process, so objects running side by side need different
// ones.
std::atomic<quint64> nextConnection{0};

} // namespace

BackgroundWork::BackgroundWork(QObject *parent) : QObject(parent) {}

// Work without a connection has to look at the cancelled flag itself, or this wait lasts until it
// returns.
BackgroundWork::~BackgroundWork()
{
    cancel();
    join();
}

void BackgroundWork::join()
{
    if (m_thread) {
        m_thread->wait();
        m_thread.reset();
    }
}

void BackgroundWork::cancel()
{
    if (m_progress)
        m_progress->cancelled = true;
}

bool BackgroundWork::start(const QSqlDatabase &db, Work work, Done done)
{
    if (!db.isOpen())
        return false;
    return launch(db.databaseName(), std::move(work), std::move(done));
}

bool BackgroundWork::start(Work work, Done done)
{
    return launch(QString(), std::move(work), std::move(done));
}

bool BackgroundWork::launch(const QString &path, Work work, Done done)
{
    if (m_running)
        return false;
    join();
    // A fresh Progress for each launch: an earlier cancel must not stop the next work.
    m_progress = std::make_shared<Progress>();
    m_running = true;
    const QString name = QStringLiteral("background-read-%1").arg(++nextConnection);
    // A QThread (not a bare one): objects made there (a text document's
    // layout) may start their timers.
    m_thread.reset(QThread::create([this, path, name, progress = m_progress, work = std::move(work), done = std::move(done)] {
        bool ok = false;
        QString error;
        if (path.isEmpty()) {
            ok = work(QSqlDatabase(), *progress, &error);
        } else {
            QSqlDatabase own = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            own.setDatabaseName(path);
            own.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(Database::BusyTimeoutMs));
            if (!own.open()) {
                error = own.lastError().text();
            } else {
                QSqlQuery(own).exec(QStringLiteral("PRAGMA query_only=1"));
                if (sqlite3 *handle = sqliteConnectionOf(own, nullptr))
                    sqlite3_progress_handler(handle, kStepsBetweenLooks, stopWhenCancelled, progress.get());
                ok = work(own, *progress, &error);
                own.close();
            }
            // Qt wants no handle left on a connection when it is removed.
            own = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
        }
        // Handed to this object's thread; dropped with the object.
        QMetaObject::invokeMethod(
            this,
            [this, ok, error, progress, done] {
                // The thread may still be returning when this call arrives. Joining and clearing
                // m_running before the callback lets the callback start the next work.
                join();
                m_running = false;
                // A cancel wins even when the work returned true.
                const End end = progress->cancelled ? End::Cancelled : ok ? End::Finished : End::Failed;
                if (done)
                    done(end, error);
                emit ended();
            },
            Qt::QueuedConnection);
    }));
    m_thread->start();
    return true;
}

bool BackgroundWork::waitForEnd(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // The end arrives as a queued event, so events must be processed here; merely blocking would
    // keep m_running true.
    while (m_running && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    return !m_running;
}
