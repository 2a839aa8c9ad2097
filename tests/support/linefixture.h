#pragma once
#include "core/linkstate.h"
#include "support/simfixture.h"

#include <QEventLoop>
#include <QTimer>

#include <functional>

// A message box the user reads for a moment before closing it (the caller
// waits in its own event loop meanwhile); every question is answered yes.
// Each message is recorded with the moment it was shown.
class TimedPrompter : public Prompter
{
public:
    void information(const QString &text) override
    {
        messages << text;
        shownAt << (clock ? clock() : 0);
        if (shown)
            shown(text);
        hold();
    }
    bool question(const QString &text) override
    {
        questions << text;
        hold();
        return true;
    }
    std::function<qint64()> clock;
    // Runs as a message is shown (the test looks at the state then).
    std::function<void(const QString &text)> shown;
    QStringList messages;
    QList<qint64> shownAt;
    QStringList questions;

private:
    static void hold()
    {
        QEventLoop loop;
        QTimer::singleShot(300, &loop, &QEventLoop::quit);
        loop.exec();
    }
};

// The console at 2400 baud (or the rate a test names) on a pty whose far
// end, the switch simulator, takes the bytes at the line's rate, as a switch
// on a serial line does; the link is up and the line quiet. Every frame the
// switch gets is recorded with the moment it arrived, on the test's clock.
class LineFixture : public SimFixture
{
protected:
    explicit LineFixture(int baud = 2400) : m_baud(baud) {}

    // One frame's line time at 2400 baud, 8N1: 30 bytes of 10 bits.
    static constexpr int kFrameMs = 125;
    // The same at the fixture's rate.
    int frameMs() const { return (300 * 1000 + m_baud - 1) / m_baud; }
    // The simulator reads in the same event loop as the console writes: its
    // arrivals may trail the line's clock by a few milliseconds.
    static constexpr int kJitterMs = 30;

    struct Arrival
    {
        quint8 b1, b2, b3;
        qint64 ms;
    };

    void SetUp() override
    {
        SimFixture::SetUp();
        if (HasFatalFailure())
            return;
        prompts.clock = [this] { return clock.elapsed(); };
        setPrompter(&prompts);
        setLineRate(QByteArray::number(m_baud).constData());
        sim.setReadBaud(m_baud);
        connectLine();
        if (HasFatalFailure())
            return;
        clock.start();
        QObject::connect(&sim, &pbxsim::SwitchSimulator::frameReceived, &sim, [this](const pbxsim::Frame &f) {
            arrivals.push_back({f.b1, f.b2, f.b3, clock.elapsed()});
        });
    }
    // The port open, the link up, the line quiet and the switch's log empty.
    void connectLine()
    {
        ASSERT_TRUE(openPort());
        ASSERT_TRUE(core->link.testLink());
        ASSERT_TRUE(waitFor([&] { return core->link.isLinkUp(); }, 5000));
        ASSERT_TRUE(quiet());
        sim.clearLog();
        arrivals.clear();
    }
    // After a hang-up: the switch is back on a new line, and the console's
    // port is moved to it.
    void reconnect()
    {
        QString error;
        ASSERT_TRUE(sim.start(&error)) << error.toStdString();
        PortSettings s = core->comPort.settings();
        s.port = sim.slavePath();
        core->comPort.setSettings(s);
        connectLine();
    }
    void TearDown() override
    {
        setPrompter(&home.prompts);
        SimFixture::TearDown();
    }

    // The writer idle and its last frame through to the switch.
    bool quiet(int msecs = 60000)
    {
        if (!waitFor([&] { return !core->writer.isBusy(); }, msecs))
            return false;
        for (int tries = 0; tries < 40; ++tries) {
            const qsizetype n = sim.receivedBytes().size();
            spin(2 * frameMs());
            if (sim.receivedBytes().size() == n)
                return true;
        }
        return false;
    }
    qint64 lastArrival() const { return arrivals.isEmpty() ? -1 : arrivals.last().ms; }

    TimedPrompter prompts;
    QElapsedTimer clock;
    QVector<Arrival> arrivals;

private:
    int m_baud;
};
