#pragma once
// A tariff set of the size a site runs with, for the call-accounting
// benchmarks: every ladder (trunk tariff, international, domestic, IP,
// local), some hundreds of prefixes each, accounts limited and not, and a
// mix of call lines that reaches every ladder, an unpriced call (a price
// that is not a number), an unknown extension and roaming accounts.
#include "config/configgrids.h"

#include <QByteArray>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

#include <vector>

namespace benchtariffs {

inline void fill(QSqlDatabase db)
{
    QSqlQuery q(db);
    db.transaction();
    q.exec(QStringLiteral("insert into calltype (calltype,TypeRemark,Delay) values ('1','市话','0'),"
                          "('2','国内长途','0'),('3','国际长途','0'),('4','IP电话','0'),('5','移动网','10')"));
    // Local: 600 office prefixes of the area, mobiles, the city default, one
    // bad price.
    q.prepare(QStringLiteral("insert into localprice (areacode,headnbr,beginsegment,beginprice,segment,price,"
                             "explain,hwnx) values ('020',?,?,?,'60',?,?,?)"));
    for (int i = 0; i < 600; ++i) {
        q.addBindValue(QString::number(2000 + i * 11));
        q.addBindValue(i % 3 ? QStringLiteral("180") : QStringLiteral("0"));
        q.addBindValue(i % 3 ? QStringLiteral("0.22") : QStringLiteral("0"));
        q.addBindValue(QStringLiteral("0.11"));
        q.addBindValue(QStringLiteral("本地%1").arg(i));
        q.addBindValue(QStringLiteral("1"));
        q.exec();
    }
    for (int i = 130; i < 200; ++i) {
        q.addBindValue(QString::number(i));
        q.addBindValue(QStringLiteral("0"));
        q.addBindValue(QStringLiteral("0"));
        q.addBindValue(QStringLiteral("0.50"));
        q.addBindValue(QStringLiteral("手机"));
        q.addBindValue(QStringLiteral("5"));
        q.exec();
    }
    q.exec(QStringLiteral("insert into localprice (areacode,headnbr,beginsegment,beginprice,segment,price,explain,"
                          "hwnx) values ('020','CITY','0','0','60','0.10','市内','1'),"
                          "('020','4444','0','0','60','abc','坏','1')"));
    // International: 200 country codes and the default; IP prefixes.
    q.prepare(QStringLiteral("insert into longprice (headnbr,accountcode,segment,price,explain,hwnx) "
                             "values (?,'','60',?,?,'3')"));
    for (int i = 0; i < 200; ++i) {
        q.addBindValue(QStringLiteral("00") + QString::number(1 + i * 4));
        q.addBindValue(QStringLiteral("%1.00").arg(5 + i % 7));
        q.addBindValue(QStringLiteral("国家%1").arg(i));
        q.exec();
    }
    q.exec(QStringLiteral("insert into longprice (headnbr,accountcode,segment,price,explain,hwnx) values"
                          " ('00','','60','10.00','国际','3'),('0','','60','0.30','国内','2'),"
                          " ('17909','','60','0.30','IP','4'),('17911','','60','0.30','IP','4'),"
                          " ('17931','','6','0.07','IP','4'),('193','','60','0.20','IP','4'),"
                          " ('','T1','60','0.50','中继计费','1')"));
    // Domestic: 400 area codes and the default.
    q.prepare(QStringLiteral("insert into long0 (ids,chs,ids2) values (?,?,'2')"));
    for (int i = 0; i < 400; ++i) {
        q.addBindValue(QStringLiteral("0") + QString::number(10 + i * 2));
        q.addBindValue(QStringLiteral("地区%1").arg(i));
        q.exec();
    }
    q.exec(QStringLiteral("insert into long0 (ids,chs,ids2) values ('0','其他','2')"));
    q.exec(QStringLiteral("insert into trk (Trk,TrkNumber) values ('05','T1'),('07','')"));
    q.exec(QStringLiteral("insert into trunks (pbx,trkcode,ifcharge) values ('03','9','y'),('04','9','n')"));
    // Accounts: 200 extensions (every other one limited), 64 roaming accounts.
    // Text columns are NOT NULL: an empty number is bound as '', never NULL.
    q.prepare(QStringLiteral("insert into exeuser (busername,ext,dept,pw,maxmoney,symoney) values (?,?,?,?,?,?)"));
    auto account = [&q](const QString &name, const QString &ext, const QString &dept, const QString &pw,
                        const QString &deposit) {
        for (const QString &v : {name, ext, dept, pw, deposit, deposit})
            q.addBindValue(v);
        if (!q.exec())
            qFatal("account %s not stored: %s", qPrintable(name), qPrintable(q.lastError().text()));
    };
    for (int i = 0; i < 200; ++i)
        account(QStringLiteral("用户%1").arg(i), QString::number(800 + i), QStringLiteral("部门%1").arg(i % 9),
                QStringLiteral(""), i % 2 ? QStringLiteral("0") : QStringLiteral("100000"));
    for (int i = 1; i <= 64; ++i)
        account(QStringLiteral("漫游%1").arg(i), QStringLiteral(""), QStringLiteral("special"),
                QString::number(i).rightJustified(2, QLatin1Char('0')), QStringLiteral("100000"));
    db.commit();
}

// Grid rows 1..256 hold extensions 800..1055.
inline void fillGrid(ConfigGrids &grids)
{
    for (int r = 1; r <= 256; ++r)
        grids.ExtGrid.setCell(1, r, QString::number(799 + r));
}

inline QStringList gridNumbers()
{
    QStringList out;
    for (int r = 1; r <= 256; ++r)
        out << QString::number(799 + r);
    return out;
}

// The i-th line of a day's mix.
// `rows` stored calls of 200 extensions over the first months of 2024, as
// a site has after a year or two.
inline void fillBill(QSqlDatabase db, int rows)
{
    db.transaction();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("insert into bill (extname,ext,extbm,trk,dialnumber,mddate,kssj,duration,price,money1,dialtype,destination) values ('分机用户1',?,'office','01','87650000',?,"
                             "'08:15:30','95','0.11','0.22','市话','本地')"));
    for (int i = 0; i < rows; ++i) {
        q.addBindValue(QString::number(800 + i % 200));
        q.addBindValue(QStringLiteral("2024-%1-%2")
                           .arg(1 + i / 90000, 2, 10, QLatin1Char('0'))
                           .arg(1 + i / 3000 % 28, 2, 10, QLatin1Char('0')));
        q.exec();
    }
    db.commit();
}

