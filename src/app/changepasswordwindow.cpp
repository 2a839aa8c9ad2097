/*
 * Builds a window with three masked edits and passes their texts to the login service, whose
 * result decides whether the window closes. Both buttons first construct a WindowAction and do
 * nothing if it tests false. The edits are emptied on each show and again before the window closes
 * itself, so typed passwords do not stay in a hidden window.
 */
#include "app/changepasswordwindow.h"

#include "core/windowaction.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

ChangePasswordWindow::ChangePasswordWindow(ConsoleCore &core, QWidget *parent) : QWidget(parent, Qt::Window), m_service(core)
{
    setObjectName(QStringLiteral("editpassForm"));
    setWindowTitle(QStringLiteral("修改密码"));
    // Above all other windows when shown, without taking the focus.
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setAttribute(Qt::WA_ShowWithoutActivating);
    auto *outer = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    auto edit = [this](const char *name) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setEchoMode(QLineEdit::Password);
        return e;
    };
    // Created here and not on first show, because clearEdits() uses all three pointers unchecked.
    oldPasswordEdit = edit("sEdit1");
    newPasswordEdit = edit("sEdit2");
    repeatPasswordEdit = edit("sEdit3");
    form->addRow(QStringLiteral("输入原密码："), oldPasswordEdit);
    form->addRow(QStringLiteral("输入新密码："), newPasswordEdit);
    form->addRow(QStringLiteral("再次输入新密码："), repeatPasswordEdit);
    outer->addLayout(form);
    auto *buttons = new QHBoxLayout;
    changeButton = new QPushButton(QStringLiteral("修改密码"), this);
    changeButton->setObjectName(QStringLiteral("sButton1"));
    cancelButton = new QPushButton(QStringLiteral("取消"), this);
    cancelButton->setObjectName(QStringLiteral("sButton2"));
    buttons->addStretch(1);
    buttons->addWidget(changeButton);
    buttons->addWidget(cancelButton);
    outer->addLayout(buttons);
    connect(changeButton, &QPushButton::clicked, this, &ChangePasswordWindow::changePassword);
    connect(cancelButton, &QPushButton::clicked, this, &ChangePasswordWindow::cancelChange);
}

void ChangePasswordWindow::showEvent(QShowEvent *event)
{
    // Qt also sends this event when a minimized window is restored, so half-typed entries are
    // emptied then too.
    QWidget::showEvent(event);
    prepareEntry();
}

void ChangePasswordWindow::clearEdits()
{
    oldPasswordEdit->clear();
    newPasswordEdit->clear();
    repeatPasswordEdit->clear();
}

void ChangePasswordWindow::prepareEntry()
{
    clearEdits();
}

void ChangePasswordWindow::changePassword()
{
    // A named local lasts until the method returns, so it spans the service call; an unnamed
    // temporary would end at once.
    const WindowAction action(windowTitle());
    if (!action)
        return;
    switch (m_service.changePassword(oldPasswordEdit->text(), newPasswordEdit->text(), repeatPasswordEdit->text())) {
    case LoginService::ChangeResult::Changed:
        clearEdits();
        close();
        break;
    // The texts stay, so only the old password needs retyping.
    case LoginService::ChangeResult::WrongOld:
        oldPasswordEdit->setFocus();
        break;
    // The window stays open with its entries and focus untouched.
    case LoginService::ChangeResult::Mismatch:
    case LoginService::ChangeResult::Failed:
        break;
    }
}

void ChangePasswordWindow::cancelChange()
{
    const WindowAction action(windowTitle());
    if (!action)
        return;
    clearEdits();
    close();
}
