#pragma once
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

// One transaction on a connection: begun by the constructor, committed by
// commit(), rolled back when it goes out of scope uncommitted (an early
// return, a refused statement that throws).
class SqlTransaction
{
public:
    explicit SqlTransaction(QSqlDatabase db) : m_db(std::move(db)), m_open(m_db.transaction())
    {
        if (!m_open)
            m_error = m_db.lastError().text();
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
        if (!m_open)
            return false;
        m_open = false;
        if (m_db.commit())
            return true;
        m_error = m_db.lastError().text();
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

private:
    QSqlDatabase m_db;
    bool m_open = false;
    QString m_error;
};
