#include "config/batchwindow.h"

#include "core/prompter.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QVBoxLayout>

// ---------------------------------------------------------------------------
// Shared parts

BatchWindow::BatchWindow(BatchWindowLogic &logic, QWidget *parent) : QWidget(parent, Qt::Window), m_logic(logic)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    connect(&m_logic, &BatchWindowLogic::runEnded, this, &BatchWindow::runEnded);
}

void BatchWindow::showOnTop()
{
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    if (!isVisible()) {
        // Centred on the screen.
        if (QScreen *s = QGuiApplication::primaryScreen())
            move(s->availableGeometry().center() - QPoint(sizeHint().width() / 2, sizeHint().height() / 2));
    }
    show();
    raise();
}

QLineEdit *BatchWindow::digitEdit(const QString &name)
{
    auto *e = new QLineEdit(this);
    e->setObjectName(name);
    // Only '0'..'9' and Backspace reach the box (Edit1KeyPress / Edit11KeyPress).
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), e));
    return e;
}

QWidget *BatchWindow::buildRangeBox(const QString &allHint, const QString &someHint)
{
    auto *box = new QGroupBox(QStringLiteral("端口范围（必须选择）"), this);
    auto *g = new QGridLayout(box);
    RadioButton1 = new QRadioButton(QStringLiteral("选择全部端口"), box);
    RadioButton1->setObjectName(QStringLiteral("RadioButton1"));
    RadioButton1->setToolTip(allHint);
    RadioButton2 = new QRadioButton(QStringLiteral("选择部分端口"), box);
    RadioButton2->setObjectName(QStringLiteral("RadioButton2"));
    RadioButton2->setToolTip(someHint);
    m_range = new QButtonGroup(box);
    m_range->addButton(RadioButton1);
    m_range->addButton(RadioButton2);
    Edit11 = digitEdit(QStringLiteral("Edit11"));
    Edit12 = digitEdit(QStringLiteral("Edit12"));
    for (QLineEdit *e : {Edit11, Edit12})
        e->setMaximumWidth(60);
    g->addWidget(RadioButton1, 0, 0, 1, 4);
    g->addWidget(RadioButton2, 1, 0, 1, 4);
    g->addWidget(new QLabel(QStringLiteral("从"), box), 2, 0);
    g->addWidget(Edit11, 2, 1);
    g->addWidget(new QLabel(QStringLiteral("到"), box), 2, 2);
    g->addWidget(Edit12, 2, 3);
    return box;
}

QWidget *BatchWindow::buildStatusBox()
{
    auto *box = new QGroupBox(QStringLiteral("状态显示"), this);
    auto *l = new QVBoxLayout(box);
    Label4 = new QLabel(box);
    Label4->setObjectName(QStringLiteral("Label4"));
    Label5 = new QLabel(box);
    Label5->setObjectName(QStringLiteral("Label5"));
    l->addWidget(Label4);
    l->addWidget(Label5);
    return box;
}

QWidget *BatchWindow::buildButtons()
{
    auto *w = new QWidget(this);
    auto *l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    Button1 = new QPushButton(QStringLiteral("确定"), w);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setToolTip(QStringLiteral("提交数据"));
    Button2 = new QPushButton(QStringLiteral("关闭"), w);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setToolTip(QStringLiteral("退出"));
    l->addStretch(1);
    l->addWidget(Button1);
    l->addWidget(Button2);
    connect(Button2, &QPushButton::clicked, this, &QWidget::close);
    return w;
}

void BatchWindow::clearRange()
{
    m_range->setExclusive(false);
    RadioButton1->setChecked(false);
    RadioButton2->setChecked(false);
    m_range->setExclusive(true);
    Edit11->clear();
    Edit12->clear();
}

bool BatchWindow::showLabels()
{
    Label4->setText(m_logic.label4());
    Label4->setStyleSheet(m_logic.label4Red() ? QStringLiteral("color: red;") : QString());
    Label5->setText(m_logic.label5());
    return m_logic.isSending();
}

