/*
 * Runs SQL through SQLite's C interface on the connection Qt opened, which stays Qt's to close.
 * The constructor prepares the text; a run then binds its values, calls next() until it returns
 * false, reading columns in between, and needs reset() before the next run. m_done and m_failed
 * keep next() from stepping a finished run.
 */
#include "store/nativestatement.h"

#include <QSqlDriver>

#include <sqlite3.h>

sqlite3 *sqliteConnectionOf(const QSqlDatabase &db, QString *error)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    // The type name is checked before the cast below, which reads the variant's data as a stored
    // sqlite3 pointer; another driver's handle would be misread.
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) {
        if (error)
            *error = QStringLiteral("不是 SQLite 数据库连接");
        return nullptr;
    }
    sqlite3 *connection = *static_cast<sqlite3 *const *>(handle.constData());
    if (!connection && error)
        *error = QStringLiteral("数据库未打开");
    return connection;
}

bool sqliteRefusedBusy(const QSqlDatabase &db)
{
    sqlite3 *connection = sqliteConnectionOf(db, nullptr);
    if (!connection)
        return false;
    // Extended codes keep the primary code in their low byte: SQLITE_BUSY_SNAPSHOT is 517, and 517
    // & 0xff is 5, SQLITE_BUSY.
    const int primary = sqlite3_extended_errcode(connection) & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

NativeStatement::NativeStatement(const QSqlDatabase &db, const QString &sql)
{
    m_db = sqliteConnectionOf(db, &m_error);
    if (!m_db)
        return;
    // The length is in bytes, not characters: a text of 10 UTF-16 units passes 20.
    if (sqlite3_prepare16_v2(m_db, sql.utf16(), int(sql.size() * sizeof(char16_t)), &m_stmt, nullptr) != SQLITE_OK) {
        m_error = QString::fromUtf8(sqlite3_errmsg(m_db));
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
    }
}

NativeStatement::~NativeStatement()
{
    sqlite3_finalize(m_stmt);
}

void NativeStatement::reset()
{
    sqlite3_reset(m_stmt);
    // sqlite3_reset() keeps the bindings, so they are cleared apart; a parameter not bound again
    // is then NULL.
    sqlite3_clear_bindings(m_stmt);
    m_failed = false;
    m_done = false;
    m_error.clear();
}

void NativeStatement::bind(int index, const QString &text)
{
    static const char16_t empty[] = u"";
    // A null pointer would bind NULL, hence the empty literal. SQLITE_TRANSIENT makes SQLite copy
    // the text, since the caller's string may be gone before next() runs.
    sqlite3_bind_text16(m_stmt, index + 1, text.isNull() ? static_cast<const void *>(empty) : text.utf16(),
                        int(text.size() * sizeof(char16_t)), SQLITE_TRANSIENT);
}

void NativeStatement::bind(int index, const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Bool:
        sqlite3_bind_int64(m_stmt, index + 1, value.toLongLong());
        return;
    case QMetaType::Double:
        sqlite3_bind_double(m_stmt, index + 1, value.toDouble());
        return;
    default:
        // An invalid variant binds NULL, while a valid one holding a null string ends up as ''.
        if (!value.isValid())
            sqlite3_bind_null(m_stmt, index + 1);
        else
            bind(index, value.toString());
    }
}

void NativeStatement::bind(const QString &name, const QVariant &value)
{
    if (!m_stmt)
        return;
    // SQLite counts parameters from 1 and returns 0 for an unknown name; bind() adds the 1 again.
    const int index = sqlite3_bind_parameter_index(m_stmt, name.toUtf8().constData());
    if (index > 0)
        bind(index - 1, value);
}

bool NativeStatement::next()
{
    if (!m_stmt || m_failed || m_done)
        return false;
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    // Without this flag another sqlite3_step() would start the statement over.
    m_done = true;
    if (rc != SQLITE_DONE) {
        m_failed = true;
        m_error = QString::fromUtf8(sqlite3_errmsg(m_db));
        // Ends the run here, so that a statement left half way does not
        // hold its transaction's read position.
        sqlite3_reset(m_stmt);
    }
    return false;
}

bool NativeStatement::exec()
{
    while (next()) {
    }
    return !m_failed;
}

QVariant NativeStatement::value(int column) const
{
    switch (sqlite3_column_type(m_stmt, column)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(m_stmt, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(m_stmt, column));
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char *>(sqlite3_column_blob(m_stmt, column)),
                          sqlite3_column_bytes(m_stmt, column));
    case SQLITE_NULL:
        return QVariant();
    default:
        return text(column);
    }
}

QString NativeStatement::text(int column) const
{
    const void *p = sqlite3_column_text16(m_stmt, column);
    if (!p)
        return QString();
    // The byte count is asked for after the UTF-16 text, so it measures that form: 12 bytes make 6
    // characters.
    return QString(static_cast<const QChar *>(p), sqlite3_column_bytes16(m_stmt, column) / int(sizeof(QChar)));
}
