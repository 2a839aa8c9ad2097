#pragma once
#include "store/backgroundwork.h"

#include <QDialog>
#include <QList>
#include <QPointer>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

// The wait window of a long piece of work ("请稍候..."): what is being done
// with its count, a bar (running while the total is not known) and, where
// the work can stop, 取消. It shows itself only once the work has taken half
// a second, follows the count ten times a second and goes when the work
// ends. It blocks nothing: the window that started the work turns its own
// actions off meanwhile.
class ProgressWindow : public QDialog
{
    Q_OBJECT
public:
    static constexpr int ShowAfterMs = 500;
    static constexpr int LookEveryMs = 100;
    // The text for the count so far (and the total, 0 when not known).
    using Text = std::function<QString(qint64 done, qint64 total)>;

    explicit ProgressWindow(QWidget *parent = nullptr);

    // Follows `read` until it ends; with `cancelable`, 取消 cancels it.
    void follow(BackgroundWork *read, Text text, bool cancelable);
    // Follows work that counts by itself (step() as it goes): the window
    // appears once ShowAfterMs have passed since begin().
    void begin(Text text, bool cancelable);
    void step(qint64 done, qint64 total);
    void end();
    bool cancelRequested() const { return m_cancelRequested; }

    QLabel *textLabel = nullptr;
    QProgressBar *bar = nullptr;
    QPushButton *cancelButton = nullptr;

signals:
    void cancelPressed();

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void showCount(qint64 done, qint64 total);

    Text m_text;
    QTimer *m_look = nullptr;
    QTimer *m_showLater = nullptr;
    bool m_running = false;
    bool m_cancelRequested = false;
};

// A window's long read of the database, once at a time: while it runs the
// window's acting controls are off, the cursor is busy and a ProgressWindow
// counts the calls read (取消 stops it); when the window is hidden (closed,
// logout) the read stops and what it found is dropped. `done` runs on the
// window's thread once the read has ended, unless it was cancelled.
class WindowRead : public QObject
{
    Q_OBJECT
public:
    WindowRead(QWidget *window, QList<QWidget *> actions);

    // `text` words the count ("…已读取 %1 条…"). False while a read runs.
    bool start(const QSqlDatabase &db, BackgroundWork::Work work,
               std::function<void(bool ok, const QString &error)> done, const QString &text);
    bool isRunning() const { return m_work->isRunning(); }
    bool waitForEnd(int timeoutMs) { return m_work->waitForEnd(timeoutMs); }
    ProgressWindow *progress() const { return m_progress; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setBusy(bool busy);

    QWidget *m_window;
    QList<QPointer<QWidget>> m_actions;
    BackgroundWork *m_work;
    ProgressWindow *m_progress;
};
