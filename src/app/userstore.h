#pragma once
#include "store/databasewriter.h"
#include "app/rights.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <optional>

// One row of adminUser as the console uses it. The password hash stays in
// the table; nothing outside UserStore reads it.
struct UserRecord {
    QString name;        // User_Name
    QString displayName; // namec
    Rights rights;       // a1 .. a10
};

// The users table adminUser on a connection handed in by its owner. Every
// value goes in as a bound parameter; passwords go in and are compared only
// as hashes (LoginPassword).
class UserStore
{
public:
    // Its writes run through `writer` (the database's one writer) when
    // given, else on `db`.
    explicit UserStore(QSqlDatabase db, DatabaseWriter writer = {}) : m_db(std::move(db)), m_writer(std::move(writer)) {}

    // The last database error, in words, after a call returned an error
    // (the driver's own text goes to the run log).
    QString lastError() const { return m_error; }
    // The last write was called off before it ran (the wait window's
    // 取消): nothing was written and there is nothing to tell.
    bool lastWriteDropped() const { return m_dropped; }

    enum class Found { Yes, No, Error };
    // The login look-up: the first row named `name` (exactly) whose password
    // matches the typed one.
    Found authenticate(const QString &name, const QString &typedPassword, UserRecord *out = nullptr);

    // User names in table order; std::nullopt on a database error.
    std::optional<QStringList> userNames();
    // The row named `name`; Found::No when there is none.
    Found user(const QString &name, UserRecord *out);
    Found exists(const QString &name);

    bool addUser(const UserRecord &user, const QString &password);
    // Rewrites the row stored as `storedName`; the password only when given.
    bool updateUser(const QString &storedName, const UserRecord &user, const std::optional<QString> &password);
    bool removeUser(const QString &name);
    bool setPassword(const QString &name, const QString &password);

private:
    bool fail(const QString &what, const QString &dbText);
    // Runs one statement that writes; the rows it changed, -1 when refused
    // (lastError() then names `what`).
    int write(const QString &sql, const QVector<std::pair<QString, QVariant>> &values, const QString &what);

    QSqlDatabase m_db;
    DatabaseWriter m_writer;
    QString m_error;
    bool m_dropped = false;
};

// The administrator-password check: true when user `name` exists and the
// typed password matches. Used by the login's password window and by the
// check that guards clearing the call table.
bool checkUserPassword(QSqlDatabase db, const QString &name, const QString &typedPassword);
