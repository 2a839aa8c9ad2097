#pragma once
#include "app/loginservice.h"

#include <QDialog>

class ConsoleCore;
class QLineEdit;
class QPushButton;

// 登陆系统: user name and password; 登陆 runs the login.
// (Legacy name TLoginForm.)
class LoginWindow : public QDialog
{
    Q_OBJECT
public:
    explicit LoginWindow(ConsoleCore &core, QWidget *parent = nullptr);

    QLineEdit *userNameEdit = nullptr; // 用户名 (nameEdit1)
    QLineEdit *passwordEdit = nullptr; // 密码 (passEdit)
    QPushButton *loginButton = nullptr;  // 登陆 (Buttonok)
    QPushButton *cancelButton = nullptr; // 取消 (Buttonexit)

    void prepareEntry(); // the last user's name, an empty password (FormShow)
    void logIn();        // 登陆 (Buttonok)
    void cancelLogin();  // 取消 (Buttonexit)
    LoginService::Result lastResult() const { return m_last; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    LoginService m_service;
    LoginService::Result m_last = LoginService::Result::Wrong;
};
