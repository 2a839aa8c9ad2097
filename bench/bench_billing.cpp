// Call accounting cost per call (parse + price + store in one transaction)
// and start-up cost (open + "select distinct ext from bill"), both with a
// 1,000,000-row bill table, against bare SQLite committing one bill row per
// transaction with the same durability settings.
#include "benchdatabase.h"
#include "billing/callengine.h"
#include "config/configgrids.h"
#include "store/database.h"
#include "store/forwardswitches.h"
#include "store/programfolder.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#ifdef PBX_HAVE_SQLITE3
#include <sqlite3.h>
#endif

namespace {

constexpr int kBillRows = 1'000'000;

const char *const kTariffs[] = {
    "insert into calltype (calltype,TypeRemark,Delay) values ('1','市话','0'),('2','国内长途','0'),('3','国际长途','0')",
    "insert into localprice (areacode,headnbr,beginsegment,beginprice,segment,price,explain,hwnx) values"
    " ('020','8765','180','0.22','60','0.11','本地','1'),('020','CITY','0','0','60','0.10','市内','1')",
    "insert into longprice (headnbr,accountcode,segment,price,explain,hwnx) values"
    " ('001','','60','8.00','美国','3'),('00','','60','10.00','国际','3'),('0','','60','0.30','国内','2')",
    "insert into long0 (ids,chs,ids2) values ('010','北京','2'),('0','其他','2')",
};

// One database per benchmark run: schema, tariffs and a million calls.
struct BigDatabase : BenchDatabase {
    BigDatabase()
    {
        QSqlDatabase db = this->db();
        for (const char *sql : kTariffs)
            QSqlQuery(db).exec(QString::fromUtf8(sql));
        db.transaction();
        QSqlQuery q(db);
        q.prepare(QStringLiteral("insert into bill values ('分机用户1',?,'office','01','87650000','2024-03-05',"
                                 "'08:15:30','95','0.11','0.22','市话','本地')"));
        for (int i = 0; i < kBillRows; ++i) {
            q.addBindValue(QString::number(800 + i % 200));
            q.exec();
        }
        db.commit();
    }
};

BigDatabase &bigDatabase()
{
    static BigDatabase b;
    return b;
}

void BM_PriceAndStorePerCall(benchmark::State &state)
{
    BigDatabase &big = bigDatabase();
    TData1 data(QStringLiteral("bench-engine"));
    data.open(big.path);
    ConfigGrids grids;
    for (int r = 1; r <= 256; ++r)
        grids.ExtGrid.setCell(1, r, QString::number(799 + r));
    ForwardSwitches sw;
    CallRecordEngine engine(data, grids.extNumbers(), sw);
    const char *numbers[] = {"87650000            ", "01012345678         ", "00112345            ",
                             "55550000            "};
    int i = 0;
    for (auto _ : state) {
        const QByteArray line = QByteArray("*801; 01 00 24-03-05 08:15:30 08:17:05 ") + numbers[i++ % 4] + "\r\n";
        benchmark::DoNotOptimize(engine.PriceCallRecord(line).outcome);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PriceAndStorePerCall)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_StartUpOpenAndExtensionList(benchmark::State &state)
{
    BigDatabase &big = bigDatabase();
    for (auto _ : state) {
        TData1 data(QStringLiteral("bench-start"));
        data.open(big.path);
        data.loadExtensions();
        benchmark::DoNotOptimize(data.extensions().size());
    }
}
BENCHMARK(BM_StartUpOpenAndExtensionList)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef PBX_HAVE_SQLITE3
void BM_BareSqliteOneBillRowPerTransaction(benchmark::State &state)
{
    BigDatabase &big = bigDatabase();
    sqlite3 *db = nullptr;
    sqlite3_open(big.path.toUtf8().constData(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", nullptr, nullptr, nullptr);
    sqlite3_busy_timeout(db, TData1::BusyTimeoutMs);
    sqlite3_stmt *ins = nullptr;
    sqlite3_prepare_v2(db,
                       "insert into bill (extname,ext,extbm,trk,dialnumber,mddate,kssj,duration,price,money1,"
                       "dialtype,destination) values (?,?,?,?,?,?,?,?,?,?,?,?)",
                       -1, &ins, nullptr);
    const char *vals[] = {"分机用户1", "801", "office", "01", "87650000", "2024-03-05",
                          "08:15:30", "95",  "0.11",   "0.22", "市话",     "本地"};
    for (auto _ : state) {
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (int c = 0; c < 12; ++c)
            sqlite3_bind_text(ins, c + 1, vals[c], -1, SQLITE_STATIC);
        sqlite3_step(ins);
        sqlite3_reset(ins);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    sqlite3_finalize(ins);
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareSqliteOneBillRowPerTransaction)->Unit(benchmark::kMicrosecond)->UseRealTime();
#endif

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
