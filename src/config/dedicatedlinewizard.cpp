/*
 * Guides the user through tying one trunk to one extension, and clears trunk and ring groups that
 * nothing uses. startWizard fills four lists from the grids and shows page 2; bindTrunkToExtension
 * turns the choices into steps, hands them to the sender and moves to page 3 when they succeed.
 * clearIdleGroups works from the same page but stays on it. The grids can change between a choice
 * and its use, so both actions look at them again before sending.
 */
#include "config/dedicatedlinewizard.h"

#include "config/wizardplans.h"
#include "config/wizardsender.h"
#include "core/prompter.h"
#include "link/switchwriter.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Two wordings for a lost link: this one is for startWizard, before any setting is made, the next
// for an attempt to send.
const QString LinkDownStart = QStringLiteral("当前无法与交换机通信，无法进行设置，请点击主窗体的检测联机按钮!");
const QString LinkDown = QStringLiteral("当前无法与交换机通信，无法完成设置!");
const QString PortClosed = QStringLiteral("无法使用串口通信！");
const QString ComboMessages[4] = {QStringLiteral("请输入正确的外线端口号！"), QStringLiteral("请输入正确的分机号码！"),
                                  QStringLiteral("请输入正确的响铃组号码！"), QStringLiteral("请输入正确的外线组号码！")};

// Joins group numbers for the clearing question: 3 and 7 become 第3组、第7组, and an empty list gives
// an empty string.
QString groupList(const QList<int> &groups)
{
    QStringList names;
    for (int n : groups)
        names << QStringLiteral("第%1组").arg(n);
    return names.join(QStringLiteral("、"));
}

// False with the message when the link or the port is not there.
bool guardOk(SwitchLink &link)
{
    switch (link.checkGuard(SendCheck::LinkThenPort)) {
    case GuardResult::LinkDown: prompter().information(LinkDown); return false;
    case GuardResult::PortClosed: prompter().information(PortClosed); return false;
    case GuardResult::Ok: break;
    }
    return true;
}

} // namespace

DedicatedLineWizard::DedicatedLineWizard(ConfigGrids &grids, SwitchWriter &writer, ClockPause &clock, WizardHooks hooks,
                     QWidget *parent)
    : WizardWindow(QStringLiteral("zxzyForm"), QStringLiteral("专线专用设置向导"), grids, writer, clock,
                   std::move(hooks), parent)
{
    resize(620, 500);

    // Page 1: the four steps the wizard makes.
    auto *p1 = new QWidget;
    {
        auto *l = new QVBoxLayout(p1);
        auto *steps = new QTableWidget(4, 2, p1);
        steps->setObjectName(QStringLiteral("StepTable"));
        steps->setHorizontalHeaderLabels({QStringLiteral("序号"), QStringLiteral("步骤说明")});
        const char *texts[] = {"设置外线的呼入方式以及绑定的响铃分组", "设置响铃组内的响铃分机",
                               "设置分机绑定的外线组（中继组）", "设置中继组内的外线"};
        for (int i = 0; i < 4; ++i) {
            auto *n = new QTableWidgetItem(QString::number(i + 1));
            n->setTextAlignment(Qt::AlignCenter);
            steps->setItem(i, 0, n);
            steps->setItem(i, 1, new QTableWidgetItem(QString::fromUtf8(texts[i])));
        }
        steps->verticalHeader()->hide();
        steps->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
        steps->horizontalHeader()->setStretchLastSection(true);
        steps->setEditTriggers(QAbstractItemView::NoEditTriggers);
        steps->setSelectionMode(QAbstractItemView::NoSelection);
        steps->setFocusPolicy(Qt::NoFocus);
        // Room for the header, four rows at 30 pixels and 4 pixels more: 124 on top of the
        // header's height, so the table does not take the space of the texts below it.
        steps->setMaximumHeight(steps->horizontalHeader()->sizeHint().height() + 4 * 30 + 4);
        l->addWidget(steps);
        l->addWidget(wizardText(QStringLiteral("设置完1-2步骤，外线呼入指定分机会振铃"), p1));
        l->addWidget(wizardText(QStringLiteral("设置完3-4步骤，分机只能选取指定的外线出局"), p1));
        l->addStretch(1);
        l->addWidget(wizardText(QStringLiteral("请点击   开始向导   按钮，开始向导内容！"), p1));
        m_startButton = new QPushButton(QStringLiteral("开始向导"), p1);
        m_startButton->setObjectName(QStringLiteral("AdvGlowButton4"));
        connect(m_startButton, &QPushButton::clicked, this, &DedicatedLineWizard::startWizard);
        l->addLayout(wizardButtonRow(m_startButton));
    }
    // The order of the addPage calls gives the page numbers that showPage and pageShown use:
    // explanation 1, choices 2, completion 3.
    addPage(QStringLiteral("专线专用功能说明"), p1);

    // Page 2: the choices.
    auto *p2 = new QWidget;
    {
        auto *l = new QVBoxLayout(p2);
        auto *form = new QGridLayout;
        const char *captions[] = {"1、专线的外线端口：", "2、专线的分机号码：", "3、空闲的响铃分组：", "4、空闲的外线分组："};
        // The loop index fixes what each box is for: 0 trunk, 1 extension, 2 ring group, 3 trunk
        // group. The captions, the object names ComboBox1 to ComboBox4 and ComboMessages follow
        // the same order and must change together.
        for (int i = 0; i < 4; ++i) {
            form->addWidget(new QLabel(QString::fromUtf8(captions[i]), p2), i, 0);
            m_choiceBoxes[i] = new QComboBox(p2);
            m_choiceBoxes[i]->setObjectName(QStringLiteral("ComboBox%1").arg(i + 1));
            m_choiceBoxes[i]->setMinimumWidth(160);
            m_choiceBoxes[i]->setMaxVisibleItems(16);
            form->addWidget(m_choiceBoxes[i], i, 1);
        }
        form->setColumnStretch(2, 1);
        l->addLayout(form);
        auto *advice = wizardText(QStringLiteral("建议选择相同的响铃分组号和外线分组号，方便后期维护！\n外线分组就是中继分组、中继组！"), p2);
        advice->setStyleSheet(QStringLiteral("color: #a05000;"));
        l->addWidget(advice);
        m_statusLabel = new QLabel(p2);
        m_statusLabel->setObjectName(QStringLiteral("Label7"));
        m_statusLabel->setStyleSheet(QStringLiteral("color: blue;"));
        m_statusLabel->setWordWrap(true);
        l->addWidget(m_statusLabel);
        m_bindButton = new QPushButton(QStringLiteral("确定选择"), p2);
        m_bindButton->setObjectName(QStringLiteral("AdvGlowButton1"));
        connect(m_bindButton, &QPushButton::clicked, this, &DedicatedLineWizard::bindTrunkToExtension);
        l->addLayout(wizardButtonRow(m_bindButton));
        l->addStretch(1);
        auto *line = new QFrame(p2);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        l->addWidget(line);
        auto *clear = new QHBoxLayout;
        clear->addWidget(new QLabel(QStringLiteral("清除闲置的外线组、响铃组资源："), p2));
        m_clearButton = new QPushButton(QStringLiteral("开始清除"), p2);
        m_clearButton->setObjectName(QStringLiteral("AdvGlowButton2"));
        connect(m_clearButton, &QPushButton::clicked, this, &DedicatedLineWizard::clearIdleGroups);
        clear->addWidget(m_clearButton);
        clear->addStretch(1);
        l->addLayout(clear);
    }
    addPage(QStringLiteral("设置界面"), p2);

    // Created without a parent, unlike the other buttons, and handed to makeDonePage for its page.
    // It leads back to startWizard, so the lists are filled afresh for a further trunk.
    auto *more = new QPushButton(QStringLiteral("继续设置"));
    more->setObjectName(QStringLiteral("AdvGlowButton5"));
    connect(more, &QPushButton::clicked, this, &DedicatedLineWizard::startWizard);
    addPage(QStringLiteral("已完成向导"), makeDonePage(more));
}

