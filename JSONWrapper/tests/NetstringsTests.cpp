/*
 * Exercises netstring framing, a decimal length, a colon, the payload and a comma, through the
 * one-shot Netstrings calls and the streaming NetstringDecoder. Bytes go into a decoder with Feed
 * in pieces of any size, and Next is called until it stops returning Frame. Incomplete then means
 * that more bytes are needed, while Malformed lasts until Reset. A cap limits the announced
 * length; its default is shared by the process, so a test that changes it has to set it back.
 */
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "JSONWrapper/utils/NetstringDecoder.h"
#include "JSONWrapper/utils/Netstrings.h"
#include "testsupport/LogCapture.h"

using namespace JSON_WRAPPER;
using Status = NetstringDecoder::Status;
using Error = NetstringDecoder::Error;

TEST(Netstrings, Encode)
{
    std::string frame;
    ASSERT_TRUE(Netstrings::Encode("abc", &frame));
    EXPECT_EQ(frame, "3:abc,");
    Netstrings::Encode("", &frame);
    EXPECT_EQ(frame, "0:,");
    Netstrings::Encode("caf\xc3\xa9", &frame); // counts bytes
    EXPECT_EQ(frame, "5:caf\xc3\xa9,");
    // The literal is split after \xff because the b that follows is a hex digit and would be read
    // as part of the escape. The length is counted after the bad byte is dropped, hence 2.
    Netstrings::Encode("a\xff"
                       "b",
                       &frame); // invalid UTF-8 dropped
    EXPECT_EQ(frame, "2:ab,");
    EXPECT_FALSE(Netstrings::Encode("abc", nullptr));
}

TEST(Netstrings, DecodeTable)
{
    struct Case {
        std::string input;
        bool ok;
        std::vector<std::string> payloads;
    } cases[] = {
        {" 3:abc,\r\n 2:xy,", true, {"abc", "xy"}},
        {"", true, {}},
        {" \t\r\n", true, {}},
        {"0:,", true, {""}},
        {"3: a ,", true, {"a"}},    // payloads are trimmed
        {"3 :abc,", true, {"abc"}}, // blanks after the length
        {"03:abc,", true, {"abc"}},
        {"5:ab", false, {}},            // cut short
        {"5", false, {}},               // no colon yet
        {"3:abc,5:ab", false, {"abc"}}, // payloads before the failure stay
        {"x:abc,", false, {}},
        {"-4:abcd,", false, {}},
        {"+3:abc,", false, {}},
        {":abc,", false, {}},
        {"3abc,", false, {}},  // no colon
        {"3:abcX", false, {}}, // no terminator
        {"2:abc,", false, {}}, // length shorter than the payload
        {"3:abc,x", false, {"abc"}},
    };
    // Blank input succeeds with no payload, while "0:," yields one empty payload. In "2:abc," the
    // byte after two payload bytes is c and not a comma, so the frame fails instead of giving
    // "ab".
    for (const Case& c : cases) {
        std::list<std::string> items;
        EXPECT_EQ(Netstrings::Decode(c.input, &items, true), c.ok) << c.input;
        EXPECT_EQ(std::vector<std::string>(items.begin(), items.end()), c.payloads) << c.input;
    }
}

TEST(Netstrings, DecodeLogsAndSingleItemForm)
{
    qs_test::LogCapture log;
    std::list<std::string> items;
    EXPECT_FALSE(Netstrings::Decode("x:abc,", &items, true));
    EXPECT_TRUE(log.Contains(L"Encountered non-integer = x"));
    // The cast chooses the list overload, as a bare nullptr would fit the string overload equally
    // well.
    EXPECT_FALSE(Netstrings::Decode("3:abc,", static_cast<std::list<std::string>*>(nullptr), true));
    EXPECT_TRUE(log.Contains(L"Bad message list in the input"));
    EXPECT_FALSE(Netstrings::Decode("3:abcX", &items, true));
    // Offsets count from the start of the input: the length is at 0, the colon at 1, abc at 2 to
    // 4, and X stands at 5 where the comma is due.
    EXPECT_TRUE(log.Contains(L"Missing frame terminator at offset 5"));

    std::string item = "unchanged";
    // The single form hands back the first payload but still decodes the rest, as the logged "xy"
    // shows.
    EXPECT_TRUE(Netstrings::Decode("3:abc,2:xy,", &item, true));
    EXPECT_EQ(item, "abc");
    EXPECT_TRUE(log.Contains(L"Extracted Netstrings message = xy"));
    // With no frame there is no item to return, so empty input fails here although the list form
    // accepts it.
    EXPECT_FALSE(Netstrings::Decode("", &item, true));
    // A broken second frame makes the call fail even though the first one was complete.
    EXPECT_FALSE(Netstrings::Decode("3:abc,5:ab", &item, true));
    EXPECT_FALSE(Netstrings::Decode("3:abc,", static_cast<std::string*>(nullptr), true));
}

