/*
 * Keeps a modal dialog in step with the database job the call pipeline is waiting on. A timer and
 * two pipeline signals all lead to refresh, which rebuilds the texts and the cancel button's state
 * from what the pipeline reports at that moment. showFor starts a wait and finish ends it; in
 * between the window cannot be closed by the user. Both buttons ask the pipeline to drop the job,
 * and the exit button then also calls exitRequested.
 */
#include "billing/jobwaitwindow.h"

#include "billing/callpipeline.h"
#include "store/database.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int RefreshMs = 200;
}

JobWaitWindow::JobWaitWindow(CallPipeline &calls, QWidget *parent) : QDialog(parent), m_calls(calls)
{
    setObjectName(QStringLiteral("JobWaitWindow"));
    setWindowTitle(QStringLiteral("等待数据库"));
    setWindowFlags((windowFlags() | Qt::WindowStaysOnTopHint) & ~Qt::WindowContextHelpButtonHint
                   & ~Qt::WindowCloseButtonHint);
    setWindowModality(Qt::ApplicationModal);
    auto *layout = new QVBoxLayout(this);
    whatLabel = new QLabel(this);
    whatLabel->setObjectName(QStringLiteral("whatLabel"));
    countLabel = new QLabel(this);
    countLabel->setObjectName(QStringLiteral("countLabel"));
    reasonLabel = new QLabel(this);
    reasonLabel->setObjectName(QStringLiteral("reasonLabel"));
    reasonLabel->setWordWrap(true);
    reasonLabel->setMinimumWidth(360);
    cancelButton = new QPushButton(QStringLiteral("取消"), this);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    exitButton = new QPushButton(QStringLiteral("退出系统"), this);
    exitButton->setObjectName(QStringLiteral("exitButton"));
    // Enter presses a dialog's default button. Without auto-default this one does not become it by
    // taking the focus, so Enter does not leave the program by accident.
    exitButton->setAutoDefault(false);
    layout->addWidget(whatLabel);
    layout->addWidget(countLabel);
    layout->addWidget(reasonLabel);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancelButton);
    buttons->addWidget(exitButton);
    layout->addLayout(buttons);
    connect(cancelButton, &QPushButton::clicked, this, &JobWaitWindow::cancelJob);
    connect(exitButton, &QPushButton::clicked, this, &JobWaitWindow::leave);
    connect(&m_poll, &QTimer::timeout, this, &JobWaitWindow::refresh);
    connect(&m_calls, &CallPipeline::framePassed, this, &JobWaitWindow::refresh);
    connect(&m_calls, &CallPipeline::databaseWaitChanged, this, &JobWaitWindow::refresh);
}

QString JobWaitWindow::countText(int calls)
{
    return QStringLiteral("等待保存的话单：%1 条").arg(calls);
}

void JobWaitWindow::showFor(const QString &what)
{
    // Set before refresh, which returns at once when no wait is on. The leaving flag and both
    // buttons are reset because the same window can serve one wait after another.
    m_waiting = true;
    m_leaving = false;
    whatLabel->setText(what.isEmpty() ? QStringLiteral("本次操作正在等待写入数据库……")
                                      : QStringLiteral("“%1”的操作正在等待写入数据库……").arg(what));
    cancelButton->setEnabled(true);
    exitButton->setEnabled(true);
    refresh();
    m_poll.start(RefreshMs);
    show();
    raise();
    activateWindow();
    cancelButton->setFocus();
}

void JobWaitWindow::finish()
{
    // Cleared first, so that a pipeline signal arriving later changes nothing and closeEvent no
    // longer refuses.
    m_waiting = false;
    m_poll.stop();
    hide();
}

void JobWaitWindow::refresh()
{
    if (!m_waiting)
        return;
    countLabel->setText(countText(m_calls.pending()));
    const bool begun = m_calls.waitedJob() == CallPipeline::WaitedJob::Running;
    // Off once the job has begun, since it can no longer be dropped, and off while leaving, since
    // it has been given up already.
    cancelButton->setEnabled(!begun && !m_leaving);
    QString reason;
    if (begun) {
        reason = QStringLiteral("正在写入数据库；数据库正被另一个程序使用时最多等待 %1 秒。"
                                "已经开始的写入不能取消，写入结束后本窗口自动关闭。")
                     .arg(Database::BusyTimeoutMs / 1000);
        if (m_leaving)
            reason += QStringLiteral("\n写入结束后退出系统。");
    } else if (m_leaving) {
        reason = QStringLiteral("正在退出系统，本次操作已放弃（没有做任何修改）。");
    } else {
        reason = m_calls.waitingForDatabase()
                     ? QStringLiteral("数据库正被另一个程序使用（例如备份程序，或另一台电脑上的本软件），"
                                      "前面的话单要等它释放后才能保存，本次操作排在它们之后，数据库释放后自动继续。")
                     : QStringLiteral("前面的话单和数据库操作尚未完成，本次操作排在它们之后。");
        reason += QStringLiteral("\n按“取消”放弃本次操作，不做任何修改；按“退出系统”放弃本次操作并退出程序。");
    }
    reasonLabel->setText(reason);
}

void JobWaitWindow::cancelJob()
{
    // Dropped, the wait ends at once and closes the window; begun, it goes
    // on and the window says so.
    if (!m_calls.dropWaitedJob())
        refresh();
}

void JobWaitWindow::leave()
{
    // Set before the drop, so that a refresh set off by it already shows the leaving text. The
    // drop's result is not needed: a job already begun runs on, and the exit is requested either
    // way.
    m_leaving = true;
    m_calls.dropWaitedJob();
    exitButton->setEnabled(false);
    refresh();
    // Calling an empty std::function would throw, so an owner that set no handler is passed over.
    if (exitRequested)
        exitRequested();
}

// QDialog turns Esc into reject, whose default hides the dialog. finish hides the window directly
// and does not depend on it.
void JobWaitWindow::reject() {}

void JobWaitWindow::closeEvent(QCloseEvent *event)
{
    // Catches close requests that do not come from the title bar's button, such as Alt+F4.
    if (m_waiting)
        event->ignore();
    else
        QDialog::closeEvent(event);
}
