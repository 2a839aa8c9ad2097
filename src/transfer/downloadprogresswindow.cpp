/*
 * Mirrors the state of a DownloadControl in a small dialog and decides nothing about the download
 * itself. The control's signals show and hide the window and set its text and bar; the one thing
 * reported back is that the user closed it.
 */
#include "transfer/downloadprogresswindow.h"

#include "transfer/downloadcontrol.h"
#include "transfer/dumpformat.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

DownloadProgressWindow::DownloadProgressWindow(DownloadControl &control, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint
                          | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_control(control)
{
    setObjectName(QStringLiteral("DownForm"));
    setWindowTitle(QStringLiteral("交换机数据下载"));
    setModal(false);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(361, 107);
    auto *layout = new QVBoxLayout(this);
    // Must match the control's first label, because labelChanged is emitted only when the text
    // differs.
    m_label = new QLabel(DownloadControl::waitingText(), this);
    m_label->setObjectName(QStringLiteral("Label1"));
    m_label->setStyleSheet(QStringLiteral("color: red;"));
    m_label->setAlignment(Qt::AlignCenter);
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("sProgressBar1"));
    // The bar counts bytes: 20480 of a 40960-byte dump fill half of it.
    m_bar->setRange(0, Dump::Bytes);
    m_bar->setTextVisible(false);
    layout->addWidget(m_label);
    layout->addWidget(m_bar);

    connect(&control, &DownloadControl::showWindow, this, &DownloadProgressWindow::showCentred);
    // Hiding sends no close event, so this is not reported as a closing by the user.
    connect(&control, &DownloadControl::hideWindow, this, &QWidget::hide);
    connect(&control, &DownloadControl::labelChanged, m_label, &QLabel::setText);
    connect(&control, &DownloadControl::progressChanged, m_bar, &QProgressBar::setValue);
}

void DownloadProgressWindow::showCentred()
{
    m_label->setText(m_control.label());
    // Centred again at each showing. With the owner's centre at 500, 400 and this 361 by 107
    // dialog's own at 180, 53, it moves to 320, 347. Without an owner the position is left alone.
    if (QWidget *owner = parentWidget())
        move(owner->geometry().center() - rect().center());
    show();
}

void DownloadProgressWindow::closeEvent(QCloseEvent *event)
{
    // Clears the control's showing flag; if it stayed set, the next chunk would not ask for the
    // window again. The download goes on.
    m_control.windowClosedByUser();
    event->accept();
}
