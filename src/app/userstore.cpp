#include "app/userstore.h"

#include "app/loginpassword.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

namespace {

bool rightValue(const QVariant &v)
{
    if (v.isNull())
        return false;
    const QString s = v.toString().trimmed().toLower();
    return s == QLatin1String("1") || s == QLatin1String("true") || s == QLatin1String("-1")
           || s == QLatin1String("yes");
}

UserRecord readRecord(const QSqlQuery &q)
{
    UserRecord r;
    const QSqlRecord rec = q.record();
    r.name = q.value(rec.indexOf(QStringLiteral("User_Name"))).toString();
    r.displayName = q.value(rec.indexOf(QStringLiteral("namec"))).toString();
    for (int n = 1; n <= 10; ++n)
        r.rights.set(n, rightValue(q.value(rec.indexOf(QStringLiteral("a%1").arg(n)))));
    return r;
}

// Text columns are NOT NULL: an empty edit is stored as ''.
QString text(const QString &s)
{
    return s.isNull() ? QStringLiteral("") : s;
}

const QString kColumns = QStringLiteral("User_Name, user_Passw, namec, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10");

} // namespace

bool UserStore::fail(const QString &what, const QString &dbText)
{
    m_error = dbText.isEmpty() ? what : what + QLatin1Char('\n') + dbText;
    return false;
}

UserStore::Found UserStore::authenticate(const QString &name, const QString &typedPassword, UserRecord *out)
{
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT ") + kColumns + QStringLiteral(" FROM adminUser WHERE User_Name = :kelmor ORDER BY rowid"));
    q.bindValue(QStringLiteral(":kelmor"), text(name));
    if (!q.exec()) {
        fail(QStringLiteral("查询用户表失败！"), q.lastError().text());
        return Found::Error;
    }
    while (q.next()) {
        if (LoginPassword::verify(q.value(1).toString(), typedPassword)) {
            if (out)
                *out = readRecord(q);
            return Found::Yes;
        }
    }
    return Found::No;
}

std::optional<QStringList> UserStore::userNames()
{
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT User_Name FROM adminUser ORDER BY rowid"))) {
        fail(QStringLiteral("查询用户表失败！"), q.lastError().text());
        return std::nullopt;
    }
    QStringList names;
    while (q.next())
        names << q.value(0).toString();
    return names;
}

UserStore::Found UserStore::user(const QString &name, UserRecord *out)
{
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT ") + kColumns + QStringLiteral(" FROM adminUser WHERE User_Name = :kelmor ORDER BY rowid"));
    q.bindValue(QStringLiteral(":kelmor"), text(name));
    if (!q.exec()) {
        fail(QStringLiteral("查询用户表失败！"), q.lastError().text());
        return Found::Error;
    }
    if (!q.next())
        return Found::No;
    if (out)
        *out = readRecord(q);
    return Found::Yes;
}

UserStore::Found UserStore::exists(const QString &name)
{
    return user(name, nullptr);
}

bool UserStore::addUser(const UserRecord &user, const QString &password)
{
    const QString h = LoginPassword::hash(password);
    if (h.isEmpty())
        return fail(QStringLiteral("无法计算密码的散列值！"), {});
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("INSERT INTO adminUser (") + kColumns
              + QStringLiteral(") VALUES (:n, :p, :c, :a1, :a2, :a3, :a4, :a5, :a6, :a7, :a8, :a9, :a10)"));
    q.bindValue(QStringLiteral(":n"), text(user.name));
    q.bindValue(QStringLiteral(":p"), h);
    q.bindValue(QStringLiteral(":c"), text(user.displayName));
    for (int n = 1; n <= 10; ++n)
        q.bindValue(QStringLiteral(":a%1").arg(n), user.rights.has(n) ? 1 : 0);
    if (!q.exec())
        return fail(QStringLiteral("写入用户表失败！"), q.lastError().text());
    return true;
}

bool UserStore::updateUser(const QString &storedName, const UserRecord &user, const std::optional<QString> &password)
{
    QString h;
    if (password) {
        h = LoginPassword::hash(*password);
        if (h.isEmpty())
            return fail(QStringLiteral("无法计算密码的散列值！"), {});
    }
    QString sql = QStringLiteral("UPDATE adminUser SET User_Name = :n, namec = :c");
    for (int n = 1; n <= 10; ++n)
        sql += QStringLiteral(", a%1 = :a%1").arg(n);
    if (password)
        sql += QStringLiteral(", user_Passw = :p");
    sql += QStringLiteral(" WHERE User_Name = :old");
    QSqlQuery q(m_db);
    q.prepare(sql);
    q.bindValue(QStringLiteral(":n"), text(user.name));
    q.bindValue(QStringLiteral(":c"), text(user.displayName));
    for (int n = 1; n <= 10; ++n)
        q.bindValue(QStringLiteral(":a%1").arg(n), user.rights.has(n) ? 1 : 0);
    if (password)
        q.bindValue(QStringLiteral(":p"), h);
    q.bindValue(QStringLiteral(":old"), text(storedName));
    if (!q.exec())
        return fail(QStringLiteral("写入用户表失败！"), q.lastError().text());
    if (q.numRowsAffected() < 1)
        return fail(QStringLiteral("没有找到要修改的用户！"), {});
    return true;
}

bool UserStore::removeUser(const QString &name)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("DELETE FROM adminUser WHERE User_Name = :kelmor"));
    q.bindValue(QStringLiteral(":kelmor"), text(name));
    if (!q.exec())
        return fail(QStringLiteral("删除用户失败！"), q.lastError().text());
    if (q.numRowsAffected() < 1)
        return fail(QStringLiteral("没有找到要删除的用户！"), {});
    return true;
}

bool UserStore::setPassword(const QString &name, const QString &password)
{
    const QString h = LoginPassword::hash(password);
    if (h.isEmpty())
        return fail(QStringLiteral("无法计算密码的散列值！"), {});
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("UPDATE adminUser SET user_Passw = :p WHERE User_Name = :kelmor"));
    q.bindValue(QStringLiteral(":p"), h);
    q.bindValue(QStringLiteral(":kelmor"), text(name));
    if (!q.exec())
        return fail(QStringLiteral("写入用户表失败！"), q.lastError().text());
    if (q.numRowsAffected() < 1)
        return fail(QStringLiteral("没有找到要修改的用户！"), {});
    return true;
}

bool checkUserPassword(QSqlDatabase db, const QString &name, const QString &typedPassword)
{
    UserStore store(std::move(db));
    return store.authenticate(name, typedPassword) == UserStore::Found::Yes;
}
