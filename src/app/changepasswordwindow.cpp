#include "app/changepasswordwindow.h"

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
    sEdit1 = edit("sEdit1");
    sEdit2 = edit("sEdit2");
    sEdit3 = edit("sEdit3");
    form->addRow(QStringLiteral("输入原密码："), sEdit1);
    form->addRow(QStringLiteral("输入新密码："), sEdit2);
    form->addRow(QStringLiteral("再次输入新密码："), sEdit3);
    outer->addLayout(form);
    auto *buttons = new QHBoxLayout;
    sButton1 = new QPushButton(QStringLiteral("修改密码"), this);
    sButton1->setObjectName(QStringLiteral("sButton1"));
    sButton2 = new QPushButton(QStringLiteral("取消"), this);
    sButton2->setObjectName(QStringLiteral("sButton2"));
    buttons->addStretch(1);
    buttons->addWidget(sButton1);
    buttons->addWidget(sButton2);
    outer->addLayout(buttons);
    connect(sButton1, &QPushButton::clicked, this, &ChangePasswordWindow::changePassword);
    connect(sButton2, &QPushButton::clicked, this, &ChangePasswordWindow::cancelChange);
}

void ChangePasswordWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    prepareEntry();
}

void ChangePasswordWindow::clearEdits()
{
    sEdit1->clear();
    sEdit2->clear();
    sEdit3->clear();
}

void ChangePasswordWindow::prepareEntry()
{
    clearEdits();
}

void ChangePasswordWindow::changePassword()
{
    switch (m_service.changePassword(sEdit1->text(), sEdit2->text(), sEdit3->text())) {
    case LoginService::ChangeResult::Changed:
        clearEdits();
        close();
        break;
    case LoginService::ChangeResult::WrongOld:
        sEdit1->setFocus();
        break;
    case LoginService::ChangeResult::Mismatch:
    case LoginService::ChangeResult::Failed:
        break;
    }
}

void ChangePasswordWindow::cancelChange()
{
    clearEdits();
    close();
}
