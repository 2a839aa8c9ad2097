/*
 * Reads and changes the console users in the adminUser table. Lookups run directly on m_db, and
 * those for one user answer Yes, No or Error. Changes go through write(), which hands the
 * statement to databasewriter as a piece of work and returns the number of rows it touched.
 * Failures pass through fail(), which leaves the text for lastError(), and a dropped write is
 * flagged as well. Passwords are hashed before they are stored and verified against the stored
 * value at login.
 */
#include "app/userstore.h"

#include "app/loginpassword.h"
#include "store/runlog.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <memory>

namespace {

// Compares as text, so a number, a boolean and a word are all understood: 1, true, -1 and " YES "
// grant the right, while 2, an empty text and NULL do not.
bool rightValue(const QVariant &v)
{
    if (v.isNull())
        return false;
    const QString s = v.toString().trimmed().toLower();
    return s == QLatin1String("1") || s == QLatin1String("true") || s == QLatin1String("-1")
           || s == QLatin1String("yes");
}

// The query must stand on a row. Columns are found by name, so their order does not matter here,
// and the password column is not copied into the record.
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
    // A null QString would be bound as NULL, which the columns refuse; the literal is empty but
    // not null.
    return s.isNull() ? QStringLiteral("") : s;
}

// The order counts: authenticate() reads the password as column 1, and the VALUES list in
// addUser() follows the same sequence.
const QString kColumns = QStringLiteral("User_Name, user_Passw, namec, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10");

} // namespace

// The database's own text goes to the run log and only the short sentence to m_error. The constant
// false lets callers write "return fail(...)".
bool UserStore::fail(const QString &what, const QString &dbText)
{
    if (!dbText.isEmpty())
        RunLog::writeRunLog(what + QLatin1Char(' ') + dbText);
    m_error = what;
    return false;
}

// Returns the number of rows changed, or -1 when the write failed or was dropped. Zero is no
// failure here: the statement ran and matched nothing, and callers judge that themselves.
int UserStore::write(const QString &sql, const QVector<std::pair<QString, QVariant>> &values, const QString &what)
{
    // The work holds copies and a shared counter, nothing of this object or its stack frame, so it
    // does not depend on where or when the writer runs it.
    auto changed = std::make_shared<int>(-1);
    const SqlWork work = [sql, values, changed](QSqlDatabase db, QString *error) {
        QSqlQuery q(db);
        q.prepare(sql);
        for (const auto &[name, value] : values)
            q.bindValue(name, value);
        if (!q.exec()) {
            *error = q.lastError().text();
            return false;
        }
        *changed = q.numRowsAffected();
        return true;
    };
    QString error;
    m_dropped = false;
    if (!databasewriter::write(m_writer, m_db, work, &error)) {
        // A dropped write is told from a failed one by its error text. It passes an empty database
        // text to fail(), so nothing goes to the run log.
        m_dropped = databasewriter::wasDropped(error);
        fail(what, m_dropped ? QString() : error);
        return -1;
    }
    return *changed;
}

// Rows of the same name are tried in rowid order, and the first whose password verifies wins. An
// unknown name and a wrong password both give No; Error means that the query itself failed.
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

// No value means the query failed; an empty list means the table has no users.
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

// If several rows bear the name, the one with the lowest rowid is taken. A null `out` asks only
// whether the user is there, as exists() does.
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

// An empty hash means hashing failed, and nothing is written then. No check for an existing user
// of that name is made here; UsersAdmin::save() makes it before calling.
bool UserStore::addUser(const UserRecord &user, const QString &password)
{
    const QString h = LoginPassword::hash(password);
    if (h.isEmpty())
        return fail(QStringLiteral("无法计算密码的散列值！"), {});
    QVector<std::pair<QString, QVariant>> values = {
        {QStringLiteral(":n"), text(user.name)}, {QStringLiteral(":p"), h}, {QStringLiteral(":c"), text(user.displayName)}};
    for (int n = 1; n <= 10; ++n)
        values.push_back({QStringLiteral(":a%1").arg(n), user.rights.has(n) ? 1 : 0});
    return write(QStringLiteral("INSERT INTO adminUser (") + kColumns
                     + QStringLiteral(") VALUES (:n, :p, :c, :a1, :a2, :a3, :a4, :a5, :a6, :a7, :a8, :a9, :a10)"),
                 values, QStringLiteral("写入用户表失败！"))
           >= 0;
}

