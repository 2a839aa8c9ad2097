#pragma once
// A fresh program folder with a new database for one benchmark program; the
// filling connection stays open while the object lives.
#include "store/database.h"
#include "store/programfolder.h"

#include <QDate>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

struct BenchDatabase {
    QTemporaryDir dir;
    QString path;
    Database fill{QStringLiteral("bench-fill")};
    BenchDatabase()
    {
        ProgramFolder::set(dir.path());
        path = Database::defaultPath();
        Database::create(path);
        fill.open(path);
    }
    QSqlDatabase db() const { return fill.db(); }
};

// `rows` calls of 200 accounts spread evenly over 2024 (a million: about
// 83,000 a month), five call types (one of them empty), the year then moved
// from the write-ahead log into the database file, as the console finds it
// after a start.
inline void fillYearOfCalls(QSqlDatabase db, int rows)
{
    db.transaction();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("insert into bill (extname,ext,extbm,trk,dialnumber,mddate,kssj,duration,price,"
                             "money1,dialtype,destination) values (?,?,?,?,'87650000',?,?,'95','0.11',?,?,'本地')"));
    const QString types[] = {QStringLiteral("市话"), QStringLiteral("国内长途"), QStringLiteral("国际长途"),
                             QStringLiteral("移动网"), QStringLiteral("")}; // untyped: empty, not NULL
    const QDate first(2024, 1, 1);
    for (int i = 0; i < rows; ++i) {
        const int ext = 800 + i % 200;
        q.addBindValue(QStringLiteral("分机用户%1").arg(ext));
        q.addBindValue(QString::number(ext));
        q.addBindValue(i % 7 == 0 ? QStringLiteral("财务部") : QStringLiteral("office"));
        q.addBindValue(QStringLiteral("%1").arg(1 + i % 8, 2, 10, QLatin1Char('0')));
        q.addBindValue(first.addDays(qint64(i) * 366 / rows).toString(Qt::ISODate));
        const int s = (i * 37) % 86400;
        q.addBindValue(QStringLiteral("%1:%2:%3")
                           .arg(s / 3600, 2, 10, QLatin1Char('0'))
                           .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
                           .arg(s % 60, 2, 10, QLatin1Char('0')));
        q.addBindValue(QStringLiteral("%1.%2").arg(i % 13).arg(i % 100, 2, 10, QLatin1Char('0')));
        q.addBindValue(types[i % 5]);
        if (!q.exec())
            qFatal("bill row %d not stored: %s", i, qPrintable(q.lastError().text()));
    }
    db.commit();
    QSqlQuery(db).exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
}
