/*
 * Lets SQL statements call a C++ function that turns an integer into text: defineIntegerText
 * registers integerText with SQLite and passes the chosen function as user data, which integerText
 * reads back.
 */
#include "store/sqlfunctions.h"

#include "store/nativestatement.h"

#include <sqlite3.h>

namespace sqlfunctions {

namespace {

void integerText(sqlite3_context *context, int, sqlite3_value **args)
{
    if (sqlite3_value_type(args[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const auto text = reinterpret_cast<IntegerText>(sqlite3_user_data(context));
    const QString out = text(sqlite3_value_int64(args[0]));
    // The length is in bytes; SQLITE_TRANSIENT makes SQLite copy the text before `out` is
    // destroyed.
    sqlite3_result_text16(context, out.utf16(), int(out.size() * sizeof(char16_t)), SQLITE_TRANSIENT);
}

} // namespace

bool defineIntegerText(const QSqlDatabase &db, const char *name, IntegerText text, QString *error)
{
    sqlite3 *connection = sqliteConnectionOf(db, error);
    if (!connection)
        return false;
    // SQLITE_DETERMINISTIC requires `text` to give the same result for the same number.
    if (sqlite3_create_function_v2(connection, name, 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                                   reinterpret_cast<void *>(text), integerText, nullptr, nullptr, nullptr)
        != SQLITE_OK) {
        if (error)
            *error = QString::fromUtf8(sqlite3_errmsg(connection));
        return false;
    }
    return true;
}

} // namespace sqlfunctions
