/*
 * Keeps one login outside the user table: a name and a password hash in an ini file in the program
 * folder. Checking and storing both go through IniFile and LoginPassword, so the hash is what
 * reaches the file. The terminal command reads the password twice, compares the two, refuses an
 * empty one and then calls set(), which hashes before it touches the file.
 */
#include "app/loginmaster.h"

#include "app/loginpassword.h"
#include "store/inifile.h"
#include "store/programfolder.h"

#include <QFile>

#include <termios.h>
#include <unistd.h>

namespace {
const QString kSection = QStringLiteral("Master");
const QString kUser = QStringLiteral("User");
const QString kPassword = QStringLiteral("Password");

QString readLine(FILE *in, FILE *out, const char *prompt)
{
    fputs(prompt, out);
    fflush(out);
    const int fd = fileno(in);
    termios old {};
    // For a pipe isatty() is false, so the echo changes are skipped and the line is simply read.
    const bool tty = isatty(fd) && tcgetattr(fd, &old) == 0;
    if (tty) {
        termios quiet = old;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    QByteArray line;
    int c;
    while ((c = fgetc(in)) != EOF && c != '\n')
        line.append(static_cast<char>(c));
    // Enter was not echoed either, so the line break is written by hand after the old mode is
    // back.
    if (tty) {
        tcsetattr(fd, TCSAFLUSH, &old);
        fputs("\n", out);
    }
    if (line.endsWith('\r'))
        line.chop(1);
    QString s = QString::fromLocal8Bit(line);
    line.fill('\0');
    return s;
}
} // namespace

namespace MasterLogin {

QString settingsFile()
{
    return ProgramFolder::file(QStringLiteral("master.ini"));
}

QString defaultUser()
{
    return QStringLiteral("kestra");
}

QString userName()
{
    const QString u = IniFile::read(settingsFile(), kSection, kUser, defaultUser());
    // A stored but empty name counts as no name, the same rule as in matches() and set().
    return u.isEmpty() ? defaultUser() : u;
}

bool isSet()
{
    return LoginPassword::looksLikeHash(IniFile::read(settingsFile(), kSection, kPassword));
}

bool matches(const QString &typedName, const QString &typedPassword)
{
    IniFile ini(settingsFile());
    if (!ini.load())
        return false;
    QString user = ini.value(kSection, kUser, defaultUser());
    if (user.isEmpty())
        user = defaultUser();
    if (typedName != user)
        return false;
    return LoginPassword::verify(ini.value(kSection, kPassword), typedPassword);
}

bool set(const QString &user, const QString &password, QString *error)
{
    // Hashing comes first, so a failure here leaves the file as it was.
    const QString h = LoginPassword::hash(password);
    if (h.isEmpty()) {
        if (error)
            *error = QStringLiteral("无法计算密码的散列值。");
        return false;
    }
    // A file that cannot be loaded stops the change before save() could replace it.
    IniFile ini(settingsFile());
    if (!ini.load()) {
        if (error)
            *error = QStringLiteral("无法读取 %1。").arg(settingsFile());
        return false;
    }
    ini.setValue(kSection, kUser, user.isEmpty() ? defaultUser() : user);
    ini.setValue(kSection, kPassword, h);
    if (!ini.save()) {
        if (error)
            *error = QStringLiteral("无法写入 %1。").arg(settingsFile());
        return false;
    }
    QFile::setPermissions(settingsFile(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

int runSetPasswordCommand(const QString &user, FILE *in, FILE *out)
{
    // Without a given name the stored one is kept, so only the password changes.
    const QString name = user.isEmpty() ? userName() : user;
    fprintf(out, "%s\n", qPrintable(QStringLiteral("设置主登录 %1 的密码（保存在 %2）").arg(name, settingsFile())));
    const QString first = readLine(in, out, "新密码：");
    const QString second = readLine(in, out, "再次输入新密码：");
    if (first != second) {
        fprintf(out, "%s\n", "两次输入的密码不一致");
        return 1;
    }
    // Checked on the trimmed text: three blanks normalise to nothing and are refused.
    if (LoginPassword::normalise(first).isEmpty()) {
        fprintf(out, "%s\n", "密码不能为空");
        return 1;
    }
    QString error;
    if (!set(name, first, &error)) {
        fprintf(out, "%s\n", qPrintable(error));
        return 1;
    }
    fprintf(out, "%s\n", "密码已保存。");
    return 0;
}

} // namespace MasterLogin
