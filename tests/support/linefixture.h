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

// The console at 2400 baud on a pty whose far end, the switch simulator,
// takes the bytes at the line's rate, as a switch on a serial line does; the
// link is up and the line quiet. Every frame the switch gets is recorded with
// the moment it arrived, on the test's clock.
class LineFixture : public SimFixture
{
protected:
    // One frame's line time at 2400 baud, 8N1: 30 bytes of 10 bits.
    static constexpr int kFrameMs = 125;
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
        setLineRate("2400");
        sim.setReadBaud(2400);
        ASSERT_TRUE(openPort());
        ASSERT_TRUE(core->link.testLink());
        ASSERT_TRUE(waitFor([&] { return core->link.isLinkUp(); }, 5000));
        ASSERT_TRUE(quiet());
        sim.clearLog();
        clock.start();
        QObject::connect(&sim, &pbxsim::SwitchSimulator::frameReceived, &sim, [this](const pbxsim::Frame &f) {
            arrivals.push_back({f.b1, f.b2, f.b3, clock.elapsed()});
        });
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
            spin(2 * kFrameMs);
            if (sim.receivedBytes().size() == n)
                return true;
        }
        return false;
    }
    qint64 lastArrival() const { return arrivals.isEmpty() ? -1 : arrivals.last().ms; }

    TimedPrompter prompts;
    QElapsedTimer clock;
    QVector<Arrival> arrivals;
};
