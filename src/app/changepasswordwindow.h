#pragma once
#include "app/loginservice.h"

#include <QWidget>

class ConsoleCore;
class QLineEdit;
class QPushButton;

// 修改密码: the current user's password. Its buttons take the windows' one
// gate (WindowAction): pressed again, however, while a change waits, they
// do nothing.
// (Legacy name TeditpassForm.)
class ChangePasswordWindow : public QWidget
{
    Q_OBJECT
public:
    explicit ChangePasswordWindow(ConsoleCore &core, QWidget *parent = nullptr);

    QLineEdit *oldPasswordEdit = nullptr;    // 输入原密码 (sEdit1)
    QLineEdit *newPasswordEdit = nullptr;    // 输入新密码 (sEdit2)
    QLineEdit *repeatPasswordEdit = nullptr; // 再次输入新密码 (sEdit3)
    QPushButton *changeButton = nullptr;     // 修改密码 (sButton1)
    QPushButton *cancelButton = nullptr;     // 取消 (sButton2)

    void prepareEntry();   // the three edits emptied (FormShow)
    void changePassword(); // 修改密码
    void cancelChange();   // 取消

protected:
    void showEvent(QShowEvent *event) override;

private:
    void clearEdits();
    LoginService m_service;
};
