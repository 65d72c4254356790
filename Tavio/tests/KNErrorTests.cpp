// The code tables, error values made from them and the IKE code map.
#include <gtest/gtest.h>

#include <string>

#include "Tavio/common/utils/KNError.h"
#include "Tavio/tests/TavioTestSupport.h"

namespace {

using Tavio::KNError;
using tavio_test::Number;
using tavio_test::Text;

// One expected row, written out by hand instead of being taken from the tables under test. The
// texts are compared character by character, so a change of wording or punctuation in a table must
// be repeated here.
struct Row {
    // The sign tells which table holds the row: negative codes are in the error table, and 0 and
    // above are in the status table.
    int code;
    // Does not follow from the sign of the code. Code 12 is a status, yet its domain is
    // TavioErrorDomainVPN.
    const char* domain;
    const char* description;
    // Where a code has no suggestion this is an empty string and not null. EXPECT_STREQ treats the
    // two as different, so the table has to hold an empty string as well.
    const char* recovery;
    // A text of its own, not a copy of the description. Code 4, for example, is described as VPN
    // connecting but logged as VPN state changed to connecting.
    const char* logText;
};

// Every row, as the tables give it.
const Row kRows[] = {
    {-1, "TavioErrorDomainGeneral", "Unknown error occured.", "Contact your network administrator.",
     "Unknown error occured"},
    {-2, "TavioErrorDomainConfig", "User authentication failed.", "Verify username/password.",
     "User authentication failed"},
    {-3, "TavioErrorDomainConfig", "Invalid VPN configuration.", "Contact your network administrator.",
     "Invalid VPN configuration"},
    {-4, "TavioErrorDomainConfig", "Failed to save VPN configuration.", "Contact your network administrator.",
     "Failed to save VPN configuration"},
    {-5, "TavioErrorDomainConfig", "VPN configuration download failed.",
     "Send Logs to network administrator.", "VPN configuration download failed"},
    {-6, "TavioErrorDomainGeneral", "Unknown Error.", "Send Log to network administrator.", "Unknown error"},
    {-7, "TavioErrorDomainConfig", "VPN configuration update failed.",
     "Try to reconnect or Send Logs to network administrator.", "VPN configuration update failed"},
    {-8, "TavioErrorDomainVPN", "Extended user authentication failed.", "Verify user credentials.",
     "Extended user authentication failed"},
    {-9, "TavioErrorDomainVPN", "Incorrect certificate.", "Provide correct certificate.",
     "Incorrect certificate selected"},
    {-10, "TavioErrorDomainVPN", "There is no certificate in keychain.",
     "Contact your network administrator.", "No certificate found in key chain"},
    {-11, "TavioErrorDomainVPN", "There is no certificate in keychain.",
     "Contact your network administrator.", "No certificate found in key chain"},
    {-12, "TavioErrorDomainConfig", "Failed to establish VPN connection- Invalid VPN profile.",
     "Contact your network administrator.", "Invalid VPN profile"},
    {-13, "TavioErrorDomainUI", "Invalid server address.", "Contact to network administrator.",
     "Server address is invalid"},
    {-14, "TavioErrorDomainConfig", "Failed to download VPN profile- No response from server.",
     "Download again or contact network administrator.", "No response from server"},
    {-15, "TavioErrorDomainConfig", "Failed to download VPN profile- Invalid response from server.",
     "Download again or contact network administrator.", "Invalid response from server"},
    {-16, "TavioErrorDomainConfig", "Failed to parse authentication profiles.",
     "Download again or contact network administrator.", "Failed to parse authentication profiles"},
    {-17, "TavioErrorDomainNetwork", "Captive portal network detected.",
     "Login to captive portal and connect to VPN.", "Captive Portal Network detected"},
    {-18, "TavioErrorDomainNetwork", "Remote server not reachable.",
     "Check your internet connection or contact your network administrator.", "Remote server not reachable"},
    {-19, "TavioErrorDomainUI", "User declined login agreement.", "", "User declined login agreement"},
    {-20, "TavioErrorDomainConfig", "Failed to parse VPN profile.",
     "Download again or contact your network administrator.", "Failed to parse VPN profile"},
    {-21, "TavioErrorDomainVPN", "Failed to initiate VPN connection.",
     "Click Settings > VPN Profiles > Clear Profile. Download new VPN profile.",
     "Failed to start VPN connection"},
    {-22, "TavioErrorDomainGeneral", "System memory low.", "", "Failed to allocate memory"},
    {-23, "TavioErrorDomainVPN", "IKE negotication failed.",
     "Reconnect or contact your network administrator.", "IKE negotication failed"},
    {-24, "TavioErrorDomainVPN", "SSL connection failed.", "Contact your network administrator.",
     "SSL connection failed"},
    {-25, "TavioErrorDomainVPN", "VPN certificate missing from Keychain Access.",
     "Install the missing VPN certificate in Keychain Access.",
     "VPN certificate missing from Keychain Access"},
    {-26, "TavioErrorDomainVPN", "Failed to install VPN callbacks.", "Relaunch TAVIO and connect again.",
     "Failed to install VPN callbacks"},
    {-27, "TavioErrorDomainVPN", "Failed to resolve server name.",
     "Check internet connection or contact your network administrator.", "Failed to resolve server name"},
    {-28, "TavioErrorDomainLogs", "Log file generation failed.", "Contact your network administrator.",
     "Log file generation failed"},
    {-29, "TavioErrorDomainLogs", "Failed to send logs.",
     "Attach generated logs manually and send to network administrator.",
     "Failed to send generated log file"},
    {0, "TavioErrorDomainGeneral", "", "", ""},
    {1, "TavioMessageDomainConnectionLog", "VPN configuration downloaded successfully", "",
     "VPN configuration downloaded successfully"},
    {2, "TavioMessageDomainConnectionLog", "VPN connection established succesfully",
     "VPN connection established succesfully", "VPN connection established succesfully"},
    {3, "TavioMessageDomainConnectionLog", "VPN connection disconnected", "VPN connection disconnected",
     "VPN connection disconnected"},
    {4, "TavioMessageDomainConnectionLog", "VPN connecting", "VPN connecting",
     "VPN state changed to connecting"},
    {5, "TavioMessageDomainConnectionLog", "VPN disconnecting", "VPN disconnecting",
     "VPN state changed to disconnecting"},
    {6, "TavioMessageDomainConnectionLog", "Detected trusted network", "",
     "Network category detected as Trusted"},
    {7, "TavioMessageDomainConnectionLog", "Detected untrusted network", "",
     "Network category detected as Untrusted"},
    {8, "TavioMessageDomainConnectionLog", "Network category is unknown", "", "Network category is unknown"},
    {9, "TavioMessageDomainConnectionLog", "VPN configuration updated successfully.", "",
     "VPN configuration updated successfully"},
    {10, "TavioMessageDomainConnectionLog", "VPN disconnected- Session timed out", "Connect manually.",
     "VPN disconnected- Session timed out."},
    {11, "TavioMessageDomainConnectionLog", "User accepted login agreement.", "",
     "User accepted login agreement"},
    {12, "TavioErrorDomainVPN", "VPN configuration changed.", "", "VPN configuration changed internally"},
    {13, "TavioMessageDomainConnectionLog", "Application loaded successfully.", "",
     "Application loaded successfully"},
    {14, "TavioMessageDomainConnectionLog", "Log generation request by user.", "",
     "User requested log generation"},
    {15, "TavioMessageDomainConnectionLog", "Log file generated successfully.", "",
     "Log file generated successfully"},
    {16, "TavioMessageDomainConnectionLog", "Logs generated successfully.",
     "Check default mail client for logs.", "Logs generated successfully"},

};

// Checks each row twice: first as the raw table entry, then as the error value that errorWithCode
// builds from it. A difference found only in the second half therefore points to the building of
// the error and not to the table.
TEST(KNErrorTest, EveryCodeGivesItsRowAndErrorValue)
{
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.code);
        // The lookup has to be chosen by sign. getErrorDescription also accepts codes of 0 and
        // above but reads them as positions in the error table, so asking it for status 1 would
        // return the row of -2.
        const Tavio::KNCodeEntry* entry =
            row.code < 0 ? KNError::getErrorDescription(row.code) : KNError::getStatusDescription(row.code);
        // Fatal for this test, because the lines below dereference the entry. A missing row thus
        // ends the loop, and the trace names its code.
        ASSERT_NE(nullptr, entry);
        EXPECT_EQ(row.code, entry->code);
        // Compares the characters. EXPECT_EQ on two C strings would compare their addresses, which
        // may differ for equal texts.
        EXPECT_STREQ(row.domain, entry->domain);
        EXPECT_STREQ(row.description, entry->description);
        EXPECT_STREQ(row.recovery, entry->recoverySuggestion);
        EXPECT_STREQ(row.logText, entry->connectionLogText);
        if (row.code == 0)
            continue; // the error value of 0 is that of -1 (below)
        // The sign needs no attention here: errorWithCode takes error and status codes alike, so a
        // status such as 1 also becomes an error value, with its message domain.
        const Tavio::TavioErrorPtr error = KNError::errorWithCode(row.code);
        ASSERT_NE(nullptr, error);
        EXPECT_EQ(row.domain, error->domain);
        EXPECT_EQ(row.code, error->code);
        EXPECT_EQ(row.description, error->Text(kTavioLocalizedDescriptionKey));
        EXPECT_EQ(row.recovery, error->Text(kTavioLocalizedRecoverySuggestionKey));
        // The log text is read straight from the user info dictionary, the same one that must also
        // hold the numeric status code.
        EXPECT_EQ(row.logText, Text(error->userInfo.get(), kTavioConnectionLogStringKey));
        // The code is stored twice, in the error and in its user info. The two agree for every row
        // that reaches this line; they differ for code 0, which the next test covers.
        EXPECT_EQ(row.code, Number(error->userInfo.get(), kTavioStatusCodeKey));
    }
}

