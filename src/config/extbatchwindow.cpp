#include "config/extbatchwindow.h"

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
