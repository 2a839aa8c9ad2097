#pragma once
#include <QString>

#include <cstdio>

// The master login: a user name and a password hash kept in master.ini
// beside login.ini ([Master] User, Password). It logs in with all ten rights
// when the user table has no matching row. There is no built-in password:
// until one is set (pbxconsole --set-master-password) the master login is
// off.
namespace MasterLogin {
QString settingsFile();          // program folder + "master.ini"
QString defaultUser();           // "kestra"
QString userName();              // [Master] User, or the default
bool isSet();                    // a password hash is stored
// The typed name and password equal the master login.
bool matches(const QString &typedName, const QString &typedPassword);
// Stores the user name and the hash of the password (file readable by its
// owner only). Returns false with a reason.
bool set(const QString &user, const QString &password, QString *error = nullptr);

// The terminal command: asks twice for the password without echo (or reads
// two lines from a pipe) and stores it. Returns the process exit code.
int runSetPasswordCommand(const QString &user, FILE *in = stdin, FILE *out = stderr);
} // namespace MasterLogin
