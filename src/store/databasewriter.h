#pragma once
#include <QSqlDatabase>
#include <QString>

#include <functional>

class Database;

// Writes to the database file all go through one connection, on the call
// worker's thread, in turn with the calls it stores: the window's thread
// never waits for a write lock, and no write of one side finds the other's
// half done. A piece of such work runs on the connection it is given and
// returns false with the driver's text when the database refused it (it
// rolls back what it began).
using DatabaseJob = std::function<bool(Database &db, QString *error)>;
// The same on a bare connection.
using SqlWork = std::function<bool(QSqlDatabase db, QString *error)>;

// Runs a job after every call and job handed over before it, and returns
// its outcome; while it waits the window's events keep going. `file` names
// the database file it writes: a part reading another file writes on its
// own connection.
struct DatabaseWriter {
    std::function<bool(const DatabaseJob &job, QString *error)> run;
    std::function<QString()> file;

    explicit operator bool() const { return bool(run); }
    bool operator()(const DatabaseJob &job, QString *error) const { return run(job, error); }
    // True when it writes the file of connection `db`.
    bool writes(const QSqlDatabase &db) const { return run && (!file || file() == db.databaseName()); }
};
// Hands a job over and returns at once; `done` runs later on the caller's
// thread with its outcome (jobs end in the order they were handed over).
using DatabaseJobDone = std::function<void(bool ok, const QString &error)>;
using DatabasePoster = std::function<void(DatabaseJob job, DatabaseJobDone done)>;

namespace databasewriter {

// Runs `work` through `writer`, or on `own` when there is no writer (a
// part used alone) or it writes another file. False with the driver's text
// when refused.
bool write(const DatabaseWriter &writer, QSqlDatabase own, const SqlWork &work, QString *error);
// A job that runs `work` on the job's connection.
DatabaseJob onConnection(SqlWork work);
// The outcome of a job that never ran: the user called it off while it
// waited (取消 in the wait window, or 退出系统 there), or it came while
// another window's job was under way. Nothing was written and there is
// nothing to tell: the action ends as if it had not been pressed.
QString droppedText();
bool wasDropped(const QString &error);
// What the user is told when the database refused a write: Chinese, with
// what was not done; the driver's text goes to the run log under `what`.
QString refusedText(const QString &what, const QString &driverText);
// The same for a read the database refused (a query, the statistics).
QString readFailedText(const QString &what, const QString &driverText);

} // namespace databasewriter
