#pragma once
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <initializer_list>
#include <utility>

class Database;

// One statement of the call accounting on the shared connection: every
// value bound as a named parameter, run; a refused statement throws
// SqlFail with the driver's text. Text columns hold '' rather than NULL, so
// an empty text is bound as ''.
struct SqlFail {
    QString text;
};

using SqlParams = std::initializer_list<std::pair<const char *, QVariant>>;

// Runs the connection's prepared copy of `sql`: prepared at its first use,
// bound and run again after. The caller reads what
// it needs and finish()es it before the same statement runs again.
QSqlQuery &runPrepared(Database &db, const QString &sql, SqlParams params);

// A statement that runs once (the editors' and the query's own): prepared,
// bound and run on `db`; throws SqlFail when refused.
QSqlQuery runSql(QSqlDatabase &db, const QString &sql, SqlParams params);
