#include "billing/depositwindow.h"

#include "core/prompter.h"
#include "billing/deposit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

DepositWindow::DepositWindow(DepositService &service, std::function<QString()> loginIni, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint), m_service(service), m_loginIni(std::move(loginIni))
{
    setObjectName(QStringLiteral("YjsetForm"));
    setWindowTitle(QStringLiteral("分机押金充值"));
    setAttribute(Qt::WA_ShowWithoutActivating);

    auto named = [](QWidget *w, const char *name) {
        w->setObjectName(QString::fromLatin1(name));
        return w;
    };
    ComboBox2 = static_cast<QComboBox *>(named(new QComboBox(this), "ComboBox2"));
    ComboBox1 = static_cast<QComboBox *>(named(new QComboBox(this), "ComboBox1"));
    for (QComboBox *c : {ComboBox1, ComboBox2}) {
        c->setEditable(true);
        c->setInsertPolicy(QComboBox::NoInsert);
    }
    Edit1 = static_cast<QLineEdit *>(named(new QLineEdit(QStringLiteral("0"), this), "Edit1"));
    DBEdit3 = static_cast<QLineEdit *>(named(new QLineEdit(this), "DBEdit3"));
    DBEdit3->setReadOnly(true);
    sCheckBox1 = static_cast<QCheckBox *>(named(new QCheckBox(QStringLiteral("批量添加押金"), this), "sCheckBox1"));
    Edit2 = static_cast<QLineEdit *>(named(new QLineEdit(this), "Edit2"));
    Edit3 = static_cast<QLineEdit *>(named(new QLineEdit(this), "Edit3"));
    Button1 = static_cast<QPushButton *>(named(new QPushButton(QStringLiteral("确定"), this), "Button1"));
    Button2 = static_cast<QPushButton *>(named(new QPushButton(QStringLiteral("取消"), this), "Button2"));
    Button3 = static_cast<QPushButton *>(named(new QPushButton(QStringLiteral("编辑"), this), "Button3"));
    Button4 = static_cast<QPushButton *>(named(new QPushButton(QStringLiteral("保存"), this), "Button4"));
    ComboBox3 = static_cast<QComboBox *>(named(new QComboBox(this), "ComboBox3"));
    ComboBox3->addItems({QStringLiteral("不允许"), QStringLiteral("允许")});
    ComboBox4 = static_cast<QComboBox *>(named(new QComboBox(this), "ComboBox4"));
    ComboBox4->addItems(deposit::classWords());
    Label11 = static_cast<QLabel *>(named(new QLabel(this), "Label11"));
    Label11->setText(QStringLiteral("1、充值金额必须为整数！当为负数时，确定后将扣除相应的押金！\n"
                                    "2、不允许欠费呼叫时，漫游账号如果欠费将无法登陆！\n"
                                    "3、欠费恢复必须指定账号或者分机号码进行充值！\n"
                                    "4、批量充值无法恢复分机账号的原有等级或漫游账号的登录权限。"));
    Label11->setWordWrap(true);

    auto *top = new QGroupBox(QStringLiteral("押金充值"), this);
    auto *g = new QGridLayout(top);
    g->addWidget(new QLabel(QStringLiteral("帐号名称："), top), 0, 0);
    g->addWidget(ComboBox2, 0, 1, 1, 3);
    g->addWidget(new QLabel(QStringLiteral("分机号码："), top), 1, 0);
    g->addWidget(ComboBox1, 1, 1, 1, 3);
    g->addWidget(new QLabel(QStringLiteral("充值金额："), top), 2, 0);
    g->addWidget(Edit1, 2, 1);
    g->addWidget(new QLabel(QStringLiteral("余额："), top), 2, 2);
    g->addWidget(DBEdit3, 2, 3);
    g->addWidget(sCheckBox1, 3, 0, 1, 4);
    g->addWidget(new QLabel(QStringLiteral("号码范围："), top), 4, 0);
    g->addWidget(Edit2, 4, 1);
    g->addWidget(new QLabel(QStringLiteral("至："), top), 4, 2);
    g->addWidget(Edit3, 4, 3);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    g->addLayout(buttons, 5, 0, 1, 4);

    auto *policyBox = new QGroupBox(QStringLiteral("欠费设置"), this);
    auto *p = new QGridLayout(policyBox);
    p->addWidget(new QLabel(QStringLiteral("1、是否允许欠费呼叫："), policyBox), 0, 0);
    p->addWidget(ComboBox3, 0, 1);
    p->addWidget(new QLabel(QStringLiteral("2、欠费时的呼叫权限："), policyBox), 1, 0);
    p->addWidget(ComboBox4, 1, 1);
    auto *pb = new QHBoxLayout;
    pb->addStretch(1);
    pb->addWidget(Button3);
    pb->addWidget(Button4);
    p->addLayout(pb, 2, 0, 1, 2);

    auto *outer = new QVBoxLayout(this);
    outer->addWidget(top);
    outer->addWidget(policyBox);
    outer->addWidget(Label11);

    connect(ComboBox1, &QComboBox::activated, this, &DepositWindow::showExtensionBalance);
    connect(ComboBox2, &QComboBox::activated, this, &DepositWindow::showAccountBalance);
    connect(Button1, &QPushButton::clicked, this, &DepositWindow::topUp);
    connect(Button2, &QPushButton::clicked, this, &DepositWindow::cancelTopUp);
    connect(Button3, &QPushButton::clicked, this, &DepositWindow::editPolicy);
    connect(Button4, &QPushButton::clicked, this, &DepositWindow::savePolicy);
    connect(ComboBox3, &QComboBox::currentIndexChanged, this, &DepositWindow::policySelected);
    connect(ComboBox4, &QComboBox::currentIndexChanged, this, &DepositWindow::policySelected);
    Edit1->installEventFilter(this);
    loadPolicy();
}

