#pragma once
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVector>

#include <functional>

class QWidget;

// The wait of a window for its database job. The job runs on the call
// worker while the window's thread keeps its events going (timers, the call
// list, the line), so nothing the user does may reach a window meanwhile:
// while any such job is in flight the cursor is busy, mouse presses, keys,
// shortcuts and the wheel are swallowed (a second 保存 or Enter never runs
// the action again), and a window asked to close stays open until the job
// has ended; it is closed then. Work that must not run under a job (the
// exit, the logout, a new login) is put off the same way.
class WindowJobWait : public QObject
{
    Q_OBJECT
public:
    explicit WindowJobWait(QObject *parent = nullptr);
    ~WindowJobWait() override;

    // Runs `job` (which waits for the worker) as the window's job.
    bool run(const std::function<bool()> &job);
    // A window's job is in flight.
    bool busy() const { return m_depth > 0; }
    // Runs `work` now when no job is in flight, else once the job has ended
    // and the window has shown what came of it (no message box opened
    // since is still up). Dropped when `context` is gone by then.
    void afterJob(QObject *context, std::function<void()> work);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct PutOff {
        QPointer<QObject> context;
        std::function<void()> work;
        QPointer<QWidget> modal; // the modal window up when it was asked
    };
    void runPutOff();

    int m_depth = 0;
    QPointer<QWidget> m_modalAtStart; // up when the first job began
    bool m_runningPutOff = false;
    QVector<PutOff> m_putOff;
    QTimer m_putOffTimer;
};
