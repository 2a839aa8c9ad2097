#pragma once
#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVariant>
#include <QVector>

#include <array>
#include <atomic>
#include <functional>
#include <utility>

class CallRows;

// The call query of the 话费查询 tab over table `bill`: a date and time
// window with optional filters, the listed calls, their number and their
// exact total charge.
//
// Dates and times are compared as "yyyy-mm-dd" and "hh:mm:ss" texts, the
// forms the calls are stored in. Over several days the window is the first
// day from the start time on, the days between whole and the last day up to
// the end time; on one day, from the start time to the end time.
struct CallQueryFilter {
    QDate startDate, endDate;
    QTime startTime{0, 0, 0}, endTime{23, 59, 59};
    // Filter boxes as typed (blanks around a text are ignored; empty: no filter).
    QString ext, dept, account, trunk;
    // The call-type boxes ticked, in the order of callTypeFilterNames().
    // With any ticked, the calls of those types are listed, and the calls
    // stored without a type (unpriced) whatever is ticked.
    std::array<bool, 8> types{};
    // 所有时段 of the statistics: every stored call, whatever its date and
    // time (a start date after the end date is still refused).
    bool allTimes = false;
    // Only the calls stored up to this key (bill.id, never handed out
    // twice); -1: all. A query fixes it when it runs (CallQuery::lastKey),
    // so the listed calls stay the same set while new calls come in, even
    // after its newest call was deleted.
    qint64 lastKey = -1;
};

// "国际长途", "国内长途", "移动网", "IP电话", "声讯台", "市话", "港澳台", "来话记录".
const QStringList &callTypeFilterNames();

class CallQuery
{
public:
    enum Status {
        Ok,
        StartDateAfterEnd, // "开始日期不能大于结束日期!"
        StartTimeAfterEnd, // "开始时间不能大于结束时间!"
        NoDatabase,        // nothing happens
        Failed,            // the database refused (error())
    };
    static QString statusText(Status s);

    // The condition of a filter, its values bound by name.
    struct Condition {
        QString where; // "mddate=:kelmor3 and ..." without "where"
        QVector<std::pair<QString, QVariant>> params;
    };
    static Status condition(const CallQueryFilter &f, Condition *out);

    explicit CallQuery(QSqlDatabase db) : m_db(std::move(db)) {}

    // Counts the calls of the filter and sums their charges in cents, in
    // one read of their keys; with `rows`, lists them there in the order
    // they were stored (their columns are read as the grid shows them).
    // Without a lastKey in the filter the calls stored when it runs are
    // listed, up to lastKey(). Every statement has ended when it returns.
    Status run(const CallQueryFilter &f, CallRows *rows);

    // What run() reads, without a grid: the listed calls' keys (ascending,
    // with `withKeys`), their number and total, and the key they go up to.
    // A window runs it on a connection of its own, off its thread; `read`
    // counts the calls read so far.
    struct Listing {
        QVector<qint64> keys;
        qint64 count = 0, cents = 0, lastKey = -1;
    };
    static Status readListing(QSqlDatabase db, const CallQueryFilter &f, bool withKeys, Listing *out, QString *error,
                              std::atomic<qint64> *read = nullptr);
    // A listing read elsewhere, as if run() had read it.
    void take(const Listing &l);
    qint64 count() const { return m_count; }
    qint64 totalCents() const { return m_cents; }
    qint64 lastKey() const { return m_lastKey; }
    QString error() const { return m_error; }

    // Reads the twelve columns of every call of the filter in the order
    // the list shows them (by key), for the report and the exports.
    bool forEachCall(const CallQueryFilter &f, const std::function<void(const QStringList &)> &sink,
                     QString *error = nullptr);

    // Deletes one listed call by its key (the model's first column).
    bool deleteCall(qint64 key, QString *error = nullptr);

    // The filter lists of the tab: departments of the accounts, extensions
    // of the calls (no empty one), account names of the calls, trunks with
    // a trunk tariff.
    struct FilterLists {
        QStringList depts, exts, accounts, trunks;
    };
    FilterLists filterLists(QString *error = nullptr) const;

private:
    QSqlDatabase m_db;
    qint64 m_count = 0;
    qint64 m_cents = 0;
    qint64 m_lastKey = -1;
    QString m_error;
};

