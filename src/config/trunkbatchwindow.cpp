/*
 * Builds the batch trunk form and carries its widget states to TrunkBatch and back. The option
 * rows are made from trunkOptionDefs, so a box, its list, its definition and its TrunkBatchInput
 * entry all share one index. A click on the confirm button gathers the widgets into a plain
 * struct, passes it to TrunkBatch::sendBatch and shows the list texts that came back changed. The
 * batch's stateChanged signal leads to refresh, which locks or unlocks the form.
 */
#include "config/trunkbatchwindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QVBoxLayout>

// ---------------------------------------------------------------------------
// 中继批量参数设置

TrunkBatchWindow::TrunkBatchWindow(TrunkBatch &batch, QWidget *parent) : BatchWindow(batch, parent), m_batch(batch)
{
    setObjectName(QStringLiteral("LineASetForm"));
    setWindowTitle(QStringLiteral("中继批量参数设置"));
    auto *outer = new QHBoxLayout(this);
    auto *left = new QVBoxLayout;

    // The enum value picks both the definition and the array slot. Every TrunkOption must be added
    // once in this constructor, because showEvent, input and refresh use all slots without testing
    // for null.
    auto addOption = [this](QGridLayout *grid, QWidget *host, TrunkOption o, int row) {
        const auto i = static_cast<size_t>(o);
        const TrunkOptionDef &d = trunkOptionDefs()[i];
        auto *box = new QCheckBox(d.caption, host);
        box->setObjectName(d.checkBox);
        box->setToolTip(d.hint);
        optionBoxes[i] = box;
        optionLists[i] = optionList(host, d.combo, d.words);
        grid->addWidget(box, row, 0);
        grid->addWidget(optionLists[i], row, 1);
    };

    auto *general = new QGroupBox(QStringLiteral("外线设置"), this);
    auto *gg = new QGridLayout(general);
    addOption(gg, general, TrunkOption::OnOff, 0);
    addOption(gg, general, TrunkOption::CallerId, 1);
    operatorBox = new QCheckBox(QStringLiteral("外线总机："), general);
    operatorBox->setObjectName(QStringLiteral("CheckBox2"));
    operatorBox->setToolTip(QStringLiteral("电脑值班时，来电方拨0时响铃的分机"));
    // digitEdit is not told the group box; adding the field to that box's layout is what puts it
    // inside.
    operatorNumberEdit = digitEdit(QStringLiteral("Edit2"));
    gg->addWidget(operatorBox, 2, 0);
    gg->addWidget(operatorNumberEdit, 2, 1);
    gg->addWidget(new QLabel(QStringLiteral("（限前32个分机端口）"), general), 2, 2);
    addOption(gg, general, TrunkOption::IpGroup, 3);
    left->addWidget(general);

    auto *day = new QGroupBox(QStringLiteral("日间服务状态（默认状态），外线来电响应方式"), this);
    auto *dg = new QGridLayout(day);
    addOption(dg, day, TrunkOption::DayAnswer, 0);
    addOption(dg, day, TrunkOption::DayRing, 1);
    left->addWidget(day);
    auto *night = new QGroupBox(QStringLiteral("夜间服务状态，外线来电响应方式"), this);
    auto *ng = new QGridLayout(night);
    addOption(ng, night, TrunkOption::NightAnswer, 0);
    addOption(ng, night, TrunkOption::NightRing, 1);
    left->addWidget(night);

    auto *prompts = new QGroupBox(QStringLiteral("电脑话务员值班时，选择不用第几路提示语音"), this);
    auto *pg = new QGridLayout(prompts);
    promptSwitchBox = new QCheckBox(QStringLiteral("选中更改"), prompts);
    promptSwitchBox->setObjectName(QStringLiteral("CheckBox30"));
    promptSwitchBox->setToolTip(QStringLiteral("选中后才可以设置该栏"));
    pg->addWidget(promptSwitchBox, 0, 0, 1, 4);
    for (int n = 0; n < 4; ++n) {
        auto *b = new QCheckBox(QStringLiteral("不用第%1路").arg(n + 1), prompts);
        b->setObjectName(QStringLiteral("CheckBox%1").arg(31 + n));
        // One arg call replaces both %1 marks: n = 2 gives 第3路 and #963X.
        b->setToolTip(QStringLiteral("第%1路提示语音，对应的试听指令为#96%1X").arg(n + 1));
        promptBoxes[static_cast<size_t>(n)] = b;
        pg->addWidget(b, 1, n);
    }
    left->addWidget(prompts);
    auto *note = new QLabel(QStringLiteral("提示：同步数据时，交换机将暂停处理内外通话！"), this);
    note->setObjectName(QStringLiteral("Label3"));
    left->addWidget(note);
    outer->addLayout(left, 3);

    auto *side = new QVBoxLayout;
    side->addWidget(buildRangeBox(QStringLiteral("选择全部的外线端口"), QStringLiteral("设置部分外线端口")));
    side->addWidget(buildStatusBox());
    side->addStretch(1);
    side->addWidget(buildButtons());
    outer->addLayout(side, 2);

    // The voice-prompt boxes work only while 选中更改 is ticked (a click or the space key).
    connect(promptSwitchBox, &QCheckBox::toggled, this, &TrunkBatchWindow::followPromptSwitch);
    connect(okButton, &QPushButton::clicked, this, &TrunkBatchWindow::sendBatch);
    connect(&m_batch, &TrunkBatch::stateChanged, this, &TrunkBatchWindow::refresh);
    resize(760, 520);
    // Comes last because refresh touches the widgets built above. It also gives the four prompt
    // boxes their first state, disabled while the switch is clear.
    refresh();
}

