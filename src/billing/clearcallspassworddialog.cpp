/*
 * Builds a prompt that stays on top, with a masked edit whose text password() hands back. The two
 * buttons merely accept or reject: the password is not checked here, so the caller compares it and
 * must read it while the dialog object still exists.
 */
#include "billing/clearcallspassworddialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

ClearCallsPasswordDialog::ClearCallsPasswordDialog(QWidget *parent) : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("passwdog"));
    setWindowTitle(QStringLiteral("提示信息！"));
    passwordEdit = new QLineEdit(this);
    passwordEdit->setObjectName(QStringLiteral("Edit1"));
    passwordEdit->setEchoMode(QLineEdit::Password);
    auto *ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setObjectName(QStringLiteral("Button1"));
    ok->setDefault(true); // Enter in the edit clicks it
    auto *cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("Button2"));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Constructing the layout with the dialog installs it there, and addLayout() makes the button
    // row its child, so neither needs deleting.
    auto *l = new QVBoxLayout(this);
    l->addWidget(new QLabel(QStringLiteral("请输入管理员密码："), this));
    l->addWidget(passwordEdit);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    l->addLayout(buttons);
}

QString ClearCallsPasswordDialog::password() const
{
    return passwordEdit->text();
}
