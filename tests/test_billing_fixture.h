#pragma once
// Shared fixture of the call-accounting tests: a fresh program folder with a
// new database holding a small tariff set, an extension grid and an engine.
#include "billing/callengine.h"
#include "billing/keptcalls.h"
#include "config/configgrids.h"
#include "store/database.h"
#include "store/forwardswitches.h"
#include "store/gbk.h"
#include "store/nativestatement.h"
#include "store/programfolder.h"
#include "support/helpers.h"

#include <QDate>
#include <QFile>
#include <QSqlQuery>
#include <QSqlError>

#include <sqlite3.h>

#include <gtest/gtest.h>

// Tariffs of the fixture (local area code 020).
inline const char *const kTariffSql[] = {
    "insert into calltype (calltype,TypeRemark,Delay) values"
    " ('1','市话','0'),('2','国内长途','0'),('3','国际长途','0'),('4','IP电话','0'),('5','移动网','10')",
    "insert into localprice (areacode,headnbr,beginsegment,beginprice,segment,price,explain,hwnx) values"
    " ('020','8765','180','0.22','60','0.11','本地','1'),"
    " ('020','CITY','0','0','60','0.10','市内','1'),"
    " ('021','5555','0','0','60','9.00','外地','1'),"
    " ('020','1380','0','0','60','0.50','手机','5'),"
    " ('020','666666','','','60','0.20','','1'),"
    " ('020','66666','','','60','0.90','五','1'),"
    " ('020','6666','','','60','0.30','六','1'),"
    " ('020','777777','180','0.00','60','0.11','首键','1'),"
    " ('020','7788','180','0.00','60','0.11','后键','1'),"
    " ('020','3333','0','0','60','0.125','四位','1'),"
    " ('020','4444','0','0','60','abc','坏','1'),"
    " ('020','888888','0','0','60','0','免费','1'),"
    " ('020','2222','0','0','1','0.00167','五位','1'),"
    " ('020','2323','0','0','6','0.01234','五位六秒','1'),"
    " ('020','2424','100','0.123456789','6','0.00001','九位','1'),"
    " ('020','2525','0','0','60','0.0000000001','十位','1')",
    "insert into longprice (headnbr,accountcode,segment,price,explain,hwnx) values"
    " ('001','','60','8.00','美国','3'),('0011','','60','9.00','美国2','3'),('00','','60','10.00','国际','3'),"
    " ('0','','60','0.30','国内','2'),"
    " ('17909','','60','0','IP0','4'),('17911','','60','0.00','IP00','4'),('17931','','6','0.07','IP','4'),"
    " ('','T1','60','0.50','中继计费','1'),('','T0','0','0.50','中继零','1')",
    "insert into long0 (ids,chs,ids2) values ('010','北京','2'),('075512','深圳南山','2'),('0','其他','2')",
    "insert into trk (Trk,TrkNumber) values ('05','T1'),('06','T0'),('07','')",
    "insert into trunks (pbx,trkcode,ifcharge) values ('03','9','y'),('04','9','n'),('08','9','')",
    "insert into exeuser (busername,ext,dept,maxmoney,symoney) values ('张三','802','','0','0'),"
    " ('李四','8001','财务部','100','5')",
};

inline void fillTariffs(QSqlDatabase db)
{
    for (const char *sql : kTariffSql) {
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QString::fromUtf8(sql))) << sql << q.lastError().text().toStdString();
    }
}

// A call-record line built field by field (61 characters with CR LF).
inline QByteArray recordLine(const char *ext, const char *trunk, const char *roaming, const char *date,
                             const char *start, const char *end, const char *number)
{
    QByteArray n(number);
    n = n.leftJustified(20, ' ');
    return QByteArray("*") + ext + " " + trunk + " " + roaming + " " + date + " " + start + " " + end + " " + n + "\r\n";
}

// Call n of a numbered stream from extension 801: dialled 8765nnnn.
inline QByteArray numberedCallLine(int n)
{
    return recordLine("801;", "01", "00", "24-03-05", "08:15:30", "08:17:05",
                      QByteArray("8765").append(QByteArray::number(n).rightJustified(4, '0')).constData());
}

// The dialled numbers of calls from..to-1 of a numbered stream.
inline QStringList numberedCallNumbers(int from, int to)
{
    QStringList out;
    for (int i = from; i < to; ++i)
        out << QStringLiteral("8765") + QString::number(i).rightJustified(4, QLatin1Char('0'));
    return out;
}

