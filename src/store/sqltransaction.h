#pragma once
#include "store/database.h"
#include "store/nativestatement.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>

#include <utility>

// One transaction on a connection: begun by the constructor, committed by
// commit(), rolled back when it goes out of scope uncommitted (an early
// return, a refused statement that throws).
//
// Every transaction of the accounting tables writes. On SQLite it therefore
// takes the write lock when it begins (BEGIN IMMEDIATE), waiting up to the
// connection's busy time-out: a transaction that reads first and then
// writes cannot be refused half-way because another connection wrote in
// between.
class SqlTransaction
{
public:
    explicit SqlTransaction(QSqlDatabase db) : m_db(std::move(db))
    {
        if (m_db.driverName() == QLatin1String("QSQLITE")) {
            QSqlQuery begin(m_db);
            m_open = begin.exec(QStringLiteral("BEGIN IMMEDIATE"));
            if (!m_open) {
                m_error = begin.lastError().text();
                m_busy = Database::problemOf(begin.lastError()) == Database::Problem::InUse;
            }
        } else {
            m_open = m_db.transaction();
            if (!m_open)
                m_error = m_db.lastError().text();
        }
    }
    // The same on a connection that runs it for every call: its begin and
    // commit statements are prepared once on the connection and run again.
    explicit SqlTransaction(Database &data) : m_db(data.db()), m_data(&data)
    {
        if (m_db.driverName() != QLatin1String("QSQLITE")) {
            m_data = nullptr;
            m_open = m_db.transaction();
            if (!m_open)
                m_error = m_db.lastError().text();
            return;
        }
        m_open = runPrepared(QStringLiteral("BEGIN IMMEDIATE"));
        if (!m_open)
            m_busy = sqliteRefusedBusy(m_db);
    }
    ~SqlTransaction()
    {
        if (m_open)
            m_db.rollback();
    }
    SqlTransaction(const SqlTransaction &) = delete;
    SqlTransaction &operator=(const SqlTransaction &) = delete;

    // False when the transaction could not be begun (error() says why).
    bool isOpen() const { return m_open; }
    // Commits; on failure rolls back and returns false with the reason.
    bool commit()
    {
        if (!m_open) {
            if (m_error.isEmpty())
                m_error = QStringLiteral("事务未开始或已结束");
            return false;
        }
        m_open = false;
        if (m_data ? runPrepared(QStringLiteral("COMMIT")) : m_db.commit())
            return true;
        if (!m_data)
            m_error = m_db.lastError().text();
        m_busy = sqliteRefusedBusy(m_db);
        m_db.rollback();
        return false;
    }
    void rollback()
    {
        if (m_open)
            m_db.rollback();
        m_open = false;
    }
    QString error() const { return m_error; }
    // The begin or the commit was refused because another connection held
    // the database (it may be tried again once that one lets go).
    bool refusedBusy() const { return m_busy; }

private:
    bool runPrepared(const QString &sql)
    {
        NativeStatement *q = m_data->native(sql, &m_error);
        if (!q)
            return false;
        if (q->exec())
            return true;
        m_error = q->error();
        return false;
    }

    QSqlDatabase m_db;
    Database *m_data = nullptr; // the connection's prepared statements, when given
    bool m_open = false;
    bool m_busy = false;
    QString m_error;
};
