// Builders' edge cases, the typed reader over dictionaries of any shape, and
// the process's user-interface name.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "common/CoreFoundationUtils/MoreCFQ.h"
#include "common/UIMessages/UIMessages.h"
#include "platform/CoreFoundation/CFArray.h"
#include "platform/CoreFoundation/CFNotificationCenter.h"
#include "platform/CoreFoundation/CFNumber.h"
#include "platform/CoreFoundation/CFString.h"

namespace {

// Not a Unicode scalar value, and not UTF-8: neither converts.
const std::wstring kBadWide(1, static_cast<wchar_t>(0xD800));
const std::string kBadNarrow("\xff\xfe");

// A message that was not built counts as lacking the key. EXPECT_FALSE on this result therefore
// proves little unless the message is also known to exist.
bool Has(const UIMessages::Built& message, CFStringRef key)
{
    return message && CFDictionaryContainsKey(message->m_messageDict, key);
}

} // namespace

TEST(UIMessageBuilders, ATextThatDoesNotConvertIsLeftOutAndOnlyTypeOneIsNotBuilt)
{
    // An interface name that does not convert, wide or narrow, gives no message at all. The
    // ordinary name below shows that the null comes from the text.
    EXPECT_EQ(nullptr, UIMessages::NewInterface(kBadWide));
    EXPECT_EQ(nullptr, UIMessages::NewInterface(kBadNarrow));
    ASSERT_NE(nullptr, UIMessages::NewInterface(L"Wi-Fi"));

    // Here the bad text costs the message just its own key, while the URL and the message type are
    // still set.
    auto notice = UIMessages::Notice(kBadWide, L"https://x.example/");
    ASSERT_NE(nullptr, notice);
    EXPECT_FALSE(Has(notice, kUIKeyMessage));
    EXPECT_TRUE(Has(notice, kUIKeyMessageURL));
    EXPECT_EQ(UI_MSG_NOTIFY, UIMessageReader(notice->m_messageDict).Type().value);

    // A list keeps the texts that convert, in order.
    auto success = UIMessages::AuthSuccess(UI_AUTH_SUCCESS, {L"one", kBadWide, std::string("three")}, L"",
                                           UI_HEALTH_HEALTHY);
    EXPECT_EQ((std::vector<std::wstring>{L"one", L"three"}),
              UIMessageReader(success->m_messageDict).TextList(kUIKeyMessageList).value());

    // The mail address is the field that does not convert. Finding the label that follows it shows
    // that the message was built and that the remaining fields were not dropped.
    auto settings = UIMessages::AgentSettingsMessage({true, 3, 15, 2, kBadNarrow, L"User", L"Password"});
    EXPECT_FALSE(Has(settings, kUIKeySupportEmailAddress));
    EXPECT_TRUE(Has(settings, kUIKeyUserNameLabel));
}

TEST(UIMessageBuilders, DiagnosticLevelTexts)
{
    // Just 2 and 1 have texts of their own. Anything else tried here, below or above them, falls
    // to the info text, so 3 does not count as worse than an error.
    for (const auto& row : std::vector<std::pair<int, std::wstring>>{{2, L"DIAG_LOG_LEVEL_ERROR"},
                                                                     {1, L"DIAG_LOG_LEVEL_WARN"},
                                                                     {0, L"DIAG_LOG_LEVEL_INFO"},
                                                                     {3, L"DIAG_LOG_LEVEL_INFO"},
                                                                     {-1, L"DIAG_LOG_LEVEL_INFO"}}) {
        auto message = UIMessages::DiagnosticLog(L"line", row.first);
        EXPECT_EQ(row.second,
                  UIMessageReader(message->m_messageDict).Text(kUIKeyDiagnosticMessageLevel).value())
            << row.first;
    }
}

