/*
 * Runs the activator's data transfer and checks its result and its log lines, then repeats it on
 * fresh objects.
 */
#include "base/tfirewallactivator.h"
#include "base/ttimings.h"
#include "tlogcapture.h"

#include <gtest/gtest.h>

TEST(TFirewallActivator, LoopbackTransferSucceeds)
{
    TLogCapture capture("Zorbel.RT.FirewallActivator");
    TFirewallActivator activator;
    EXPECT_TRUE(activator.run(TTimings::scaled(5000000)));
    EXPECT_TRUE(capture.contains("Starting firewall activating data transfer", "INFO"));
    EXPECT_TRUE(capture.contains("Was able to send data, no firewall problems detected", "INFO"));
    EXPECT_FALSE(activator.enabled());
}

TEST(TFirewallActivator, RunsAgainOnAFreshObjectAfterAnother)
{
    // Three rounds in one process show that a finished run leaves nothing behind that would stop
    // the next one.
    for (int i = 0; i < 3; ++i) {
        TFirewallActivator activator;
        EXPECT_TRUE(activator.run(TTimings::scaled(5000000)));
    }
}
