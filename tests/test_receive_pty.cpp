// The receive path against the switch simulator on a pty at the switch's
// 2400 baud: a message that waits for the user while data keeps coming, a
// late dump behind state events, and reading held back while calls wait to
// be stored.
#include "support/modalfixture.h"
#include "test_billing_fixture.h"

#include "core/linkstate.h"
#include "link/receivepath.h"
#include "store/database.h"

#include <QSqlQuery>

namespace {

QString u(const char *s) { return QString::fromUtf8(s); }

const QString kLateDump = u("交换机在等待时间过后才发来下载数据，这些数据已丢弃，表格没有改变。请重新下载数据。");

QByteArray numberedLine(int i)
{
    const QByteArray number = "8765" + QByteArray::number(i).rightJustified(8, '0');
    return recordLine("8001", "01", "00", "24-03-05", "08:15:30", "08:17:05", number.constData());
}

} // namespace

// The console with what it hands on as live data recorded.
class ReceivePty : public ModalLineFixture
{
protected:
    void SetUp() override
    {
        ModalLineFixture::SetUp();
        if (HasFatalFailure())
            return;
        QObject::connect(core.get(), &ConsoleCore::stateEventGroup, [this](const QByteArray &g) { groups << g; });
        core->callRecordEngine = [this](const QByteArray &l) { lines << l; };
        ASSERT_TRUE(openPort());
    }

    // 下载数据 with a switch that does not answer within the (shortened)
    // no-answer time: the console then watches for a late dump.
    void giveUpWaiting()
    {
        core->download.noAnswerTimer().setInterval(300);
        sim.setDumpPlan(pbxsim::DumpPlan{pbxsim::DumpPlan::None});
        boxes.setHoldMs(300);
        const qsizetype before = outcomes.size();
        ASSERT_TRUE(download(10000));
        ASSERT_EQ(outcomes.size(), before + 1);
        EXPECT_FALSE(outcomes.last());
        ASSERT_TRUE(core->rx.watchingForLateDump());
        boxes.messages.clear();
        boxes.questions.clear();
    }

    QList<QByteArray> groups;
    QList<QByteArray> lines;
};

TEST_F(ReceivePty, ALateDumpIsToldWhileThePortGoesOnReading)
{
    giveUpWaiting();
    // The switch answers late: two seconds of dump, then, well after the
    // silence that ends the drain, a state event and a call record.
    const QByteArray call = numberedLine(1);
    qsizetype groupsWhileUp = -1;
    qsizetype linesWhileUp = -1;
    boxes.setHoldMs(10000);
    boxes.closing = [&](const QString &) {
        groupsWhileUp = groups.size();
        linesWhileUp = lines.size();
    };
    sim.send(sim.dumpBytes().left(480));
    sim.pause(3500);
    sim.send(QByteArray::fromHex("550341"));
    sim.send(call);

    // (The box runs its own event loop inside the one waiting here.)
    ASSERT_TRUE(waitFor([&] { return !boxes.messages.isEmpty() && boxes.openBoxes == 0; }, 25000));
    EXPECT_EQ(boxes.messages.join(QLatin1Char('\n')).toStdString(), kLateDump.toStdString());
    // While the message waited for the user the rest of the dump was
    // drained and what followed it was read as live data.
    EXPECT_EQ(groupsWhileUp, 1);
    EXPECT_EQ(linesWhileUp, 1);
    ASSERT_TRUE(waitFor([&] { return !groups.isEmpty() && !lines.isEmpty(); }, 3000));
    EXPECT_EQ(groups, QList<QByteArray>{QByteArray::fromHex("550341")});
    EXPECT_EQ(lines, QList<QByteArray>{call});

    // The port still reads: the link test gets its answer.
    boxes.closing = nullptr;
    boxes.setHoldMs(300);
    sim.clearLog();
    core->link.setLinkState(LinkText::PortOpened);
    ASSERT_TRUE(core->link.testLink());
    EXPECT_TRUE(waitFor([&] { return core->link.isLinkUp(); }, 5000));
}

