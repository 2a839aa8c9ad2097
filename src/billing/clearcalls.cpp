/*
 * Clears the stored calls behind a limited password check and runs deletions of calls, noting a
 * refusal in the run log. The guard keeps just a counter and is not tied to the deletion, so a
 * caller has to ask it before calling clearCallTable(). That function deletes and commits in one
 * transaction, while runCallDeletion() picks the runner or the given connection and tells a
 * called-off deletion from a refused one.
 */
#include "billing/clearcalls.h"

#include "billing/sqlstep.h"
#include "store/databasewriter.h"
#include "store/runlog.h"
#include "store/sqltransaction.h"

ClearCallsGuard::Check ClearCallsGuard::mayAsk() const
{
    return m_triesLeft <= 0 ? Locked : Granted;
}

ClearCallsGuard::Check ClearCallsGuard::check(const QString &typed)
{
    if (const Check c = mayAsk(); c != Granted)
        return c;
    // An unset passwordMatches counts as a wrong password. From 3 tries, the first two misses
    // leave 2 and 1 and give WrongPassword; the third leaves 0 and gives Locked.
    if (passwordMatches && passwordMatches(typed))
        return Granted;
    --m_triesLeft;
    return m_triesLeft <= 0 ? Locked : WrongPassword;
}

QString ClearCallsGuard::text(Check c)
{
    switch (c) {
    case Locked:
        return QStringLiteral("密码错误次数过多，清空话单库已锁定，请重新登陆后再试！");
    case WrongPassword:
        return QStringLiteral("密码错误或用户名错误!只有系统管理员admin才可以删除！");
    case Granted:
        break;
    }
    return {};
}

bool clearCallTable(QSqlDatabase db, const QString &user, qint64 *removed, QString *error)
{
    try {
        // A transaction that could not begin (the file held by another
        // program past the busy time-out) ends here: the delete is not
        // tried again on its own, which would wait as long once more.
        SqlTransaction tx(db);
        if (!tx.isOpen()) {
            if (error)
                *error = tx.error();
            return false;
        }
        QSqlQuery q = runSql(db, QStringLiteral("delete from bill"), {});
        const qint64 n = q.numRowsAffected();
        if (!tx.commit()) {
            if (error)
                *error = tx.error();
            return false;
        }
        // Written after the commit has succeeded, so on failure the caller's number keeps its old
        // value.
        if (removed)
            *removed = n;
        WriteRunLog(QStringLiteral("用户%1清空话单库，删除话单%2条").arg(user).arg(n));
        return true;
    } catch (const SqlFail &f) {
        if (error)
            *error = f.text;
        return false;
    }
}

bool runCallDeletion(const CallDeletionRunner &runner, QSqlDatabase db, const CallDeletion &deletion,
                     const QString &what, bool *dropped)
{
    QString error;
    bool done = false;
    if (runner)
        done = runner(deletion, &error);
    else if (!db.isOpen())
        error = QStringLiteral("数据库未打开");
    else
        done = deletion(db, &error);
    const bool calledOff = !done && databasewriter::wasDropped(error);
    if (dropped)
        *dropped = calledOff;
    if (!done && !calledOff)
        WriteRunLog(what + QStringLiteral("失败：") + error);
    return done;
}

QString deletionRefusedText()
{
    return QStringLiteral("删除失败：话单库正忙或无法写入，本次没有删除任何话单。\r\n"
                          "请稍后再试；如果一直失败，请关闭其他正在使用话单库的程序（例如另一台电脑上的本软件）后再试。");
}
