/*
 * A modal dialog that stays up until the call pipeline is idle. Two pipeline signals and a timer
 * all lead to refresh(), which either accepts the dialog or has showState() rewrite the texts. The
 * button only asks the pipeline to set the waiting calls aside; the dialog still ends through the
 * same idle check.
 */
#include "billing/callstorewaitwindow.h"

#include "billing/callpipeline.h"

#include <QCloseEvent>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int RefreshMs = 200;
}

CallStoreWaitWindow::CallStoreWaitWindow(CallPipeline &calls, QWidget *parent) : QDialog(parent), m_calls(calls)
{
    setObjectName(QStringLiteral("CallStoreWaitWindow"));
    setWindowTitle(QStringLiteral("保存话单"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint & ~Qt::WindowCloseButtonHint);
    setModal(true);
    auto *layout = new QVBoxLayout(this);
    countLabel = new QLabel(this);
    countLabel->setObjectName(QStringLiteral("countLabel"));
    m_reason = new QLabel(this);
    m_reason->setWordWrap(true);
    keepButton = new QPushButton(QStringLiteral("下次启动时保存"), this);
    keepButton->setObjectName(QStringLiteral("keepButton"));
    // Without this, Enter in the dialog could press the button and put the calls off unasked.
    keepButton->setAutoDefault(false);
    layout->addWidget(countLabel);
    layout->addWidget(m_reason);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(keepButton);
    layout->addLayout(buttons);
    connect(keepButton, &QPushButton::clicked, this, &CallStoreWaitWindow::keepForLater);
    connect(&m_calls, &CallPipeline::framePassed, this, &CallStoreWaitWindow::refresh);
    connect(&m_calls, &CallPipeline::databaseWaitChanged, this, &CallStoreWaitWindow::refresh);
    // The timer notices an idle pipeline even when neither signal arrives at that moment.
    connect(&m_poll, &QTimer::timeout, this, &CallStoreWaitWindow::refresh);
    m_poll.start(RefreshMs);
    // Only the texts are set here, not refresh(): an accept() before the dialog is shown would not
    // end it. If the pipeline is already idle, the first timer tick closes the window.
    showState();
}

QString CallStoreWaitWindow::countText(int calls)
{
    return QStringLiteral("正在保存 %1 条话单…").arg(calls);
}

void CallStoreWaitWindow::refresh()
{
    if (m_calls.idle()) {
        m_poll.stop();
        accept();
        return;
    }
    showState();
}

void CallStoreWaitWindow::showState()
{
    countLabel->setText(countText(m_calls.pending()));
    const QString file = QDir::toNativeSeparators(CallPipeline::keptCallsFile());
    // The user's choice is tested first, because the database may still be busy after the click
    // and the offer to press the button would then return.
    if (m_kept)
        m_reason->setText(QStringLiteral("正在把尚未保存的话单记入 %1，下次启动时自动保存。").arg(file));
    else if (m_calls.waitingForDatabase())
        m_reason->setText(QStringLiteral("数据库正被另一个程序使用，话单等它释放后按顺序保存。\n"
                                         "不想等待时可按“下次启动时保存”：尚未保存的话单记入 %1，下次启动时自动保存。")
                              .arg(file));
    else
        m_reason->setText(QStringLiteral("程序退出前先保存已收到的话单。"));
}

void CallStoreWaitWindow::keepForLater()
{
    // Set before the pipeline is called, so a refresh triggered during that call already shows the
    // new text.
    m_kept = true;
    keepButton->setEnabled(false);
    m_calls.keepWaitingCallsForLater();
    showState();
}

// QDialog brings Esc here; the empty body keeps the dialog open.
void CallStoreWaitWindow::reject() {}

void CallStoreWaitWindow::closeEvent(QCloseEvent *event)
{
    if (m_calls.idle())
        QDialog::closeEvent(event);
    else
        event->ignore();
}