TEST(NetstringDecoder, FrameSplitAtEveryByteIsReassembled)
{
    // The length 11 covers the eight characters of {"id":5}, the line feed and two blanks. The
    // trimmed payload is shorter than its announced length.
    const std::string stream = " 3:abc,\r\n11:{\"id\":5}\n  ,0:,";
    NetstringDecoder decoder(1024);
    std::vector<std::string> payloads;
    for (char c : stream) {
        decoder.Feed(&c, 1);
        std::string p;
        Status s;
        while ((s = decoder.Next(&p)) == Status::Frame)
            payloads.push_back(p);
        // After every single byte the decoder must ask for more and not report an error, even
        // between a length and its colon or among blanks.
        ASSERT_EQ(s, Status::Incomplete);
    }
    EXPECT_EQ(payloads, (std::vector<std::string>{"abc", "{\"id\":5}", ""}));
    // The last comma closes the last frame, so no partial frame and no unread byte may remain.
    EXPECT_TRUE(decoder.Idle());
    EXPECT_EQ(decoder.Buffered(), 0u);
}

TEST(NetstringDecoder, MalformedIsDistinctFromIncompleteAndSticksUntilReset)
{
    struct Case {
        const char* input;
        Error error;
        // Position in the whole stream of the byte that broke the rule. In "3:abc, -1:" the first
        // frame takes 0 to 5, the blank is 6, and the minus sign is 7.
        std::uint64_t offset;
    } cases[] = {
        {"x:abc,", Error::BadLength, 0},          {"3:abc, -1:", Error::BadLength, 7},
        {"12a:", Error::MissingColon, 2},         {"12 3:", Error::MissingColon, 3},
        {"3:abcd,", Error::MissingTerminator, 5}, {"000000000000000000003:abc,", Error::BadLength, 20},
        {"17:", Error::FrameTooLong, 1},          {"99999999999999999999999999:", Error::FrameTooLong, 1},
    };
    for (const Case& c : cases) {
        // With a cap of 16, "17:" fails at offset 1, where the second digit lifts the length over
        // the cap. The row of nines stops at the same place, long before the number could
        // overflow. Twenty zeros and a 3 fail at the 21st digit, although the value is only 3.
        NetstringDecoder decoder(16);
        decoder.Feed(c.input);
        std::string p;
        Status s;
        while ((s = decoder.Next(&p)) == Status::Frame) {
        }
        EXPECT_EQ(s, Status::Malformed) << c.input;
        EXPECT_EQ(decoder.LastError(), c.error) << c.input;
        EXPECT_EQ(decoder.ErrorOffset(), c.offset) << c.input;
        // Well-formed bytes after an error do not bring the decoder back. Only the Reset below
        // does, and the same frame then decodes.
        decoder.Feed("3:abc,");
        EXPECT_EQ(decoder.Next(&p), Status::Malformed) << c.input;
        decoder.Reset();
        decoder.Feed("3:abc,");
        EXPECT_EQ(decoder.Next(&p), Status::Frame) << c.input;
        EXPECT_EQ(p, "abc");
    }
}

// The error text names the whole length text however the bytes arrived:
// at once, in two pieces split anywhere, or one byte at a time.
TEST(NetstringDecoder, ErrorTextDoesNotDependOnHowTheBytesArrived)
{
    const struct {
        std::string input;
        std::string message;
    } cases[] = {
        {"123x:", "Encountered non-integer = 123x"},
        {"12 3:", "Encountered non-integer = 12 3"},
        {"3:abc,  45y:", "Encountered non-integer = 45y"},
        {"x:", "Encountered non-integer = x"},
        {std::string(18, '0') + "1  y:", "Encountered non-integer = " + std::string(18, '0') + "1  y"},
        // Long texts are cut at the same 64 bytes.
        {"1" + std::string(70, ' ') + "z:", "Encountered non-integer = 1"},
    };
    // Returns the error text after feeding the pieces in order, draining finished frames between
    // them and stopping at the first error. The cap of 1 << 20 is far above the lengths in the
    // table, so the length cap cannot fail first.
    auto messageOf = [](const std::vector<std::string>& pieces) {
        NetstringDecoder decoder(1 << 20);
        std::string p;
        for (const std::string& piece : pieces) {
            decoder.Feed(piece);
            Status s;
            while ((s = decoder.Next(&p)) == Status::Frame) {
            }
            if (s == Status::Malformed)
                break;
        }
        return decoder.ErrorMessage();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        // The text starts at the length and ends with the offending byte, leaving out an earlier
        // frame and the blanks before the length: "3:abc,  45y:" reports "45y". In the last row
        // the cut falls before the z, and the blanks left after the 1 are not shown.
        EXPECT_EQ(messageOf({c.input}), c.message);
        std::vector<std::string> bytes;
        for (char ch : c.input)
            bytes.push_back(std::string(1, ch));
        EXPECT_EQ(messageOf(bytes), c.message);
        // The split runs from 1 to size - 1, so neither piece is ever empty.
        for (size_t k = 1; k < c.input.size(); ++k)
            EXPECT_EQ(messageOf({c.input.substr(0, k), c.input.substr(k)}), c.message) << "split at " << k;
    }
}

