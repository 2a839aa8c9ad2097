#pragma once
// A stream of calls from the simulator over a pty while another connection
// holds the database's write lock: shared by the line-rate test and the
// fast one that fills the read hold.
#include "test_billing_fixture.h"

#include "app/consolecore.h"
#include "pbxsim/simulator.h"

#include <QElapsedTimer>
#include <QSet>
#include <QTimer>

struct HeldStreamOutcome {
    QStringList stored;     // dialled numbers in the order stored
    QStringList expected;   // the numbers the switch sent, in its order
    QStringList failures;   // notices of calls that were not stored
    QSet<QString> waitTexts; // what panel 9 said while calls waited
    bool readHeld = false;  // the switch port stopped reading meanwhile
    qint64 heldMs = 0;      // how long the lock was held
};

// `calls` lines after one stored first (the worker's connection is open);
// the lock is taken before the first of them and let go after `holdMs`.
inline HeldStreamOutcome runHeldStream(int baud, int calls, int holdMs)
{
    HeldStreamOutcome out;
    QString err;
    EXPECT_TRUE(Database::create(Database::defaultPath(), &err)) << err.toStdString();
    {
        Database setup(QStringLiteral("held-stream-setup"));
        EXPECT_TRUE(setup.open(Database::defaultPath(), &err));
        fillTariffs(setup.db());
    }
    pbxsim::SwitchSimulator sw;
    EXPECT_TRUE(sw.start(&err)) << err.toStdString();
    sw.setBaud(baud);
    sw.setReadBaud(baud);
    ConsoleCore core;
    core.start();
    EXPECT_TRUE(Data1().isOpen());
    core.grids.ExtGrid.setCell(1, 1, QStringLiteral("801"));
    PortSettings s = core.comPort.settings();
    s.port = sw.slavePath();
    core.comPort.setSettings(s);
    EXPECT_TRUE(core.comPort.open(&err)) << err.toStdString();
    QObject::connect(&core, &ConsoleCore::callNotice, [&](const QString &t) { out.failures << t; });
    QObject::connect(&core.panels, &StatusPanels::changed, [&](int panel, const QString &t) {
        if (panel == StatusPanels::Operation && t.startsWith(ConsoleCore::callWaitText(0).section(QStringLiteral("，"), 0, 0)))
            out.waitTexts.insert(t);
    });
    auto count = [] {
        QSqlQuery q(Data1().db());
        q.exec(QStringLiteral("select count(*) from bill"));
        return q.next() ? q.value(0).toInt() : -1;
    };
    sw.send(numberedCallLine(0));
    EXPECT_TRUE(waitFor([&] { return count() == 1 && core.calls.pending() == 0; }, 20000));

    Database other(QStringLiteral("held-stream-holder"));
    EXPECT_TRUE(other.open(Database::defaultPath(), &err));
    QSqlQuery lock(other.db());
    EXPECT_TRUE(lock.exec(QStringLiteral("BEGIN IMMEDIATE")));
    QElapsedTimer held;
    held.start();
    QByteArray stream;
    out.expected = numberedCallNumbers(0, calls + 1);
    for (int i = 1; i <= calls; ++i) {
        stream += numberedCallLine(i);
        stream += QByteArray::fromHex("550341"); // a state event between calls
    }
    sw.send(stream);
    bool released = false;
    QTimer::singleShot(holdMs, Qt::PreciseTimer, [&] {
        lock.exec(QStringLiteral("ROLLBACK"));
        out.heldMs = held.elapsed();
        released = true;
    });
    const int lineMs = baud ? int(qint64(stream.size()) * 10000 / baud) : 0;
    EXPECT_TRUE(waitFor([&] {
        out.readHeld = out.readHeld || core.comPort.readPaused();
        return released && count() == calls + 1 && core.calls.pending() == 0;
    }, holdMs + lineMs + 60000));
    out.stored = storedNumbers(Data1().db());
    core.comPort.close();
    Data1().close();
    return out;
}
