/*
 * Builds the five wizard pages and moves on as the steps succeed. The two list pages share one
 * builder, makeListPage, and one sender, sendTrunks, told apart by trunklist::Step, and their
 * widgets sit in two-slot arrays. A typed list goes through trunklist::parse, the link guard and
 * wizard::trunkSteps to the sender of the base class, and the outcome callback opens the next
 * page. The link page is drawn by showLinkState, at once on arrival and again by timer after the
 * port settings.
 */
#include "config/firstinstallwizard.h"

#include "config/wizardplans.h"
#include "config/wizardsender.h"
#include "core/prompter.h"
#include "link/switchwriter.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Slot of a step in m_edit, m_status and m_stepButton. showStatus and eventFilter use the same
// slots as plain 0 and 1, so the three must change together.
int index(trunklist::Step step) { return step == trunklist::Step::OpenTrunks ? 0 : 1; }

} // namespace

// Page numbers follow the order of the addPage calls, counted from 1. pageShown, showStatus and
// the showPage calls use these numbers as literals, so a page put in between shifts them all.
FirstInstallWizard::FirstInstallWizard(ConfigGrids &grids, SwitchWriter &writer, ClockPause &clock, WizardHooks hooks,
                                   QWidget *parent)
    : WizardWindow(QStringLiteral("FastInstallForm"), QStringLiteral("首次安装向导"), grids, writer, clock,
                   std::move(hooks), parent)
{
    resize(660, 560);

    // Page 1: what the wizard does.
    auto *p1 = new QWidget;
    {
        auto *l = new QVBoxLayout(p1);
        l->addWidget(wizardHeading(QStringLiteral("欢迎使用首次安装向导"), p1));
        l->addWidget(wizardText(QStringLiteral("本向导引导您完成交换机首次安装时的三项设置：\n\n"
                                            "第一步，检测电脑与交换机的联机状态，设置正确的通信参数；\n"
                                            "第二步，开通已接入外线的外线端口；\n"
                                            "第三步，开通电脑话务员自动接听的外线端口。\n\n"
                                            "其他功能请参照使用说明书进行设置。"),
                             p1));
        l->addStretch(1);
        l->addWidget(wizardText(QStringLiteral("请点击   开始向导   按钮，开始向导内容！"), p1));
        auto *start = new QPushButton(QStringLiteral("开始向导"), p1);
        start->setObjectName(QStringLiteral("AdvGlowButton4"));
        connect(start, &QPushButton::clicked, this, &FirstInstallWizard::startWizard);
        l->addLayout(wizardButtonRow(start));
    }
    addPage(QStringLiteral("首次安装向导"), p1);

    // Page 2: the link.
    auto *p2 = new QWidget;
    {
        auto *l = new QVBoxLayout(p2);
        auto *state = new QHBoxLayout;
        state->addWidget(wizardHeading(QStringLiteral("当前的联机状态为："), p2));
        // Stays without text until showLinkState or openPortSettings fills it.
        m_linkStateLabel = new QLabel(p2);
        m_linkStateLabel->setObjectName(QStringLiteral("Label3"));
        m_linkStateLabel->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
        state->addWidget(m_linkStateLabel);
        state->addStretch(1);
        l->addLayout(state);
        m_portSettingsHint = wizardText(QStringLiteral("请点击“点击设置通信参数”按钮，按照下面的示样设置通信参数。只有端口号可能不同："
                                                      "主板串口一般为 /dev/ttyS0，USB转串口一般为 /dev/ttyUSB0"
                                                      "（插入转接头后可用 dmesg 命令查看）。"),
                                       p2);
        m_portSettingsHint->setObjectName(QStringLiteral("Label4"));
        l->addWidget(m_portSettingsHint);
        l->addWidget(new QLabel(QStringLiteral("通信参数示样："), p2));
        m_sample = new QLabel(p2);
        m_sample->setObjectName(QStringLiteral("Image1"));
        m_sample->setAlignment(Qt::AlignCenter);
        l->addWidget(m_sample, 1);
        // Both buttons go into the same row, but showLinkState leaves only one of them visible:
        // this one while the link is down, the next-step button once it is up.
        m_settingsButton = new QPushButton(QStringLiteral("点击设置通信参数"), p2);
        m_settingsButton->setObjectName(QStringLiteral("AdvGlowButton5"));
        connect(m_settingsButton, &QPushButton::clicked, this, &FirstInstallWizard::openPortSettings);
        m_nextButton = new QPushButton(QStringLiteral("下一步"), p2);
        m_nextButton->setObjectName(QStringLiteral("AdvGlowButton6"));
        connect(m_nextButton, &QPushButton::clicked, this, &FirstInstallWizard::showTrunkPage);
        l->addLayout(wizardButtonRow(m_settingsButton, m_nextButton));
    }
    addPage(QStringLiteral("第一步，检测联机状态"), p2);

    // makeListPage also fills the array slots of its step. Both calls must have run before
    // listBox, statusLine or stepButton is used, because the slots are null until then.
    addPage(QStringLiteral("第二步，开通外线端口"), makeListPage(trunklist::Step::OpenTrunks));
    addPage(QStringLiteral("第三步，开通电脑话务员自动接听"), makeListPage(trunklist::Step::Attendant));
    addPage(QStringLiteral("已完成向导"), makeDonePage());

    // Timer1: the link is looked at again 1.5 s after the port settings.
    m_linkRecheckTimer.setInterval(1500);
    // One stay in the port settings leads to one check. showLinkState also stops the timer, so a
    // check made earlier by another way is not repeated.
    m_linkRecheckTimer.setSingleShot(true);
    connect(&m_linkRecheckTimer, &QTimer::timeout, this, &FirstInstallWizard::showLinkState);
}

