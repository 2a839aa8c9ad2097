#pragma once
#include <QString>

class ConsoleCore;

// What the login, the password change and the logout do to the console,
// without a window: the rights, the switch link, the clock-set and wake-up
// timers, the status panels and login.ini.
class LoginService
{
public:
    explicit LoginService(ConsoleCore &core) : m_core(core) {}

    // Busy: refused while frames to the switch are queued or on the line.
    // Kept: the user chose to go on with what the logged-in user left
    // unsaved; the old login stays.
    enum class Result { User, Master, Wrong, DatabaseError, Busy, Kept };
    // The login of 登陆: messages go through the prompter.
    Result login(const QString &typedName, const QString &typedPassword);

    // 修改密码 for the current user; true when the password was changed
    // (the window then closes). A change called off while it waited (the
    // wait window's 取消) is Failed without a word.
    enum class ChangeResult { Changed, WrongOld, Mismatch, Failed };
    ChangeResult changePassword(const QString &oldPassword, const QString &newPassword, const QString &repeated);
    // What 修改密码 tells the master login: the command that sets its
    // password for the program folder in use.
    static QString masterPasswordText();

    // login.ini [Login] Username, "admin" when missing.
    QString lastUserName() const;

private:
    void bringUpPorts();
    bool settled();
    bool sysRowOn(int row) const;

    ConsoleCore &m_core;
};
