#pragma once
#include "billing/callquery.h"

#include <QSqlDatabase>
#include <QString>

class QSqlQueryModel;

// The charge statistics (话费统计) over one filter: per account and
// extension (grid 1), their totals (grid 2), per call type of one account
// (grid 3) and per call type of all listed accounts (grid 4). Calls without
// an account name are not counted. Charges are summed in whole cents; an
// account's balance and deposit come from its first account row and count
// once per account in the totals, however many extensions it called from.
class ChargeStatistics
{
public:
    explicit ChargeStatistics(QSqlDatabase db) : m_db(std::move(db)) {}

    // Runs grids 1, 2 and 4 (grid 3 for the first listed account). A
    // refused window leaves the models as they were (start date) or empties
    // them (start time), as CallQuery's statuses say.
    CallQuery::Status run(const CallQueryFilter &f, QSqlQueryModel *perAccount, QSqlQueryModel *totals,
                          QSqlQueryModel *typesOfAccount, QSqlQueryModel *typesOfAll);

    // The steps of run, one grid each, for a caller that needs only some:
    // select() takes the filter; each grid then reads the calls it selects.
    CallQuery::Status select(const CallQueryFilter &f);
    bool showPerAccount(QSqlQueryModel *perAccount);
    bool showTotals(QSqlQueryModel *totals);
    // Grid 3 for one account of the last selection.
    bool showAccount(const QString &account, QSqlQueryModel *typesOfAccount);
    bool showTypesOfAll(QSqlQueryModel *typesOfAll);

    QString error() const { return m_error; }

private:
    bool open(QSqlQueryModel *model, const QString &sql, const CallQuery::Condition &c);

    QSqlDatabase m_db;
    CallQuery::Condition m_condition;
    QString m_error;
};