inline QByteArray line(int i)
{
    struct Kind {
        const char *ext, *trunk, *roaming, *number;
    };
    static const Kind kinds[] = {
        {"801;", "01", "00", "2209"},         // local, first key
        {"802;", "01", "00", "2330"},         // local, not limited
        {"804;", "01", "00", "87650000"},     // local, no prefix: CITY
        {"806;", "01", "00", "13800001111"},  // mobile
        {"808;", "01", "00", "01012345678"},  // domestic
        {"810;", "01", "00", "05551234567"},  // domestic, default row
        {"812;", "01", "00", "00144123456"},  // international
        {"814;", "01", "00", "00999123456"},  // international, default row
        {"816;", "01", "00", "1790901012345"},// IP
        {"818;", "05", "00", "87650000"},     // trunk tariff
        {"820;", "03", "00", "922090000"},    // second-stage code
        {"822;", "01", "07", "22090000"},     // roaming account
        {"824;", "01", "00", "44440000"},     // unpriced: bad price
        {"7777", "01", "00", "22090000"},     // unknown extension
    };
    const Kind &k = kinds[i % (sizeof kinds / sizeof kinds[0])];
    QByteArray n(k.number);
    n = n.leftJustified(20, ' ');
    return QByteArray("*") + k.ext + " " + k.trunk + " " + k.roaming + " 24-03-05 08:15:30 08:17:05 " + n + "\r\n";
}

} // namespace benchtariffs