// The calls of the kept call file, byte for byte, as they follow its name
// line ("#BILLWAIT " and 16 hexadecimal digits); empty when there is no file,
// and a failure when its first line is no name line.
inline QByteArray keptCallBytes()
{
    QFile f(KeptCalls::defaultPath());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = f.readAll();
    const qsizetype end = all.indexOf('\n') + 1;
    const QByteArray name = all.left(end);
    EXPECT_TRUE(name.size() == 28 && name.startsWith("#BILLWAIT ") && name.endsWith("\r\n")) << all.left(60).constData();
    return all.mid(end);
}

// Today's run log of the program folder.
inline QString todaysRunLog()
{
    QFile log(ProgramFolder::file(QStringLiteral("LOG/") + QDate::currentDate().toString(QStringLiteral("yyyyMMdd"))
                                  + QStringLiteral(".LOG")));
    return log.open(QIODevice::ReadOnly) ? gbk::decode(log.readAll()) : QString();
}

// The statements of a connection that are running (stepped and neither run
// to their end nor reset): each holds the connection's read position.
inline int openStatements(const QSqlDatabase &db)
{
    QString error;
    sqlite3 *handle = sqliteConnectionOf(db, &error);
    int open = 0;
    for (sqlite3_stmt *s = handle ? sqlite3_next_stmt(handle, nullptr) : nullptr; s; s = sqlite3_next_stmt(handle, s))
        open += sqlite3_stmt_busy(s) ? 1 : 0;
    return open;
}

inline QStringList billRows(QSqlDatabase db, const QString &where = {})
{
    QStringList out;
    QSqlQuery q(db);
    q.exec(QStringLiteral("select * from bill ") + where + QStringLiteral(" order by rowid"));
    while (q.next()) {
        QStringList row;
        for (int i = 0; i < 12; ++i)
            row << q.value(i).toString();
        out << row.join(QLatin1Char('|'));
    }
    return out;
}

// The dialled numbers stored, in the order stored.
inline QStringList storedNumbers(QSqlDatabase db)
{
    QStringList out;
    for (const QString &row : billRows(db))
        out << row.section(QLatin1Char('|'), 4, 4);
    return out;
}

// Every account as "busername|ext|pw|symoney", in table order.
inline QStringList accountRows(QSqlDatabase db)
{
    QStringList out;
    QSqlQuery q(db);
    q.exec(QStringLiteral("select busername,ext,pw,symoney from exeuser order by id"));
    while (q.next())
        out << QStringList{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString()}
                   .join(QLatin1Char('|'));
    return out;
}

inline int billCount(QSqlDatabase db)
{
    QSqlQuery q(db);
    q.exec(QStringLiteral("select count(*) from bill"));
    return q.next() ? q.value(0).toInt() : -1;
}

// A new database with the fixture's tariffs.
inline void makeTariffDatabase(const QString &path)
{
    QString err;
    ASSERT_TRUE(Database::create(path, &err)) << err.toStdString();
    Database setup(QStringLiteral("tariff-setup"));
    ASSERT_TRUE(setup.open(path, &err));
    fillTariffs(setup.db());
}

// ... in which 李四 (8001) has a deposit that lasts for every call of a stream.
inline void makeStreamDatabase(const QString &path)
{
    makeTariffDatabase(path);
    Database setup(QStringLiteral("stream-setup"));
    QString err;
    ASSERT_TRUE(setup.open(path, &err));
    QSqlQuery(setup.db()).exec(QStringLiteral("update exeuser set symoney=100000 where ext='8001'"));
}

struct BillingFixture {
    TestHome home;
    Database data{QStringLiteral("billing-test")};
    ConfigGrids grids;
    ForwardSwitches sw;
    CallRecordEngine engine{data, grids.extNumbers(), sw};
    QByteArray port;
    bool portOpen = true;
    QStringList reports;
    QVector<Deduction> deductions;

    BillingFixture()
    {
        QString err;
        EXPECT_TRUE(Database::create(Database::defaultPath(), &err)) << err.toStdString();
        EXPECT_TRUE(data.open(Database::defaultPath(), &err)) << err.toStdString();
        fillTariffs(data.db());
        grids.ExtGrid.setCell(1, 1, QStringLiteral("801"));
        grids.ExtGrid.setCell(1, 12, QStringLiteral("8001"));
        grids.ExtGrid.setCell(1, 40, QStringLiteral("802"));
        engine.forwardPortOpen = [this] { return portOpen; };
        engine.forwardPortWrite = [this](const QByteArray &b, QString *) {
            port += b;
            return true;
        };
        engine.report = [this](const QString &t) { reports << t; };
        engine.arrears = [this](const Deduction &d) { deductions << d; };
        engine.now = [] { return QTime(12, 34, 56); };
    }
};
