/*
 * Checks when a signature verdict may be reused and when the check has to run again. The tests
 * pass in their own check, a lambda that counts its runs and returns a chosen verdict, so a hit
 * shows as an old verdict together with an unchanged count. Time comes from two sources: an offset
 * from t0 ages the verdicts, and a wall clock decides whether a file has been left alone long
 * enough for its verdict to be kept.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <tuple>

#include "common/SystemUtils/SignatureVerdictCache.h"
#include "platform/CodeSignature/CodeSignature.h"
#include "testsupport/SigningFixture.h"

using VELMAR_COMMON::CSignatureVerdictCache;

namespace {

using std::chrono::seconds;

class SignatureVerdictCacheTest : public qs_test::SigningFixture {
protected:
    // The verdict for path, counting the checks that ran; with signatureGiven
    // the caller names the signature beside path.
    bool Ask(CSignatureVerdictCache& cache, const std::string& path, bool verdict, seconds at = seconds(0),
             const std::string& signer = kApplication, bool signatureGiven = false)
    {
        // The count is the only proof that the check ran, because a kept verdict and a new one can
        // be equal. Tests therefore often pass the opposite of what is kept: true with an
        // unchanged count means a hit.
        const auto check = [&] {
            ++checks;
            return verdict;
        };
        return signatureGiven ? cache.VerdictWithSignatureAt(path, path + ".sig", signer, check, t0 + at)
                              : cache.Verdict(path, signer, check, t0 + at);
    }
    // Writes a file and its .sig neighbour with made-up text. Nothing verifies that signature
    // here; the cache only has to notice when either file changes.
    std::string Code(const std::string& name)
    {
        const std::string path = dir.Write(name, "code bytes of " + name);
        dir.Write(name + ".sig", "signature of " + name);
        return path;
    }
    static void Append(const std::string& path, const std::string& bytes)
    {
        std::ofstream(path, std::ios::app) << bytes;
    }
    // Returns once the file clock has moved past the last change of path, so
    // that a change made now shows in the file's times.
    void WaitForTheNextFileTick(const std::string& path)
    {
        const auto last = VELMAR_COMMON::FileStamp::Of(path);
        // Ends the wait after five seconds even if the file clock does not seem to move, so a test
        // can fail but not hang.
        const auto deadline = std::chrono::steady_clock::now() + seconds(5);
        for (;;) {
            // The probe file is written and its mode switched between 0600 and 0640 on each turn,
            // so its change time is set anew every time. The mode differs from the turn before,
            // which makes the chmod a real change.
            std::ofstream(dir / "tick") << "t";
            ::chmod((dir / "tick").c_str(), 0600 | (ticks++ % 2 ? 040 : 0));
            const auto probe = VELMAR_COMMON::FileStamp::Of(dir / "tick");
            // Compares seconds first and nanoseconds second, and asks for strictly later. An equal
            // time would mean that a change made now could carry the same stamp as the last one.
            if (std::tie(probe.ctimeSec, probe.ctimeNsec) > std::tie(last.ctimeSec, last.ctimeNsec) ||
                std::chrono::steady_clock::now() > deadline)
                return;
        }
    }
    // A wall clock far enough ahead that every file here has settled.
    static CSignatureVerdictCache::WallClock Later()
    {
        return [] { return std::chrono::system_clock::now() + std::chrono::hours(1); };
    }

    // The base for all ages in a test. Ask adds its offset to it, so minutes pass without
    // sleeping.
    CSignatureVerdictCache::Clock::time_point t0 = CSignatureVerdictCache::Clock::now();
    int checks = 0;
    int ticks = 0;
};

TEST_F(SignatureVerdictCacheTest, APassIsKeptUntilTheFilesItReadChange)
{
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> change;
        bool checkedAgain;
    };
    // Every way a file can change without its name changing, with an untouched file as control.
    // The rewrite keeps the size, so size alone would miss it, and the rename brings in a
    // different file under the old path. The signature beside the code counts as much as the code.
    const Case cases[] = {
        {"unchanged", [](const std::string&) {}, false},
        {"mode changed (change time)", [](const std::string& p) { ::chmod(p.c_str(), 0700); }, true},
        {"grown", [](const std::string& p) { Append(p, "x"); }, true},
        {"rewritten, same size",
         [](const std::string& p) {
             std::ifstream in(p);
             std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
             bytes[0] = 'C';
             std::ofstream(p, std::ios::trunc) << bytes;
         },
         true},
        {"replaced by another file",
         [](const std::string& p) {
             std::ofstream(p + ".new") << "other code bytes";
             std::rename((p + ".new").c_str(), p.c_str());
         },
         true},
        {"signature replaced", [](const std::string& p) { Append(p + ".sig", "!"); }, true},
        {"signature removed", [](const std::string& p) { std::remove((p + ".sig").c_str()); }, true},
    };
    int n = 0;
    for (const bool signatureGiven : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (signatureGiven ? ", signature path given" : ""));
            // Later() is needed here: these files were written a moment ago, and with the real
            // clock their verdicts would not be kept, so the unchanged case would fail.
            CSignatureVerdictCache cache(64, std::chrono::minutes(10), seconds(2), seconds(2), Later());
            // A new name for every case keeps one case's changes, such as the removed signature,
            // away from the next.
            const std::string path = Code("code" + std::to_string(n++));
            checks = 0;
            EXPECT_TRUE(Ask(cache, path, true, seconds(0), kApplication, signatureGiven));
            WaitForTheNextFileTick(path);
            WaitForTheNextFileTick(path + ".sig");
            c.change(path);
            // The check now refuses: a changed file is checked again and refused.
            EXPECT_EQ(!c.checkedAgain, Ask(cache, path, false, seconds(0), kApplication, signatureGiven));
            EXPECT_EQ(c.checkedAgain ? 2 : 1, checks);
        }
    }
}

TEST_F(SignatureVerdictCacheTest, KeptPerSignerAndAnchorAndThroughALinkToTheSameFile)
{
    CSignatureVerdictCache cache(64, std::chrono::minutes(10), seconds(2), seconds(2), Later());
    const std::string path = Code("code");
    EXPECT_TRUE(Ask(cache, path, true));
    // The signer is part of the key, so the pass kept for the first signer does not answer for
    // this one and the check runs a second time.
    EXPECT_FALSE(Ask(cache, path, false, seconds(0), "Someone Else"));
    EXPECT_EQ(2, checks);
    ASSERT_EQ(0, ::symlink(path.c_str(), (dir / "link").c_str()));
    // The check would refuse now, so true with the count still at 2 means that the link led to the
    // verdict kept for its target.
    EXPECT_TRUE(Ask(cache, dir / "link", false));
    EXPECT_EQ(2, checks);
    // Another anchor file: every verdict is taken again.
    qs_platform::CodeSigningSetAnchorFile(dir.Write("other-anchor.pem", stranger.CertPem()));
    EXPECT_FALSE(Ask(cache, path, false));
    EXPECT_EQ(3, checks);
}

TEST_F(SignatureVerdictCacheTest, ARefusalIsNeverTakenForAPassAndIsKeptOnlyBriefly)
{
    CSignatureVerdictCache cache(8, std::chrono::minutes(10), seconds(2), seconds(2), Later());
    const std::string path = Code("code");
    EXPECT_FALSE(Ask(cache, path, false));
    // The check would pass now, but the refusal is one second old and still stands. At 3 seconds
    // it has run out and the check gives a pass. That pass is 537 seconds old at the nine-minute
    // mark, within its ten minutes, and 657 seconds old at eleven minutes, so it is taken again.
    EXPECT_FALSE(Ask(cache, path, true, seconds(1)));
    EXPECT_EQ(1, checks);
    EXPECT_TRUE(Ask(cache, path, true, seconds(3)));
    EXPECT_EQ(2, checks);
    EXPECT_TRUE(Ask(cache, path, false, seconds(9 * 60)));
    EXPECT_EQ(2, checks);
    // A pass is taken again once it is old.
    EXPECT_FALSE(Ask(cache, path, false, seconds(11 * 60)));
    EXPECT_EQ(3, checks);
}

TEST_F(SignatureVerdictCacheTest, NothingIsKeptForAFileJustWrittenChangedDuringItsCheckOrUnreadable)
{
    // Just written: its times cannot tell yet whether it changes again.
    {
        // Built with the default settings and so without Later(). The caller still gets the
        // verdict, but nothing is stored.
        CSignatureVerdictCache fresh;
        const std::string path = Code("fresh");
        EXPECT_TRUE(Ask(fresh, path, true));
        EXPECT_EQ(0u, fresh.Size());
        checks = 0;
    }
    CSignatureVerdictCache cache(64, std::chrono::minutes(10), seconds(2), seconds(2), Later());
    const std::string path = Code("code");
    // Changes the file while its own check is running. The pass then belongs to bytes that are no
    // longer there, so it is returned to this caller and not kept for the next.
    auto changingCheck = [&] {
        ++checks;
        WaitForTheNextFileTick(path);
        Append(path, "x");
        return true;
    };
    EXPECT_TRUE(cache.Verdict(path, kApplication, changingCheck, t0));
    EXPECT_EQ(0u, cache.Size());
    EXPECT_FALSE(Ask(cache, dir / "missing", false));
    EXPECT_TRUE(Ask(cache, dir / "missing", true));
    // One run for the changing check and one for each question about the missing file, whose
    // refusal is not kept either.
    EXPECT_EQ(3, checks);
    EXPECT_EQ(0u, cache.Size());
}

TEST_F(SignatureVerdictCacheTest, TheOldestVerdictMakesRoomWhenFull)
{
    CSignatureVerdictCache cache(2, std::chrono::minutes(10), seconds(2), seconds(2), Later());
    const std::string a = Code("a"), b = Code("b"), c = Code("c");
    Ask(cache, a, true, seconds(0));
    Ask(cache, b, true, seconds(1));
    // There is room for two, so c pushes out a, the verdict taken at 0. The next two questions are
    // hits for c and b, and a then needs a fourth check while the size stays at 2.
    Ask(cache, c, true, seconds(2));
    EXPECT_EQ(2u, cache.Size());
    EXPECT_EQ(3, checks);
    Ask(cache, c, true, seconds(3));
    Ask(cache, b, true, seconds(3));
    EXPECT_EQ(3, checks);
    Ask(cache, a, true, seconds(4));
    EXPECT_EQ(4, checks);
    EXPECT_EQ(2u, cache.Size());
}

} // namespace
