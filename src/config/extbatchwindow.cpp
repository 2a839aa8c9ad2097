/*
 * Builds the batch form for extension ports and passes its contents to ExtBatch, which holds the
 * rules and does the sending. The option rows are generated from extOptionDefs, so position i
 * means the same option in the boxes, the lists and ExtBatchInput. A click on the OK button
 * collects the input, runs the batch and shows corrected list texts; the batch's stateChanged
 * signal brings the enabled state up to date through refresh.
 */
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
    renumberBox = new QCheckBox(QStringLiteral("分机号码："), items);
    renumberBox->setObjectName(QStringLiteral("CheckBox1"));
    renumberBox->setToolTip(numberHint);
    startNumberEdit = digitEdit(QStringLiteral("Edit1"));
    g->addWidget(renumberBox, 0, 0);
    g->addWidget(startNumberEdit, 0, 1);
    g->addWidget(new QLabel(QStringLiteral("（号码依次自动+1处理）"), items), 0, 2);
    excludeBox = new QCheckBox(QStringLiteral("号码中不包含："), items);
    excludeBox->setObjectName(QStringLiteral("CheckBox47"));
    excludeBox->setToolTip(numberHint);
    firstExcludedEdit = digitEdit(QStringLiteral("Edit47"));
    secondExcludedEdit = digitEdit(QStringLiteral("Edit48"));
    auto *pair = new QHBoxLayout;
    // A filter is a single digit, so typing stops after one character; checkExcluded still tests
    // the length for itself.
    for (QLineEdit *e : {firstExcludedEdit, secondExcludedEdit}) {
        e->setMaxLength(1);
        e->setMaximumWidth(40);
        pair->addWidget(e);
    }
    pair->addStretch(1);
    g->addWidget(excludeBox, 1, 0);
    g->addLayout(pair, 1, 1);
    g->addWidget(new QLabel(QStringLiteral("（设置新号中不包含的数值）"), items), 1, 2);

    auto *ipBox = new QGroupBox(QStringLiteral("IP加拨设置"), this);
    auto *ipGrid = new QGridLayout(ipBox);
    // Rows 0 and 1 of the main grid hold the number settings, so the options start at row 2. The
    // IP group has its own grid and counts from 0.
    int row = 2, ipRow = 0;
    for (int i = 0; i < ExtOptionCount; ++i) {
        const ExtOptionDef &d = extOptionDefs()[static_cast<size_t>(i)];
        const auto o = static_cast<ExtOption>(i);
        // These four options go into the IP group instead of the main list.
        const bool ip = o == ExtOption::OpenIp || o == ExtOption::IpDial || o == ExtOption::IpUse
                     || o == ExtOption::IpException;
        QWidget *host = ip ? static_cast<QWidget *>(ipBox) : items;
        auto *box = new QCheckBox(d.caption, host);
        box->setObjectName(d.checkBox);
        box->setToolTip(d.hint);
        QComboBox *list = optionList(host, d.combo, d.words);
        // Stored by option index, because input, sendBatch and refresh pair box and list by
        // position later.
        optionBoxes[static_cast<size_t>(i)] = box;
        optionLists[static_cast<size_t>(i)] = list;
        // Six options fill rows 2 to 7, so the IP group takes row 8 across all three columns and
        // 通话限时 follows in row 9.
        if (o == ExtOption::TimeLimit) // the IP group stands before the last option
            g->addWidget(ipBox, row++, 0, 1, 3);
        QGridLayout *target = ip ? ipGrid : g;
        // A reference, so the increment below advances the counter of the grid that received the
        // row.
        int &r = ip ? ipRow : row;
        target->addWidget(box, r, 0);
        target->addWidget(list, r, 1);
        ++r;
    }
    // The row after the last option takes the spare height, which keeps the rows above together at
    // the top.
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

    connect(okButton, &QPushButton::clicked, this, &ExtBatchWindow::sendBatch);
    connect(&m_batch, &ExtBatch::stateChanged, this, &ExtBatchWindow::refresh);
    resize(760, 560);
    // Comes last because refresh uses the widgets created above; it sets their first enabled state
    // before any signal arrives.
    refresh();
}

// The form is reset each time the program shows it. A spontaneous event comes from the window
// system, for example when a minimised window is restored, and must not wipe what the user has
// entered; during a batch the entries are kept too.
void ExtBatchWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (event->spontaneous() || m_batch.isSending())
        return;
    // FormShow: every box unticked and emptied, every list on its first word.
    renumberBox->setChecked(false);
    excludeBox->setChecked(false);
    for (QLineEdit *e : {startNumberEdit, firstExcludedEdit, secondExcludedEdit})
        e->clear();
    for (size_t i = 0; i < optionBoxes.size(); ++i) {
        optionBoxes[i]->setChecked(false);
        optionLists[i]->setCurrentIndex(0);
    }
    clearRange();
    m_batch.showIdle();
}

// Copies the form as it stands, without any check. Texts of unticked options are included, which
// lets sendBatch compare every list with its entry afterwards.
ExtBatchInput ExtBatchWindow::input() const
{
    ExtBatchInput in;
    in.allPorts = allPortsButton->isChecked();
    in.somePorts = somePortsButton->isChecked();
    in.fromPort = fromPortEdit->text();
    in.toPort = toPortEdit->text();
    in.renumber = renumberBox->isChecked();
    in.startNumber = startNumberEdit->text();
    in.exclude = excludeBox->isChecked();
    in.excluded1 = firstExcludedEdit->text();
    in.excluded2 = secondExcludedEdit->text();
    for (size_t i = 0; i < optionBoxes.size(); ++i)
        in.options[i] = {optionBoxes[i]->isChecked(), optionLists[i]->currentText()};
    return in;
}

void ExtBatchWindow::sendBatch()
{
    // The batch may rewrite option texts in this copy, so it must stay alive for the comparison
    // below. That comparison also runs after a refusal, so a word substituted before the refusal
    // is still shown.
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
    // All inputs and both buttons follow the one flag, so the form is locked and released as a
    // whole.
    for (QWidget *w : std::initializer_list<QWidget *>{renumberBox, startNumberEdit, excludeBox, firstExcludedEdit,
                                                       secondExcludedEdit, allPortsButton, somePortsButton, fromPortEdit,
                                                       toPortEdit, okButton, closeButton})
        w->setEnabled(on);
    for (size_t i = 0; i < optionBoxes.size(); ++i) {
        optionBoxes[i]->setEnabled(on);
        optionLists[i]->setEnabled(on);
    }
}