void TrunkBatchWindow::followPromptSwitch()
{
    // The enabled state counts too: while refresh has the form locked, a ticked switch must not
    // leave the four boxes open to clicks.
    const bool on = promptSwitchBox->isChecked() && promptSwitchBox->isEnabled();
    for (QCheckBox *b : promptBoxes)
        b->setEnabled(on);
}

void TrunkBatchWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A spontaneous event comes from the window system, for instance when a minimised window is
    // restored, and must not wipe what the user entered. During a running batch the entries stay
    // as well.
    if (event->spontaneous() || m_batch.isSending())
        return;
    for (size_t i = 0; i < optionBoxes.size(); ++i) {
        optionBoxes[i]->setChecked(false);
        optionLists[i]->setCurrentIndex(0);
    }
    operatorBox->setChecked(false);
    operatorNumberEdit->clear();
    promptSwitchBox->setChecked(false);
    for (QCheckBox *b : promptBoxes)
        b->setChecked(false);
    clearRange();
    // toggled fires only when the tick really changes, so a switch that was already clear needs
    // this direct call.
    followPromptSwitch();
}

TrunkBatchInput TrunkBatchWindow::input() const
{
    TrunkBatchInput in;
    in.allTrunks = allPortsButton->isChecked();
    in.someTrunks = somePortsButton->isChecked();
    in.fromTrunk = fromPortEdit->text();
    in.toTrunk = toPortEdit->text();
    in.setOperator = operatorBox->isChecked();
    in.operatorNumber = operatorNumberEdit->text();
    // Options that are not ticked are copied with their text too; the ticked flag decides whether
    // TrunkBatch uses them.
    for (size_t i = 0; i < optionBoxes.size(); ++i)
        in.options[i] = {optionBoxes[i]->isChecked(), optionLists[i]->currentText()};
    in.setPrompts = promptSwitchBox->isChecked();
    for (size_t n = 0; n < promptBoxes.size(); ++n)
        in.promptOff[n] = promptBoxes[n]->isChecked();
    return in;
}

void TrunkBatchWindow::sendBatch()
{
    TrunkBatchInput in = input();
    m_batch.sendBatch(in);
    // sendBatch may have replaced texts in `in`. A ticked on/off option whose text is neither 关
    // nor 开 comes back as 关, and that entry is selected here; lists whose text is unchanged are
    // left alone.
    for (size_t i = 0; i < optionLists.size(); ++i)
        if (optionLists[i]->currentText() != in.options[i].text)
            optionLists[i]->setCurrentIndex(optionLists[i]->findText(in.options[i].text));
}

void TrunkBatchWindow::refresh()
{
    // A true result from showLabels locks the whole form, the close button included.
    const bool on = !showLabels();
    for (QWidget *w : std::initializer_list<QWidget *>{operatorBox, operatorNumberEdit, promptSwitchBox, allPortsButton,
                                                       somePortsButton, fromPortEdit, toPortEdit, okButton, closeButton})
        w->setEnabled(on);
    for (size_t i = 0; i < optionBoxes.size(); ++i) {
        optionBoxes[i]->setEnabled(on);
        optionLists[i]->setEnabled(on);
    }
    // Has to follow the loops above, since followPromptSwitch reads the enabled state they have
    // just given promptSwitchBox.
    followPromptSwitch();
}
