/*
 * Shows two lines of text in a small fixed window and asks the desktop to flash it while it is
 * visible. The show event starts a one-second timer, and the close and hide events stop it. Ticks
 * flip a flag and raise an alert when it turns true.
 */
#include "billing/depositnoticewindow.h"

#include <QApplication>
#include <QLabel>
#include <QScreen>

namespace {
// Program-wide: the very first tick after start asks for the normal state.
bool g_ticked = false;
} // namespace

DepositNoticeWindow::DepositNoticeWindow(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                          | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("TisForm"));
    setWindowTitle(QStringLiteral("分机押金超额提示"));
    setFixedSize(271, 133);
    setAttribute(Qt::WA_ShowWithoutActivating);
    firstLineLabel = new QLabel(this);
    firstLineLabel->setObjectName(QStringLiteral("sLabel1"));
    firstLineLabel->move(40, 54);
    secondLineLabel = new QLabel(this);
    secondLineLabel->setObjectName(QStringLiteral("sLabel2"));
    secondLineLabel->move(42, 78);
    // A longer second line (a bar that waits for a download) wraps inside
    // the window rather than running past its edge.
    secondLineLabel->setWordWrap(true);
    // The label starts at 42 and 8 pixels stay free on the right, so 271 - 42 - 8 leaves 221 for
    // the wrapped text.
    secondLineLabel->setFixedWidth(width() - 42 - 8);
    flashTimer.setInterval(1000);
    connect(&flashTimer, &QTimer::timeout, this, &DepositNoticeWindow::onFlashTick);
    centreOnScreen();
}

void DepositNoticeWindow::centreOnScreen()
{
    if (QScreen *s = QGuiApplication::primaryScreen()) {
        const QRect r = s->geometry();
        move((r.width() - width()) / 2, (r.height() - height()) / 2);
    }
    flashTimer.stop();
}

void DepositNoticeWindow::showNotice(const QString &line1, const QString &line2)
{
    firstLineLabel->setText(line1);
    // No layout manages the labels, so each one is resized after its text changes; otherwise a
    // longer text would be cut at the old size.
    firstLineLabel->adjustSize();
    secondLineLabel->setText(line2);
    secondLineLabel->adjustSize();
    show();
    raise();
}

void DepositNoticeWindow::showEvent(QShowEvent *event)
{
    flashTimer.start();
    QWidget::showEvent(event);
}

void DepositNoticeWindow::closeEvent(QCloseEvent *event)
{
    flashTimer.stop();
    QWidget::closeEvent(event);
}

void DepositNoticeWindow::hideEvent(QHideEvent *event)
{
    flashTimer.stop();
    QWidget::hideEvent(event);
}

void DepositNoticeWindow::onFlashTick()
{
    // One tick in the whole program run is spent here. After it the ticks alternate: the 2nd and
    // 4th alert for 900 ms, the 3rd and 5th only clear the flag.
    if (!g_ticked) {
        g_ticked = true;
        m_flashing = false;
        return;
    }
    m_flashing = !m_flashing;
    if (m_flashing)
        QApplication::alert(this, 900);
}
