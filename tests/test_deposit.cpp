// Prepaid deposits: a charged call's deduction and the switch-side barring of
// an account in arrears, the deposit top-up that books money and gives a
// barred account its service back, and the arrears policy in login.ini.
// The console core talks to the switch simulator over a pty, so the frames
// checked here are the bytes the switch received.
#include "test_billing_fixture.h"

#include "app/consolecore.h"
#include "app/mainwindow.h"
#include "billing/callquerypage.h"
#include "billing/callrows.h"
#include "billing/chargestatisticswindow.h"
#include "billing/deposit.h"
#include "billing/money.h"
#include "billing/depositwindow.h"
#include "billing/depositnoticewindow.h"
#include "billing/tariffeditor.h"
#include "config/memorymap.h"
#include "config/memorymapupload.h"
#include "core/linkstate.h"
#include "pbxsim/simulator.h"
#include "store/inifile.h"
#include "store/programfolder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace {

using Frames = QVector<std::array<int, 3>>;

Frames framesOf(const pbxsim::SwitchSimulator &sim)
{
    Frames out;
    for (const pbxsim::Frame &f : sim.frames())
        out.append({f.b1, f.b2, f.b3});
    return out;
}

std::string show(const Frames &fs)
{
    std::string s;
    for (const auto &f : fs)
        s += QStringLiteral("(%1 %2 %3)").arg(f[0], 2, 16, QLatin1Char('0')).arg(f[1], 2, 16, QLatin1Char('0'))
                 .arg(f[2], 2, 16, QLatin1Char('0')).toStdString();
    return s;
}

struct Account {
    QString name, ext, pw, maxmoney, symoney, passorlev;
};

// The database refuses every saved state but an empty one (as a disk that
// is full or a lock held past the busy time would).
const char *const kRefuseSavedState =
    "create trigger refuse_saved_state before update of passorlev on exeuser when new.passorlev<>'' "
    "begin select raise(abort, 'saved state refused'); end";

// A console in a fresh program folder with a database, the switch port open
// on the simulator and a small extension and password grid:
// 801 at port 40 (国内, byte 0 = 0x04 with cols 5-9 as below), 8001 at port
// 12 (市话), and portable password 5 = "1234".
class DepositTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString err;
        ASSERT_TRUE(Database::create(Database::defaultPath(), &err)) << err.toStdString();
        {
            Database setup(QStringLiteral("deposit-setup"));
            ASSERT_TRUE(setup.open(Database::defaultPath(), &err));
            fillTariffs(setup.db());
            QSqlQuery(setup.db()).exec(QStringLiteral("delete from exeuser"));
        }
        ASSERT_TRUE(sim.start(&err)) << err.toStdString();
        startConsole();
    }
    // A console on the program folder, its switch port open on the
    // simulator, the link up and the test's grids.
    void startConsole()
    {
        QString err;
        core = std::make_unique<ConsoleCore>();
        core->start();
        ASSERT_TRUE(Data1().isOpen());
        PortSettings s = core->comPort.settings();
        s.port = sim.slavePath();
        core->comPort.setSettings(s);
        ASSERT_TRUE(core->comPort.open(&err)) << err.toStdString();
        core->link.setLinkState(LinkText::LinkUp);
        auto &ext = core->grids.ExtGrid;
        ext.setCell(1, 40, QStringLiteral("801"));
        ext.setCell(1, 12, QStringLiteral("8001"));
        for (int row : {12, 40}) {
            ext.setCell(5, row, QStringLiteral("允许"));
            ext.setCell(6, row, QStringLiteral("不允许"));
            ext.setCell(7, row, QStringLiteral("允许"));
            ext.setCell(8, row, QStringLiteral("允许"));
            ext.setCell(9, row, QStringLiteral("允许"));
        }
        ext.setCell(4, 40, QStringLiteral("国内"));
        ext.setCell(4, 12, QStringLiteral("市话"));
        core->grids.PasGrid.setCell(1, 5, QStringLiteral("1234"));
        QObject::connect(&core->deposits, &DepositService::notice,
                         [this](const QString &a, const QString &b) { notices << QStringList{a, b}; });
        QObject::connect(core.get(), &ConsoleCore::callNotice, [this](const QString &t) { problems << t; });
    }
    void TearDown() override
    {
        core.reset();
        Data1().close();
    }
    // The console stops (what it was handed is done first) and starts again
    // on the same program folder.
    void restartConsole()
    {
        core->calls.drain();
        core.reset();
        Data1().close();
        startConsole();
    }

    void addAccount(const Account &a)
    {
        QSqlQuery q(Data1().db());
        q.prepare(QStringLiteral("insert into exeuser (busername,ext,pw,maxmoney,symoney,passorlev) "
                                 "values (?,?,?,?,?,?)"));
        for (const QString &v : {a.name, a.ext, a.pw, a.maxmoney, a.symoney, a.passorlev})
            q.addBindValue(v.isNull() ? QString(QLatin1String("")) : v);
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
    }
    // A column of the account: read once the writes handed to the database's
    // writer have ended.
    QString field(const QString &col, const QString &name)
    {
        core->calls.drain();
        QSqlQuery q(Data1().db());
        q.prepare(QStringLiteral("select %1 from exeuser where busername=?").arg(col));
        q.addBindValue(name);
        q.exec();
        return q.next() ? q.value(0).toString() : QStringLiteral("<none>");
    }
    qint64 cents(const QString &col, const QString &name)
    {
        return money::parseSignedCents(field(col, name)).value_or(-999999);
    }
    // A local call of 95 s to 87650000: charge 0.22.
    void call(const char *ext, const char *roaming)
    {
        const auto r = core->billing->PriceCallRecord(
            recordLine(ext, "01", roaming, "24-03-05", "08:15:30", "08:17:05", "87650000"));
        ASSERT_EQ(r.outcome, CallRecordEngine::Stored);
        ASSERT_EQ(r.row[FCharge], QStringLiteral("0.22"));
    }
    // Waits for `n` frames, then a little longer to see that no more come.
    Frames frames(int n)
    {
        waitFor([&] { return sim.frames().size() >= n; }, 3000);
        spin(150);
        return framesOf(sim);
    }
    // The only account: 甲 on extension 801 or 漫游五 on roaming account 05,
    // with 801 back at 国内 and password 5 at 1234, nothing seen or sent yet.
    QString onlyAccount(bool roaming, const QString &maxmoney, const QString &balance)
    {
        QSqlQuery(Data1().db()).exec(QStringLiteral("delete from exeuser"));
        core->grids.ExtGrid.setCell(4, 40, QStringLiteral("国内"));
        core->grids.PasGrid.setCell(1, 5, QStringLiteral("1234"));
        sim.clearLog();
        notices.clear();
        problems.clear();
        const QString name = roaming ? QStringLiteral("漫游五") : QStringLiteral("甲");
        addAccount({name, roaming ? QString() : QStringLiteral("801"), roaming ? QStringLiteral("05") : QString(),
                    maxmoney, balance, QString()});
        return name;
    }
    // The only account, with 0.10 left of 100, barred to 市话 by a charged
    // call while the database refuses every saved state but an empty one.
    QString barWithSavedStateRefused(bool roaming)
    {
        const QString name = onlyAccount(roaming, QStringLiteral("100"), QStringLiteral("0.10"));
        QSqlQuery(Data1().db()).exec(QString::fromLatin1(kRefuseSavedState));
        setPolicy(false, 1);
        call("801;", roaming ? "05" : "00");
        return name;
    }
    // 确定 of the deposit window with an extension number or an account name.
    void topUp(const QString &extension, const QString &account, const QString &amount)
    {
        DepositService::TopUpRequest req;
        req.extension = extension;
        req.account = account;
        req.amount = amount;
        core->deposits.topUp(req);
    }
    void setPolicy(bool allowed, int grade)
    {
        core->deposits.policy.allowed = allowed;
        core->deposits.policy.grade = grade;
    }

    TestHome home;
    pbxsim::SwitchSimulator sim;
    std::unique_ptr<ConsoleCore> core;
    QList<QStringList> notices;
    QStringList problems;
};

} // namespace

// ------------------------------------------------------------ deduction

