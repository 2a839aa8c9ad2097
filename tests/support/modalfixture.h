#pragma once
#include "support/downloadfixture.h"
#include "support/modalprompter.h"

// A console on the simulated switch at the switch's 2400 baud both ways,
// whose messages are modal boxes that stay up until a timer closes them.
class ModalLineFixture : public DownloadFixture
{
protected:
    void SetUp() override
    {
        DownloadFixture::SetUp();
        if (HasFatalFailure())
            return;
        setPrompter(&boxes);
        setLineRate("2400");
        sim.setBaud(2400);
    }
    void TearDown() override
    {
        DownloadFixture::TearDown();
        setPrompter(&home.prompts);
    }

    ModalBoxPrompter boxes{300};
};
