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

QComboBox *BatchWindow::optionList(QWidget *parent, const QString &name, const QStringList &words)
{
    auto *c = new QComboBox(parent);
    c->setObjectName(name);
    c->setEditable(true); // an editable drop-down list, as the switch's tools have it
    c->setInsertPolicy(QComboBox::NoInsert);
    c->addItems(words);
    c->setMinimumWidth(110);
    return c;
}