TEST_F(DepositTest, DeductionAndArrearsTable)
{
    const struct Case {
        const char *what;
        bool roaming;
        const char *maxmoney, *before;
        bool allowed;
        int grade;
        qint64 after;           // cents
        bool notice;
        const char *line2;
        Frames frames;
        const char *classAfter; // ExtGrid row 40 col 4
        const char *password;   // PasGrid row 5 col 1
        const char *saved;      // passorlev
    } cases[] = {
        {"extension above zero", false, "100", "0.30", false, 0, 8, false, "", {}, "国内", "1234", ""},
        {"extension at zero, barred to 市话", false, "100", "0.22", false, 1, 0, true, "系统已自动将该分机的等级设为市话!",
         {{0x05, 0x38, 0x06}}, "市话", "1234", "2040"},
        {"extension at zero, barred to 内线", false, "100", "0.22", false, 0, 0, true, "系统已自动将该分机的等级设为内线!",
         {{0x05, 0x38, 0x07}}, "内线", "1234", "2040"},
        {"extension below zero, barred to 国际", false, "100", "-5", false, 3, -522, true,
         "系统已自动将该分机的等级设为国际!", {{0x05, 0x38, 0x00}}, "国际", "1234", "2040"},
        {"extension below zero, arrears allowed", false, "100", "0.10", true, 1, -12, true, "", {}, "国内", "1234", ""},
        {"extension unlimited (deposit 0)", false, "0", "-50", false, 0, -5000, false, "", {}, "国内", "1234", ""},
        {"roaming above zero", true, "100", "1.00", false, 0, 78, false, "", {}, "国内", "1234", ""},
        {"roaming at zero, password cleared", true, "100", "0.22", false, 0, 0, true, "系统已自动将该漫游账号禁用!",
         {{0x18, 0x10, 0}, {0x18, 0x11, 0}, {0x18, 0x12, 0}, {0x18, 0x13, 0}}, "国内", "", "051234"},
        {"roaming below zero, arrears allowed", true, "100", "0", true, 2, -22, true, "", {}, "国内", "1234", ""},
        {"roaming unlimited", true, "0", "-3", false, 0, -300, false, "", {}, "国内", "1234", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = onlyAccount(c.roaming, QString::fromLatin1(c.maxmoney), QString::fromLatin1(c.before));
        setPolicy(c.allowed, c.grade);
        call("801;", c.roaming ? "05" : "00");

        EXPECT_EQ(cents(QStringLiteral("symoney"), name), c.after);
        const Frames got = frames(c.frames.size());
        EXPECT_EQ(got, c.frames) << show(got);
        for (const auto &f : c.frames) // the switch's memory holds what was sent
            EXPECT_EQ(sim.byteAt(f[0], f[1]), f[2]);
        // A bar is told once its frames have left the line (at the port's rate).
        waitFor([&] { return notices.size() >= (c.notice ? 1 : 0); }, 3000);
        ASSERT_EQ(notices.size(), c.notice ? 1 : 0);
        if (c.notice) {
            EXPECT_EQ(notices[0][0], c.roaming ? QStringLiteral("漫游账号：05 押金已到额度!")
                                               : QStringLiteral("分机账号：801 押金已到额度"));
            EXPECT_EQ(notices[0][1], QString::fromUtf8(c.line2));
        }
        EXPECT_EQ(core->grids.ExtGrid.cell(4, 40), QString::fromUtf8(c.classAfter));
        EXPECT_EQ(core->grids.PasGrid.cell(1, 5), QString::fromUtf8(c.password));
        EXPECT_EQ(field(QStringLiteral("passorlev"), name), QString::fromUtf8(c.saved));
    }
}

TEST_F(DepositTest, CallLineFromTheSwitchBarsTheExtensionOverTheLink)
{
    addAccount({QStringLiteral("甲"), QStringLiteral("801"), {}, QStringLiteral("100"), QStringLiteral("0.10"), {}});
    setPolicy(false, 1);
    sim.send(QByteArray::fromHex("550341"));
    sim.send(recordLine("801;", "01", "00", "24-03-05", "08:15:30", "08:17:05", "87650000"));
    ASSERT_TRUE(waitFor([&] { return sim.frames().size() >= 1; }, 10000));
    EXPECT_EQ(frames(1), (Frames{{0x05, 0x38, 0x06}}));
    EXPECT_EQ(sim.byteAt(5, 0x38), 0x06);
    EXPECT_EQ(cents(QStringLiteral("symoney"), QStringLiteral("甲")), -12);
    EXPECT_EQ(core->grids.ExtGrid.cell(4, 40), QStringLiteral("市话"));
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0][1], QStringLiteral("系统已自动将该分机的等级设为市话!"));
}

// A query that lists more calls than one page of its grid, and the four
// statistics grids over as many accounts, leave no statement open on the
// window's connection. Calls stored afterwards, by the worker and by another
// program, are found by the next query; a tariff save, a top-up and the
// barring of an account that falls into arrears are all written meanwhile.
TEST_F(DepositTest, LongResultOnScreenLeavesTheDatabaseFree)
{
    addAccount({QStringLiteral("甲"), QStringLiteral("801"), {}, QStringLiteral("100"), QStringLiteral("0.10"), {}});
    addAccount({QStringLiteral("乙"), QStringLiteral("8001"), {}, QStringLiteral("100"), QStringLiteral("50"), {}});
    setPolicy(false, 1);
    {
        QSqlQuery q(Data1().db());
        q.prepare(QStringLiteral("insert into bill (extname,ext,mddate,kssj,money1,dialtype) "
                                 "values (?,?,'2024-03-04',?,'0.10','市话')"));
        for (int i = 0; i < 300; ++i) {
            q.addBindValue(QStringLiteral("用户%1").arg(i));
            q.addBindValue(QString::number(6000 + i));
            q.addBindValue(QTime(8, 0).addSecs(i).toString(QStringLiteral("HH:mm:ss")));
            ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
        }
    }
    auto window = [] { return Data1().db(); };
    CallQueryPage page(window, [] { return true; });
    page.startDate->setDate(QDate(2024, 3, 1));
    page.endDate->setDate(QDate(2024, 3, 31));
    page.query();
    ASSERT_TRUE(page.waitForQuery());
    ASSERT_EQ(page.countEdit->text(), QStringLiteral("300"));
    ASSERT_EQ(page.results()->rowCount(), 300);
    EXPECT_EQ(page.results()->index(299, 1).data().toString(), QStringLiteral("用户299"));
    EXPECT_EQ(openStatements(Data1().db()), 0);
    ChargeStatisticsWindow statistics(window, [] { return true; });
    statistics.startDate->setDate(QDate(2024, 3, 1));
    statistics.endDate->setDate(QDate(2024, 3, 31));
    statistics.runStatistics();
    ASSERT_TRUE(statistics.waitForStatistics());
    ASSERT_EQ(statistics.result(0)->rowCount(), 300);
    EXPECT_EQ(openStatements(Data1().db()), 0);

    // Another program stores two calls; the switch sends one that puts 801
    // into arrears: the worker stores it and the window bars 801.
    {
        Database other(QStringLiteral("elsewhere"));
        ASSERT_TRUE(other.open(Database::defaultPath()));
        ASSERT_TRUE(QSqlQuery(other.db()).exec(
            QStringLiteral("insert into bill (extname,ext,mddate,kssj,money1) values "
                           "('外来','9001','2024-03-06','10:00:00','1.00'),('外来','9001','2024-03-06','10:05:00','1.00')")));
    }
    sim.send(QByteArray::fromHex("550341"));
    sim.send(recordLine("801;", "01", "00", "24-03-05", "08:15:30", "08:17:05", "87650000"));
    ASSERT_TRUE(waitFor([&] { return sim.frames().size() >= 1; }, 10000)) << problems.join('\n').toStdString();
    EXPECT_EQ(frames(1), (Frames{{0x05, 0x38, 0x06}}));
    EXPECT_EQ(core->grids.ExtGrid.cell(4, 40), QStringLiteral("市话"));
    EXPECT_EQ(field(QStringLiteral("passorlev"), QStringLiteral("甲")), QStringLiteral("2040"));
    page.query();
    ASSERT_TRUE(page.waitForQuery());
    EXPECT_EQ(page.countEdit->text(), QStringLiteral("303"));

    // A tariff save and a top-up.
    EditorTableModel tariffs(editorTable(EditorTab::Long), Data1().db());
    tariffs.writer = core->databaseWriter;
    ASSERT_TRUE(tariffs.select());
    const int row = tariffs.addRow(0);
    tariffs.setData(tariffs.index(row, tariffs.column(QStringLiteral("headnbr"))), QStringLiteral("0086"));
    tariffs.setData(tariffs.index(row, tariffs.column(QStringLiteral("segment"))), QStringLiteral("60"));
    tariffs.setData(tariffs.index(row, tariffs.column(QStringLiteral("price"))), QStringLiteral("1.00"));
    QString message;
    EXPECT_TRUE(tariffs.save(&message)) << message.toStdString();
    {
        QSqlQuery q(Data1().db());
        ASSERT_TRUE(q.exec(QStringLiteral("select count(*) from longprice where headnbr='0086'")) && q.next());
        EXPECT_EQ(q.value(0).toInt(), 1);
    }
    DepositService::TopUpRequest req;
    req.extension = QStringLiteral("8001");
    req.amount = QStringLiteral("5");
    core->deposits.topUp(req);
    EXPECT_EQ(home.prompts.messages.value(0),
              QStringLiteral("分机号码:8001押金充值成功,\r押金充值的金额是:5元\r"));
    EXPECT_EQ(cents(QStringLiteral("symoney"), QStringLiteral("乙")), 5500);
    EXPECT_EQ(openStatements(Data1().db()), 0);
}

