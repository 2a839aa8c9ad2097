#include "app/loginwindow.h"

#include "app/consolecore.h"

#include <QFont>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

LoginWindow::LoginWindow(ConsoleCore &core, QWidget *parent) : QDialog(parent), m_service(core)
{
    setObjectName(QStringLiteral("LoginForm"));
    setWindowTitle(QStringLiteral("登陆系统"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(true);

    auto *outer = new QVBoxLayout(this);
    auto *title = new QLabel(QStringLiteral("电话交换机管理系统"), this);
    QFont f = title->font();
    f.setPointSize(f.pointSize() + 6);
    f.setBold(true);
    title->setFont(f);
    title->setAlignment(Qt::AlignCenter);
    outer->addWidget(title);

    auto *form = new QFormLayout;
    nameEdit1 = new QLineEdit(this);
    nameEdit1->setObjectName(QStringLiteral("nameEdit1"));
    passEdit = new QLineEdit(this);
    passEdit->setObjectName(QStringLiteral("passEdit"));
    passEdit->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("用户名："), nameEdit1);
    form->addRow(QStringLiteral("密    码："), passEdit);
    outer->addLayout(form);

    auto *buttons = new QHBoxLayout;
    Buttonok = new QPushButton(QStringLiteral("登陆"), this);
    Buttonok->setObjectName(QStringLiteral("Buttonok"));
    Buttonok->setAutoDefault(false);
    Buttonexit = new QPushButton(QStringLiteral("取消"), this);
    Buttonexit->setObjectName(QStringLiteral("Buttonexit"));
    Buttonexit->setAutoDefault(false);
    buttons->addStretch(1);
    buttons->addWidget(Buttonok);
    buttons->addWidget(Buttonexit);
    outer->addLayout(buttons);

    connect(Buttonok, &QPushButton::clicked, this, &LoginWindow::logIn);
    connect(Buttonexit, &QPushButton::clicked, this, &LoginWindow::cancelLogin);
    // Enter in the password edit clicks 登陆.
    connect(passEdit, &QLineEdit::returnPressed, this, &LoginWindow::logIn);
}

void LoginWindow::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    prepareEntry();
    if (parentWidget()) {
        const QRect pr = parentWidget()->frameGeometry();
        move(pr.center() - rect().center());
    }
}

void LoginWindow::prepareEntry()
{
    passEdit->clear();
    nameEdit1->setText(m_service.lastUserName());
    passEdit->setFocus();
}

void LoginWindow::logIn()
{
    m_last = m_service.login(nameEdit1->text(), passEdit->text());
    switch (m_last) {
    case LoginService::Result::User:
    case LoginService::Result::Master:
        passEdit->clear();
        accept();
        break;
    case LoginService::Result::Wrong:
        passEdit->clear();
        passEdit->setFocus();
        break;
    case LoginService::Result::DatabaseError:
        break;
    }
}

void LoginWindow::cancelLogin()
{
    passEdit->clear();
    reject();
}
