#pragma once
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <initializer_list>
#include <utility>

// One statement of the call accounting on the shared connection: prepared,
// every value bound as a named parameter, run; a refused statement throws
// SqlFail with the driver's text. Text columns hold '' rather than NULL, so
// an empty text is bound as ''.
struct SqlFail {
    QString text;
};

using SqlParams = std::initializer_list<std::pair<const char *, QVariant>>;

QSqlQuery runSql(QSqlDatabase &db, const QString &sql, SqlParams params);