TEST_F(DepositTest, BarredExtensionIsNotBarredAgainAndKeepsItsFirstSavedClass)
{
    addAccount({QStringLiteral("甲"), QStringLiteral("801"), {}, QStringLiteral("100"), QStringLiteral("0.30"), {}});
    setPolicy(false, 1);
    call("801;", "00");
    call("801;", "00");
    // First call: 0.08 left, second: -0.14 -> barred to 市话 once.
    ASSERT_EQ(frames(1), (Frames{{0x05, 0x38, 0x06}}));
    sim.clearLog();
    // A further charged call while barred at the same class: only the notice.
    call("801;", "00");
    EXPECT_EQ(frames(0), Frames{});
    ASSERT_EQ(notices.size(), 2);
    EXPECT_EQ(notices[1][1], QString());
    EXPECT_EQ(field(QStringLiteral("passorlev"), QStringLiteral("甲")), QStringLiteral("2040"));
    // The policy's class changes: the extension is lowered again, and the
    // class saved by the first bar (国内) stays the one a top-up restores.
    setPolicy(false, 0);
    call("801;", "00");
    EXPECT_EQ(frames(1), (Frames{{0x05, 0x38, 0x07}}));
    EXPECT_EQ(field(QStringLiteral("passorlev"), QStringLiteral("甲")), QStringLiteral("2040"));
    EXPECT_EQ(core->grids.ExtGrid.cell(4, 40), QStringLiteral("内线"));
}

TEST_F(DepositTest, RoamingAccountWithEmptyPasswordOrBadNumber)
{
    addAccount({QStringLiteral("漫游五"), {}, QStringLiteral("05"), QStringLiteral("100"), QStringLiteral("0"),
                QStringLiteral("059876")});
    addAccount({QStringLiteral("漫游九九"), {}, QStringLiteral("99"), QStringLiteral("100"), QStringLiteral("0"), {}});
    core->grids.PasGrid.setCell(1, 5, QString());
    call("801;", "05");
    EXPECT_EQ(frames(0), Frames{});
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0][1], QStringLiteral("系统已自动关闭该漫游账号的登录权限!"));
    EXPECT_EQ(field(QStringLiteral("passorlev"), QStringLiteral("漫游五")), QStringLiteral("059876"));

    // A roaming number outside 1..64: reported, no notice, nothing sent.
    call("801;", "99");
    EXPECT_EQ(frames(0), Frames{});
    EXPECT_EQ(notices.size(), 1);
    ASSERT_FALSE(problems.isEmpty());
    EXPECT_EQ(problems.last(), QStringLiteral("错误的话单，不存在该漫游账号！"));
    EXPECT_EQ(cents(QStringLiteral("symoney"), QStringLiteral("漫游九九")), -22);
}

TEST_F(DepositTest, PortClosedLeavesTheAccountUnbarredSoTheNextCallTriesAgain)
{
    addAccount({QStringLiteral("甲"), QStringLiteral("801"), {}, QStringLiteral("100"), QStringLiteral("0"), {}});
    setPolicy(false, 1);
    core->comPort.close();
    call("801;", "00");
    EXPECT_EQ(core->grids.ExtGrid.cell(4, 40), QStringLiteral("国内"));
    EXPECT_EQ(field(QStringLiteral("passorlev"), QStringLiteral("甲")), QString());
    ASSERT_FALSE(problems.isEmpty());
    EXPECT_TRUE(problems.last().contains(QStringLiteral("押金欠费处理未能写入交换机"))) << problems.last().toStdString();
    QString err;
    ASSERT_TRUE(core->comPort.open(&err));
    call("801;", "00");
    EXPECT_EQ(frames(1), (Frames{{0x05, 0x38, 0x06}}));
    EXPECT_EQ(field(QStringLiteral("passorlev"), QStringLiteral("甲")), QStringLiteral("2040"));
}

TEST_F(DepositTest, ExtensionCallDetachesRoamingAccountsThatCarriedIt)
{
    addAccount({QStringLiteral("甲"), QStringLiteral("801"), {}, QStringLiteral("100"), QStringLiteral("10"), {}});
    addAccount({QStringLiteral("漫游五"), QStringLiteral("801"), QStringLiteral("05"), QStringLiteral("100"),
                QStringLiteral("10"), {}});
    call("801;", "00");
    EXPECT_EQ(field(QStringLiteral("ext"), QStringLiteral("漫游五")), QString());
    EXPECT_EQ(cents(QStringLiteral("symoney"), QStringLiteral("漫游五")), 1000);
    EXPECT_EQ(cents(QStringLiteral("symoney"), QStringLiteral("甲")), 978);
}

TEST_F(DepositTest, UnknownExtensionIsReportedWithoutNotice)
{
    Deduction d;
    d.extension = QStringLiteral("777");
    d.balanceCents = -10;
    const DepositService::Notice n = core->deposits.DeductPrepaidBalance(d);
    EXPECT_FALSE(n.shown);
    ASSERT_FALSE(problems.isEmpty());
    EXPECT_EQ(problems.last(), QStringLiteral("分机号码不存在，请点击下载数据按钮，同步交换机数据！"));
    EXPECT_EQ(frames(0), Frames{});
}

// ------------------------------------------------------------ top-up

TEST_F(DepositTest, TopUpByExtensionRestoresTheSavedClass)
{
    addAccount({QStringLiteral("甲"), QStringLiteral("801"), {}, QStringLiteral("100"), QStringLiteral("-1"),
                QStringLiteral("2040")});
    core->grids.ExtGrid.setCell(4, 40, QStringLiteral("市话"));
    DepositService::TopUpRequest req;
    req.extension = QStringLiteral("801");
    req.amount = QStringLiteral("5");
    const auto box = core->deposits.topUp(req);
    EXPECT_EQ(box.state, DepositService::BalanceBox::Emptied);
    EXPECT_EQ(cents(QStringLiteral("symoney"), QStringLiteral("甲")), 400);
    EXPECT_EQ(cents(QStringLiteral("maxmoney"), QStringLiteral("甲")), 10500);
    EXPECT_EQ(frames(1), (Frames{{0x05, 0x38, 0x04}}));
    EXPECT_EQ(sim.byteAt(5, 0x38), 0x04);
    EXPECT_EQ(core->grids.ExtGrid.cell(4, 40), QStringLiteral("国内"));
    EXPECT_EQ(field(QStringLiteral("passorlev"), QStringLiteral("甲")), QString());
    EXPECT_EQ(home.prompts.messages,
              QStringList{QStringLiteral("分机号码:801押金充值成功,\r押金充值的金额是:5元\r分机账号已恢复原有等级！\r\n原有的等级为国内!")});
}

TEST_F(DepositTest, TopUpByAccountRestoresTheRoamingPassword)
{
    addAccount({QStringLiteral("漫游五"), QStringLiteral("801"), QStringLiteral("05"), QStringLiteral("100"),
                QStringLiteral("-1"), QStringLiteral("051234")});
    core->grids.PasGrid.setCell(1, 5, QString());
    DepositService::TopUpRequest req;
    req.account = QStringLiteral("漫游五");
    req.amount = QStringLiteral("10");
    core->deposits.topUp(req);
    EXPECT_EQ(cents(QStringLiteral("symoney"), QStringLiteral("漫游五")), 900);
    EXPECT_EQ(frames(4), (Frames{{0x18, 0x10, 1}, {0x18, 0x11, 2}, {0x18, 0x12, 3}, {0x18, 0x13, 4}}));
    EXPECT_EQ(core->grids.PasGrid.cell(1, 5), QStringLiteral("1234"));
    EXPECT_EQ(field(QStringLiteral("passorlev"), QStringLiteral("漫游五")), QString());
    EXPECT_EQ(field(QStringLiteral("ext"), QStringLiteral("漫游五")), QString());
    EXPECT_EQ(home.prompts.messages,
              QStringList{QStringLiteral("帐号名称:漫游五押金充值成功,\r押金充值的金额是:10元\r漫游账号已恢复登陆权限！\r\n对应的随身密码：No.05已恢复!")});
}

TEST_F(DepositTest, TopUpByAccountOfAnExtensionAccountRestoresItsClass)
{
    addAccount({QStringLiteral("甲"), QStringLiteral("801"), {}, QStringLiteral("100"), QStringLiteral("0"),
                QStringLiteral("3040")});
    core->grids.ExtGrid.setCell(4, 40, QStringLiteral("内线"));
    topUp({}, QStringLiteral("甲"), QStringLiteral("1"));
    EXPECT_EQ(frames(1), (Frames{{0x05, 0x38, 0x00}}));
    EXPECT_EQ(core->grids.ExtGrid.cell(4, 40), QStringLiteral("国际"));
    EXPECT_EQ(field(QStringLiteral("passorlev"), QStringLiteral("甲")), QString());
}