TEST(UIMessageReader, ReadsEveryShapeWithoutThrowing)
{
    CFMutableDictionaryRef dict = nullptr;
    ASSERT_EQ(kCFQNoErr, CFQDictionaryCreateMutable(&dict));
    // No "MessageType" at all.
    UIMessageReader reader(dict);
    // The value is 0 both for a missing number and for a stored 0, so present is what tells them
    // apart.
    EXPECT_FALSE(reader.Type().present);
    EXPECT_EQ(0, reader.Type().value);

    // A text where a number belongs, a number where a text belongs, a list
    // holding a number, a list of texts, a nested value that is no dictionary.
    CFDictionarySetValue(dict, kUIKeyMessageType, CFSTR("5"));
    CFQDictionarySetNumber(dict, kUIKeyMessage, 7);
    CFMutableArrayRef mixed = nullptr;
    CFQArrayCreateMutable(&mixed);
    CFArrayAppendValue(mixed, CFSTR("text"));
    int64_t seven = 7;
    CFNumberRef number = CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt64Type, &seven);
    CFArrayAppendValue(mixed, number);
    CFDictionarySetValue(dict, kUIKeyMessageList, mixed);
    CFDictionarySetValue(dict, kUIKeyDownloadError, CFSTR("no dictionary"));
    CFQDictionarySetNumber(dict, kUIKeyAuthState, INT64_MAX);
    CFQDictionarySetNumber(dict, kUIKeyHealthState, INT64_MIN);
    CFQDictionarySetNumber(dict, kUIKeyReloadWaitTime, 0x100000005LL);

    // The text "5" is not parsed: a value of the wrong type reads like a missing one.
    EXPECT_FALSE(reader.Type().present);
    EXPECT_EQ(0, reader.Type().value);
    EXPECT_FALSE(reader.Text(kUIKeyMessage).has_value());
    // A single number makes the whole list unreadable, whereas the builder above skips a text that
    // does not convert and keeps the rest.
    EXPECT_FALSE(reader.TextList(kUIKeyMessageList).has_value());
    EXPECT_FALSE(reader.TextList(kUIKeyMessageURL).has_value());
    EXPECT_FALSE(reader.DownloadError().has_value());
    // Numbers give their low 32 bits.
    EXPECT_EQ(-1, reader.Number(kUIKeyAuthState).value);
    EXPECT_EQ(0, reader.Number(kUIKeyHealthState).value);
    // The number is there although its low half is 0, so present may not be derived from the
    // value.
    EXPECT_TRUE(reader.Number(kUIKeyHealthState).present);
    EXPECT_EQ(5, reader.Number(kUIKeyReloadWaitTime).value);

    // A null dictionary reads like an empty one.
    UIMessageReader none(nullptr);
    EXPECT_FALSE(none.Type().present);
    EXPECT_FALSE(none.Text(kUIKeyMessage).has_value());
    EXPECT_FALSE(none.TextList(kUIKeyMessageList).has_value());
    EXPECT_FALSE(none.DownloadError().has_value());

    // The three create calls each gave this test a reference of its own, and they are given back
    // here.
    CFQRelease(number);
    CFQRelease(mixed);
    CFQRelease(dict);
}

TEST(UIMessageName, FormedOnceForEveryThread)
{
    const std::string expected = "SentrelPluginUI." + std::to_string(::getpid());
    std::vector<const char*> seen(8, nullptr);
    std::vector<std::thread> threads;
    // Each thread writes to its own element and the vector keeps its size, so the writes need no
    // lock.
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = KNStaticUtilities::GetSentrelPluginId(); });
    for (std::thread& t : threads)
        t.join();
    for (const char* name : seen) {
        // Both sides are char pointers, so this compares addresses. The next line compares the
        // characters, because expected is a std::string.
        EXPECT_EQ(seen[0], name); // one buffer
        EXPECT_EQ(expected, name);
    }
}

TEST(UIMessageReader, ReadsWhatTheTransportCarries)
{
    // The transport's own bytes of a built message, and a seed of the fuzz
    // corpus written by hand in the same form.
    auto built = UIMessages::AuthSuccess(UI_AUTH_SUCCESS, {L"a", L"b"}, L"", UI_HEALTH_QUARANTINE);
    std::string bytes;
    ASSERT_TRUE(QSCFNotificationEncodeUserInfo(built->m_messageDict, &bytes));
    std::ifstream seed(QS_SOURCE_DIR "/fuzz/corpus/ui_message/auth_success", std::ios::binary);
    const std::string seedBytes((std::istreambuf_iterator<char>(seed)), std::istreambuf_iterator<char>());
    // The encoded bytes prove the round trip. The seed, which does not come from the encoder, also
    // fails if encoder and decoder change their form together.
    for (const std::string& input : {bytes, seedBytes}) {
        CFDictionaryRef dict = QSCFNotificationCreateUserInfoFromBytes(input);
        ASSERT_NE(nullptr, dict);
        const UIMessageReader reader(dict);
        EXPECT_EQ(UI_MSG_AUTH_STATE, reader.Type().value);
        EXPECT_EQ((std::vector<std::wstring>{L"a", L"b"}), reader.TextList(kUIKeyMessageList).value());
        // UI_HEALTH_QUARANTINE travels as the plain number 3, which the seed contains as well.
        EXPECT_EQ(3, reader.Number(kUIKeyHealthState).value);
        CFQRelease(dict);
    }
    // Input that is one byte short has to be refused as a whole and may not give a dictionary with
    // the entries read so far.
    EXPECT_EQ(nullptr, QSCFNotificationCreateUserInfoFromBytes(bytes.substr(0, bytes.size() - 1)));
    // The explicit length of 6 keeps the zero bytes inside the literal. Without it the string
    // would end after the S.
    EXPECT_EQ(nullptr,
              QSCFNotificationCreateUserInfoFromBytes(std::string("S\0\0\0\1x", 6))); // not a dictionary
}
