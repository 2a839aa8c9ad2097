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
// shortcuts and the wheel are swallowed, and a window asked to close stays
// open until the job has ended; it is closed then. Work that must not run
// under a job (the exit, the logout, a new login) is put off the same way.
// A second activation that comes another way (an accessibility tool, a
// program's click(), a timer) finds the window actions' gate held
// (WindowAction, which the wait holds too) and does nothing.
//
// Input is swallowed for LongWaitMs at most: a job that has not ended by
// then (it waits behind calls that wait for a database another program
// holds, or for that database itself) has the wait window shown, which
// says what waits and why and lets the user drop the job or leave.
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

    // Shows (true) the wait window once a job has waited LongWaitMs, and
    // hides it (false) when the job has ended; set by the main window.
    std::function<void(bool shown)> longWait;
    static constexpr int LongWaitMs = 800;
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

    void showLongWait(bool shown);
    void restoreCursor();

    int m_depth = 0;
    QTimer m_longWaitTimer;
    bool m_longWaitShown = false;
    bool m_busyCursor = false; // set by the wait, not yet restored
    QPointer<QWidget> m_modalAtStart; // up when the first job began
    bool m_runningPutOff = false;
    QVector<PutOff> m_putOff;
    QTimer m_putOffTimer;
};
