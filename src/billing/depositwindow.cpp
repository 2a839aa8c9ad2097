/*
 * Builds the deposit form, turns its entries into requests to DepositService and keeps the
 * service's arrears policy equal to two combo boxes. Picking an entry or confirming a top-up hands
 * the texts to the service, and the balance box takes what comes back. The policy travels from
 * login.ini to the boxes and from there to the service; saving or closing writes it back. A show
 * event refills the lists and rereads the policy.
 */
#include "billing/depositwindow.h"

#include "core/prompter.h"
#include "core/windowaction.h"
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

    // Returns a plain QWidget, so the calls below cast back to the type they have just created.
    // The widgets start as children of the window, and the layouts later move them into their
    // group boxes.
    auto named = [](QWidget *w, const char *name) {
        w->setObjectName(QString::fromLatin1(name));
        return w;
    };
    accountBox = static_cast<QComboBox *>(named(new QComboBox(this), "ComboBox2"));
    extensionBox = static_cast<QComboBox *>(named(new QComboBox(this), "ComboBox1"));
    for (QComboBox *c : {extensionBox, accountBox}) {
        c->setEditable(true);
        c->setInsertPolicy(QComboBox::NoInsert);
    }
    amountEdit = static_cast<QLineEdit *>(named(new QLineEdit(QStringLiteral("0"), this), "Edit1"));
    balanceEdit = static_cast<QLineEdit *>(named(new QLineEdit(this), "DBEdit3"));
    balanceEdit->setReadOnly(true);
    batchBox = static_cast<QCheckBox *>(named(new QCheckBox(QStringLiteral("批量添加押金"), this), "sCheckBox1"));
    rangeFromEdit = static_cast<QLineEdit *>(named(new QLineEdit(this), "Edit2"));
    rangeToEdit = static_cast<QLineEdit *>(named(new QLineEdit(this), "Edit3"));
    topUpButton = static_cast<QPushButton *>(named(new QPushButton(QStringLiteral("确定"), this), "Button1"));
    cancelButton = static_cast<QPushButton *>(named(new QPushButton(QStringLiteral("取消"), this), "Button2"));
    editPolicyButton = static_cast<QPushButton *>(named(new QPushButton(QStringLiteral("编辑"), this), "Button3"));
    savePolicyButton = static_cast<QPushButton *>(named(new QPushButton(QStringLiteral("保存"), this), "Button4"));
    arrearsAllowedBox = static_cast<QComboBox *>(named(new QComboBox(this), "ComboBox3"));
    // The order matters: index 1 means allowed in readPolicy and policySelected, and the index of
    // the class box is the grade itself.
    arrearsAllowedBox->addItems({QStringLiteral("不允许"), QStringLiteral("允许")});
    arrearsClassBox = static_cast<QComboBox *>(named(new QComboBox(this), "ComboBox4"));
    arrearsClassBox->addItems(deposit::classWords());
    notesLabel = static_cast<QLabel *>(named(new QLabel(this), "Label11"));
    notesLabel->setText(QStringLiteral("1、充值金额必须为整数！当为负数时，确定后将扣除相应的押金！\n"
                                    "2、不允许欠费呼叫时，漫游账号如果欠费将无法登陆！\n"
                                    "3、欠费恢复必须指定账号或者分机号码进行充值！\n"
                                    "4、批量充值无法恢复分机账号的原有等级或漫游账号的登录权限。"));
    notesLabel->setWordWrap(true);

    auto *top = new QGroupBox(QStringLiteral("押金充值"), this);
    auto *g = new QGridLayout(top);
    g->addWidget(new QLabel(QStringLiteral("帐号名称："), top), 0, 0);
    g->addWidget(accountBox, 0, 1, 1, 3);
    g->addWidget(new QLabel(QStringLiteral("分机号码："), top), 1, 0);
    g->addWidget(extensionBox, 1, 1, 1, 3);
    g->addWidget(new QLabel(QStringLiteral("充值金额："), top), 2, 0);
    g->addWidget(amountEdit, 2, 1);
    g->addWidget(new QLabel(QStringLiteral("余额："), top), 2, 2);
    g->addWidget(balanceEdit, 2, 3);
    g->addWidget(batchBox, 3, 0, 1, 4);
    g->addWidget(new QLabel(QStringLiteral("号码范围："), top), 4, 0);
    g->addWidget(rangeFromEdit, 4, 1);
    g->addWidget(new QLabel(QStringLiteral("至："), top), 4, 2);
    g->addWidget(rangeToEdit, 4, 3);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(topUpButton);
    buttons->addWidget(cancelButton);
    g->addLayout(buttons, 5, 0, 1, 4);

    auto *policyBox = new QGroupBox(QStringLiteral("欠费设置"), this);
    auto *p = new QGridLayout(policyBox);
    p->addWidget(new QLabel(QStringLiteral("1、是否允许欠费呼叫："), policyBox), 0, 0);
    p->addWidget(arrearsAllowedBox, 0, 1);
    p->addWidget(new QLabel(QStringLiteral("2、欠费时的呼叫权限："), policyBox), 1, 0);
    p->addWidget(arrearsClassBox, 1, 1);
    auto *pb = new QHBoxLayout;
    pb->addStretch(1);
    pb->addWidget(editPolicyButton);
    pb->addWidget(savePolicyButton);
    p->addLayout(pb, 2, 0, 1, 2);

    auto *outer = new QVBoxLayout(this);
    outer->addWidget(top);
    outer->addWidget(policyBox);
    outer->addWidget(notesLabel);

    // activated comes from the user's choice only, so the selection made in resetEntries does not
    // ask for a balance.
    connect(extensionBox, &QComboBox::activated, this, &DepositWindow::showExtensionBalance);
    connect(accountBox, &QComboBox::activated, this, &DepositWindow::showAccountBalance);
    connect(topUpButton, &QPushButton::clicked, this, &DepositWindow::topUp);
    connect(cancelButton, &QPushButton::clicked, this, &DepositWindow::cancelTopUp);
    connect(editPolicyButton, &QPushButton::clicked, this, &DepositWindow::editPolicy);
    connect(savePolicyButton, &QPushButton::clicked, this, &DepositWindow::savePolicy);
    // Unlike activated, this signal also fires when code changes the index. Connecting after the
    // boxes were filled keeps the filling from overwriting the service's policy.
    connect(arrearsAllowedBox, &QComboBox::currentIndexChanged, this, &DepositWindow::policySelected);
    connect(arrearsClassBox, &QComboBox::currentIndexChanged, this, &DepositWindow::policySelected);
    amountEdit->installEventFilter(this);
    // Comes last because the stored indexes can only be selected once both boxes have their items.
    loadPolicy();
}