TEST_F(DepositTest, TopUpWhileTheLinkIsDownOnlyBooks)
{
    addAccount({QStringLiteral("甲"), QStringLiteral("801"), {}, QStringLiteral("100"), QStringLiteral("-1"),
                QStringLiteral("2040")});
    addAccount({QStringLiteral("漫游五"), {}, QStringLiteral("05"), QStringLiteral("100"), QStringLiteral("-1"),
                QStringLiteral("051234")});
    core->grids.ExtGrid.setCell(4, 40, QStringLiteral("市话"));
    core->grids.PasGrid.setCell(1, 5, QString());
    core->link.setLinkState(LinkText::LinkFailed);
    DepositService::TopUpRequest req;
    req.extension = QStringLiteral("801");
    req.amount = QStringLiteral("5");
    EXPECT_EQ(core->deposits.topUp(req).state, DepositService::BalanceBox::Shown);
    req.extension.clear();
    req.account = QStringLiteral("漫游五");
    core->deposits.topUp(req);
    EXPECT_EQ(frames(0), Frames{});
    EXPECT_EQ(cents(QStringLiteral("symoney"), QStringLiteral("甲")), 400);
    EXPECT_EQ(cents(QStringLiteral("symoney"), QStringLiteral("漫游五")), 400);
    EXPECT_EQ(field(QStringLiteral("passorlev"), QStringLiteral("甲")), QStringLiteral("2040"));
    EXPECT_EQ(field(QStringLiteral("passorlev"), QStringLiteral("漫游五")), QStringLiteral("051234"));
    EXPECT_EQ(core->grids.ExtGrid.cell(4, 40), QStringLiteral("市话"));
    EXPECT_EQ(home.prompts.messages,
              (QStringList{QStringLiteral("分机号码:801押金充值成功,\r押金充值的金额是:5元\r"),
                           QStringLiteral("帐号名称:漫游五押金充值成功,\r押金充值的金额是:5元\r")}));
}

TEST_F(DepositTest, NegativeTopUpBarsAtOnce)
{
    addAccount({QStringLiteral("甲"), QStringLiteral("801"), {}, QStringLiteral("100"), QStringLiteral("3"), {}});
    addAccount({QStringLiteral("漫游五"), {}, QStringLiteral("05"), QStringLiteral("100"), QStringLiteral("3"), {}});
    setPolicy(false, 2);
    core->grids.ExtGrid.setCell(4, 40, QStringLiteral("国际"));
    DepositService::TopUpRequest req;
    req.extension = QStringLiteral("801");
    req.amount = QStringLiteral("-5");
    core->deposits.topUp(req);
    EXPECT_EQ(cents(QStringLiteral("symoney"), QStringLiteral("甲")), -200);
    EXPECT_EQ(cents(QStringLiteral("maxmoney"), QStringLiteral("甲")), 9500);
    EXPECT_EQ(field(QStringLiteral("passorlev"), QStringLiteral("甲")), QStringLiteral("3040"));
    req.extension.clear();
    req.account = QStringLiteral("漫游五");
    core->deposits.topUp(req);
    EXPECT_EQ(frames(5), (Frames{{0x05, 0x38, 0x04}, {0x18, 0x10, 0}, {0x18, 0x11, 0}, {0x18, 0x12, 0}, {0x18, 0x13, 0}}));
    EXPECT_EQ(field(QStringLiteral("passorlev"), QStringLiteral("漫游五")), QStringLiteral("051234"));
    EXPECT_EQ(core->grids.PasGrid.cell(1, 5), QString());
    ASSERT_EQ(home.prompts.messages.size(), 2);
    EXPECT_TRUE(home.prompts.messages[0].endsWith(QStringLiteral("系统已自动将该分机的等级设为国内!")));
    EXPECT_TRUE(home.prompts.messages[1].endsWith(QStringLiteral("漫游账号已清除登陆权限！\r\n对应的随身密码：No.05已清除!")));
}

TEST_F(DepositTest, BatchTopUpOverARangeBooksOnly)
{
    addAccount({QStringLiteral("甲"), QStringLiteral("801"), {}, QStringLiteral("100"), QStringLiteral("-1"),
                QStringLiteral("2040")});
    addAccount({QStringLiteral("乙"), QStringLiteral("802"), {}, QStringLiteral("0"), QStringLiteral("0"), {}});
    addAccount({QStringLiteral("丙"), QStringLiteral("803"), {}, QStringLiteral("10.5"), QStringLiteral("0.1"), {}});
    addAccount({QStringLiteral("丁"), QStringLiteral("0801"), {}, QStringLiteral("100"), QStringLiteral("1"), {}});
    addAccount({QStringLiteral("戊"), QStringLiteral("804"), {}, QStringLiteral("100"), QStringLiteral("1"), {}});
    core->grids.ExtGrid.setCell(4, 40, QStringLiteral("市话"));
    DepositService::TopUpRequest req;
    req.batch = true;
    req.from = QStringLiteral("801");
    req.to = QStringLiteral("803");
    req.amount = QStringLiteral("20");
    core->deposits.topUp(req);
    EXPECT_EQ(home.prompts.messages, QStringList{QStringLiteral("押金批量充值成功！")});
    const struct { const char *name; qint64 max, left; } expect[] = {
        {"甲", 12000, 1900}, {"乙", 2000, 2000}, {"丙", 3050, 2010}, {"丁", 10000, 100}, {"戊", 10000, 100}};
    for (const auto &e : expect) {
        EXPECT_EQ(cents(QStringLiteral("maxmoney"), QString::fromUtf8(e.name)), e.max) << e.name;
        EXPECT_EQ(cents(QStringLiteral("symoney"), QString::fromUtf8(e.name)), e.left) << e.name;
    }
    // No class is restored by a batch.
    EXPECT_EQ(frames(0), Frames{});
    EXPECT_EQ(field(QStringLiteral("passorlev"), QStringLiteral("甲")), QStringLiteral("2040"));
}

TEST_F(DepositTest, TopUpRefusals)
{
    addAccount({QStringLiteral("甲"), QStringLiteral("801"), {}, QStringLiteral("100"), QStringLiteral("1"), {}});
    const struct {
        const char *what;
        DepositService::TopUpRequest req;
        QStringList messages;
    } cases[] = {
        {"batch without range", {true, "", "803", "", "", "5"}, {QStringLiteral("请输入起始的分机号码")}},
        {"batch amount 0", {true, "801", "803", "", "", "0"}, {QStringLiteral("押金金额不能为空为零")}},
        {"batch amount empty", {true, "801", "803", "", "", ""}, {QStringLiteral("押金金额不能为空为零")}},
        {"batch bound not a number", {true, "8x", "803", "", "", "5"}, {QStringLiteral("押金批量充值失败")}},
        {"batch amount not whole", {true, "801", "803", "", "", "1.5"}, {QStringLiteral("押金批量充值失败")}},
        {"unknown extension stops the account step", {false, "", "", "999", "甲", "5"},
         {QStringLiteral("没有此分机，请检查！")}},
        {"amount not whole", {false, "", "", "801", "", "5-3"}, {QStringLiteral("充值金额必须为整数！")}},
        {"unknown account", {false, "", "", "", "无名", "5"}, {QStringLiteral("没有此用户帐号，请检查！")}},
        {"empty amount by extension, then by account", {false, "", "", "801", "甲", ""},
         {QStringLiteral("分机号码和充值金额不能为空！"), QStringLiteral("用户帐号和押金充值金额不能为空！")}},
    };
    for (const auto &c : cases) {
        home.prompts.messages.clear();
        core->deposits.topUp(c.req);
        EXPECT_EQ(home.prompts.messages, c.messages) << c.what;
        EXPECT_EQ(cents(QStringLiteral("symoney"), QStringLiteral("甲")), 100) << c.what;
        EXPECT_EQ(cents(QStringLiteral("maxmoney"), QStringLiteral("甲")), 10000) << c.what;
    }
    EXPECT_EQ(frames(0), Frames{});
}

TEST_F(DepositTest, RestoreThatCannotBeWrittenKeepsTheSavedState)
{
    addAccount({QStringLiteral("甲"), QStringLiteral("801"), {}, QStringLiteral("100"), QStringLiteral("-1"),
                QStringLiteral("2040")});
    core->grids.ExtGrid.setCell(4, 40, QStringLiteral("市话"));
    core->comPort.close(); // the link state still reads success
    DepositService::TopUpRequest req;
    req.extension = QStringLiteral("801");
    req.amount = QStringLiteral("5");
    core->deposits.topUp(req);
    EXPECT_EQ(cents(QStringLiteral("symoney"), QStringLiteral("甲")), 400);
    EXPECT_EQ(field(QStringLiteral("passorlev"), QStringLiteral("甲")), QStringLiteral("2040"));
    EXPECT_EQ(core->grids.ExtGrid.cell(4, 40), QStringLiteral("市话"));
    ASSERT_EQ(home.prompts.messages.size(), 1);
    EXPECT_TRUE(home.prompts.messages[0].contains(QStringLiteral("写入交换机失败")));
}

TEST_F(DepositTest, ClassSetBackByHandIsNotSentAgain)
{
    addAccount({QStringLiteral("甲"), QStringLiteral("801"), {}, QStringLiteral("100"), QStringLiteral("-1"),
                QStringLiteral("2040")});
    DepositService::TopUpRequest req;
    req.extension = QStringLiteral("801");
    req.amount = QStringLiteral("0");
    core->deposits.topUp(req); // balance still -1: bars with the policy's class 内线
    EXPECT_EQ(frames(1), (Frames{{0x05, 0x38, 0x07}}));
    sim.clearLog();
    core->grids.ExtGrid.setCell(4, 40, QStringLiteral("国内")); // set back by hand
    req.amount = QStringLiteral("2");
    core->deposits.topUp(req);
    EXPECT_EQ(frames(0), Frames{});
    EXPECT_EQ(field(QStringLiteral("passorlev"), QStringLiteral("甲")), QStringLiteral("2040"));
}

