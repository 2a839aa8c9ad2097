/*
 * Binds named values to a statement and runs it, either on a fresh query or on the connection's
 * kept one; a refusal at prepare or at run leaves as a thrown SqlFail.
 */
#include "billing/sqlstep.h"

#include "store/database.h"

#include <QSqlError>

namespace {

void bindAll(QSqlQuery &q, SqlParams params)
{
    for (const auto &[name, value] : params) {
        if (value.typeId() == QMetaType::QString && value.toString().isNull())
            q.bindValue(QString::fromLatin1(name), QString(""));
        else
            q.bindValue(QString::fromLatin1(name), value);
    }
}

} // namespace

QSqlQuery runSql(QSqlDatabase &db, const QString &sql, SqlParams params)
{
    QSqlQuery q(db);
    // Rows can then be read only forwards, which spares caching them.
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw SqlFail{q.lastError().text()};
    bindAll(q, params);
    if (!q.exec())
        throw SqlFail{q.lastError().text()};
    return q;
}

QSqlQuery &runPrepared(Database &db, const QString &sql, SqlParams params)
{
    QString error;
    QSqlQuery *q = db.prepared(sql, &error);
    if (!q)
        throw SqlFail{error};
    // Ends a result still open from the previous run before its values are replaced.
    q->finish();
    bindAll(*q, params);
    if (!q->exec())
        throw SqlFail{q->lastError().text()};
    return *q;
}
