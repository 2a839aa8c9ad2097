// The call-record parser and the pricing engine, on a real database with a
// tariff of every ladder: any line is either refused or stored whole. The
// engine keeps the tariff rows it read, as the console's call worker does.
// After each line the bill table is emptied and the accounts are put back
// as they were, so every input starts from the same database and the
// database does not grow.
#include "fuzzsupport.h"
#include "billing/callengine.h"
#include "billing/calllist.h"
#include "config/configgrids.h"
#include "store/database.h"
#include "store/forwardswitches.h"

#include <QSqlError>
#include <QSqlQuery>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {
ConfigGrids *g_grids = nullptr;
ForwardSwitches *g_switches = nullptr;
CallRecordEngine *g_engine = nullptr;
QSqlQuery *g_clearBills = nullptr;
QSqlQuery *g_clearAccounts = nullptr;
QSqlQuery *g_putAccounts = nullptr;

const char *const AccountRows = "insert into exeuser (id,busername,ext,dept,maxmoney,symoney) values"
                                " (1,'张三','802','','0','0'),(2,'李四','8001','财务部','100','5')";

void newEngine()
{
    delete g_engine;
    g_engine = new CallRecordEngine(Data1(), g_grids->extNumbers(), *g_switches);
    g_engine->setTariffCache(true);
    g_engine->now = [] { return QTime(12, 0); }; // the same input prices the same at any hour
    g_engine->report = [](const QString &) {};
    g_engine->arrears = [](const Deduction &) {};
}

void run(QSqlQuery *q)
{
    if (!q->exec()) {
        fprintf(stderr, "%s\n", qPrintable(q->lastError().text()));
        std::abort();
    }
}

QSqlQuery *prepared(const char *sql)
{
    auto *q = new QSqlQuery(Data1().db());
    if (!q->prepare(QString::fromUtf8(sql)))
        std::abort();
    return q;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzsupport::init(argc, argv);
    const QString path = Database::defaultPath();
    QString error;
    if (!Database::create(path, &error) || !Data1().open(path, &error))
        std::abort();
    QSqlDatabase db = Data1().db();
    QSqlQuery q(db);
    q.exec(QStringLiteral("pragma synchronous=off")); // speed: nothing here must survive a crash
    const char *const setup[] = {
        "insert into calltype (calltype,TypeRemark,Delay) values"
        " ('1','市话','0'),('2','国内长途','0'),('3','国际长途','0'),('4','IP电话','0'),('5','移动网','10')",
        "insert into localprice (areacode,headnbr,beginsegment,beginprice,segment,price,explain,hwnx) values"
        " ('020','8765','180','0.22','60','0.11','本地','1'),('020','1380','0','0','60','0.50','手机','5'),"
        " ('020','666666','','','60','0.20','','1'),('020','4444','0','0','60','abc','坏','1'),"
        " ('020','3333','0','0','60','0.125','四位','1')",
        "insert into longprice (headnbr,accountcode,segment,price,explain,hwnx) values"
        " ('001','','60','8.00','美国','3'),('00','','60','10.00','国际','3'),('0','','60','0.30','国内','2'),"
        " ('17931','','6','0.07','IP','4'),('','T1','60','0.50','中继计费','1')",
        "insert into long0 (ids,chs,ids2) values ('010','北京','2'),('0','其他','2')",
        "insert into trk (Trk,TrkNumber) values ('05','T1'),('07','')",
        "insert into trunks (pbx,trkcode,ifcharge) values ('03','9','y'),('04','9','n')",
        AccountRows,
    };
    for (const char *sql : setup)
        if (!q.exec(QString::fromUtf8(sql)))
            std::abort();
    g_grids = new ConfigGrids;
    g_grids->ExtGrid.setCell(1, 1, QStringLiteral("8001"));
    g_grids->ExtGrid.setCell(1, 2, QStringLiteral("802"));
    g_switches = new ForwardSwitches;
    newEngine();
    g_clearBills = prepared("delete from bill");
    g_clearAccounts = prepared("delete from exeuser");
    g_putAccounts = prepared(AccountRows);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray line = fuzzsupport::bytes(data, size);
    const CallRecordLine parsed(line);
    (void)parsed.extension();
    (void)parsed.date();
    (void)callTimes(parsed.startField(), parsed.endField(), QTime(12, 0));
    const CallRecordEngine::Result r = g_engine->PriceCallRecord(line);
    if (r.outcome == CallRecordEngine::Stored && r.row[FExt].isEmpty() && r.roamingAccount.isEmpty())
        std::abort(); // a stored call names its extension or account
    if (r.outcome == CallRecordEngine::Stored || r.outcome == CallRecordEngine::StoreFailed) {
        run(g_clearBills);
        run(g_clearAccounts);
        run(g_putAccounts);
    }
    // The engine remembers each unknown extension it reported: a new one for
    // every input, so each input is priced as the first line of a run.
    newEngine();
    return 0;
}
