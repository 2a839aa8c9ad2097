#pragma once
#include "billing/callquery.h"
#include "billing/gridexport.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVector>

#include <atomic>

class QSqlQueryModel;

// The charge statistics (话费统计) over one filter: per account and
// extension (grid 1), their totals (grid 2), per call type of one account
// (grid 3) and per call type of all listed accounts (grid 4). Calls without
// an account name are not counted. Charges are summed in whole cents; an
// account's balance and deposit come from its first account row and count
// once per account in the totals, however many extensions it called from.
//
// select() reads the calls of the filter once, summed per account name,
// extension and call type, into rows of this object in the connection's
// temporary table charge_groups; the four grids are sums over those few
// rows, so grid 3 follows a new selection in grid 1 without reading the
// calls again. The rows go with the object.
//
// The read of the calls (readGroups) needs no object: a window runs it on a
// connection of its own, off its thread, and keeps the few sums it gives.
class ChargeStatistics
{
public:
    // The calls of one account name, extension and call type: their number
    // and their charges in cents (NULL when none of them has a charge). A
    // name, extension or type stored as NULL stays NULL.
    struct Group {
        QVariant account, ext, type;
        qint64 calls = 0;
        QVariant cents;
    };
    // Reads the calls of the filter once on `db` and sums them per group;
    // `read` counts the calls read so far. Failed with the driver's text.
    static CallQuery::Status readGroups(QSqlDatabase db, const CallQueryFilter &f, QVector<Group> *groups,
                                        QString *error, std::atomic<qint64> *read = nullptr);
    // The groups of a read become this object's selection, as select() makes it.
    CallQuery::Status keep(const QVector<Group> &groups);

    explicit ChargeStatistics(QSqlDatabase db);
    ~ChargeStatistics();
    ChargeStatistics(const ChargeStatistics &) = delete;
    ChargeStatistics &operator=(const ChargeStatistics &) = delete;

    // Runs grids 1, 2 and 4 (grid 3 for the first listed account). A
    // refused window leaves the models as they were (start date) or empties
    // them (start time), as CallQuery's statuses say.
    CallQuery::Status run(const CallQueryFilter &f, QSqlQueryModel *perAccount, QSqlQueryModel *totals,
                          QSqlQueryModel *typesOfAccount, QSqlQueryModel *typesOfAll);

    // The steps of run: select() reads the calls of the filter; each grid
    // then shows its sums of the last selection (nothing before one).
    CallQuery::Status select(const CallQueryFilter &f);
    // Grids 1, 2 and 4 (grid 3 for the first listed account) of the selection.
    bool showAll(QSqlQueryModel *perAccount, QSqlQueryModel *totals, QSqlQueryModel *typesOfAccount,
                 QSqlQueryModel *typesOfAll);
    bool showPerAccount(QSqlQueryModel *perAccount);
    bool showTotals(QSqlQueryModel *totals);
    bool showAccount(const QString &account, QSqlQueryModel *typesOfAccount);
    bool showTypesOfAll(QSqlQueryModel *typesOfAll);

    QString error() const { return m_error; }
    void setError(const QString &error) { m_error = error; }

    // The cells of grid 0..3 in a workbook: names and call types as text,
    // counts as numbers, charges, balances and deposits as money.
    static const gridexport::CellTypes &cellTypes(int grid);

private:
    // Runs `sql` with the condition's values and this object's key (:sel).
    bool exec(const QString &sql, const CallQuery::Condition &c, QSqlQuery *q);
    bool exec(const QString &sql, const CallQuery::Condition &c);
    bool open(QSqlQueryModel *model, const QString &sql, const CallQuery::Condition &c = {});
    // The temporary table, emptied of this object's rows, and money_text.
    bool prepareSelection();

    QSqlDatabase m_db;
    const qint64 m_selection; // this object's key in charge_groups
    bool m_selected = false;
    QString m_error;
};
