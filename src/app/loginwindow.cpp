/*
 * Shows the name and password fields and hands what was typed to LoginService, whose result
 * decides whether the dialog closes. Each showing starts with an empty password and the last
 * user's name. Success accepts the dialog, a wrong password keeps it open for another try, and a
 * login given up for unsaved edits ends it like a cancel.
 */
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
    userNameEdit = new QLineEdit(this);
    userNameEdit->setObjectName(QStringLiteral("nameEdit1"));
    passwordEdit = new QLineEdit(this);
    passwordEdit->setObjectName(QStringLiteral("passEdit"));
    passwordEdit->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("用户名："), userNameEdit);
    form->addRow(QStringLiteral("密    码："), passwordEdit);
    outer->addLayout(form);

    auto *buttons = new QHBoxLayout;
    loginButton = new QPushButton(QStringLiteral("登陆"), this);
    loginButton->setObjectName(QStringLiteral("Buttonok"));
    // With autoDefault on, Enter in an edit could also click this button, and the login would run
    // a second time beside the returnPressed connection.
    loginButton->setAutoDefault(false);
    cancelButton = new QPushButton(QStringLiteral("取消"), this);
    cancelButton->setObjectName(QStringLiteral("Buttonexit"));
    cancelButton->setAutoDefault(false);
    buttons->addStretch(1);
    buttons->addWidget(loginButton);
    buttons->addWidget(cancelButton);
    outer->addLayout(buttons);

    connect(loginButton, &QPushButton::clicked, this, &LoginWindow::logIn);
    connect(cancelButton, &QPushButton::clicked, this, &LoginWindow::cancelLogin);
    // Enter in the password edit clicks 登陆.
    connect(passwordEdit, &QLineEdit::returnPressed, this, &LoginWindow::logIn);
}

void LoginWindow::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    prepareEntry();
    if (parentWidget()) {
        const QRect pr = parentWidget()->frameGeometry();
        // Both centres are lined up: with the parent's centre at (500, 400) and a dialog of 300 by
        // 200, whose own centre is (149, 99), the corner goes to (351, 301).
        move(pr.center() - rect().center());
    }
}

void LoginWindow::prepareEntry()
{
    passwordEdit->clear();
    userNameEdit->setText(m_service.lastUserName());
    // The name is already filled in, so typing can start at the password.
    passwordEdit->setFocus();
}

void LoginWindow::logIn()
{
    m_last = m_service.login(userNameEdit->text(), passwordEdit->text());
    switch (m_last) {
    case LoginService::Result::User:
    case LoginService::Result::Master:
        passwordEdit->clear();
        accept();
        break;
    case LoginService::Result::Wrong:
        passwordEdit->clear();
        passwordEdit->setFocus();
        break;
    // The typed password stays, so the user can try again without entering it anew.
    case LoginService::Result::DatabaseError:
    case LoginService::Result::Busy:
        break;
    case LoginService::Result::Kept:
        // Back to the unsaved edits under the old login.
        cancelLogin();
        break;
    }
}

void LoginWindow::cancelLogin()
{
    // The dialog object is kept and shown again later, so the password must not stay in it.
    passwordEdit->clear();
    reject();
}
