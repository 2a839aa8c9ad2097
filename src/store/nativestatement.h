#pragma once
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

struct sqlite3;
struct sqlite3_stmt;

// The SQLite connection under a QSqlDatabase (its driver's handle), or null
// with the reason in `error` when it is no open SQLite connection.
sqlite3 *sqliteConnectionOf(const QSqlDatabase &db, QString *error);
// Whether the last refusal on the connection was for another connection's
// lock (SQLITE_BUSY or SQLITE_LOCKED): a wait that may end, not a fault.
// Read it before anything else runs on the connection (a rollback clears it).
bool sqliteRefusedBusy(const QSqlDatabase &db);

// A statement run straight on the SQLite connection under a QSqlDatabase
// (its driver's handle), for the few statements every stored call runs:
// Qt's result layer builds a record, an error and a value cache on every
// run, which costs more than the statement itself. Same connection, same
// transaction as the Qt statements beside it; values are bound, never
// spliced into the text. Columns and parameters count from 0.
class NativeStatement
{
public:
    NativeStatement(const QSqlDatabase &db, const QString &sql);
    ~NativeStatement();
    NativeStatement(const NativeStatement &) = delete;
    NativeStatement &operator=(const NativeStatement &) = delete;

    // False when the connection is no SQLite one or the text was refused.
    bool isValid() const { return m_stmt != nullptr; }
    QString error() const { return m_error; }

    // Starts a new run: the previous one's rows and bindings are dropped.
    void reset();
    void bind(int index, const QString &text); // a null text is bound as ''
    void bind(int index, const QVariant &value);
    // By name (":kelmor"); a name the statement does not hold is ignored.
    void bind(const QString &name, const QVariant &value);

    // The next row: true while there is one. False at the end, or when the
    // statement failed (error() then says why, and hasFailed() is true).
    bool next();
    bool hasFailed() const { return m_failed; }
    // Runs a statement that gives no rows; false with error() when refused.
    bool exec();

    // Column values of the current row, as Qt's SQLite driver gives them:
    // integer, real, text, blob; NULL as an invalid QVariant.
    QVariant value(int column) const;
    QString text(int column) const;

private:
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_stmt = nullptr;
    QString m_error;
    bool m_failed = false;
    bool m_done = false; // the run gave its last row: next() does not start it again
};