TEST_F(ReceivePty, StateEventsJustAheadOfALateDumpAreLiveAndTheDumpIsDropped)
{
    const struct {
        const char *what;
        QByteArray ahead;
    } cases[] = {
        {"one state event", QByteArray::fromHex("550341")},
        {"two state events", QByteArray::fromHex("550341660205")},
        {"nothing ahead", QByteArray()},
    };
    fillGrids();
    const QStringList before = allCells();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        sim.setBaud(2400);
        giveUpWaiting();
        groups.clear();
        sim.setBaud(0);
        sim.send(c.ahead + sim.dumpBytes().left(4000));
        ASSERT_TRUE(waitFor([&] { return boxes.messages.size() == 1; }, 10000));
        EXPECT_EQ(boxes.messages.first().toStdString(), kLateDump.toStdString());
        ASSERT_TRUE(waitFor([&] { return sim.idle(); }, 10000));
        ASSERT_TRUE(waitFor([&] { return !core->rx.draining(); }, 10000));
        spin(700);
        QList<QByteArray> expect;
        for (qsizetype i = 0; i < c.ahead.size(); i += 3)
            expect << c.ahead.mid(i, 3);
        EXPECT_EQ(groups, expect);
        EXPECT_TRUE(lines.isEmpty());
        EXPECT_TRUE(allCells() == before);
        EXPECT_FALSE(core->rx.watchingForLateDump());
    }
}

// Reading held back while the worker cannot store (the database held by
// another program): the silence that cuts a partial line is measured on
// the line, so the line half read when reading stopped is stored whole.
class HeldReading : public SimFixture
{
protected:
    void SetUp() override
    {
        QString err;
        ASSERT_TRUE(Database::create(Database::defaultPath(), &err)) << err.toStdString();
        SimFixture::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(Data1().isOpen());
        setLineRate("2400");
        QObject::connect(core.get(), &ConsoleCore::stateEventGroup, [this](const QByteArray &g) { groups << g; });
        ASSERT_TRUE(openPort());
    }

    int storedCalls()
    {
        QSqlQuery q(Data1().db());
        return q.exec(QStringLiteral("select count(*) from bill")) && q.next() ? q.value(0).toInt() : -1;
    }

    QList<QByteArray> groups;
};

TEST_F(HeldReading, AHalfReadLineIsNotCutWhileReadingIsHeld)
{
    // Another program holds the database: nothing can be stored.
    Database holder(QStringLiteral("holder"));
    QString err;
    ASSERT_TRUE(holder.open(Database::defaultPath(), &err)) << err.toStdString();
    QSqlQuery hold(holder.db());
    ASSERT_TRUE(hold.exec(QStringLiteral("begin exclusive")));

    // The switch empties its store: a state event, then the calls one after
    // the other; reading stops once BacklogHigh lines wait, in the middle of
    // the next line.
    constexpr int calls = ConsoleCore::BacklogHigh + 2;
    QByteArray burst = QByteArray::fromHex("550341");
    for (int i = 1; i <= ConsoleCore::BacklogHigh; ++i)
        burst += numberedLine(i);
    const QByteArray half = numberedLine(calls - 1);
    burst += half.left(30);
    sim.setBaud(0);
    sim.send(burst);
    ASSERT_TRUE(waitFor([&] { return core->comPort.readPaused(); }, 10000));
    ASSERT_FALSE(core->rx.receiveBuffer().isEmpty()) << "reading stopped at a line end";
    ASSERT_TRUE(waitFor([&] { return sim.idle(); }, 5000));
    // The rest of that line and one more at the switch's rate, while
    // reading stays held for 2 s.
    sim.setBaud(2400);
    sim.send(half.mid(30) + numberedLine(calls));
    spin(2000);
    EXPECT_TRUE(core->comPort.readPaused());
    ASSERT_TRUE(hold.exec(QStringLiteral("commit")));
    hold.finish();
    holder.close();

    ASSERT_TRUE(waitFor([&] { return storedCalls() == calls; }, 30000)) << storedCalls();
    spin(700);
    EXPECT_EQ(storedCalls(), calls);
    EXPECT_EQ(groups, QList<QByteArray>{QByteArray::fromHex("550341")});
    EXPECT_FALSE(core->comPort.readPaused());
}