void BatchWindow::runEnded()
{
    if (m_closeWhenDone) {
        m_closeWhenDone = false;
        close();
    }
}

void BatchWindow::closeEvent(QCloseEvent *event)
{
    if (!m_logic.isSending()) {
        event->accept();
        return;
    }
    // A run is never cut inside a port: the close waits for the port in flight.
    event->ignore();
    if (!m_closeWhenDone
        && prompter().question(QStringLiteral("正在上传数据，确定要在当前端口上传完成后停止并关闭窗口吗？"))) {
        m_closeWhenDone = true;
        m_logic.requestStop();
    }
}

namespace {
QComboBox *optionList(QWidget *parent, const QString &name, const QStringList &words)
{
    auto *c = new QComboBox(parent);
    c->setObjectName(name);
    c->setEditable(true); // an editable drop-down list, as the switch's tools have it
    c->setInsertPolicy(QComboBox::NoInsert);
    c->addItems(words);
    c->setMinimumWidth(110);
    return c;
}
} // namespace

// ---------------------------------------------------------------------------
// 分机参数批量设置

ExtBatchWindow::ExtBatchWindow(ExtBatch &batch, QWidget *parent) : BatchWindow(batch, parent), m_batch(batch)
{
    setObjectName(QStringLiteral("ExtASetForm"));
    setWindowTitle(QStringLiteral("分机参数批量设置"));
    auto *outer = new QHBoxLayout(this);

    auto *items = new QGroupBox(QStringLiteral("设置项目"), this);
    auto *g = new QGridLayout(items);
    const QString numberHint = QStringLiteral("对应分机设置里面的弹性号码一栏");
    CheckBox1 = new QCheckBox(QStringLiteral("分机号码："), items);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setToolTip(numberHint);
    Edit1 = digitEdit(QStringLiteral("Edit1"));
    g->addWidget(CheckBox1, 0, 0);
    g->addWidget(Edit1, 0, 1);
    g->addWidget(new QLabel(QStringLiteral("（号码依次自动+1处理）"), items), 0, 2);
    CheckBox47 = new QCheckBox(QStringLiteral("号码中不包含："), items);
    CheckBox47->setObjectName(QStringLiteral("CheckBox47"));
    CheckBox47->setToolTip(numberHint);
    Edit47 = digitEdit(QStringLiteral("Edit47"));
    Edit48 = digitEdit(QStringLiteral("Edit48"));
    auto *pair = new QHBoxLayout;
    for (QLineEdit *e : {Edit47, Edit48}) {
        e->setMaxLength(1);
        e->setMaximumWidth(40);
        pair->addWidget(e);
    }
    pair->addStretch(1);
    g->addWidget(CheckBox47, 1, 0);
    g->addLayout(pair, 1, 1);
    g->addWidget(new QLabel(QStringLiteral("（设置新号中不包含的数值）"), items), 1, 2);

    auto *ipBox = new QGroupBox(QStringLiteral("IP加拨设置"), this);
    auto *ipGrid = new QGridLayout(ipBox);
    int row = 2, ipRow = 0;
    for (int i = 0; i < ExtOptionCount; ++i) {
        const ExtOptionDef &d = extOptionDefs()[static_cast<size_t>(i)];
        const auto o = static_cast<ExtOption>(i);
        const bool ip = o == ExtOption::OpenIp || o == ExtOption::IpDial || o == ExtOption::IpUse
                     || o == ExtOption::IpException;
        QWidget *host = ip ? static_cast<QWidget *>(ipBox) : items;
        auto *box = new QCheckBox(d.caption, host);
        box->setObjectName(d.checkBox);
        box->setToolTip(d.hint);
        QComboBox *list = optionList(host, d.combo, d.words);
        optionBoxes[static_cast<size_t>(i)] = box;
        optionLists[static_cast<size_t>(i)] = list;
        if (o == ExtOption::TimeLimit) // the IP group stands before the last option
            g->addWidget(ipBox, row++, 0, 1, 3);
        QGridLayout *target = ip ? ipGrid : g;
        int &r = ip ? ipRow : row;
        target->addWidget(box, r, 0);
        target->addWidget(list, r, 1);
        ++r;
    }
    g->setRowStretch(row, 1);
    outer->addWidget(items, 3);

    auto *side = new QVBoxLayout;
    side->addWidget(buildRangeBox(QStringLiteral("选择全部的端口"), QStringLiteral("设置部分端口")));
    side->addWidget(buildStatusBox());
    auto *note = new QLabel(QStringLiteral("提示：请勿选择不需要修改的项目，上传所需的时间由选择的项目数量决定；"
                                           "同步数据时，交换机将暂停处理内外通话！"),
                            this);
    note->setWordWrap(true);
    note->setObjectName(QStringLiteral("Label3"));
    side->addWidget(note);
    side->addStretch(1);
    side->addWidget(buildButtons());
    outer->addLayout(side, 2);

    connect(Button1, &QPushButton::clicked, this, &ExtBatchWindow::sendBatch);
    connect(&m_batch, &ExtBatch::stateChanged, this, &ExtBatchWindow::refresh);
    resize(760, 560);
    refresh();
}

void ExtBatchWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (event->spontaneous() || m_batch.isSending())
        return;
    // FormShow: every box unticked and emptied, every list on its first word.
    CheckBox1->setChecked(false);
    CheckBox47->setChecked(false);
    for (QLineEdit *e : {Edit1, Edit47, Edit48})
        e->clear();
    for (size_t i = 0; i < optionBoxes.size(); ++i) {
        optionBoxes[i]->setChecked(false);
        optionLists[i]->setCurrentIndex(0);
    }
    clearRange();
    m_batch.showIdle();
}

ExtBatchInput ExtBatchWindow::input() const
{
    ExtBatchInput in;
    in.allPorts = RadioButton1->isChecked();
    in.somePorts = RadioButton2->isChecked();
    in.fromPort = Edit11->text();
    in.toPort = Edit12->text();
    in.renumber = CheckBox1->isChecked();
    in.startNumber = Edit1->text();
    in.exclude = CheckBox47->isChecked();
    in.excluded1 = Edit47->text();
    in.excluded2 = Edit48->text();
    for (size_t i = 0; i < optionBoxes.size(); ++i)
        in.options[i] = {optionBoxes[i]->isChecked(), optionLists[i]->currentText()};
    return in;
}

void ExtBatchWindow::sendBatch()
{
    ExtBatchInput in = input();
    m_batch.sendBatch(in);
    // A list text that was none of its words now shows the word it became.
    for (size_t i = 0; i < optionLists.size(); ++i)
        if (optionLists[i]->currentText() != in.options[i].text)
            optionLists[i]->setCurrentIndex(optionLists[i]->findText(in.options[i].text));
}

void ExtBatchWindow::refresh()
{
    // unClick / canClick
    const bool on = !showLabels();
    for (QWidget *w : std::initializer_list<QWidget *>{CheckBox1, Edit1, CheckBox47, Edit47, Edit48, RadioButton1,
                                                       RadioButton2, Edit11, Edit12, Button1, Button2})
        w->setEnabled(on);
    for (size_t i = 0; i < optionBoxes.size(); ++i) {
        optionBoxes[i]->setEnabled(on);
        optionLists[i]->setEnabled(on);
    }
}

// ---------------------------------------------------------------------------
// 中继批量参数设置

