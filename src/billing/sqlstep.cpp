#include "billing/sqlstep.h"

#include <QSqlError>

QSqlQuery runSql(QSqlDatabase &db, const QString &sql, SqlParams params)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw SqlFail{q.lastError().text()};
    for (const auto &[name, value] : params) {
        if (value.typeId() == QMetaType::QString && value.toString().isNull())
            q.bindValue(QString::fromLatin1(name), QString(""));
        else
            q.bindValue(QString::fromLatin1(name), value);
    }
    if (!q.exec())
        throw SqlFail{q.lastError().text()};
    return q;
}
