/*
 * Provides the shared frame of the setting wizards: a stack of pages under one visible tab, a
 * closing countdown and a close that waits for a running send. Showing the window takes a hold on
 * the clock pause and returns to page 1; hiding it gives the hold back. The buttons and the
 * countdown both close through closeEvent(), which refuses while the sender is busy and sets a
 * flag that the busyChanged handler acts on. Derived windows fill the stack with addPage() and
 * react in pageShown() and showStatus().
 */
#include "config/wizardwindow.h"

#include "config/wizardsender.h"
#include "core/prompter.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>

QLabel *wizardText(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setWordWrap(true);
    return l;
}

QLabel *wizardHeading(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    QFont f = l->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.15);
    l->setFont(f);
    return l;
}

QHBoxLayout *wizardButtonRow(QPushButton *a, QPushButton *b)
{
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(a);
    if (b)
        row->addWidget(b);
    return row;
}

QString countdownText(int counter)
{
    if (counter <= 0)
        return {};
    return counter == 1 ? QStringLiteral("关闭中...") : QString::number(counter);
}

WizardWindow::WizardWindow(const QString &objectName, const QString &caption, ConfigGrids &grids,
                           SwitchWriter &writer, ClockPause &clock, WizardHooks hooks, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::WindowCloseButtonHint),
      m_grids(grids), m_writer(writer), m_hooks(std::move(hooks)), m_clock(clock)
{
    setObjectName(objectName);
    setWindowTitle(caption);
    setAttribute(Qt::WA_ShowWithoutActivating);
    m_sender = new WizardSender(grids, writer, this);
    connect(m_sender, &WizardSender::statusText, this, [this](const QString &t) { showStatus(t); });
    // Repeats a close that closeEvent() refused. The sender clears its busy flag before it emits
    // this signal, so the close is accepted this time.
    connect(m_sender, &WizardSender::busyChanged, this, [this](bool busy) {
        if (!busy && m_closePending) {
            m_closePending = false;
            close();
        }
    });

    auto *outer = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    m_tab = new QLabel(this);
    m_tab->setObjectName(QStringLiteral("sPageControl1Tab"));
    m_tab->setStyleSheet(QStringLiteral("QLabel { border: 1px solid #7a8ca5; border-radius: 3px; padding: 4px 14px;"
                                        " background: #dbe6f4; font-weight: bold; }"));
    top->addWidget(m_tab);
    top->addStretch(1);
    auto *closeButton = new QPushButton(QStringLiteral("关闭"), this);
    closeButton->setObjectName(QStringLiteral("AdvGlowButton7"));
    connect(closeButton, &QPushButton::clicked, this, &WizardWindow::closeWizard);
    top->addWidget(closeButton);
    outer->addLayout(top);
    m_stack = new QStackedWidget(this);
    m_stack->setObjectName(QStringLiteral("sPageControl1"));
    m_stack->setFrameShape(QFrame::StyledPanel);
    outer->addWidget(m_stack, 1);

    m_countdownTimer.setInterval(1000);
    connect(&m_countdownTimer, &QTimer::timeout, this, &WizardWindow::onCountdownTick);
}

int WizardWindow::currentPage() const
{
    // Pages count from 1, stack indexes from 0; an empty stack has index -1 and so gives 0.
    return m_stack->currentIndex() + 1;
}

QString WizardWindow::tabCaption() const
{
    return m_tab->text();
}

void WizardWindow::addPage(const QString &caption, QWidget *page)
{
    // The count is taken before the page is inserted, so the first page becomes sTabSheet1.
    // Captions are appended in the same order, which lets showPage() find both with n - 1.
    page->setObjectName(QStringLiteral("sTabSheet%1").arg(m_stack->count() + 1));
    m_stack->addWidget(page);
    m_captions << caption;
}

void WizardWindow::showPage(int n)
{
    m_stack->setCurrentIndex(n - 1);
    m_tab->setText(m_captions.value(n - 1));
    // Runs last, so that an override already finds the new page and tab caption in place.
    pageShown(n);
}

QWidget *WizardWindow::makeDonePage(QPushButton *extra)
{
    // Has no parent yet; the stack takes ownership once the page is passed to addPage().
    auto *page = new QWidget;
    auto *l = new QVBoxLayout(page);
    l->addStretch(1);
    auto *text = new QLabel(QStringLiteral("已经完成向导内容，窗体即将自动关闭！"), page);
    text->setAlignment(Qt::AlignCenter);
    QFont f = text->font();
    f.setPointSizeF(f.pointSizeF() * 1.3);
    text->setFont(f);
    l->addWidget(text);
    m_countdownLabel = new QLabel(page);
    m_countdownLabel->setObjectName(QStringLiteral("Label13"));
    m_countdownLabel->setAlignment(Qt::AlignCenter);
    m_countdownLabel->setStyleSheet(QStringLiteral("color: red; font-size: 28px; font-weight: bold;"));
    l->addWidget(m_countdownLabel);
    l->addStretch(1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *now = new QPushButton(QStringLiteral("立即结束"), page);
    now->setObjectName(QStringLiteral("AdvGlowButton3"));
    connect(now, &QPushButton::clicked, this, &WizardWindow::finishNow);
    buttons->addWidget(now);
    if (extra) {
        extra->setParent(page);
        buttons->addWidget(extra);
    }
    buttons->addStretch(1);
    l->addLayout(buttons);
    return page;
}

void WizardWindow::startCountdown()
{
    // The label shows 3, then 2, then the closing text, and the third tick closes the window.
    // makeDonePage() must have run before, since it creates the label.
    m_counter = 3;
    m_countdownLabel->setText(countdownText(m_counter));
    m_countdownTimer.start();
}

void WizardWindow::onCountdownTick()
{
    --m_counter;
    if (m_counter <= 0) {
        // Stopped before close(), because a close refused during a send is retried by the
        // busyChanged handler and not by further ticks.
        m_countdownTimer.stop();
        close();
        return;
    }
    m_countdownLabel->setText(countdownText(m_counter));
}

bool WizardWindow::checkRight()
{
    // A hook that is not set counts as permission.
    if (!m_hooks.mayUseSwitch || m_hooks.mayUseSwitch())
        return true;
    prompter().information(QStringLiteral("当前用户没有设置交换机的权限！"));
    return false;
}

void WizardWindow::showOnTop()
{
    show();
    raise();
}

void WizardWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for example when a minimized window is
    // restored; they must not reset the page. m_holding pairs each hold() with one release().
    if (event->spontaneous() || m_holding)
        return;
    m_holding = true;
    m_clock.hold();
    m_closePending = false;
    stopCountdown();
    showPage(1);
    // Centred on the screen the first time.
    static const char *placed = "wizardPlaced";
    // A dynamic property on the window remembers the placement, so later shows do not centre it
    // again.
    if (!property(placed).toBool()) {
        setProperty(placed, true);
        if (QScreen *s = QGuiApplication::primaryScreen())
            move(s->availableGeometry().center() - rect().center());
    }
}

void WizardWindow::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Minimizing keeps the hold, since the wizard is still open then.
    if (event->spontaneous() || !m_holding)
        return;
    m_holding = false;
    stopCountdown();
    m_clock.release();
}

void WizardWindow::closeEvent(QCloseEvent *event)
{
    if (m_sender->isBusy()) {
        // The frames of the running step go out in full; the window closes
        // when they have.
        m_closePending = true;
        stopCountdown();
        showStatus(QStringLiteral("正在发送，请稍候：发送结束后窗口自动关闭"));
        event->ignore();
        return;
    }
    event->accept();
}