void DepositWindow::loadPolicy()
{
    readPolicy();
    setPolicyEditing(false);
}

void DepositWindow::readPolicy()
{
    // Read into a local copy first: setting the class box fires policySelected while the other box
    // still shows its old value, so the service holds a mix of both until the next lines complete
    // it.
    const ArrearsPolicy p = ArrearsPolicy::load(m_loginIni());
    arrearsClassBox->setCurrentIndex(p.grade);
    arrearsAllowedBox->setCurrentIndex(p.allowed ? 1 : 0);
    // No signal comes when both indexes already match, as with grade 0 and calls not allowed on
    // fresh boxes, so the service is brought up to date here.
    policySelected();
}

void DepositWindow::policySelected()
{
    // The selections are the policy in force: the deduction reads them.
    m_service.policy.allowed = arrearsAllowedBox->currentIndex() == 1;
    const int g = arrearsClassBox->currentIndex();
    // A box without a selection gives index -1, which becomes grade 0.
    m_service.policy.grade = g >= 0 && g <= 3 ? g : 0;
}

void DepositWindow::writePolicy()
{
    // Corrects the box itself, so that the screen, the service and the file agree. If the save
    // fails, the selections stay in force until the file is next read.
    if (arrearsClassBox->currentIndex() < 0 || arrearsClassBox->currentIndex() > 3)
        arrearsClassBox->setCurrentIndex(0);
    policySelected();
    if (!m_service.policy.save(m_loginIni()))
        prompter().information(QStringLiteral("欠费设置无法保存到 login.ini！"));
}