// The old and the new name are bound separately, as :old and :n, so that a rename can find the row
// and change its key in one statement.
bool UserStore::updateUser(const QString &storedName, const UserRecord &user, const std::optional<QString> &password)
{
    QString h;
    if (password) {
        h = LoginPassword::hash(*password);
        if (h.isEmpty())
            return fail(QStringLiteral("无法计算密码的散列值！"), {});
    }
    QString sql = QStringLiteral("UPDATE adminUser SET User_Name = :n, namec = :c");
    // Adds one assignment for each right, such as ", a3 = :a3" for n = 3; the loop that fills the
    // values uses the same names.
    for (int n = 1; n <= 10; ++n)
        sql += QStringLiteral(", a%1 = :a%1").arg(n);
    // The clause and its value further down hang on the same condition, so that placeholders and
    // bound values match.
    if (password)
        sql += QStringLiteral(", user_Passw = :p");
    sql += QStringLiteral(" WHERE User_Name = :old");
    QVector<std::pair<QString, QVariant>> values = {{QStringLiteral(":n"), text(user.name)},
                                                    {QStringLiteral(":c"), text(user.displayName)}};
    for (int n = 1; n <= 10; ++n)
        values.push_back({QStringLiteral(":a%1").arg(n), user.rights.has(n) ? 1 : 0});
    if (password)
        values.push_back({QStringLiteral(":p"), h});
    values.push_back({QStringLiteral(":old"), text(storedName)});
    const int changed = write(sql, values, QStringLiteral("写入用户表失败！"));
    // Below zero, write() has already set the error text. Zero means no row bears the old name any
    // more, for instance because the user was deleted after being shown, and that needs its own
    // text.
    if (changed < 0)
        return false;
    if (changed < 1)
        return fail(QStringLiteral("没有找到要修改的用户！"), {});
    return true;
}

// The text given for a failed write is the one UsersAdmin::remove() looks for at the start of the
// error, so the two must be changed together.
bool UserStore::removeUser(const QString &name)
{
    const int changed = write(QStringLiteral("DELETE FROM adminUser WHERE User_Name = :kelmor"),
                              {{QStringLiteral(":kelmor"), text(name)}}, QStringLiteral("删除用户失败！"));
    if (changed < 0)
        return false;
    if (changed < 1)
        return fail(QStringLiteral("没有找到要删除的用户！"), {});
    return true;
}

// Touches the password column alone; name and rights stay as stored.
bool UserStore::setPassword(const QString &name, const QString &password)
{
    const QString h = LoginPassword::hash(password);
    if (h.isEmpty())
        return fail(QStringLiteral("无法计算密码的散列值！"), {});
    const int changed = write(QStringLiteral("UPDATE adminUser SET user_Passw = :p WHERE User_Name = :kelmor"),
                              {{QStringLiteral(":p"), h}, {QStringLiteral(":kelmor"), text(name)}},
                              QStringLiteral("写入用户表失败！"));
    if (changed < 0)
        return false;
    if (changed < 1)
        return fail(QStringLiteral("没有找到要修改的用户！"), {});
    return true;
}

// Folds three answers into two: a failed query counts as a refused password. The store needs no
// writer because it only reads.
bool checkUserPassword(QSqlDatabase db, const QString &name, const QString &typedPassword)
{
    UserStore store(std::move(db));
    return store.authenticate(name, typedPassword) == UserStore::Found::Yes;
}