void DedicatedLineWizard::pageShown(int n)
{
    if (n == 2) {
        // After fillLists the first item of each filled list is selected, as Qt does when items
        // enter an empty box; -1 makes the user choose each value and lets bindTrunkToExtension
        // detect one left out.
        for (QComboBox *c : m_choiceBoxes)
            c->setCurrentIndex(-1);
        m_statusLabel->clear();
    }
    if (n == 3)
        startCountdown();
}

void DedicatedLineWizard::showStatus(const QString &text)
{
    m_statusLabel->setText(text);
}

// Binding and clearing share one sender, so both buttons are blocked while either runs.
void DedicatedLineWizard::setButtonsEnabled(bool on)
{
    m_bindButton->setEnabled(on);
    m_clearButton->setEnabled(on);
}

void DedicatedLineWizard::fillLists()
{
    for (QComboBox *c : m_choiceBoxes)
        c->clear();
    // Each item carries its value as data, so reading a choice does not depend on its position:
    // the group lists hold only free numbers, and their first item may well be group 5.
    for (int t = 1; t <= 32; ++t)
        trunkBox()->addItem(QString::number(t), t);
    // Row and number are kept together because the number in a row can change after filling; the
    // pair records what the user was offered.
    for (const wizard::ExtChoice &e : wizard::extensionChoices(m_grids))
        extensionBox()->addItem(e.caption, QVariantList{e.row, e.number});
    for (int n : wizard::freeRingGroups(m_grids))
        ringGroupBox()->addItem(QString::number(n), n);
    for (int n : wizard::freeTrunkGroups(m_grids))
        trunkGroupBox()->addItem(QString::number(n), n);
}

void DedicatedLineWizard::startWizard()
{
    // Stopped first, so the countdown from page 3 does not run on behind a message or the new
    // choices.
    stopCountdown();
    if (!checkRight())
        return;
    if (!m_writer.link().isLinkUp()) {
        prompter().information(LinkDownStart);
        return;
    }
    m_startButton->setEnabled(false);
    fillLists();
    m_startButton->setEnabled(true);
    showPage(2);
}