// Pins down the ends of both tables and the special treatment of 0. The valid codes run from -29
// to 16, so -30 and 17 are the first ones outside on each side.
TEST(KNErrorTest, EdgesOfTheTables)
{
    // Zero counts as an error although it has a row of its own in the status table. This is why
    // the general lookups below send it to the error table.
    EXPECT_TRUE(KNError::isErrorStatusCode(0));
    EXPECT_FALSE(KNError::isErrorStatusCode(1));
    EXPECT_TRUE(KNError::isErrorStatusCode(-29));
    EXPECT_EQ(nullptr, KNError::getErrorDescription(-30));
    EXPECT_EQ(nullptr, KNError::getStatusDescription(17));
    // The status lookup does not fall back to the error table, so a negative code that exists
    // there still gives null.
    EXPECT_EQ(nullptr, KNError::getStatusDescription(-1));
    EXPECT_EQ(nullptr, KNError::getCodeDescription(17));
    EXPECT_EQ(nullptr, KNError::getCodeDescription(-30));
    // A code of 0 or above selects the error row directly: 0 is the row of -1.
    EXPECT_EQ(-1, KNError::getErrorDescription(0)->code);
    // The combined lookup follows isErrorStatusCode, so 0 gives the row of -1 and not the empty
    // status row.
    EXPECT_EQ(-1, KNError::getCodeDescription(0)->code);
    // Position n in the error table holds code -(n + 1), so 1 leads to -2. A row inserted in the
    // middle of that table would shift every later code.
    EXPECT_EQ(-2, KNError::getErrorDescription(1)->code);
    // The only lookup here that returns the status row of 0 itself.
    EXPECT_EQ(0, KNError::getStatusDescription(0)->code);

    const auto zero = KNError::errorWithCode(0);
    ASSERT_NE(nullptr, zero);
    EXPECT_EQ("TavioErrorDomainGeneral", zero->domain);
    // The error takes its code from the row it found, which is the row of -1, while the user info
    // checked below keeps the 0 that was asked for. Code that reads the status code from the user
    // info must expect this difference.
    EXPECT_EQ(-1, zero->code);
    EXPECT_EQ("Unknown error occured.", zero->Text(kTavioLocalizedDescriptionKey));
    EXPECT_EQ(0, Number(zero->userInfo.get(), kTavioStatusCodeKey));
    // An unknown code gives no error value at all, not a general one, so a caller has to test the
    // result before using it.
    EXPECT_EQ(nullptr, KNError::errorWithCode(17));
    EXPECT_EQ(nullptr, KNError::errorWithCode(-30));

    // Status texts can also be had as a bare dictionary, without an error around them. Code 16 is
    // the last status row and one of the few with a recovery text.
    const auto info = KNError::getMessageInfoDictionaryForStatus(16);
    EXPECT_EQ("Logs generated successfully.", Text(info.get(), kTavioLocalizedDescriptionKey));
    EXPECT_EQ("Check default mail client for logs.", Text(info.get(), kTavioLocalizedRecoverySuggestionKey));

    // System codes bypass the tables. The value -50 lies outside the range of either table and is
    // still kept as given, under the system's own domain.
    const auto os = KNError::errorWithOSStatus(-50);
    EXPECT_EQ("NSOSStatusErrorDomain", os->domain);
    EXPECT_EQ(-50, os->code);
    // With no row behind it, there is no text to store. A caller that reads a description from the
    // user info must allow for null here.
    EXPECT_FALSE(os->userInfo);
}