// ------------------------------------------------------------ windows and policy

TEST_F(DepositTest, ArrearsPolicyInLoginIni)
{
    const QString ini = core->loginIni();
    ASSERT_TRUE(IniFile::write(ini, QStringLiteral("OM"), QStringLiteral("grade"), QStringLiteral("7")));
    ASSERT_TRUE(IniFile::write(ini, QStringLiteral("OM"), QStringLiteral("arage"), QStringLiteral("1")));
    DepositWindow form(core->deposits, [ini] { return ini; });
    EXPECT_EQ(form.arrearsClassBox->currentIndex(), 0); // a grade outside 0..3 counts as 内线
    EXPECT_EQ(form.arrearsAllowedBox->currentText(), QStringLiteral("允许"));
    EXPECT_TRUE(core->deposits.policy.allowed);
    EXPECT_FALSE(form.arrearsAllowedBox->isEnabled());
    EXPECT_FALSE(form.savePolicyButton->isEnabled());

    // 编辑, choose, 保存: stored and in force.
    form.editPolicy();
    EXPECT_TRUE(form.arrearsClassBox->isEnabled());
    form.arrearsAllowedBox->setCurrentIndex(0);
    form.arrearsClassBox->setCurrentIndex(3);
    EXPECT_FALSE(core->deposits.policy.allowed);
    EXPECT_EQ(core->deposits.policy.grade, 3);
    form.savePolicy();
    EXPECT_EQ(IniFile::read(ini, QStringLiteral("OM"), QStringLiteral("grade")), QStringLiteral("3"));
    EXPECT_EQ(IniFile::read(ini, QStringLiteral("OM"), QStringLiteral("arage")), QStringLiteral("0"));
    EXPECT_FALSE(form.arrearsClassBox->isEnabled());

    // 取消 does not store; closing by the title bar does.
    form.show();
    form.editPolicy();
    form.arrearsClassBox->setCurrentIndex(1);
    form.cancelTopUp();
    EXPECT_EQ(IniFile::read(ini, QStringLiteral("OM"), QStringLiteral("grade")), QStringLiteral("3"));
    form.show(); // reloads the stored policy
    EXPECT_EQ(form.arrearsClassBox->currentIndex(), 3);
    form.editPolicy();
    form.arrearsClassBox->setCurrentIndex(2);
    form.arrearsAllowedBox->setCurrentIndex(1);
    form.close();
    EXPECT_EQ(IniFile::read(ini, QStringLiteral("OM"), QStringLiteral("grade")), QStringLiteral("2"));
    EXPECT_EQ(IniFile::read(ini, QStringLiteral("OM"), QStringLiteral("arage")), QStringLiteral("1"));
    const ArrearsPolicy p = ArrearsPolicy::load(ini);
    EXPECT_TRUE(p.allowed);
    EXPECT_EQ(p.grade, 2);
}

TEST_F(DepositTest, WindowListsBalanceAndAmountKeys)
{
    addAccount({QStringLiteral("漫游五"), {}, QStringLiteral("05"), QStringLiteral("100"), QStringLiteral("3"), {}});
    addAccount({QStringLiteral("甲"), QStringLiteral("801"), {}, QStringLiteral("100"), QStringLiteral("12.5"), {}});
    const QString ini = core->loginIni();
    DepositWindow form(core->deposits, [ini] { return ini; });
    form.show();
    EXPECT_EQ(form.extensionBox->count(), 2);
    EXPECT_EQ(form.extensionBox->currentText(), QStringLiteral("801")); // the second entry
    EXPECT_EQ(form.accountBox->currentText(), QString());
    EXPECT_EQ(form.amountEdit->text(), QStringLiteral("0"));
    form.showExtensionBalance();
    EXPECT_EQ(form.balanceEdit->text(), QStringLiteral("12.50"));
    form.amountEdit->clear();
    form.amountEdit->setFocus();
    QTest::keyClicks(form.amountEdit, QStringLiteral("-1a2.5"));
    EXPECT_EQ(form.amountEdit->text(), QStringLiteral("-125"));
    QTest::keyClick(form.amountEdit, Qt::Key_Return); // Enter books
    EXPECT_EQ(cents(QStringLiteral("symoney"), QStringLiteral("甲")), 1250 - 12500);
    ASSERT_FALSE(home.prompts.messages.isEmpty());
    EXPECT_TRUE(home.prompts.messages[0].startsWith(QStringLiteral("分机号码:801押金充值成功,")));
}

TEST_F(DepositTest, NavigationButtonOpensTheWindowForTheRightUser)
{
    MainWindow form(*core);
    form.openDepositWindow(); // logged out: nothing
    EXPECT_FALSE(form.depositWindow()->isVisible());
    Rights r;
    r.set(8, true);
    core->session.logIn(QStringLiteral("u"), r);
    EXPECT_TRUE(form.button(QStringLiteral("AdvGlowButton17"))->isEnabled());
    form.button(QStringLiteral("AdvGlowButton17"))->click();
    EXPECT_TRUE(form.depositWindow()->isVisible());
    EXPECT_EQ(form.depositWindow()->windowTitle(), QStringLiteral("分机押金充值"));

    // An arrears event brings up the notice.
    addAccount({QStringLiteral("甲"), QStringLiteral("801"), {}, QStringLiteral("100"), QStringLiteral("0"), {}});
    core->deposits.policy = {true, 0};
    call("801;", "00");
    ASSERT_TRUE(form.depositNotice()->isVisible());
    EXPECT_EQ(form.depositNotice()->windowTitle(), QStringLiteral("分机押金超额提示"));
    EXPECT_EQ(form.depositNotice()->firstLineLabel->text(), QStringLiteral("分机账号：801 押金已到额度"));
    EXPECT_TRUE(form.depositNotice()->flashTimer.isActive());
    form.depositNotice()->close();
    EXPECT_FALSE(form.depositNotice()->flashTimer.isActive());

    // The longer line of a bar that waits stays inside the window, whole.
    form.depositNotice()->showNotice(QStringLiteral("分机账号：801 押金已到额度"),
                                     QStringLiteral("配置数据发送结束后，系统将把该分机的等级设为内线!"));
    const QLabel *second = form.depositNotice()->secondLineLabel;
    EXPECT_TRUE(form.depositNotice()->rect().contains(second->geometry())) << second->geometry().right();
    EXPECT_GE(second->height(), second->heightForWidth(second->width()));
    form.depositNotice()->close();
}

// ------------------------------------------------------------ one writer

// Over the pty at 2400 baud: a wake-up pair, and three senders started in
// the pause after its hour frame (a grid edit, a deposit enforcement and the
// clock set). The pair's frames arrive at least 200 ms plus one frame's line
// time (30 bytes at 2400 8N1: 125 ms) apart; the three wait their turn, in
// the order they were started, nothing interleaved, nothing inside a pause.
TEST_F(DepositTest, FourSendersAtOnceTakeTurnsOnTheLine)
{
    constexpr int kPauseAndFrame = 200 + 125;
    constexpr int kJitter = 10; // arrival times are read in the same event loop
    core->grids.SysGrid.setCell(2, 25, QStringLiteral("开")); // wake-up service
    core->grids.SysGrid.setCell(2, 10, QStringLiteral("开")); // billing: the clock set ends with 66 08 06
    core->wakeUp.prepareWindow();
    ConfigGrid &t = core->wakeUp.table;
    t.setCell(2, 12, QStringLiteral("开"));
    t.setCell(3, 12, QStringLiteral("07"));
    t.setCell(4, 12, QStringLiteral("30"));
    addAccount({QStringLiteral("甲"), QStringLiteral("801"), {}, QStringLiteral("100"), QStringLiteral("0.10"), {}});
    setPolicy(false, 1);
    sim.clearLog();

    core->wakeUp.sendWakeUpRow(12);
    ASSERT_TRUE(waitFor([&] { return sim.frames().size() >= 1; }));
    ASSERT_EQ(sim.frames().size(), 1); // inside the pause after the hour frame
    // A grid edit: portable password 7 (four digit frames).
    core->grids.PasGrid.setCell(1, 7, QStringLiteral("5678"));
    core->editor.endEdit(CellEdit{GridId::Pas, 1, 7, QString()});
    // A deposit enforcement: the call leaves 801 in arrears.
    call("801;", "00");
    // The clock set.
    ASSERT_TRUE(core->clock.setSwitchClock());
    EXPECT_EQ(sim.frames().size(), 1); // all three wait

    ASSERT_TRUE(waitFor([&] { return sim.frames().size() >= 14 && !core->writer.isBusy(); }, 10000));
    spin(100);
    const QVector<pbxsim::Frame> &f = sim.frames();
    Frames got = framesOf(sim);
    ASSERT_EQ(got.size(), 14) << show(got);
    const Frames head = got.mid(0, 7);
    EXPECT_EQ(head, (Frames{{0x81, 11, 0x07}, {0x82, 11, 0x30}, // the pair, port index 11
                            {0x18, 0x18, 5}, {0x18, 0x19, 6}, {0x18, 0x1A, 7}, {0x18, 0x1B, 8}, // the edit
                            {0x05, 0x38, 0x06}}))                 // the enforcement
        << show(got);
    const QList<int> clockCodes = {0x8C, 0x88, 0x86, 0x84, 0x82, 0x80};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(got[7 + i][0], 0x66) << i;
        EXPECT_EQ(got[7 + i][1], clockCodes[i]) << i;
    }
    EXPECT_EQ(got[13], (std::array<int, 3>{0x66, 0x08, 0x06}));

    // The pair, and nothing inside the pause after its minute frame.
    EXPECT_GE(f[1].atMs - f[0].atMs, kPauseAndFrame - kJitter);
    EXPECT_GE(f[2].atMs - f[1].atMs, kPauseAndFrame - kJitter);
    // The clock set's own pauses.
    for (int i = 8; i <= 13; ++i)
        EXPECT_GE(f[i].atMs - f[i - 1].atMs, kPauseAndFrame - kJitter) << i;
    EXPECT_EQ(sim.malformedFrames(), 0);

    // Each sender finished as it does alone.
    EXPECT_EQ(core->wakeUp.status(), QStringLiteral("成功上传"));
    EXPECT_EQ(core->grids.PasGrid.mark(1, 7), ConfigGrid::UploadedMark);
    EXPECT_EQ(core->grids.ExtGrid.cell(4, 40), QStringLiteral("市话"));
    EXPECT_EQ(field(QStringLiteral("passorlev"), QStringLiteral("甲")), QStringLiteral("2040"));
    EXPECT_FALSE(core->clock.isBusy());
}

