/*
 * Builds a small fixed-size dialog with two centred labels and a busy bar, places it once, in its
 * constructor, in the middle of the primary screen, and raises it on each show without asking for
 * the focus.
 */
#include "monitor/layoutwaitwindow.h"

#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

LayoutWaitWindow::LayoutWaitWindow(QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint
                          | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("WaitForm"));
    setWindowTitle(QStringLiteral("请稍候..."));
    setAttribute(Qt::WA_ShowWithoutActivating);
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(24, 18, 24, 18);
    l->setSpacing(10);
    auto *big = new QLabel(QStringLiteral("显示风格切换中"), this);
    big->setObjectName(QStringLiteral("Label1"));
    QFont f = big->font();
    f.setPixelSize(24);
    big->setFont(f);
    big->setAlignment(Qt::AlignCenter);
    l->addWidget(big);
    auto *small = new QLabel(QStringLiteral("请稍候..."), this);
    small->setObjectName(QStringLiteral("Label2"));
    small->setAlignment(Qt::AlignCenter);
    l->addWidget(small);
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("ProgressBar1"));
    m_bar->setRange(0, 0); // a running bar without a position
    m_bar->setTextVisible(false);
    l->addWidget(m_bar);
    setFixedSize(320, 140);
    // The size has to be fixed first, because the centring reads width() and height().
    centreOnScreen();
}

void LayoutWaitWindow::centreOnScreen()
{
    // In the middle of the screen.
    if (QScreen *s = QGuiApplication::primaryScreen()) {
        // This is the full screen, task bar included. On a 1920 by 1080 screen at 0,0 the 320 by
        // 140 window goes to 800,470.
        const QRect a = s->geometry();
        move(a.x() + (a.width() - width()) / 2, a.y() + (a.height() - height()) / 2);
    }
}

void LayoutWaitWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    raise();
}
