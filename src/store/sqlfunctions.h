#pragma once
#include <QSqlDatabase>
#include <QString>

// SQL functions of the program's own, defined on one SQLite connection.
namespace sqlfunctions {

using IntegerText = QString (*)(qint64);

// Defines `name(x)` on the connection: NULL for NULL, else `text` of x read
// as an integer. Defining it again replaces it. False (with the reason)
// when the connection is no open SQLite one.
bool defineIntegerText(const QSqlDatabase &db, const char *name, IntegerText text, QString *error = nullptr);

} // namespace sqlfunctions
