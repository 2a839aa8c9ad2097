#pragma once
#include "app/usersadmin.h"

#include <QWidget>

#include <array>

class ConsoleCore;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

// 系统用户管理: the user list, one user's rights, account, name and password,
// and 添加用户 / 保存 / 删除用户.
// (Legacy name TSysUserForm.)
class UserManagerWindow : public QWidget
{
    Q_OBJECT
public:
    explicit UserManagerWindow(ConsoleCore &core, QWidget *parent = nullptr);

    QComboBox *ComboBox1 = nullptr;
    std::array<QCheckBox *, 10> DBCheckBox{}; // DBCheckBox1 .. DBCheckBox10
    QLineEdit *DBEdit3 = nullptr;             // 用户帐号
    QLineEdit *DBEdit2 = nullptr;             // 用户姓名
    QLineEdit *DBEdit4 = nullptr;             // 用户密码
    QPushButton *Button21 = nullptr;          // 添加用户
    QPushButton *Button22 = nullptr;          // 保存
    QPushButton *Button20 = nullptr;          // 删除用户

    UsersAdmin &admin() { return m_admin; }

    void showUsers();      // the list afresh, user "admin" shown (FormShow)
    void openChosenUser(); // the user picked in the list (ComboBox1Click)
    void addUser();        // 添加用户 (Button21)
    void saveUser();       // 保存 (Button22)
    void deleteUser();     // 删除用户 (Button20)
    void closeUsers();     // the window closes (FormClose)

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void showRecord();
    void showList();

    ConsoleCore &m_core;
    UsersAdmin m_admin;
};