// Builds the page of either step from one layout; only the texts, the object names and the slot
// behind the button differ. The constructor hands the returned page to addPage.
QWidget *FirstInstallWizard::makeListPage(trunklist::Step step)
{
    const bool open = step == trunklist::Step::OpenTrunks;
    const int i = index(step);
    auto *page = new QWidget;
    auto *l = new QVBoxLayout(page);
    if (open) {
        l->addWidget(wizardHeading(QStringLiteral("开通外线端口"), page));
        l->addWidget(wizardText(QStringLiteral("交换机的外线端口只有开通后才能使用。请填入已经接入外线（电话线）的外线端口号，"
                                            "这些端口将被开通，其余的外线端口将被关闭。"),
                             page));
    } else {
        l->addWidget(wizardHeading(QStringLiteral("开通电脑话务员自动接听"), page));
        l->addWidget(wizardText(QStringLiteral("开通电脑话务员的外线，来电时由交换机自动接听并播放提示音，来电者可以直接拨打分机号码；"
                                            "其余的外线来电由人工（总机）接听。请填入需要电脑话务员值班的外线端口号。"),
                             page));
    }
    l->addSpacing(8);
    l->addWidget(new QLabel(QStringLiteral("填写说明："), page));
    l->addWidget(new QLabel(QStringLiteral("①填入外线端口号，号码之间以至少1个空格隔开；"), page));
    l->addWidget(new QLabel(QStringLiteral("②可以用减号“-”隔开，连选端口，比如：1-32 ；"), page));
    l->addSpacing(8);
    l->addWidget(new QLabel(open ? QStringLiteral("当前已使用的外线端口：")
                                 : QStringLiteral("当前需要开通电脑话务员值班的外线端口："),
                            page));
    m_edit[i] = new QLineEdit(page);
    m_edit[i]->setObjectName(open ? QStringLiteral("Edit1") : QStringLiteral("Edit2"));
    // Lets eventFilter see keys and mouse presses before the edit box does, which is how Enter
    // sends the list and unwanted characters are dropped.
    m_edit[i]->installEventFilter(this);
    l->addWidget(m_edit[i]);
    m_status[i] = new QLabel(page);
    m_status[i]->setObjectName(open ? QStringLiteral("Label8") : QStringLiteral("Label11"));
    m_status[i]->setStyleSheet(QStringLiteral("color: blue;"));
    m_status[i]->setWordWrap(true);
    l->addWidget(m_status[i]);
    l->addStretch(1);
    m_stepButton[i] = new QPushButton(open ? QStringLiteral("下一步") : QStringLiteral("完成设置"), page);
    m_stepButton[i]->setObjectName(open ? QStringLiteral("AdvGlowButton1") : QStringLiteral("AdvGlowButton2"));
    // Both slots have the same signature, so the conditional gives one pointer type that connect
    // accepts.
    connect(m_stepButton[i], &QPushButton::clicked, this,
            open ? &FirstInstallWizard::sendOpenTrunks : &FirstInstallWizard::sendAttendantTrunks);
    l->addLayout(wizardButtonRow(m_stepButton[i]));
    return page;
}

