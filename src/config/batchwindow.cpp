/*
 * Builds the controls that batch windows share and ties the closing of the window to the run
 * behind it. The build functions fill the member pointers that clearRange and showLabels use, so
 * they must be called first. The window holds no run state of its own except a pending close:
 * closeEvent turns a close during a run into a stop request, and the logic's runEnded signal
 * completes it later.
 */
#include "config/batchwindow.h"

#include "core/prompter.h"

#include <QButtonGroup>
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
    // The window appears without taking the keyboard focus from the one in use.
    setAttribute(Qt::WA_ShowWithoutActivating);
    connect(&m_logic, &BatchWindowLogic::runEnded, this, &BatchWindow::runEnded);
}

void BatchWindow::showOnTop()
{
    // Changing a window flag hides a window that is showing, so show() has to follow.
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    if (!isVisible()) {
        // Centred on the screen.
        if (QScreen *s = QGuiApplication::primaryScreen())
            move(s->availableGeometry().center() - QPoint(sizeHint().width() / 2, sizeHint().height() / 2));
    }
    show();
    raise();
}

// Empty text and 0 get through the validator as well; readBatchRange is what refuses them.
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
    allPortsButton = new QRadioButton(QStringLiteral("选择全部端口"), box);
    allPortsButton->setObjectName(QStringLiteral("RadioButton1"));
    allPortsButton->setToolTip(allHint);
    somePortsButton = new QRadioButton(QStringLiteral("选择部分端口"), box);
    somePortsButton->setObjectName(QStringLiteral("RadioButton2"));
    somePortsButton->setToolTip(someHint);
    // Makes the two buttons exclude each other and lets clearRange lift that rule. Neither starts
    // checked, so the user has to choose a range.
    m_range = new QButtonGroup(box);
    m_range->addButton(allPortsButton);
    m_range->addButton(somePortsButton);
    fromPortEdit = digitEdit(QStringLiteral("Edit11"));
    toPortEdit = digitEdit(QStringLiteral("Edit12"));
    for (QLineEdit *e : {fromPortEdit, toPortEdit})
        e->setMaximumWidth(60);
    g->addWidget(allPortsButton, 0, 0, 1, 4);
    g->addWidget(somePortsButton, 1, 0, 1, 4);
    g->addWidget(new QLabel(QStringLiteral("从"), box), 2, 0);
    // The edits were created as children of the window; adding them to this layout moves them into
    // the box.
    g->addWidget(fromPortEdit, 2, 1);
    g->addWidget(new QLabel(QStringLiteral("到"), box), 2, 2);
    g->addWidget(toPortEdit, 2, 3);
    return box;
}

QWidget *BatchWindow::buildStatusBox()
{
    auto *box = new QGroupBox(QStringLiteral("状态显示"), this);
    auto *l = new QVBoxLayout(box);
    stateLabel = new QLabel(box);
    stateLabel->setObjectName(QStringLiteral("Label4"));
    progressLabel = new QLabel(box);
    progressLabel->setObjectName(QStringLiteral("Label5"));
    l->addWidget(stateLabel);
    l->addWidget(progressLabel);
    return box;
}

QWidget *BatchWindow::buildButtons()
{
    auto *w = new QWidget(this);
    auto *l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    okButton = new QPushButton(QStringLiteral("确定"), w);
    okButton->setObjectName(QStringLiteral("Button1"));
    okButton->setToolTip(QStringLiteral("提交数据"));
    closeButton = new QPushButton(QStringLiteral("关闭"), w);
    closeButton->setObjectName(QStringLiteral("Button2"));
    closeButton->setToolTip(QStringLiteral("退出"));
    l->addStretch(1);
    l->addWidget(okButton);
    l->addWidget(closeButton);
    // Goes through closeEvent like the title bar's button, so it also waits for a port in flight.
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
    return w;
}

void BatchWindow::clearRange()
{
    // An exclusive group does not let its checked button be unchecked, so without this pause the
    // old choice would stay marked.
    m_range->setExclusive(false);
    allPortsButton->setChecked(false);
    somePortsButton->setChecked(false);
    m_range->setExclusive(true);
    fromPortEdit->clear();
    toPortEdit->clear();
}

// The result says whether a run is going, so a caller can set its inputs from the same call.
bool BatchWindow::showLabels()
{
    stateLabel->setText(m_logic.stateText());
    stateLabel->setStyleSheet(m_logic.stateTextRed() ? QStringLiteral("color: red;") : QString());
    progressLabel->setText(m_logic.progressText());
    return m_logic.isSending();
}

void BatchWindow::runEnded()
{
    if (m_closeWhenDone) {
        // Cleared first, so that a window shown again starts without a pending close. The runner
        // has already dropped its running state when this signal comes, so closeEvent accepts this
        // time.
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
    // Once a close is pending, further attempts are ignored without asking again.
    if (!m_closeWhenDone
        && prompter().question(QStringLiteral("正在上传数据，确定要在当前端口上传完成后停止并关闭窗口吗？"))) {
        m_closeWhenDone = true;
        // The runner looks at the request before it begins a port: asked during the third, it lets
        // the third finish and does not start the fourth.
        m_logic.requestStop();
    }
}

QComboBox *BatchWindow::optionList(QWidget *parent, const QString &name, const QStringList &words)
{
    auto *c = new QComboBox(parent);
    c->setObjectName(name);
    c->setEditable(true); // an editable drop-down list, as the switch's tools have it
    // Text typed by the user stays in the edit field and is not added to the list of words on
    // Enter.
    c->setInsertPolicy(QComboBox::NoInsert);
    c->addItems(words);
    c->setMinimumWidth(110);
    return c;
}