TrunkBatchWindow::TrunkBatchWindow(TrunkBatch &batch, QWidget *parent) : BatchWindow(batch, parent), m_batch(batch)
{
    setObjectName(QStringLiteral("LineASetForm"));
    setWindowTitle(QStringLiteral("中继批量参数设置"));
    auto *outer = new QHBoxLayout(this);
    auto *left = new QVBoxLayout;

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
    CheckBox2 = new QCheckBox(QStringLiteral("外线总机："), general);
    CheckBox2->setObjectName(QStringLiteral("CheckBox2"));
    CheckBox2->setToolTip(QStringLiteral("电脑值班时，来电方拨0时响铃的分机"));
    Edit2 = digitEdit(QStringLiteral("Edit2"));
    gg->addWidget(CheckBox2, 2, 0);
    gg->addWidget(Edit2, 2, 1);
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
    CheckBox30 = new QCheckBox(QStringLiteral("选中更改"), prompts);
    CheckBox30->setObjectName(QStringLiteral("CheckBox30"));
    CheckBox30->setToolTip(QStringLiteral("选中后才可以设置该栏"));
    pg->addWidget(CheckBox30, 0, 0, 1, 4);
    for (int n = 0; n < 4; ++n) {
        auto *b = new QCheckBox(QStringLiteral("不用第%1路").arg(n + 1), prompts);
        b->setObjectName(QStringLiteral("CheckBox%1").arg(31 + n));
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
    connect(CheckBox30, &QCheckBox::toggled, this, &TrunkBatchWindow::followPromptSwitch);
    connect(Button1, &QPushButton::clicked, this, &TrunkBatchWindow::sendBatch);
    connect(&m_batch, &TrunkBatch::stateChanged, this, &TrunkBatchWindow::refresh);
    resize(760, 520);
    refresh();
}

void TrunkBatchWindow::followPromptSwitch()
{
    const bool on = CheckBox30->isChecked() && CheckBox30->isEnabled();
    for (QCheckBox *b : promptBoxes)
        b->setEnabled(on);
}

void TrunkBatchWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (event->spontaneous() || m_batch.isSending())
        return;
    for (size_t i = 0; i < optionBoxes.size(); ++i) {
        optionBoxes[i]->setChecked(false);
        optionLists[i]->setCurrentIndex(0);
    }
    CheckBox2->setChecked(false);
    Edit2->clear();
    CheckBox30->setChecked(false);
    for (QCheckBox *b : promptBoxes)
        b->setChecked(false);
    clearRange();
    followPromptSwitch();
}

TrunkBatchInput TrunkBatchWindow::input() const
{
    TrunkBatchInput in;
    in.allTrunks = RadioButton1->isChecked();
    in.someTrunks = RadioButton2->isChecked();
    in.fromTrunk = Edit11->text();
    in.toTrunk = Edit12->text();
    in.setOperator = CheckBox2->isChecked();
    in.operatorNumber = Edit2->text();
    for (size_t i = 0; i < optionBoxes.size(); ++i)
        in.options[i] = {optionBoxes[i]->isChecked(), optionLists[i]->currentText()};
    in.setPrompts = CheckBox30->isChecked();
    for (size_t n = 0; n < promptBoxes.size(); ++n)
        in.promptOff[n] = promptBoxes[n]->isChecked();
    return in;
}

void TrunkBatchWindow::sendBatch()
{
    TrunkBatchInput in = input();
    m_batch.sendBatch(in);
    for (size_t i = 0; i < optionLists.size(); ++i)
        if (optionLists[i]->currentText() != in.options[i].text)
            optionLists[i]->setCurrentIndex(optionLists[i]->findText(in.options[i].text));
}

void TrunkBatchWindow::refresh()
{
    const bool on = !showLabels();
    for (QWidget *w : std::initializer_list<QWidget *>{CheckBox2, Edit2, CheckBox30, RadioButton1, RadioButton2,
                                                       Edit11, Edit12, Button1, Button2})
        w->setEnabled(on);
    for (size_t i = 0; i < optionBoxes.size(); ++i) {
        optionBoxes[i]->setEnabled(on);
        optionLists[i]->setEnabled(on);
    }
    followPromptSwitch();
}
