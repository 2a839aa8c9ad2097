#pragma once
#include <QDialog>
#include <QTimer>

#include <functional>

class CallPipeline;
class QLabel;
class QPushButton;

// A window's action whose database job has waited a while (it stands behind
// calls that wait for a database another program holds, or waits for that
// database itself): says what waits and why, with the number of calls
// waiting, while the rest of the console takes no input. 取消 drops the job
// when the call worker has not begun it: nothing is changed and the window
// keeps what was typed. 退出系统 drops it the same way and leaves the
// console (whose exit then stores the calls or keeps them for the next
// start). A job the worker has begun runs to its end (at most the
// database's busy time-out); the window says so and closes with it. Esc
// and the close button do nothing: the window ends with the wait.
class JobWaitWindow : public QDialog
{
    Q_OBJECT
public:
    explicit JobWaitWindow(CallPipeline &calls, QWidget *parent = nullptr);

    QLabel *whatLabel = nullptr;
    QLabel *countLabel = nullptr;
    QLabel *reasonLabel = nullptr;
    QPushButton *cancelButton = nullptr;
    QPushButton *exitButton = nullptr;
    // 退出系统 was pressed (after the job was dropped, or left to end).
    std::function<void()> exitRequested;

    // Shown for the job that waits now; `what` names the action (its
    // window's caption), empty when none named itself.
    void showFor(const QString &what);
    // The wait has ended.
    void finish();

    static QString countText(int calls);

protected:
    void reject() override; // Esc: the wait goes on
    void closeEvent(QCloseEvent *event) override;

private:
    void refresh();
    void cancelJob();
    void leave();

    CallPipeline &m_calls;
    QTimer m_poll;
    bool m_waiting = false;
    bool m_leaving = false;
};