TEST(NetstringDecoder, LengthCapIsCheckedBeforeThePayloadArrives)
{
    NetstringDecoder capped(10);
    capped.Feed("10:0123456789,");
    std::string p;
    EXPECT_EQ(capped.Next(&p), Status::Frame);
    // A length equal to the cap passed just before. "11" is refused as soon as its second digit
    // arrives, without a colon or a payload, so a sender cannot make the decoder wait for an
    // oversized frame.
    capped.Feed("11");
    EXPECT_EQ(capped.Next(&p), Status::Malformed);
    EXPECT_EQ(capped.LastError(), Error::FrameTooLong);

    // The process-wide setting is the default of new decoders.
    EXPECT_EQ(Netstrings::GetMaxFrameLength(), 16u * 1024u * 1024u);
    EXPECT_EQ(NetstringDecoder().MaxFrameLength(), 16u * 1024u * 1024u);
    NetstringDecoder big;
    // 16777217 is one more than 16 * 1024 * 1024, the default cap.
    big.Feed("16777217:");
    EXPECT_EQ(big.Next(&p), Status::Malformed);
    Netstrings::SetMaxFrameLength(4);
    std::list<std::string> items;
    EXPECT_FALSE(Netstrings::Decode("5:abcde,", &items, true));
    EXPECT_TRUE(Netstrings::Decode("4:abcd,", &items, true));
    // Puts the shared default back for later tests. The checks before it are EXPECT and not
    // ASSERT, so a failure there still reaches this line.
    Netstrings::SetMaxFrameLength(Netstrings::kDefaultMaxFrameLength);
}

TEST(NetstringDecoder, ManyFramesInOneBufferAndOneLargeFrameInChunks)
{
    std::string stream;
    for (int i = 0; i < 1000; ++i) {
        std::string frame;
        Netstrings::Encode("{\"id\":" + std::to_string(i) + "}", &frame);
        stream += frame;
    }
    NetstringDecoder decoder;
    decoder.Feed(stream);
    std::string p;
    int count = 0;
    // The counter goes up inside the check, so the frames must come out complete and in the order
    // they were fed.
    while (decoder.Next(&p) == Status::Frame)
        EXPECT_EQ(p, "{\"id\":" + std::to_string(count++) + "}");
    EXPECT_EQ(count, 1000);
    EXPECT_EQ(decoder.Buffered(), 0u);

    const std::string payload(1 << 20, 'a');
    std::string frame;
    Netstrings::Encode(payload, &frame);
    size_t frames = 0;
    // The frame has 1048585 bytes: the 1048576 of the payload, seven digits, a colon and a comma.
    // The last piece is therefore shorter than 1024, which is why the length is limited with min.
    for (size_t at = 0; at < frame.size(); at += 1024) {
        decoder.Feed(frame.data() + at, std::min<size_t>(1024, frame.size() - at));
        while (decoder.Next(&p) == Status::Frame) {
            ++frames;
            EXPECT_EQ(p, payload);
        }
        EXPECT_LE(decoder.Buffered(), frame.size());
    }
    EXPECT_EQ(frames, 1u);
    // The large frame's memory is not kept once it is done, nor that of a
    // partial one after a reset; a following small frame still decodes.
    EXPECT_LE(decoder.Held(), 64u * 1024);
    decoder.Feed(frame.substr(0, frame.size() / 2));
    EXPECT_EQ(decoder.Next(&p), Status::Incomplete);
    // Shows that the partial frame really was held, so the smaller figure after Reset means that
    // memory was given back.
    EXPECT_GE(decoder.Held(), frame.size() / 2);
    decoder.Reset();
    EXPECT_LE(decoder.Held(), 64u * 1024);
    decoder.Feed("2:ok,");
    EXPECT_EQ(decoder.Next(&p), Status::Frame);
    EXPECT_EQ(p, "ok");
}

TEST(NetstringDecoder, InvalidUtf8IsDroppedFromPayloads)
{
    NetstringDecoder decoder(64);
    // The length 5 counts the bytes as sent, including the invalid one, so the frame is cut
    // correctly and only then cleaned to four characters.
    decoder.Feed("5:a\xff"
                 "bcd,2:\xff\xfe,");
    std::string p;
    ASSERT_EQ(decoder.Next(&p), Status::Frame);
    EXPECT_EQ(p, "abcd");
    ASSERT_EQ(decoder.Next(&p), Status::Frame);
    EXPECT_EQ(p, "\xff\xfe"); // nothing valid left: kept as it came
}