// A call that leaves 801 in arrears while a download reads the switch (2400
// baud, the switch reading at the line's rate, the dump pausing midway):
// the barring is neither refused nor lost. Its frame goes out once the
// download has filled the grids, and the switch, the grid and the saved
// state agree.
TEST_F(DepositTest, AnArrearsBarringDuringADownloadGoesOutAfterIt)
{
    PortSettings s = core->comPort.settings();
    s.baudWord = QStringLiteral("2400");
    core->comPort.setSettings(s);
    sim.setReadBaud(2400);
    // The switch holds what the grid shows of 801: port 40, 国内.
    for (const memmap::ByteWrite &w : memmap::upload::extNumber(40, QStringLiteral("801"))
                                          + memmap::Encoder(core->grids).cell(GridId::Ext, 4, 40))
        sim.setByte(w.page, w.address, w.value);
    pbxsim::DumpPlan plan;
    plan.mode = pbxsim::DumpPlan::Pause;
    plan.pauseAt = 20480; // pages 0 to 0x0F, the extension records among them
    plan.pauseMs = 1500;
    sim.setDumpPlan(plan);
    addAccount({QStringLiteral("甲"), QStringLiteral("801"), {}, QStringLiteral("100"), QStringLiteral("0.22"), {}});
    setPolicy(false, 1);
    QElapsedTimer clock;
    clock.start();
    QList<bool> ended;
    qint64 endedAt = -1;
    QObject::connect(&core->download, &DownloadControl::finished, &sim, [&](bool ok) {
        ended << ok;
        endedAt = clock.elapsed();
    });
    qint64 barredAt = -1;
    QObject::connect(&sim, &pbxsim::SwitchSimulator::frameReceived, &sim, [&](const pbxsim::Frame &f) {
        if (f.b1 == 0x05 && f.b2 == 0x38)
            barredAt = clock.elapsed();
    });
    sim.clearLog();

    core->download.startDownload();
    ASSERT_TRUE(waitFor([&] { return core->rx.byteCount() >= plan.pauseAt; }, 10000));
    call("801;", "00");
    // The notice says the bar waits for the download ...
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0].value(1), QStringLiteral("下载数据结束后，系统将把该分机的等级设为市话!"));

    ASSERT_TRUE(waitFor([&] { return !ended.isEmpty(); }, 20000));
    EXPECT_EQ(ended, QList<bool>{true});
    ASSERT_TRUE(waitFor([&] { return barredAt >= 0; }, 3000)) << "the barring was lost";
    EXPECT_GT(barredAt, endedAt) << "sent while the switch was dumping";
    // ... and that it was done once its frame has gone out.
    ASSERT_TRUE(waitFor([&] { return notices.size() >= 2; }, 3000));
    EXPECT_EQ(notices[1].value(1), QStringLiteral("系统已自动将该分机的等级设为市话!"));
    spin(300);
    EXPECT_EQ(notices.size(), 2);
    EXPECT_TRUE(problems.isEmpty()) << problems.join(QStringLiteral(" / ")).toStdString();
    EXPECT_EQ(framesOf(sim), (Frames{{0x88, 0x88, 0x88}, {0x05, 0x38, 0x06}})) << show(framesOf(sim));
    EXPECT_EQ(sim.malformedFrames(), 0);
    EXPECT_EQ(sim.byteAt(0x05, 0x38), 0x06);
    EXPECT_EQ(core->grids.ExtGrid.cell(1, 40), QStringLiteral("801"));
    EXPECT_EQ(core->grids.ExtGrid.cell(4, 40), QStringLiteral("市话"));
    EXPECT_EQ(memmap::Encoder(core->grids).cell(GridId::Ext, 4, 40).value(0).value, 0x06);
    EXPECT_EQ(field(QStringLiteral("passorlev"), QStringLiteral("甲")), QStringLiteral("2040"));
}

// An enforcement that waits behind a paced send is booked at once; when its
// write then fails, the extension's class and the saved state go back, so
// the next charged call bars it again.
TEST_F(DepositTest, AnEnforcementThatFailsAfterWaitingIsUndoneAndRetried)
{
    addAccount({QStringLiteral("甲"), QStringLiteral("801"), {}, QStringLiteral("100"), QStringLiteral("0.10"), {}});
    setPolicy(false, 1);
    bool refuse = true;
    core->writer.setFrameWriter([&](const Command &c, QString *error) {
        if (refuse && c.b1 == 0x05) {
            *error = QStringLiteral("串口写入失败：I/O error");
            return false;
        }
        return core->writer.writeToPort(c, error);
    });
    // A paced job on the line: the enforcement has to wait.
    WriteJob pair;
    pair.frames = {Command{0x81, 1, 0x07}, Command{0x82, 1, 0x30}};
    pair.pauseAfterMs = 200;
    core->writer.submit(pair);
    call("801;", "00");
    // Booked and shown as barred while its frame waits.
    EXPECT_EQ(field(QStringLiteral("passorlev"), QStringLiteral("甲")), QStringLiteral("2040"));
    EXPECT_EQ(core->grids.ExtGrid.cell(4, 40), QStringLiteral("市话"));
    ASSERT_TRUE(waitFor([&] { return !core->writer.isBusy(); }, 5000));
    EXPECT_EQ(core->grids.ExtGrid.cell(4, 40), QStringLiteral("国内"));
    EXPECT_EQ(field(QStringLiteral("passorlev"), QStringLiteral("甲")), QString());
    ASSERT_FALSE(problems.isEmpty());
    EXPECT_TRUE(problems.last().contains(QStringLiteral("押金欠费处理未能写入交换机"))) << problems.last().toStdString();

    // The roaming bar the same way: the password comes back to the grid.
    addAccount({QStringLiteral("漫游五"), {}, QStringLiteral("05"), QStringLiteral("100"), QStringLiteral("0.10"), {}});
    core->writer.setFrameWriter([&](const Command &c, QString *error) {
        if (refuse && c.b1 == 0x18) {
            *error = QStringLiteral("串口写入失败：I/O error");
            return false;
        }
        return core->writer.writeToPort(c, error);
    });
    core->writer.submit(pair);
    call("801;", "05");
    EXPECT_EQ(core->grids.PasGrid.cell(1, 5), QString());
    ASSERT_TRUE(waitFor([&] { return !core->writer.isBusy(); }, 5000));
    EXPECT_EQ(core->grids.PasGrid.cell(1, 5), QStringLiteral("1234"));
    EXPECT_EQ(field(QStringLiteral("passorlev"), QStringLiteral("漫游五")), QString());

    // The next charged call bars the extension again, and this time it holds.
    refuse = false;
    sim.clearLog();
    call("801;", "00");
    EXPECT_EQ(frames(1), (Frames{{0x05, 0x38, 0x06}}));
    EXPECT_EQ(core->grids.ExtGrid.cell(4, 40), QStringLiteral("市话"));
    EXPECT_EQ(field(QStringLiteral("passorlev"), QStringLiteral("甲")), QStringLiteral("2040"));
}

// ------------------------------------------------------------ refused saved state

