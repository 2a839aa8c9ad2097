// Call accounting cost per call (parse + price + store in one transaction)
// against a bare durable SQLite commit of one bill row, interleaved call by
// call in the same run on the same 1,000,000-row file, with a site-sized
// tariff set and a mix of calls over every ladder (billing_tariffs.h).
// Reported as counters: engine_us and bare_us (mean per call) and
// rate_ratio, the engine's rate as a share of the bare commit's rate
// (bare_us / engine_us; 1.0 = as fast as a bare commit). The calls of the
// limited accounts have their charge deducted in the same transaction;
// accounts_charged counts the accounts whose balance went down.
// Arg 1: tariff rows kept between calls, as the call worker runs; arg 0:
// every call reads the tables (the engine's default). The bare commit runs
// on the engine's connection, as every write of the console does.
// Also the start-up cost: open + "select distinct ext from bill".
#include "billing_tariffs.h"

#include "billing/callengine.h"
#include "config/configgrids.h"
#include "store/database.h"
#include "store/forwardswitches.h"
#include "store/nativestatement.h"
#include "store/programfolder.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "benchmain.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>

#ifdef PBX_HAVE_SQLITE3
#include <sqlite3.h>
#endif

namespace {

constexpr int kBillRows = 1'000'000;

// One database per benchmark run: schema, tariffs and a million calls.
struct BigDatabase {
    QTemporaryDir dir;
    QString path;
    BigDatabase()
    {
        ProgramFolder::set(dir.path());
        path = Database::defaultPath();
        Database::create(path);
        Database d(QStringLiteral("bench-fill"));
        d.open(path);
        QSqlDatabase db = d.db();
        benchtariffs::fill(db);
        benchtariffs::fillBill(db, kBillRows);
    }
};

BigDatabase &bigDatabase()
{
    static BigDatabase b;
    return b;
}

#ifdef PBX_HAVE_SQLITE3
// The bare durable commit: one bill row per transaction, a statement
// prepared once, on the engine's own connection (the console's journal and
// synchronisation settings): the call worker's connection is the database's
// one writer, so nothing else commits between two of its calls and the
// tariff rows it keeps stay valid.
class BareCommit
{
public:
    explicit BareCommit(const QSqlDatabase &connection)
    {
        m_db = sqliteConnectionOf(connection, nullptr);
        sqlite3_prepare_v2(m_db,
                           "insert into bill (extname,ext,extbm,trk,dialnumber,mddate,kssj,duration,price,money1,"
                           "dialtype,destination) values (?,?,?,?,?,?,?,?,?,?,?,?)",
                           -1, &m_ins, nullptr);
    }
    ~BareCommit() { sqlite3_finalize(m_ins); }
    void commitOne()
    {
        static const char *vals[] = {"分机用户1", "801", "office", "01", "87650000", "2024-03-05",
                                     "08:15:30", "95",  "0.11",   "0.22", "市话",     "本地"};
        sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        for (int c = 0; c < 12; ++c)
            sqlite3_bind_text(m_ins, c + 1, vals[c], -1, SQLITE_STATIC);
        sqlite3_step(m_ins);
        sqlite3_reset(m_ins);
        sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
    }

private:
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_ins = nullptr;
};

void BM_PriceAndStoreVsBareCommit(benchmark::State &state)
{
    BigDatabase &big = bigDatabase();
    Database data(QStringLiteral("bench-engine"));
    data.open(big.path);
    ConfigGrids grids;
    benchtariffs::fillGrid(grids);
    ForwardSwitches sw;
    CallRecordEngine engine(data, grids.extNumbers(), sw);
    engine.setTariffCache(state.range(0) != 0);
    engine.report = [](const QString &) {};
    BareCommit bare(data.db());
    using Clock = std::chrono::steady_clock;
    const auto cpuNs = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
    };
    double engineNs = 0, bareNs = 0, engineCpuNs = 0, bareCpuNs = 0;
    int i = 0;
    for (auto _ : state) {
        const QByteArray line = benchtariffs::line(i);
        // Which goes first alternates, so neither always follows the other's fsync.
        const bool engineFirst = i++ % 2 == 0;
        for (int turn = 0; turn < 2; ++turn) {
            const auto t0 = Clock::now();
            const double c0 = cpuNs();
            if ((turn == 0) == engineFirst) {
                benchmark::DoNotOptimize(engine.PriceCallRecord(line).outcome);
                engineNs += std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
                engineCpuNs += cpuNs() - c0;
            } else {
                bare.commitOne();
                bareNs += std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
                bareCpuNs += cpuNs() - c0;
            }
        }
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["engine_us"] = engineNs / n / 1000;
    state.counters["bare_us"] = bareNs / n / 1000;
    state.counters["engine_cpu_us"] = engineCpuNs / n / 1000;
    state.counters["bare_cpu_us"] = bareCpuNs / n / 1000;
    state.counters["rate_ratio"] = engineNs > 0 ? bareNs / engineNs : 0;
    QSqlQuery charged(data.db());
    if (charged.exec(QStringLiteral("select count(*) from exeuser where maxmoney<>0 and symoney<maxmoney")) && charged.next())
        state.counters["accounts_charged"] = charged.value(0).toDouble();
}
BENCHMARK(BM_PriceAndStoreVsBareCommit)->Arg(1)->Arg(0)->Iterations(2000)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

void BM_StartUpOpenAndExtensionList(benchmark::State &state)
{
    BigDatabase &big = bigDatabase();
    for (auto _ : state) {
        Database data(QStringLiteral("bench-start"));
        data.open(big.path);
        data.loadExtensions();
        benchmark::DoNotOptimize(data.extensions().size());
    }
}
BENCHMARK(BM_StartUpOpenAndExtensionList)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return runQtBenchmarks<QCoreApplication>(argc, argv);
}
