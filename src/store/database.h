#pragma once
#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

class NativeStatement;

// The database module: the one connection of the console to its database
// file Data/PBXDatabase.db (SQLite) and the shared results the windows read.
//
// The file is opened, never created, at start; `create` makes a fresh file
// from the schema files compiled into the program (resource folder
// :/schema, every *.sql file in name order). Opening applies the schema
// again (every statement is "if not exists"), so tables added later join an
// older file. The connection runs with a write-ahead journal, full
// synchronisation and a busy time-out: a committed call survives a crash or
// power loss, an interrupted one leaves no trace.
class Database
{
public:
    explicit Database(QString connectionName = QStringLiteral("TData1"));
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    static QString defaultPath(); // program folder + Data/PBXDatabase.db
    static constexpr int BusyTimeoutMs = 5000;
    // The write-ahead log is cut back to this size whenever a checkpoint
    // has emptied it (every connection's journal_size_limit).
    static constexpr qint64 JournalLimitBytes = 4 * 1024 * 1024;

    // Opens an existing database file. Fails when the file is missing, empty
    // (a zero-byte file is never turned into a database), not a database, or
    // not one the schema can be applied to; `error` then says in Chinese what
    // is wrong with the file and what to do (openFailureText). The driver's
    // own text goes to the run log.
    bool open(const QString &path, QString *error = nullptr);

    // Why a database file could not be used.
    enum class Problem {
        Missing,      // no such file
        Empty,        // zero bytes: not a database
        NotADatabase, // not a database file, or its header is damaged
        Damaged,      // a database whose content is damaged
        InUse,        // locked by another program
        NoAccess,     // may not be read or written
        FolderNotWritable, // the file may be, but its folder cannot take the journal files
        DiskError,    // the disk failed or is full
        WrongTables,  // tables that do not fit the program's schema
        Other
    };
    // The message for `problem` with the file at `path`: what is wrong, and
    // what to do (restore a copy, or make a fresh database with the
    // command that --create-database runs for this program folder).
    static QString openFailureText(const QString &path, Problem problem);
    // The problem a refused statement or open shows.
    static Problem problemOf(const QSqlError &error, Problem otherwise = Problem::Other);
    Problem lastProblem() const { return m_problem; }
    // The command that makes a fresh database for the program folder.
    static QString createCommand();
    void close();
    bool isOpen() const;
    QSqlDatabase db() const;
    QString path() const { return m_path; }

    // The statement `sql` prepared on this connection: prepared at its first
    // use and handed out again after, until the connection closes. nullptr
    // (with the driver's text) when the database refuses it. One caller at a
    // time: run it, read what it returns, finish() it.
    QSqlQuery *prepared(const QString &sql, QString *error = nullptr);
    // The same for a statement run straight on SQLite (store/nativestatement.h),
    // reset for a new run; null with the reason when it cannot be prepared.
    NativeStatement *native(const QString &sql, QString *error = nullptr);

    // An earlier console's call table has no key column; the first open
    // copies it into one whose keys are never reused (CopySliceRows calls
    // at a time, in one transaction) and builds the indexes, then cuts the
    // write-ahead log back. On a million calls that takes seconds: the
    // start runs prepareOlderFile first, on a thread of its own with its own
    // connection, counting the calls copied, and opens the file after.
    static constexpr int CopySliceRows = 20000;
    struct Progress {
        std::atomic<qint64> *done = nullptr, *total = nullptr;
    };
    static bool callsNeedTheirKey(const QString &path);
    static bool prepareOlderFile(const QString &path, Progress progress, QString *error = nullptr);

    // Creates a fresh database file from the schema; refuses an existing file.
    static bool create(const QString &path, QString *error = nullptr);
    // The schema files (resource paths), in the order they are applied.
    static QStringList schemaFiles();
    // Runs every statement of every schema file on `db`.
    static bool applySchema(QSqlDatabase &db, QString *error = nullptr, QSqlError *sqlError = nullptr);
    // Splits an SQL script into statements (comments dropped, quotes kept).
    static QStringList splitStatements(const QString &script);
    // The connection settings of every connection the console makes.
    static bool applyPragmas(QSqlDatabase &db, QString *error = nullptr, QSqlError *sqlError = nullptr);

    // The calls' distinct extensions, non-empty, in text order, for the
    // query page's extension box: a walk through the extension index from
    // one value to the next (a seek each), not a read of the whole index,
    // so a million calls do not hold up the start. Refreshed by
    // loadExtensions.
    bool loadExtensions(QString *error = nullptr);
    const QStringList &extensions() const { return m_extensions; }

private:
    QString m_connection;
    QString m_path;
    // The connection while it is open: every statement of every call asks
    // for it, and a look-up by name takes the registry's lock each time.
    QSqlDatabase m_handle;
    QStringList m_extensions;
    Problem m_problem = Problem::Other;
    QHash<QString, std::shared_ptr<QSqlQuery>> m_prepared;
    QHash<QString, std::shared_ptr<NativeStatement>> m_native;
};

// The program's one database module.
Database &Data1();
