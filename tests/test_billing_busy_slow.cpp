// Calls at the switch's real line rate (2400 baud on a pty) while another
// connection holds the database longer than the busy time-out: none is
// lost, and they are stored in the order the switch sent them.
#include "test_busy_stream.h"

TEST(BillingBusyLineRate, CallsDuringA20SecondLockAreAllStoredInOrder)
{
    TestHome home;
    const HeldStreamOutcome out = runHeldStream(2400, 120, 20000);
    EXPECT_GE(out.heldMs, 20000);
    EXPECT_EQ(out.stored.size(), out.expected.size());
    EXPECT_EQ(out.stored, out.expected);
    EXPECT_TRUE(out.failures.isEmpty()) << out.failures.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(out.waitTexts.isEmpty()); // panel 9 said the calls waited
    EXPECT_FALSE(QFile::exists(CallPipeline::keptCallsFile()));
}