// The switch and the saved state never disagree: a bar whose saved state
// the database refuses is undone on the switch, the message says what the
// switch holds, and the next bar saves what the account really had (国内,
// password 1234), never the barred class or the cleared password.
TEST_F(DepositTest, BarWhoseSavedStateIsRefusedIsUndoneOnTheSwitch)
{
    const struct Case {
        const char *what;
        bool roaming;
        Frames bar, undo;
        const char *holds; // the message's last line
        const char *saved; // stored by the next bar
    } cases[] = {
        {"extension", false, {{0x05, 0x38, 0x06}}, {{0x05, 0x38, 0x04}},
         "已撤销这次限制，交换机中该分机的等级已恢复为国内；该账号仍欠费，下一次扣费时将再次限制。", "2040"},
        {"roaming account", true, {{0x18, 0x10, 0}, {0x18, 0x11, 0}, {0x18, 0x12, 0}, {0x18, 0x13, 0}},
         {{0x18, 0x10, 1}, {0x18, 0x11, 2}, {0x18, 0x12, 3}, {0x18, 0x13, 4}},
         "已撤销这次禁用，交换机中该随身密码已恢复；该账号仍欠费，下一次扣费时将再次禁用。", "051234"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = barWithSavedStateRefused(c.roaming);
        EXPECT_EQ(field(QStringLiteral("passorlev"), name), QString()); // the refusal has come back
        const Frames sent = frames(c.bar.size() + c.undo.size());
        EXPECT_EQ(sent, c.bar + c.undo) << show(sent);
        for (const auto &f : c.undo) // the switch holds what it had
            EXPECT_EQ(sim.byteAt(f[0], f[1]), f[2]);
        EXPECT_EQ(core->grids.ExtGrid.cell(4, 40), QStringLiteral("国内"));
        EXPECT_EQ(core->grids.PasGrid.cell(1, 5), QStringLiteral("1234"));
        // Told once the frames have left the line, in one message: the
        // notice tells the arrears only, never a bar that did not hold.
        ASSERT_TRUE(waitFor([&] { return !problems.isEmpty(); }, 3000));
        spin(200);
        EXPECT_EQ(problems.size(), 1) << problems.join('\n').toStdString();
        ASSERT_EQ(notices.size(), 1);
        EXPECT_EQ(notices[0].value(1), QString());
        EXPECT_TRUE(problems.last().endsWith(QString::fromUtf8(c.holds))) << problems.last().toStdString();
        EXPECT_FALSE(problems.last().contains(QStringLiteral("没有保存任何修改"))) << problems.last().toStdString();
        EXPECT_FALSE(problems.last().contains(QStringLiteral("saved state refused"))); // the run log has it
        EXPECT_TRUE(todaysRunLog().contains(QStringLiteral("saved state refused")));

        // The database takes it again: the next charged call bars and saves
        // what the account had.
        QSqlQuery(Data1().db()).exec(QStringLiteral("drop trigger refuse_saved_state"));
        sim.clearLog();
        call("801;", c.roaming ? "05" : "00");
        EXPECT_EQ(frames(c.bar.size()), c.bar);
        EXPECT_EQ(field(QStringLiteral("passorlev"), name), QString::fromUtf8(c.saved));
    }
}

// When the write that undoes the bar fails too, the switch keeps the bar:
// the message says so, the class the bar took is kept by the console and
// stored with the next charged call, and a top-up restores 国内.
TEST_F(DepositTest, BarKeptOnTheSwitchAfterARefusalStillRestoresTheOriginalClass)
{
    addAccount({QStringLiteral("甲"), QStringLiteral("801"), {}, QStringLiteral("100"), QStringLiteral("0.10"), {}});
    setPolicy(false, 1);
    QSqlQuery(Data1().db()).exec(QString::fromLatin1(kRefuseSavedState));
    call("801;", "00");
    // The bar has gone out; the port then fails.
    core->writer.setFrameWriter([](const Command &, QString *error) {
        *error = QStringLiteral("串口写入失败：I/O error");
        return false;
    });
    EXPECT_EQ(field(QStringLiteral("passorlev"), QStringLiteral("甲")), QString());
    EXPECT_EQ(frames(1), (Frames{{0x05, 0x38, 0x06}}));
    EXPECT_EQ(core->grids.ExtGrid.cell(4, 40), QStringLiteral("市话"));
    ASSERT_TRUE(waitFor([&] { return !problems.isEmpty(); }, 3000));
    EXPECT_TRUE(problems.last().contains(QStringLiteral("撤销也未能写入交换机：串口写入失败：I/O error")))
        << problems.last().toStdString();
    EXPECT_TRUE(problems.last().contains(QStringLiteral("交换机中该分机的等级仍为市话"))) << problems.last().toStdString();

    // The next charged call: still barred, nothing sent, the class it had
    // stored now.
    core->writer.setFrameWriter({});
    QSqlQuery(Data1().db()).exec(QStringLiteral("drop trigger refuse_saved_state"));
    sim.clearLog();
    call("801;", "00");
    EXPECT_EQ(frames(0), Frames{});
    EXPECT_EQ(field(QStringLiteral("passorlev"), QStringLiteral("甲")), QStringLiteral("2040"));

    topUp(QStringLiteral("801"), {}, QStringLiteral("5"));
    EXPECT_EQ(frames(1), (Frames{{0x05, 0x38, 0x04}}));
    EXPECT_EQ(core->grids.ExtGrid.cell(4, 40), QStringLiteral("国内"));
    EXPECT_EQ(field(QStringLiteral("passorlev"), QStringLiteral("甲")), QString());
    EXPECT_TRUE(home.prompts.messages.last().endsWith(QStringLiteral("原有的等级为国内!")))
        << home.prompts.messages.last().toStdString();
}

// A bar that has to wait for a download or a configuration run says so at
// once, sends nothing meanwhile, and is told again, in the usual words, once
// its frames have gone out and its saved state is stored. A saved state the
// database refuses while the bar waits takes the promise back, and the one
// message after the run says what the switch holds.
TEST_F(DepositTest, ABarThatWaitsSaysWhatItWillDoAndIsToldOnceDone)
{
    const struct Case {
        const char *what;
        bool roaming;
        bool run;     // a configuration run (a batch) rather than a download
        bool refused; // the database refuses the saved state
        const char *waiting, *done; // the notice's second line meanwhile and then
        Frames frames;
        const char *saved;
    } cases[] = {
        {"extension, download", false, false, false, "下载数据结束后，系统将把该分机的等级设为市话!",
         "系统已自动将该分机的等级设为市话!", {{0x05, 0x38, 0x06}}, "2040"},
        {"extension, batch", false, true, false, "配置数据发送结束后，系统将把该分机的等级设为市话!",
         "系统已自动将该分机的等级设为市话!", {{0x05, 0x38, 0x06}}, "2040"},
        {"roaming account, download", true, false, false, "下载数据结束后，系统将禁用该漫游账号!",
         "系统已自动将该漫游账号禁用!", {{0x18, 0x10, 0}, {0x18, 0x11, 0}, {0x18, 0x12, 0}, {0x18, 0x13, 0}},
         "051234"},
        {"extension, download, saved state refused", false, false, true,
         "下载数据结束后，系统将把该分机的等级设为市话!", "", {{0x05, 0x38, 0x06}, {0x05, 0x38, 0x04}}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = onlyAccount(c.roaming, QStringLiteral("100"), QStringLiteral("0.10"));
        if (c.refused)
            QSqlQuery(Data1().db()).exec(QString::fromLatin1(kRefuseSavedState));
        setPolicy(false, 1);
        quint64 run = 0;
        if (c.run)
            run = core->writer.openConfigurationWork(QStringLiteral("批量设置"));
        else
            core->writer.beginConfigurationRead(QStringLiteral("下载数据"));
        call("801;", c.roaming ? "05" : "00");
        const QString line1 = c.roaming ? QStringLiteral("漫游账号：05 押金已到额度!")
                                        : QStringLiteral("分机账号：801 押金已到额度");
        ASSERT_GE(notices.size(), 1);
        EXPECT_EQ(notices[0], (QStringList{line1, QString::fromUtf8(c.waiting)}));
        core->calls.drain();
        EXPECT_EQ(frames(0), Frames{}); // nothing goes while the switch is busy
        if (c.refused) {
            // The promise is taken back once the refusal is known.
            ASSERT_EQ(notices.size(), 2);
            EXPECT_EQ(notices[1], (QStringList{line1, QString()}));
        } else {
            EXPECT_EQ(notices.size(), 1);
        }

        if (c.run)
            core->writer.closeConfigurationWork(run);
        else
            core->writer.endConfigurationRead();
        EXPECT_EQ(frames(c.frames.size()), c.frames);
        if (c.refused) {
            ASSERT_TRUE(waitFor([&] { return !problems.isEmpty(); }, 3000));
            spin(200);
            ASSERT_EQ(problems.size(), 1) << problems.join('\n').toStdString();
            EXPECT_TRUE(problems[0].endsWith(QStringLiteral("交换机中该分机的等级已恢复为国内；该账号仍欠费，下一次扣费时将再次限制。")))
                << problems[0].toStdString();
            EXPECT_EQ(notices.size(), 2);
            QSqlQuery(Data1().db()).exec(QStringLiteral("drop trigger refuse_saved_state"));
        } else {
            ASSERT_TRUE(waitFor([&] { return notices.size() >= 2; }, 3000));
            EXPECT_EQ(notices[1], (QStringList{line1, QString::fromUtf8(c.done)}));
            spin(200);
            EXPECT_EQ(notices.size(), 2);
            EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
        }
        EXPECT_EQ(field(QStringLiteral("passorlev"), name), QString::fromUtf8(c.saved));
    }
}

// A bar whose saved state and whose undo both failed: the switch keeps the
// bar and the console keeps the saved state in Data/BARWAIT.txt. A console
// started again on the program folder stores it as soon as the database
// takes it (at the start, or with the next charged call), so the class or
// password the account had before is what a top-up restores, never the
// barred one.
TEST_F(DepositTest, ABarStateThatCouldNotBeStoredSurvivesARestart)
{
    const struct Case {
        const char *what;
        bool roaming;
        bool refusedAtStart; // the database still refuses at the next start
        const char *saved;
    } cases[] = {
        {"extension, stored at the next start", false, false, "2040"},
        {"extension, stored with the next charged call", false, true, "2040"},
        {"roaming account, stored at the next start", true, false, "051234"},
        {"roaming account, stored with the next charged call", true, true, "051234"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = barWithSavedStateRefused(c.roaming);
        // The bar has gone out; the port then fails under its undo.
        core->writer.setFrameWriter([](const Command &, QString *error) {
            *error = QStringLiteral("串口写入失败：I/O error");
            return false;
        });
        ASSERT_TRUE(waitFor([&] { return !problems.isEmpty(); }, 3000));
        EXPECT_TRUE(problems.last().contains(QStringLiteral("撤销也未能写入交换机"))) << problems.last().toStdString();
        EXPECT_TRUE(problems.last().contains(QStringLiteral("BARWAIT.txt"))) << problems.last().toStdString();
        EXPECT_TRUE(QFile::exists(DepositService::unstoredStatesFile()));
        EXPECT_EQ(field(QStringLiteral("passorlev"), name), QString());

        if (!c.refusedAtStart)
            QSqlQuery(Data1().db()).exec(QStringLiteral("drop trigger refuse_saved_state"));
        restartConsole();
        setPolicy(false, 1);
        // The grids as the console saved them: the switch keeps the bar.
        core->grids.ExtGrid.setCell(4, 40, c.roaming ? QStringLiteral("国内") : QStringLiteral("市话"));
        core->grids.PasGrid.setCell(1, 5, c.roaming ? QString() : QStringLiteral("1234"));
        sim.clearLog();
        problems.clear();
        if (c.refusedAtStart) {
            ASSERT_TRUE(waitFor([&] { return !problems.isEmpty(); }, 3000));
            EXPECT_TRUE(problems.last().contains(QStringLiteral("BARWAIT.txt"))) << problems.last().toStdString();
            EXPECT_EQ(field(QStringLiteral("passorlev"), name), QString());
            QSqlQuery(Data1().db()).exec(QStringLiteral("drop trigger refuse_saved_state"));
            // The next charged call finds the account barred: nothing is
            // sent, and the state the file kept is stored.
            call("801;", c.roaming ? "05" : "00");
            EXPECT_EQ(frames(0), Frames{});
        }
        EXPECT_EQ(field(QStringLiteral("passorlev"), name), QString::fromUtf8(c.saved));
        EXPECT_FALSE(QFile::exists(DepositService::unstoredStatesFile()));

        // A top-up gives back what the account had before the bar.
        topUp(c.roaming ? QString() : QStringLiteral("801"), c.roaming ? name : QString(), QStringLiteral("5"));
        EXPECT_EQ(frames(c.roaming ? 4 : 1),
                  c.roaming ? (Frames{{0x18, 0x10, 1}, {0x18, 0x11, 2}, {0x18, 0x12, 3}, {0x18, 0x13, 4}})
                            : (Frames{{0x05, 0x38, 0x04}}));
        EXPECT_EQ(core->grids.ExtGrid.cell(4, 40), QStringLiteral("国内"));
        EXPECT_EQ(core->grids.PasGrid.cell(1, 5), QStringLiteral("1234"));
        EXPECT_EQ(field(QStringLiteral("passorlev"), name), QString());
    }
}

// ------------------------------------------------------------ stored amounts

TEST_F(DepositTest, StoredDepositThatIsNotANumberIsReportedNeverTakenAsZero)
{
    // 801: a balance that is text; 8001: a deposit total that is text (read
    // as 0 it would make the account unlimited).
    addAccount({QStringLiteral("甲"), QStringLiteral("801"), {}, QStringLiteral("100"), QStringLiteral("abc"), {}});
    addAccount({QStringLiteral("乙"), QStringLiteral("8001"), {}, QStringLiteral("x1"), QStringLiteral("-3"), {}});
    setPolicy(false, 0);
    call("801;", "00");
    call("8001", "00");
    // Both calls are stored; neither balance is overwritten, nothing is
    // barred, and each is reported with its account and value.
    EXPECT_EQ(billRows(Data1().db()).size(), 2);
    EXPECT_EQ(field(QStringLiteral("symoney"), QStringLiteral("甲")), QStringLiteral("abc"));
    EXPECT_EQ(field(QStringLiteral("symoney"), QStringLiteral("乙")), QStringLiteral("-3"));
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_EQ(frames(0), Frames{});
    ASSERT_EQ(problems.size(), 2);
    EXPECT_TRUE(problems[0].contains(QStringLiteral("账号“甲”的剩余金额不是数字（“abc”）"))) << problems[0].toStdString();
    EXPECT_TRUE(problems[0].contains(QStringLiteral("0.22")));
    EXPECT_TRUE(problems[1].contains(QStringLiteral("账号“乙”的押金不是数字（“x1”）"))) << problems[1].toStdString();

    // A top-up books nothing on such an account and says why.
    DepositService::TopUpRequest req;
    req.extension = QStringLiteral("801");
    req.amount = QStringLiteral("50");
    core->deposits.topUp(req);
    ASSERT_EQ(home.prompts.messages.size(), 1);
    EXPECT_TRUE(home.prompts.messages[0].startsWith(QStringLiteral("押金充值失败：账号“甲”的剩余金额不是数字")));
    EXPECT_EQ(cents(QStringLiteral("maxmoney"), QStringLiteral("甲")), 10000);
    EXPECT_EQ(field(QStringLiteral("symoney"), QStringLiteral("甲")), QStringLiteral("abc"));
    // The batch top-up is all or nothing.
    home.prompts.messages.clear();
    core->deposits.topUp({true, QStringLiteral("800"), QStringLiteral("9000"), {}, {}, QStringLiteral("5")});
    ASSERT_EQ(home.prompts.messages.size(), 1);
    EXPECT_TRUE(home.prompts.messages[0].startsWith(QStringLiteral("押金批量充值失败\r\n账号“")));
    EXPECT_EQ(field(QStringLiteral("symoney"), QStringLiteral("乙")), QStringLiteral("-3"));
    // The balance box shows nothing rather than 0.00, and says why.
    problems.clear();
    EXPECT_EQ(core->deposits.balanceOf(QStringLiteral("801"), false), QString());
    ASSERT_EQ(problems.size(), 1);
    EXPECT_TRUE(problems[0].contains(QStringLiteral("abc")));
}

TEST_F(DepositTest, BalancesStayExactCents)
{
    // Values as the database may hold them: a real with a binary tail, an
    // integer, decimal text.
    const struct {
        QVariant stored;
        std::optional<qint64> cents;
    } reads[] = {
        {QVariant(0.1 + 0.2), 30},         {QVariant(4.78), 478},   {QVariant(-0.005), -1},
        {QVariant(qlonglong(50)), 5000},   {QVariant(1e-05), 0},    {QVariant(QStringLiteral("12.345")), 1235},
        {QVariant(QStringLiteral("")), {}}, {QVariant(), {}},       {QVariant(QStringLiteral("1,5")), {}},
        {QVariant(123456789012.34), 12345678901234},
    };
    for (const auto &r : reads)
        EXPECT_EQ(money::centsOf(r.stored), r.cents) << r.stored.toString().toStdString();
    EXPECT_EQ(money::centsValue(5000), QVariant(qlonglong(50)));
    EXPECT_EQ(money::centsValue(-478), QVariant(QStringLiteral("-4.78")));

    // 5.00 less 0.22 per call, twenty-two times: 0.16, not a float's tail;
    // a top-up of 50 then gives 50.16 exactly.
    addAccount({QStringLiteral("甲"), QStringLiteral("801"), {}, QStringLiteral("100"), QStringLiteral("5"), {}});
    for (int i = 0; i < 22; ++i)
        call("801;", "00");
    QSqlQuery q(Data1().db());
    ASSERT_TRUE(q.exec(QStringLiteral("select cast(symoney as text) from exeuser where busername='甲'")));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("0.16"));
    q.finish(); // the top-up is stored by the worker: no read may hold the old state
    DepositService::TopUpRequest req;
    req.extension = QStringLiteral("801");
    req.amount = QStringLiteral("50");
    core->deposits.topUp(req);
    EXPECT_EQ(core->deposits.balanceOf(QStringLiteral("801"), false), QStringLiteral("50.16"));
    ASSERT_TRUE(q.exec(QStringLiteral("select maxmoney,maxmoney from exeuser where busername='甲'")));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(1).toString(), QStringLiteral("150"));
}
