/*
 * Shows how far a piece of work has come in a small window, and runs a window's database reads
 * behind it. A run goes begin(), counts, end(): begin() resets the state and starts the delay
 * before the window shows, end() stops both timers and drops the run's connections. follow() does
 * this for a BackgroundWork, polling its counts on a timer, while other callers push theirs
 * through step(). WindowRead joins one work object to one progress window and locks the owner's
 * controls while a read runs.
 */
#include "billing/progresswindow.h"

#include <QCloseEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

ProgressWindow::ProgressWindow(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("progressWindow"));
    setWindowTitle(QStringLiteral("请稍候..."));
    setModal(false);
    textLabel = new QLabel(this);
    textLabel->setObjectName(QStringLiteral("progressText"));
    textLabel->setMinimumWidth(320);
    bar = new QProgressBar(this);
    bar->setObjectName(QStringLiteral("progressBar"));
    bar->setTextVisible(false);
    cancelButton = new QPushButton(QStringLiteral("取消"), this);
    cancelButton->setObjectName(QStringLiteral("progressCancel"));
    auto *l = new QVBoxLayout(this);
    l->addWidget(textLabel);
    l->addWidget(bar);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancelButton);
    l->addLayout(buttons);
    connect(cancelButton, &QPushButton::clicked, this, [this] {
        // Set before the signal goes out, so a slot that asks cancelRequested() already sees true.
        // The button then stays off until the next begin().
        m_cancelRequested = true;
        cancelButton->setEnabled(false);
        emit cancelPressed();
    });
    m_look = new QTimer(this);
    m_look->setInterval(LookEveryMs);
    m_showLater = new QTimer(this);
    m_showLater->setSingleShot(true);
    m_showLater->setInterval(ShowAfterMs);
    connect(m_showLater, &QTimer::timeout, this, [this] {
        if (m_running)
            show();
    });
}

void ProgressWindow::begin(Text text, bool cancelable)
{
    m_text = std::move(text);
    m_running = true;
    m_cancelRequested = false;
    cancelButton->setVisible(cancelable);
    cancelButton->setEnabled(cancelable);
    showCount(0, 0);
    m_showLater->start();
}

void ProgressWindow::step(qint64 done, qint64 total)
{
    showCount(done, total);
}

void ProgressWindow::end()
{
    m_running = false;
    m_look->stop();
    m_showLater->stop();
    // These connections belong to one run. Without this the timer would go on reading an earlier
    // work, and an old cancel handler would fire in the next run. Callers therefore connect to
    // cancelPressed after each begin().
    m_look->disconnect();
    disconnect(this, &ProgressWindow::cancelPressed, nullptr, nullptr);
    hide();
}

void ProgressWindow::follow(BackgroundWork *read, Text text, bool cancelable)
{
    begin(std::move(text), cancelable);
    // `read` is held as a plain pointer, so it must outlive the run; end() removes this
    // connection.
    connect(m_look, &QTimer::timeout, this, [this, read] { showCount(read->done(), read->total()); });
    connect(this, &ProgressWindow::cancelPressed, read, &BackgroundWork::cancel);
    connect(read, &BackgroundWork::ended, this, &ProgressWindow::end, Qt::SingleShotConnection);
    m_look->start();
}

void ProgressWindow::showCount(qint64 done, qint64 total)
{
    if (m_text)
        textLabel->setText(m_text(done, total));
    if (total > 0) {
        // The bar counts in thousandths, whatever the size of the work.
        bar->setRange(0, 1000);
        // Multiplied before the division, else the integer result would be 0 until the end: 250 of
        // 2000 gives 125. A count past the total stays at 1000.
        bar->setValue(int(std::min<qint64>(done, total) * 1000 / total));
    } else {
        bar->setRange(0, 0);
    }
}

void ProgressWindow::closeEvent(QCloseEvent *event)
{
    // The window goes with its work, not before.
    if (m_running)
        event->ignore();
    else
        QDialog::closeEvent(event);
}

// QDialog answers Escape by rejecting itself, which would hide the window under running work, so
// the key is swallowed before it gets there.
void ProgressWindow::keyPressEvent(QKeyEvent *event)
{
    // Escape does not close it either (取消 does what can be done).
    if (event->key() == Qt::Key_Escape)
        return;
    QDialog::keyPressEvent(event);
}

WindowRead::WindowRead(QWidget *window, QList<QWidget *> actions)
    : QObject(window), m_window(window), m_work(new BackgroundWork(this)), m_progress(new ProgressWindow(window))
{
    // Held as QPointer, so setBusy() can pass over a control destroyed in the meantime.
    for (QWidget *w : actions)
        m_actions.append(w);
    window->installEventFilter(this);
}

bool WindowRead::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Hide)
        m_work->cancel();
    return QObject::eventFilter(watched, event);
}

void WindowRead::setBusy(bool busy)
{
    // The earlier state is not remembered: when the read ends, each remaining control is enabled.
    // `done` runs after that and has the last word.
    for (const QPointer<QWidget> &w : std::as_const(m_actions))
        if (w)
            w->setEnabled(!busy);
    if (busy)
        m_window->setCursor(Qt::BusyCursor);
    else
        m_window->unsetCursor();
}

bool WindowRead::start(const QSqlDatabase &db, BackgroundWork::Work work,
                       std::function<void(bool ok, const QString &error)> done, const QString &text)
{
    const bool started = m_work->start(db, std::move(work), [this, done](BackgroundWork::End end, const QString &error) {
        m_progress->end();
        setBusy(false);
        if (end != BackgroundWork::End::Cancelled && done)
            done(end == BackgroundWork::End::Finished, error);
    });
    // A refused start leaves the controls and the progress window to the read under way.
    if (!started)
        return false;
    setBusy(true);
    m_progress->follow(m_work, [text](qint64 n, qint64) { return text.arg(n); }, true);
    return true;
}
