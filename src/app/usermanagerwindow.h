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
// and 添加用户 / 保存 / 删除用户. Its actions take the windows' one gate
// (WindowAction): activated again, however, while one is under way, they
// do nothing; a save called off in the wait window keeps what was typed.
// (Legacy name TSysUserForm.)
class UserManagerWindow : public QWidget
{
    Q_OBJECT
public:
    explicit UserManagerWindow(ConsoleCore &core, QWidget *parent = nullptr);

    QComboBox *userBox = nullptr;             // the user list (ComboBox1)
    std::array<QCheckBox *, 10> rightBoxes{}; // the rights, DBCheckBox1 .. DBCheckBox10
    QLineEdit *accountEdit = nullptr;         // 用户帐号 (DBEdit3)
    QLineEdit *nameEdit = nullptr;            // 用户姓名 (DBEdit2)
    QLineEdit *passwordEdit = nullptr;        // 用户密码 (DBEdit4)
    QPushButton *addButton = nullptr;         // 添加用户 (Button21)
    QPushButton *saveButton = nullptr;        // 保存 (Button22)
    QPushButton *deleteButton = nullptr;      // 删除用户 (Button20)

    UsersAdmin &admin() { return m_admin; }

    void showUsers();      // the list afresh, user "admin" shown (FormShow)
    void openChosenUser(); // the user picked in the list (ComboBox1Click)
    void addUser();        // 添加用户
    void saveUser();       // 保存
    void deleteUser();     // 删除用户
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
