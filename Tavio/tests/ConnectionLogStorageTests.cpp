// The connection log: newest first, time stamps from the clock seam, one
// lock, snapshots, and a cap.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "Tavio/common/utils/ConnectionLogStorage.h"
#include "Tavio/common/utils/KNError.h"
#include "Tavio/tests/TavioTestSupport.h"
#include "platform/CoreFoundation/CFDate.h"
#include "testsupport/ManualClock.h"

namespace {

using Tavio::CFRef;
using Tavio::ConnectionLogStorage;
using Tavio::KNError;

// Gives the stamp in seconds since 2001-01-01 UTC. An entry without the key gives -1, which
// matches no expected time, so the test fails on the comparison instead of passing null to
// CFDateGetAbsoluteTime.
double EventTime(const CFRef<CFDictionaryRef>& entry)
{
    const void* date = CFDictionaryGetValue(entry.get(), kTavioEventTimeKey);
    return date ? CFDateGetAbsoluteTime(static_cast<CFDateRef>(date)) : -1;
}

TEST(ConnectionLogStorageTest, NewestFirstWithEventTimeFromTheClock)
{
    // 978307200 is the Unix time of 2001-01-01 UTC, so the remaining 1000 is what EventTime reads
    // from the first entry, and 1005 after the five-second advance.
    qs_test::ManualClock clock(std::chrono::system_clock::time_point(std::chrono::seconds(978307200 + 1000)));
    ConnectionLogStorage storage;
    // A null dictionary is ignored and leaves no entry behind.
    storage.addLog(nullptr);
    EXPECT_TRUE(storage.allLogs().empty());

    const auto first = KNError::getMessageInfoDictionaryForStatus(13);
    storage.addLog(first.get());
    // Taken between the two adds, so it must still hold one entry when the log has two.
    const auto snapshot = storage.allLogs();
    clock.Advance(std::chrono::seconds(5));
    storage.addLog(KNError::getMessageInfoDictionaryForStatus(-28).get());

    const auto logs = storage.allLogs();
    ASSERT_EQ(2u, logs.size());
    EXPECT_EQ(-28, tavio_test::Number(logs[0].get(), kTavioStatusCodeKey));
    EXPECT_EQ(13, tavio_test::Number(logs[1].get(), kTavioStatusCodeKey));
    EXPECT_DOUBLE_EQ(1005.0, EventTime(logs[0]));
    EXPECT_DOUBLE_EQ(1000.0, EventTime(logs[1]));
    // The entry is a copy, the caller's dictionary unchanged; a snapshot taken
    // before stays as it was.
    EXPECT_FALSE(CFDictionaryContainsKey(first.get(), kTavioEventTimeKey));
    EXPECT_EQ(1u, snapshot.size());

    storage.clearLogs();
    EXPECT_TRUE(storage.allLogs().empty());
}

TEST(ConnectionLogStorageTest, FullLogDropsTheOldestWithALogLine)
{
    // Logged lines outlive a single test. Clearing them ties the match at the end to this storage.
    qs_tavio::ClearLoggedLines();
    ConnectionLogStorage storage(3);
    // Five adds against a cap of 3 push out codes 1 and 2, which leaves 5, 4, 3 from index 0.
    for (int code = 1; code <= 5; ++code)
        storage.addLog(KNError::getMessageInfoDictionaryForStatus(code).get());
    const auto logs = storage.allLogs();
    ASSERT_EQ(3u, logs.size());
    EXPECT_EQ(5, tavio_test::Number(logs[0].get(), kTavioStatusCodeKey));
    EXPECT_EQ(3, tavio_test::Number(logs[2].get(), kTavioStatusCodeKey));
    EXPECT_TRUE(qs_tavio::Logged("the oldest is dropped"));
}

TEST(ConnectionLogStorageTest, ConcurrentAddsAndReadsLoseNothing)
{
    // The cap lies far above the 4 * 200 = 800 adds, so a smaller count can only mean a lost
    // entry.
    ConnectionLogStorage storage(100000);
    const auto entry = KNError::getMessageInfoDictionaryForStatus(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                // Each add is followed by a full read, so snapshots are taken while other threads
                // change the log.
                storage.addLog(entry.get());
                (void)storage.allLogs();
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(800u, storage.allLogs().size());
}

} // namespace
