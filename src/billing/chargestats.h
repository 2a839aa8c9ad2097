#pragma once
#include "billing/callquery.h"
#include "billing/gridexport.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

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
class ChargeStatistics
{
public:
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
    bool showPerAccount(QSqlQueryModel *perAccount);
    bool showTotals(QSqlQueryModel *totals);
    bool showAccount(const QString &account, QSqlQueryModel *typesOfAccount);
    bool showTypesOfAll(QSqlQueryModel *typesOfAll);

    QString error() const { return m_error; }

    // The cells of grid 0..3 in a workbook: names and call types as text,
    // counts as numbers, charges, balances and deposits as money.
    static const gridexport::CellTypes &cellTypes(int grid);

private:
    // Runs `sql` with the condition's values and this object's key (:sel).
    bool exec(const QString &sql, const CallQuery::Condition &c, QSqlQuery *q);
    bool exec(const QString &sql, const CallQuery::Condition &c);
    bool open(QSqlQueryModel *model, const QString &sql, const CallQuery::Condition &c = {});

    QSqlDatabase m_db;
    const qint64 m_selection; // this object's key in charge_groups
    bool m_selected = false;
    QString m_error;
};
