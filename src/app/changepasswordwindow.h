#pragma once
#include "app/loginservice.h"

#include <QWidget>

class ConsoleCore;
class QLineEdit;
class QPushButton;

// 修改密码: the current user's password.
// (Legacy name TeditpassForm.)
class ChangePasswordWindow : public QWidget
{
    Q_OBJECT
public:
    explicit ChangePasswordWindow(ConsoleCore &core, QWidget *parent = nullptr);

    QLineEdit *sEdit1 = nullptr; // 输入原密码
    QLineEdit *sEdit2 = nullptr; // 输入新密码
    QLineEdit *sEdit3 = nullptr; // 再次输入新密码
    QPushButton *sButton1 = nullptr;
    QPushButton *sButton2 = nullptr;

    void prepareEntry();   // the three edits emptied (FormShow)
    void changePassword(); // 修改密码 (sButton1)
    void cancelChange();   // 取消 (sButton2)

protected:
    void showEvent(QShowEvent *event) override;

private:
    void clearEdits();
    LoginService m_service;
};