QLabel *FirstInstallWizard::statusLine(trunklist::Step step) const
{
    return m_status[index(step)];
}

QLineEdit *FirstInstallWizard::listBox(trunklist::Step step) const
{
    return m_edit[index(step)];
}

QPushButton *FirstInstallWizard::stepButton(trunklist::Step step) const
{
    return m_stepButton[index(step)];
}

// Prepares a page as it comes up. The numbers are those of the addPage order in the constructor.
void FirstInstallWizard::pageShown(int n)
{
    // A check still waiting from page 2 has no use here, since startWizard looks at the link
    // itself.
    if (n == 1)
        m_linkRecheckTimer.stop();
    // The sample picture is fetched on the first visit to page 2 and then kept. Without the hook,
    // or while it returns a null pixmap, the label stays blank and the next visit asks again.
    if (n == 2 && m_sample->pixmap().isNull() && m_hooks.portSample)
        m_sample->setPixmap(m_hooks.portSample());
    // A list page begins empty on every showing, so a list typed on an earlier visit does not come
    // back.
    if (n == 3 || n == 4) {
        const trunklist::Step step = n == 3 ? trunklist::Step::OpenTrunks : trunklist::Step::Attendant;
        listBox(step)->clear();
        statusLine(step)->clear();
    }
    if (n == 5)
        startCountdown();
}

// Puts a status text on the list page in view. On the other pages the text is dropped, as they
// have no status line.
void FirstInstallWizard::showStatus(const QString &text)
{
    if (currentPage() == 3)
        m_status[0]->setText(text);
    else if (currentPage() == 4)
        m_status[1]->setText(text);
}

// showLinkState must follow the page change: before its first run the state label is blank and
// neither of the two page buttons has been hidden.
void FirstInstallWizard::startWizard()
{
    if (!checkRight())
        return;
    showPage(2);
    showLinkState();
}

// Link up leaves only the next-step button; link down leaves the hint and the settings button.
// Stopping the timer first cancels a check that is still waiting when the call comes from
// startWizard.
void FirstInstallWizard::showLinkState()
{
    m_linkRecheckTimer.stop();
    const bool up = m_writer.link().isLinkUp();
    m_linkStateLabel->setText(up ? QStringLiteral("联机成功！") : QStringLiteral("联机失败！"));
    m_portSettingsHint->setVisible(!up);
    m_settingsButton->setVisible(!up);
    m_nextButton->setVisible(up);
}

// The waiting text stands until the timer fires and showLinkState replaces it. The 1.5 s count
// from the return of the hook, and they run even when no hook is set.
void FirstInstallWizard::openPortSettings()
{
    if (!checkRight())
        return;
    if (m_hooks.portSettings)
        m_hooks.portSettings(this); // the dialog stays above the wizard
    m_linkStateLabel->setText(QStringLiteral("更改串口，请稍候！"));
    m_linkRecheckTimer.start();
}