void DepositWindow::setPolicyEditing(bool on)
{
    // This locks out the user only; readPolicy can still set the disabled boxes.
    arrearsAllowedBox->setEnabled(on);
    arrearsClassBox->setEnabled(on);
    savePolicyButton->setEnabled(on);
}

void DepositWindow::showEvent(QShowEvent *event)
{
    resetEntries();
    QWidget::showEvent(event);
}

void DepositWindow::resetEntries()
{
    accountBox->clear();
    extensionBox->clear();
    extensionBox->addItems(m_service.extensionList());
    accountBox->addItems(m_service.accountNames());
    // Filling an empty combo box selects its first entry, so that selection is taken back here.
    accountBox->setCurrentIndex(-1);
    accountBox->setEditText(QString());
    // With two or more extensions the second one is selected: 801, 802, 803 gives 802, while a
    // lone 801 leaves the box blank.
    extensionBox->setCurrentIndex(extensionBox->count() >= 2 ? 1 : -1);
    if (extensionBox->count() < 2)
        extensionBox->setEditText(QString());
    amountEdit->setText(QStringLiteral("0"));
    batchBox->setChecked(false);
    readPolicy();
    setPolicyEditing(false);
    raise();
}

void DepositWindow::showExtensionBalance()
{
    const WindowAction action(windowTitle());
    if (!action)
        return;
    // Blanking the other box leaves a single key for a top-up that follows. Setting the text does
    // not emit activated, so the two handlers do not call each other.
    accountBox->setEditText(QString());
    balanceEdit->setText(m_service.balanceOf(extensionBox->currentText(), false));
}

void DepositWindow::showAccountBalance()
{
    const WindowAction action(windowTitle());
    if (!action)
        return;
    extensionBox->setEditText(QString());
    balanceEdit->setText(m_service.balanceOf(accountBox->currentText(), true));
}

void DepositWindow::topUp()
{
    // The guard is a named object that lives until the method returns, so a second click or Enter
    // while the service waits for the database stops at the check below.
    const WindowAction action(windowTitle());
    if (!action)
        return;
    DepositService::TopUpRequest req;
    req.batch = batchBox->isChecked();
    req.from = rangeFromEdit->text();
    req.to = rangeToEdit->text();
    req.extension = extensionBox->currentText();
    req.account = accountBox->currentText();
    req.amount = amountEdit->text();
    // The texts go over as typed, and parsing the amount is left to the service. A box state of
    // Unchanged keeps the balance shown before.
    const DepositService::BalanceBox box = m_service.topUp(req);
    if (box.state == DepositService::BalanceBox::Shown)
        balanceEdit->setText(box.text);
    else if (box.state == DepositService::BalanceBox::Emptied)
        balanceEdit->clear();
}

void DepositWindow::cancelTopUp()
{
    const WindowAction action(windowTitle());
    if (!action)
        return;
    balanceEdit->clear();
    // hide() sends no close event, so writePolicy does not run. Changed selections stay in force,
    // unsaved, until the next show event rereads the file.
    hide();
}

void DepositWindow::editPolicy()
{
    const WindowAction action(windowTitle());
    if (!action)
        return;
    setPolicyEditing(true);
}

void DepositWindow::savePolicy()
{
    const WindowAction action(windowTitle());
    if (!action)
        return;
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
    if (watched == amountEdit && event->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(event);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            topUp();
            return true;
        }
        const QString t = k->text();
        // Arrow keys carry no text and pass through. Backspace and Delete can carry a control
        // character, so they are let through by name.
        if (!t.isEmpty() && k->key() != Qt::Key_Backspace && k->key() != Qt::Key_Delete) {
            const QChar c = t.at(0);
            // isDigit also accepts the digits of other scripts, hence the limit of 128. Typing 1.5
            // leaves 15; 5-3 gets through here but is no amount for deposit::wholeAmountCents.
            if (!(c.isDigit() && c.unicode() < 128) && c != QLatin1Char('-'))
                return true; // dropped
        }
    }
    return QWidget::eventFilter(watched, event);
}
