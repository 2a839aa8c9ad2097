#pragma once
#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

#include <memory>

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
class TData1
{
public:
    explicit TData1(QString connectionName = QStringLiteral("TData1"));
    ~TData1();
    TData1(const TData1 &) = delete;
    TData1 &operator=(const TData1 &) = delete;

    static QString defaultPath(); // program folder + Data/PBXDatabase.db
    static constexpr int BusyTimeoutMs = 5000;

    // Opens an existing database file. Fails (with the driver's text) when
    // the file is missing or is not a database the schema can be applied to.
    bool open(const QString &path, QString *error = nullptr);
    void close();
    bool isOpen() const;
    QSqlDatabase db() const;
    QString path() const { return m_path; }

    // The statement `sql` prepared on this connection: prepared at its first
    // use and handed out again after, until the connection closes. nullptr
    // (with the driver's text) when the database refuses it. One caller at a
    // time: run it, read what it returns, finish() it.
    QSqlQuery *prepared(const QString &sql, QString *error = nullptr);

    // Creates a fresh database file from the schema; refuses an existing file.
    static bool create(const QString &path, QString *error = nullptr);
    // The schema files (resource paths), in the order they are applied.
    static QStringList schemaFiles();
    // Runs every statement of every schema file on `db`.
    static bool applySchema(QSqlDatabase &db, QString *error = nullptr);
    // Splits an SQL script into statements (comments dropped, quotes kept).
    static QStringList splitStatements(const QString &script);
    // The connection settings of every connection the console makes.
    static bool applyPragmas(QSqlDatabase &db, QString *error = nullptr);

    // "select distinct ext from bill": the non-empty values in result order,
    // for the query page's extension box. Refreshed by loadExtensions.
    bool loadExtensions(QString *error = nullptr);
    const QStringList &extensions() const { return m_extensions; }

private:
    QString m_connection;
    QString m_path;
    QStringList m_extensions;
    QHash<QString, std::shared_ptr<QSqlQuery>> m_prepared;
};

// The program's one database module.
TData1 &Data1();
