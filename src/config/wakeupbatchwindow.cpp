/*
 * Runs the form that sets one wake-up time for several extensions and follows the service that
 * sends it. Showing the form resets its fields; the confirm button or Enter passes the texts to
 * WakeUpService::batchSend, and batchStateChanged leads to refresh, which copies status and lamp
 * and locks the inputs while the service is busy. A close asked for during a batch is only noted
 * in m_closeWhenDone, and refresh carries it out once the batch has ended. Closing brings the
 * wake-up table window back.
 */
#include "config/wakeupbatchwindow.h"

#include "config/wakeuptablewindow.h"
#include "config/wakeupservice.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>

// With Qt::Window the form is a window of its own, yet still a child that is deleted with
// tableWindow. That pointer must not be null, as its size is read below.
WakeUpBatchWindow::WakeUpBatchWindow(WakeUpService &service, WakeUpTableWindow *tableWindow)
    : QWidget(tableWindow, Qt::Window), m_service(service), m_tableWindow(tableWindow)
{
    setObjectName(QStringLiteral("MCallASetForm"));
    setWindowTitle(QStringLiteral("批量设置叫醒分机"));
    // Showing the form does not activate it, so the window in use keeps the keyboard focus.
    setAttribute(Qt::WA_ShowWithoutActivating);
    resize(460, 260);

    auto *grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("时(00-23)："), this), 0, 0);
    m_hour = new QComboBox(this);
    m_hour->setObjectName(QStringLiteral("ComboBox1"));
    grid->addWidget(m_hour, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("分(00-59)："), this), 0, 2);
    m_minute = new QComboBox(this);
    m_minute->setObjectName(QStringLiteral("ComboBox2"));
    grid->addWidget(m_minute, 0, 3);
    grid->addWidget(new QLabel(QStringLiteral("叫醒分机（最多8部同时叫醒）："), this), 1, 0, 1, 4);
    m_numbersEdit = new QLineEdit(this);
    m_numbersEdit->setObjectName(QStringLiteral("Edit1"));
    // Digits and blanks only.
    m_numbersEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9 ]*")), m_numbersEdit));
    grid->addWidget(m_numbersEdit, 2, 0, 1, 4);
    auto *usage = new QLabel(QStringLiteral("使用说明：\n  依次填入分机号码，空格隔开；\n  比如：8000 8001 8002 8005 ；"), this);
    usage->setObjectName(QStringLiteral("Label4"));
    grid->addWidget(usage, 3, 0, 1, 4);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("Label2"));
    m_lamp = new QLabel(QStringLiteral("●"), this);
    m_lamp->setObjectName(QStringLiteral("ComLed1"));
    m_lamp->setStyleSheet(QStringLiteral("color: rgb(0, 200, 0);"));
    auto *statusRow = new QHBoxLayout;
    statusRow->addWidget(m_status, 1);
    statusRow->addWidget(m_lamp);
    grid->addLayout(statusRow, 4, 0, 1, 2);
    m_ok = new QPushButton(QStringLiteral("确定"), this);
    m_ok->setObjectName(QStringLiteral("AdvGlowButton1"));
    m_ok->setToolTip(QStringLiteral("批量设置叫醒分机"));
    m_close = new QPushButton(QStringLiteral("关闭"), this);
    m_close->setObjectName(QStringLiteral("AdvGlowButton2"));
    m_close->setToolTip(QStringLiteral("退出"));
    grid->addWidget(m_ok, 4, 2);
    grid->addWidget(m_close, 4, 3);

    connect(m_ok, &QPushButton::clicked, this, &WakeUpBatchWindow::sendBatch);
    connect(m_close, &QPushButton::clicked, this, &QWidget::close);
    connect(m_numbersEdit, &QLineEdit::returnPressed, this, &WakeUpBatchWindow::sendBatch);
    // Keeps the button in step with the text between the service's signals. It also fires when the
    // text is changed by code, as in showEvent and sendBatch.
    connect(m_numbersEdit, &QLineEdit::textChanged, this,
            [this](const QString &text) { m_ok->setEnabled(WakeUpService::batchHasNumbers(text)); });
    connect(&m_service, &WakeUpService::batchStateChanged, this, &WakeUpBatchWindow::refresh);

    // Where a centred wake-up window would start.
    if (QScreen *s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - QPoint(tableWindow->width() / 2, tableWindow->height() / 2));
}

void WakeUpBatchWindow::showOnTop()
{
    // Changing a window flag hides a visible window, so show() must follow. That show counts as a
    // new one and makes showEvent reset the fields.
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    show();
    raise();
}

void WakeUpBatchWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Restoring a minimised window also brings a show event; only a show made by the program
    // clears the entries.
    if (event->spontaneous())
        return;
    m_numbersEdit->clear();
    // Without clearing the lists first, each show would add all hour and minute words again.
    m_hour->clear();
    m_hour->addItems(WakeUp::hourWords());
    m_minute->clear();
    m_minute->addItems(WakeUp::minuteWords());
    // The lists must be filled by now, because the text selects a matching entry.
    m_hour->setCurrentText(QStringLiteral("08"));
    m_minute->setCurrentText(QStringLiteral("00"));
    m_service.showBatchIdle();
    // Clearing a field that is already empty emits no textChanged, so the button is switched off
    // here directly.
    m_ok->setEnabled(false);
}

void WakeUpBatchWindow::refresh()
{
    m_status->setText(m_service.batchStatus());
    m_lamp->setVisible(m_service.batchLamp());
    const bool busy = m_service.batchBusy();
    m_numbersEdit->setEnabled(!busy);
    m_hour->setEnabled(!busy);
    m_minute->setEnabled(!busy);
    // Both conditions are needed: the end of a batch must not enable the button over a field
    // without numbers.
    m_ok->setEnabled(!busy && WakeUpService::batchHasNumbers(m_numbersEdit->text()));
    m_close->setEnabled(!busy);
    if (!busy && m_closeWhenDone) {
        // Reset before close(), so that a further refresh during the closing does not ask for it
        // again. closeEvent then finds the service idle and accepts.
        m_closeWhenDone = false;
        close();
    }
}

void WakeUpBatchWindow::sendBatch()
{
    // batchSend gets a pointer to this copy and may rewrite it. The field is set only if the text
    // differs, since setText would move the cursor.
    QString text = m_numbersEdit->text();
    m_service.batchSend(&text, m_hour->currentText(), m_minute->currentText());
    if (text != m_numbersEdit->text())
        m_numbersEdit->setText(text);
}

void WakeUpBatchWindow::closeEvent(QCloseEvent *event)
{
    // While a batch goes out the window stays, and closes once it ended.
    if (m_service.batchBusy()) {
        // Ignoring the event keeps the window open; the flag lets refresh repeat the close when
        // the service reports that it is no longer busy.
        m_closeWhenDone = true;
        event->ignore();
        return;
    }
    m_closeWhenDone = false;
    event->accept();
    // The wake-up window comes back on top, unless the user lost the right
    // to it (a logout closes both).
    if (!m_service.permitted())
        return;
    // Visibility is tested only after this call, so a table window that is hidden by then is shown
    // again.
    m_tableWindow->setTopmost(true);
    if (!m_tableWindow->isVisible())
        m_tableWindow->show();
}