void DedicatedLineWizard::bindTrunkToExtension()
{
    if (sender().isBusy())
        return;
    m_statusLabel->setText(QStringLiteral("准备上传，请稍候..."));
    if (!checkRight())
        return;
    for (int i = 0; i < 4; ++i) {
        if (m_choiceBoxes[i]->currentIndex() < 0) {
            prompter().information(ComboMessages[i]);
            return;
        }
    }
    wizard::Binding b;
    b.trunk = trunkBox()->currentData().toInt();
    const QVariantList ext = extensionBox()->currentData().toList();
    b.extRow = ext.value(0).toInt();
    b.extNumber = ext.value(1).toString();
    b.ringGroup = ringGroupBox()->currentData().toInt();
    b.trunkGroup = trunkGroupBox()->currentData().toInt();
    // The grids may have changed since the lists were filled.
    if (const auto stale = wizard::staleBinding(m_grids, b)) {
        prompter().information(*stale);
        // Saved before fillLists empties the boxes. findData gives -1 for a value no longer
        // offered, so a choice that has gone stale turns blank while the others remain: if ring
        // group 4 has been taken, only that box needs a new choice.
        const QVariant keep[4] = {m_choiceBoxes[0]->currentData(), m_choiceBoxes[1]->currentData(),
                                  m_choiceBoxes[2]->currentData(), m_choiceBoxes[3]->currentData()};
        fillLists();
        for (int i = 0; i < 4; ++i)
            m_choiceBoxes[i]->setCurrentIndex(m_choiceBoxes[i]->findData(keep[i]));
        return;
    }
    if (!guardOk(m_writer.link()))
        return;
    setButtonsEnabled(false);
    sender().run(wizard::bindingSteps(m_grids, b), [this](const WriteOutcome &o) {
        // The buttons come back before the outcome is looked at, so a run cut short can be tried
        // again.
        setButtonsEnabled(true);
        if (!o.ok) {
            prompter().information(wizard::cutShortText(o));
            return;
        }
        // A window due to close is not taken to page 3, which would start the countdown.
        if (!closePending())
            showPage(3);
    });
}

void DedicatedLineWizard::clearIdleGroups()
{
    // A busy sender ends the call without a message; the right and the link are checked next,
    // before the grids are searched.
    if (sender().isBusy() || !checkRight() || !guardOk(m_writer.link()))
        return;
    // Not while the switch dumps nor while a run goes: told before the question.
    if (const QString refused = m_writer.configurationRefusal(QStringLiteral("设置向导")); !refused.isEmpty()) {
        prompter().information(refused);
        return;
    }
    m_statusLabel->setText(QStringLiteral("响铃组..检索闲置组"));
    const QList<int> rings = wizard::idleRingGroups(m_grids);
    const QList<int> trunks = wizard::idleTrunkGroups(m_grids);
    if (rings.isEmpty() && trunks.isEmpty()) {
        m_statusLabel->setText(QStringLiteral("处理完毕！"));
        prompter().information(QStringLiteral("没有闲置的外线组、响铃组！"));
        return;
    }
    // A kind with no idle groups is left out of the text; at least one of the two is present here
    // because of the return above.
    QString question = QStringLiteral("以下分组没有被任何外线或分机使用，将从交换机中清除：\n");
    if (!rings.isEmpty())
        question += QStringLiteral("响铃组：") + groupList(rings) + QLatin1Char('\n');
    if (!trunks.isEmpty())
        question += QStringLiteral("外线组（中继组）：") + groupList(trunks) + QLatin1Char('\n');
    question += QStringLiteral("确定要清除吗？");
    if (!prompter().question(question)) {
        m_statusLabel->clear();
        return;
    }
    // The question gave the event loop a turn: look again before sending.
    if (!checkRight() || !guardOk(m_writer.link()))
        return;
    // Only what was listed, and only while it is still idle.
    auto stillIdle = [](const QList<int> &listed, const QList<int> &now) {
        // Keeps the numbers found in both lists, in the order shown: 4 and 9 listed, 9 and 12 idle
        // now gives 9. Group 12 is left alone because the user never agreed to it.
        QList<int> out;
        for (int n : listed)
            if (now.contains(n))
                out.append(n);
        return out;
    };
    const QList<int> clearRings = stillIdle(rings, wizard::idleRingGroups(m_grids));
    const QList<int> clearTrunks = stillIdle(trunks, wizard::idleTrunkGroups(m_grids));
    // Groups taken into use while the question stood open may leave nothing to send, which counts
    // as finished rather than as an error.
    if (clearRings.isEmpty() && clearTrunks.isEmpty()) {
        m_statusLabel->setText(QStringLiteral("处理完毕！"));
        return;
    }
    setButtonsEnabled(false);
    sender().run(wizard::clearingSteps(clearRings, clearTrunks),
                 [this](const WriteOutcome &o) {
                     setButtonsEnabled(true);
                     if (!o.ok)
                         prompter().information(wizard::cutShortText(o));
                 });
}
