// The test executable starts as the VPN client does: its module takes the
// filtering log rules. Secrets are stored only under the key set of a VPN key
// file, so the tests run under a throw-away key set of their own, decided
// before the first test; a child started with QS_TEST_VPN_KEY_UNDECIDED in its
// environment leaves the decision to the code it tests.
#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "Tavio/common/logger/KNLogger.h"
#include "Tavio/common/utils/KNCrypto.h"
#include "Tavio/tests/TavioTestSupport.h"

namespace {

const bool kRulesChosen = TavioLogStart();

std::string& KeyHex()
{
    static std::string hex;
    return hex;
}

class ThrowAwayVPNKey : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (std::getenv(tavio_test::kVPNKeyUndecided) != nullptr)
            return;
        unsigned char key[Tavio::kVPNKeySetLength];
        ASSERT_EQ(RAND_bytes(key, sizeof key), 1);
        ASSERT_TRUE(Tavio::SetVPNKeySet(key)) << "the key set was decided before the tests";
        for (unsigned char b : key) {
            char two[3];
            std::snprintf(two, sizeof two, "%02x", b);
            KeyHex() += two;
        }
    }
};

::testing::Environment* const kKey = ::testing::AddGlobalTestEnvironment(new ThrowAwayVPNKey);

} // namespace

namespace tavio_test {

const std::string& VPNTestKeyHex()
{
    return KeyHex();
}

} // namespace tavio_test
