/*
 * Builds the settings hub with a null argument, updates it once, and checks its close gain.
 */
#include <gtest/gtest.h>
#include "KV4Settings.h"

TEST (Smoke, HubBuilds)
{
    KV4Settings hub (nullptr);
    hub.updateForBlock();
    EXPECT_NEAR (hub.getCloseGain(), 0.7071f, 1e-4f);
}
