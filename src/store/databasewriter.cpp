/*
 * Picks the connection a piece of SQL work runs on, and turns refusals into a logged driver text
 * plus a Chinese message for the user.
 */
#include "store/databasewriter.h"

#include "store/database.h"
#include "store/runlog.h"

namespace databasewriter {

DatabaseJob onConnection(SqlWork work)
{
    return [work = std::move(work)](Database &db, QString *error) { return work(db.db(), error); };
}

bool write(const DatabaseWriter &writer, QSqlDatabase own, const SqlWork &work, QString *error)
{
    QString e;
    bool done = false;
    // The job gets the writer's connection; `own` then serves only to compare file names.
    if (writer.writes(own))
        done = writer(onConnection(work), &e);
    else if (!own.isOpen())
        e = QStringLiteral("数据库未打开");
    else
        done = work(own, &e);
    // Overwritten on success too, so a text from an earlier call does not linger.
    if (error)
        *error = e;
    return done;
}

QString droppedText()
{
    return QStringLiteral("本次操作已取消，没有写入任何数据。");
}

bool wasDropped(const QString &error)
{
    // Matches the whole text: a dropped outcome must be passed on unwrapped to be recognised.
    return error == droppedText();
}

QString refusedText(const QString &what, const QString &driverText)
{
    RunLog::writeRunLog(what + QStringLiteral("失败：") + driverText);
    return what + QStringLiteral("失败：数据库正忙或无法写入，本次没有保存任何修改。\r\n"
                                 "请稍后再试；如果一直失败，请关闭其他正在使用数据库的程序后再试。");
}

QString readFailedText(const QString &what, const QString &driverText)
{
    RunLog::writeRunLog(what + QStringLiteral("失败：") + driverText);
    return what + QStringLiteral("失败：无法读取数据库。\r\n"
                                 "请稍后再试；如果一直失败，请检查数据库文件（程序目录下的 Data/PBXDatabase.db）。");
}

} // namespace databasewriter
