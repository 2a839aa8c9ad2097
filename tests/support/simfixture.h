#pragma once
#include "app/consolecore.h"
#include "pbxsim/simulator.h"
#include "support/helpers.h"

#include <gtest/gtest.h>

// A console core in a fresh program folder, its switch port pointed at a
// switch simulator on a pseudo-terminal.
class SimFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(sim.start(&error)) << error.toStdString();
        core = std::make_unique<ConsoleCore>();
        core->start();
        PortSettings s = core->comPort.settings();
        s.port = sim.slavePath();
        core->comPort.setSettings(s);
    }
    void TearDown() override { core.reset(); }

    // The switch port's line rate (one of the BaudRate words, e.g. "2400"):
    // the writer meters and paces by it.
    void setLineRate(const char *baudWord)
    {
        PortSettings s = core->comPort.settings();
        s.baudWord = QString::fromLatin1(baudWord);
        core->comPort.setSettings(s);
    }
    bool openPort()
    {
        QString error;
        const bool ok = core->comPort.open(&error);
        EXPECT_TRUE(ok) << error.toStdString();
        return ok;
    }
    // Waits until the simulator has received `n` frames.
    bool waitFrames(int n, int msecs = 3000)
    {
        return waitFor([&] { return sim.frames().size() >= n; }, msecs);
    }

    TestHome home;
    pbxsim::SwitchSimulator sim;
    std::unique_ptr<ConsoleCore> core;
};