// Covers the whole translation from plug-in codes to the codes of the tables above, then the
// values just outside it. Several plug-in codes share one result, so the mapping cannot be
// reversed.
TEST(KNErrorTest, IKECodeMapWithItsBounds)
{
    const struct {
        // The rows join without a gap from -14999 to -14970, so the loop below visits each of the
        // 30 plug-in codes once.
        long long low, high; // plug-in codes, inclusive
        int code;
    } map[] = {
        {-14999, -14998, -1},  {-14997, -14997, -22}, {-14996, -14995, -23}, {-14994, -14994, -9},
        {-14993, -14984, -23}, {-14983, -14983, -18}, {-14982, -14982, -8},  {-14981, -14976, -23},
        {-14975, -14975, -24}, {-14974, -14974, -27}, {-14973, -14973, -19}, {-14972, -14972, -27},
        {-14971, -14971, -1},  {-14970, -14970, 10},
    };
    for (const auto& m : map) {
        // Both ends are included. The row from -14993 to -14984, for example, makes ten passes
        // that all expect -23, and a row with equal ends makes one.
        for (long long c = m.low; c <= m.high; ++c) {
            SCOPED_TRACE(c);
            EXPECT_EQ(m.code, KNError::translateIKECode(c));
            const auto error = KNError::errorWithIKECode(c);
            ASSERT_NE(nullptr, error);
            // The error must carry the translated code and not the plug-in code. No row translates
            // to 0, so the replacement of 0 by -1 plays no part here.
            EXPECT_EQ(m.code, error->code);
        }
    }
    // The first two values lie directly beyond the ends of the range. Next come 0, -1 and 10,
    // where -1 and 10 are valid results but not valid inputs. The last one has the same low 32
    // bits as -14970, so it would be accepted if the code were narrowed to int before the range
    // check.
    for (long long outside : {-14969LL, -15000LL, 0LL, -1LL, 10LL, -14970LL + (1LL << 32)})
        EXPECT_EQ(nullptr, KNError::errorWithIKECode(outside)) << outside;
    // The last plug-in code translates to the positive status 10, the session timeout. It still
    // comes back as an error value, so a caller cannot take every such result for a failure: the
    // domain tells them apart.
    const auto timedOut = KNError::errorWithIKECode(-14970);
    EXPECT_EQ("TavioMessageDomainConnectionLog", timedOut->domain);
}

} // namespace
