#pragma once
#include <QObject>
#include <QSqlDatabase>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QThread;

// A long piece of a window's work on a thread of its own, so that the
// window keeps answering: a read of the database file with a connection of
// its own (reads only; the calls' writer stays the one writer), or work
// that touches no database (laying a report out). The window owns the
// object: what the work found is handed to it on its own thread once the
// work has ended; a window that is gone gets nothing, since the object goes
// with it (its destructor stops the work and waits for its thread). One
// piece of work at a time.
class BackgroundWork : public QObject
{
    Q_OBJECT
public:
    // What the read has done so far; the read's thread counts, any thread
    // may look. A total of 0 is not known.
    struct Progress {
        std::atomic<qint64> done{0};
        std::atomic<qint64> total{0};
        std::atomic<bool> cancelled{false};
    };
    // Runs on the work's thread with its connection (none for start(Work,
    // Done)); false with the reason. A cancelled read's statements are
    // interrupted (they fail); other work looks at `cancelled` itself.
    using Work = std::function<bool(QSqlDatabase db, Progress &progress, QString *error)>;
    enum class End { Finished, Failed, Cancelled };
    // Runs on this object's thread when the read has ended.
    using Done = std::function<void(End end, const QString &error)>;

    explicit BackgroundWork(QObject *parent = nullptr);
    ~BackgroundWork() override;

    // Starts `work` on the file `db` is connected to. False (nothing
    // started) while a read runs or when `db` is no open connection.
    bool start(const QSqlDatabase &db, Work work, Done done);
    // Starts `work` without a connection. False while work runs.
    bool start(Work work, Done done);
    bool isRunning() const { return m_running; }
    // The running read stops at its next step; its Done gets Cancelled.
    void cancel();
    qint64 done() const { return m_progress ? m_progress->done.load() : 0; }
    qint64 total() const { return m_progress ? m_progress->total.load() : 0; }
    // Runs the event loop until the read has ended and its Done has run, or
    // `timeoutMs` have passed; true when it ended.
    bool waitForEnd(int timeoutMs = 120000);

signals:
    // The read has ended (after its Done).
    void ended();

private:
    bool launch(const QString &path, Work work, Done done);
    void join();

    std::unique_ptr<QThread> m_thread;
    std::shared_ptr<Progress> m_progress;
    bool m_running = false;
};
