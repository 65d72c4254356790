#include <string>

#include <gtest/gtest.h>

#include "Base/Utils/TrayStates.h"

TEST(TrayStates, PictureNamesOfStatePairs)
{
    const struct {
        int vpn;
        int agent;
        const char* picture;
    } cases[] = {
        {4, -2, "spinner"},      {4, 1, "spinner"},        {1, 4, "spinner"},       {-2, 4, "spinner"},
        {0, 0, "default"},       {-2, 0, "default"},       {3, 0, "default"},       {1, 0, "state_v_c_o_l"},
        {2, 0, "state_v_d_o_l"}, {-1, 0, "state_v_e_o_l"}, {0, 1, "state_v_p_o_h"}, {-2, 1, "state_v_p_o_h"},
        {1, -2, "state_v_c"},    {-1, -2, "state_v_e"},    {0, -2, "state_v_p"},    {-1, -1, "state_v_e_o_e"},
        {2, 2, "state_v_d_o_n"}, {3, 3, "state_v_p_o_l"},  {1, 7, "state_v_c_o_l"}, {7, 1, "state_v_p_o_h"},
        {7, 0, "state_v_p_o_l"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.vpn) + "," + std::to_string(c.agent));
        EXPECT_EQ(TrayStates::ComputeTrayIcon(c.vpn, c.agent), c.picture);
        EXPECT_EQ(TrayStates::ComputeTrayIconForUnifiedAgent(c.vpn, c.agent), c.picture);
    }
}

TEST(TrayStates, NamesOfStates)
{
    const struct {
        int value;
        const char* vpn;
        const char* agent;
    } cases[] = {
        {-2, "", ""},
        {-1, "TavioTrayStateError", "QsTrayStateError"},
        {0, "TavioTrayStateUnknwon", "QsTrayStateUnknown"},
        {1, "TavioTrayStateConnected", "QsTrayStateHealthy"},
        {2, "TavioTrayStateDisconnected", "QsTrayStateNotHealthy"},
        {3, "TavioTrayStateProfileNeeded", "QsTrayStateLoggedOut"},
        {4, "TavioTrayStateSpin", "QsTrayStateSpin"},
        {7, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(TrayStates::TavioTrayState_ToString(c.value), c.vpn);
        EXPECT_EQ(TrayStates::QsTrayState_ToString(c.value), c.agent);
    }
}