// The link is asked again, because it may have dropped since the page was drawn. In that case the
// click has no effect and page 2 stays.
void FirstInstallWizard::showTrunkPage()
{
    if (!checkRight() || !m_writer.link().isLinkUp())
        return;
    showPage(3);
}

void FirstInstallWizard::sendTrunks(trunklist::Step step)
{
    // The busy test is needed besides the disabled button, because Enter in the edit box reaches
    // this method through eventFilter without touching the button.
    if (sender().isBusy() || !checkRight())
        return;
    QLineEdit *box = listBox(step);
    QLabel *status = statusLine(step);
    const trunklist::Result list = trunklist::parse(box->text());
    // The parser's form of the text goes back into the box even when the list is refused, so the
    // user corrects what was actually read.
    box->setText(list.shownText);
    if (!list.ok()) {
        prompter().information(list.boxMessage());
        status->setText(list.statusMessage(step));
        return;
    }
    // Nothing has been sent when one of the two failure cases returns, and the button is still
    // enabled, so the user can simply try again.
    switch (m_writer.link().checkGuard(SendCheck::LinkThenPort)) {
    case GuardResult::LinkDown:
        prompter().information(trunklist::linkDownBox());
        status->setText(trunklist::linkDownStatus(step));
        return;
    case GuardResult::PortClosed:
        prompter().information(trunklist::portClosedText());
        status->setText(trunklist::portClosedText());
        return;
    case GuardResult::Ok:
        break;
    }
    QPushButton *button = stepButton(step);
    button->setEnabled(false);
    // The button is released on success and on failure alike. The callback captures the step and
    // the button by value, so it does not depend on the locals of this call.
    sender().run(wizard::trunkSteps(m_grids, step, list.listed), [this, step, button](const WriteOutcome &o) {
        button->setEnabled(true);
        // A failed run stays on its page with the list still in the box, ready to be sent again.
        if (!o.ok) {
            statusLine(step)->setText(QStringLiteral("发送失败！"));
            prompter().information(wizard::cutShortText(o));
            return;
        }
        statusLine(step)->setText(QStringLiteral("发送结束！"));
        if (step == trunklist::Step::OpenTrunks) {
            // The trunk panels show which trunks are in service.
            if (m_hooks.redrawMonitor)
                m_hooks.redrawMonitor();
            // No new page opens while the window waits to close. The redraw above is done
            // regardless, since the trunks have changed by then.
            if (!closePending())
                showPage(4);
        } else if (!closePending()) {
            showPage(5);
        }
    });
}

// Watches the two list boxes. Returning true swallows the key; other events go on to the base
// class and the box.
bool FirstInstallWizard::eventFilter(QObject *watched, QEvent *event)
{
    for (int i = 0; i < 2; ++i) {
        if (watched != m_edit[i])
            continue;
        const trunklist::Step step = i == 0 ? trunklist::Step::OpenTrunks : trunklist::Step::Attendant;
        if (event->type() == QEvent::MouseButtonPress) {
            m_status[i]->setText(QStringLiteral("正在编辑..."));
        } else if (event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                sendTrunks(step);
                return true;
            }
            // Only digits, the blank, '-' and Backspace are typed.
            const QString t = key->text();
            // Keys whose text is not one printable character pass, such as the arrows, Backspace
            // and the shortcut for pasting. Pasted text is therefore not filtered here;
            // trunklist::parse is what checks it.
            if (t.size() == 1 && t[0].isPrint() && !t[0].isDigit() && t[0] != QLatin1Char(' ')
                && t[0] != QLatin1Char('-'))
                return true;
            // isDigit also accepts the digits of other scripts, such as the full-width '３'. This
            // second test keeps the input to '0'..'9'.
            if (t.size() == 1 && t[0].isDigit() && (t[0] < QLatin1Char('0') || t[0] > QLatin1Char('9')))
                return true;
        }
    }
    return WizardWindow::eventFilter(watched, event);
}