void DepositWindow::loadPolicy()
{
    readPolicy();
    setPolicyEditing(false);
}

void DepositWindow::readPolicy()
{
    const ArrearsPolicy p = ArrearsPolicy::load(m_loginIni());
    ComboBox4->setCurrentIndex(p.grade);
    ComboBox3->setCurrentIndex(p.allowed ? 1 : 0);
    policySelected();
}

void DepositWindow::policySelected()
{
    // The selections are the policy in force: the deduction reads them.
    m_service.policy.allowed = ComboBox3->currentIndex() == 1;
    const int g = ComboBox4->currentIndex();
    m_service.policy.grade = g >= 0 && g <= 3 ? g : 0;
}

void DepositWindow::writePolicy()
{
    if (ComboBox4->currentIndex() < 0 || ComboBox4->currentIndex() > 3)
        ComboBox4->setCurrentIndex(0);
    policySelected();
    if (!m_service.policy.save(m_loginIni()))
        prompter().information(QStringLiteral("欠费设置无法保存到 login.ini！"));
}

void DepositWindow::setPolicyEditing(bool on)
{
    ComboBox3->setEnabled(on);
    ComboBox4->setEnabled(on);
    Button4->setEnabled(on);
}

void DepositWindow::showEvent(QShowEvent *event)
{
    resetEntries();
    QWidget::showEvent(event);
}

void DepositWindow::resetEntries()
{
    ComboBox2->clear();
    ComboBox1->clear();
    ComboBox1->addItems(m_service.extensionList());
    ComboBox2->addItems(m_service.accountNames());
    ComboBox2->setCurrentIndex(-1);
    ComboBox2->setEditText(QString());
    ComboBox1->setCurrentIndex(ComboBox1->count() >= 2 ? 1 : -1);
    if (ComboBox1->count() < 2)
        ComboBox1->setEditText(QString());
    Edit1->setText(QStringLiteral("0"));
    sCheckBox1->setChecked(false);
    readPolicy();
    setPolicyEditing(false);
    raise();
}

void DepositWindow::showExtensionBalance()
{
    ComboBox2->setEditText(QString());
    DBEdit3->setText(m_service.balanceOf(ComboBox1->currentText(), false));
}

void DepositWindow::showAccountBalance()
{
    ComboBox1->setEditText(QString());
    DBEdit3->setText(m_service.balanceOf(ComboBox2->currentText(), true));
}

void DepositWindow::topUp()
{
    DepositService::TopUpRequest req;
    req.batch = sCheckBox1->isChecked();
    req.from = Edit2->text();
    req.to = Edit3->text();
    req.extension = ComboBox1->currentText();
    req.account = ComboBox2->currentText();
    req.amount = Edit1->text();
    const DepositService::BalanceBox box = m_service.topUp(req);
    if (box.state == DepositService::BalanceBox::Shown)
        DBEdit3->setText(box.text);
    else if (box.state == DepositService::BalanceBox::Emptied)
        DBEdit3->clear();
}

void DepositWindow::cancelTopUp()
{
    DBEdit3->clear();
    hide();
}

void DepositWindow::editPolicy()
{
    setPolicyEditing(true);
}

void DepositWindow::savePolicy()
{
    writePolicy();
    setPolicyEditing(false);
}

void DepositWindow::closeEvent(QCloseEvent *event)
{
    // Closing by the title bar stores the selections too (取消 does not).
    writePolicy();
    QWidget::closeEvent(event);
}

bool DepositWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Edit1 && event->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(event);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            topUp();
            return true;
        }
        const QString t = k->text();
        if (!t.isEmpty() && k->key() != Qt::Key_Backspace && k->key() != Qt::Key_Delete) {
            const QChar c = t.at(0);
            if (!(c.isDigit() && c.unicode() < 128) && c != QLatin1Char('-'))
                return true; // dropped
        }
    }
    return QWidget::eventFilter(watched, event);
}
