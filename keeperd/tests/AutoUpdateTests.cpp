// Installer download and auto-update: the download decision, the progress
// rule, the failure reports, the install guard, and type 17 and 16 messages
// end to end over a fake transfer, a recording poster and a recording
// starter, with images signed by a throw-away maker CA.
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/CoreFoundationUtils/STLCFAdapter.h"
#include "common/LogBridge/KNLogBridge.h"
#include "common/SystemUtils/MacAgentSystemInfo.h"
#include "common/UIMessages/UIMessages.h"
#include "keeperd/DownloadManager.h"
#include "keeperd/InstallerHelper.h"
#include "keeperd/KeeperdLog.h"
#include "keeperd/tests/RecordingStarter.h"
#include "platform/Settings/Settings.h"
#include "platform/TrustStore/TrustStore.h"
#include "testsupport/FakeUIMessagePoster.h"
#include "testsupport/SigningFixture.h"
#include "testsupport/TlsTestServer.h"

namespace {

using keeperd::DownloadManager;
using keeperd::InstallerHelper;
using keeperd::InstallerImagePath;

// One canned transfer. The totals are running sums, not chunk sizes: {6, 11} is a chunk of 6
// followed by one of 5. They are independent of the body, so progress can be played without
// matching bytes.
struct Chunked {
    std::string body;
    std::vector<uint64_t> totals; // chunk ends, for progress
    // -1 stands for a length the server did not announce.
    int64_t expected = -1;        // announced length
    int code = 0;                 // the transfer's result
};

// Serves canned bodies per URL; can hold a transfer until released.
class FakeTransport : public keeperd::IImageTransport {
public:
    // Runs on the download's thread while the test goes on. The lock is held through the callback
    // as well, so onChunk must not call back into this object.
    int Fetch(const std::string& url, const std::string& path, const ChunkCallback& onChunk) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Recorded before the hold, so WaitForFetches can return while the transfer is still
        // blocked.
        fetched.push_back(url);
        m_cv.notify_all();
        // Waiting gives up the mutex; otherwise Release could never get in to clear the flag.
        m_cv.wait(lock, [this] { return !m_hold; });
        auto it = bodies.find(url);
        // A URL without a canned body fails with 22, the code the tests also use for a refused
        // error page.
        if (it == bodies.end())
            return 22;
        const Chunked& c = it->second;
        uint64_t last = 0;
        for (uint64_t total : c.totals) {
            // The callback gets the chunk's size, the running total and the announced length, in
            // that order.
            if (onChunk)
                onChunk(total - last, total, c.expected);
            last = total;
        }
        if (c.code != 0) {
            // A failed transfer leaves no file at the target path, so nothing partial can be
            // picked up later.
            unlink(path.c_str());
            return c.code;
        }
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.body;
        return 0;
    }
    // Has to be called before the request whose transfer is to block; one that has passed the wait
    // is not stopped.
    void Hold()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_hold = true;
    }
    void Release()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_hold = false;
        }
        // Notified after the inner block has given up the lock, so a woken transfer can take it
        // straight away. All waiters are woken because Fetch and WaitForFetches share the
        // condition variable.
        m_cv.notify_all();
    }
    // Returns once n fetches have begun, not ended. The image and its signature count as one fetch
    // each.
    void WaitForFetches(size_t n)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [&] { return fetched.size() >= n; });
    }
    size_t Fetches()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return fetched.size();
    }

    // Read under the lock but filled by the tests without it, so entries are changed only while no
    // transfer is running.
    std::map<std::string, Chunked> bodies;
    std::vector<std::string> fetched;

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_hold = false;
};

// One posted message, flattened for comparison. An optional stays empty when the message does not
// carry that value.
struct Report {
    int type = 0;
    int progress = 0;
    std::optional<std::wstring> path;
    std::optional<UIDownloadError> error;
};

constexpr const char* kUrl = "https://updates.example.test/agent.dmg";

class AutoUpdateTest : public qs_test::SigningFixture {
protected:
    void SetUp() override
    {
        SigningFixture::SetUp();
        qs_settings::Set("RootFolder", root.Path());
        // Log lines may come from the download's thread as well as the test's, hence the lock here
        // and in Logged.
        keeperd::SetSysLogWriter([this](int, const char* text) {
            std::lock_guard<std::mutex> lock(m_logMutex);
            m_log.push_back(text);
        });
        // The global has to name the helper under test; HttpsDownloadTest points it at its own one
        // later.
        keeperd::installerHelper_g = &helper;
        helper.Initialize();

        // Signed once, with image and signature kept as bytes, so that Serve can offer them under
        // any URL.
        const std::string image = dir.Write("src/agent.dmg", "image bytes");
        Sign(image, application);
        signedImage = qs_test::ReadFile(image);
        signedSignature = qs_test::ReadFile(image + ".sig");

        // The installer is started from this bundle's program, so a signed bundle has to exist
        // before a download can lead to a start. Write wants the path relative to the root, hence
        // the substr.
        const std::string bundle = VELMAR_COMMON::MacAgentSystemInfo::GetQuillgateInstallerHelperFilePath();
        root.Write(bundle.substr(root.Path().size() + 1) + "/Contents/MacOS/InstallerHelper", "#!/bin/sh\n");
        Sign(bundle, application);
    }
    void TearDown() override
    {
        // Must come first: a transfer still running would use the helper, the log writer and the
        // root folder that the next lines take away.
        manager.WaitIdle();
        keeperd::installerHelper_g = nullptr;
        keeperd::SetSysLogWriter(nullptr);
        qs_settings::Set("RootFolder", "/");
        SigningFixture::TearDown();
    }

    // The body passed in is replaced by the signed image, so callers choose only the chunks, the
    // announced length and the result code. The signature is served at the same URL with .sig
    // added.
    void Serve(const std::string& url, Chunked image, const std::string& signature)
    {
        image.body = signedImage;
        transport.bodies[url] = image;
        transport.bodies[url + ".sig"] = Chunked{signature, {}, -1, 0};
    }
    void ServeSigned(const std::string& url, Chunked image = Chunked{"", {}, -1, 0})
    {
        Serve(url, image, signedSignature);
    }

    // Sends the request and waits until the download has ended. The result says whether the
    // message could be read, not whether the download succeeded: failed downloads return true as
    // well.
    bool Request(const std::string& url, const std::string& version)
    {
        UIMessages::Built message = UIMessages::DownloadRequest(url, version);
        const bool read = helper.HandleAutoUpdateMsg(message->m_messageDict);
        manager.WaitIdle();
        return read;
    }

    // Empties the poster's queue, so each call yields just the reports posted since the one
    // before. A test that needs them twice has to keep the vector.
    std::vector<Report> Reports()
    {
        std::vector<Report> reports;
        while (poster.DeliverNext([&](const std::string& name, const std::string&, CFDictionaryRef message) {
            EXPECT_EQ(name, kUINotificationAutoUpdate);
            UIMessageReader reader(message);
            Report r;
            r.type = reader.Type().value;
            r.progress = reader.Number(kUIKeyDownloadProgress).value;
            r.path = reader.Text(kUIKeyMessageURL);
            r.error = reader.DownloadError();
            reports.push_back(r);
        })) {
        }
        return reports;
    }
    // Progress is folded into one number, percent * 100 + type, so a stray progress report shows
    // up with its percentage; other reports are the bare type. It takes the reports off the queue,
    // as Reports does.
    std::vector<int> Types()
    {
        std::vector<int> types;
        for (const Report& r : Reports())
            types.push_back(r.type == UI_MSG_DOWNLOAD_PROGRESS ? r.progress * 100 + r.type : r.type);
        return types;
    }
    // Lines are kept for the whole test and never cleared, so a match may come from any earlier
    // step.
    bool Logged(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(m_logMutex);
        for (const std::string& line : m_log)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    // The complete argument vector expected for an install. The program is run from the download
    // folder, not from the bundle that SetUp signs.
    std::vector<std::string> InstallerArgv() const
    {
        return {keeperd::DownloadFolderPath() + "/InstallerHelper.app/Contents/MacOS/InstallerHelper",
                "-dmgPath",
                InstallerImagePath(),
                "-pkgName",
                "QuillgateSentrel.pkg",
                "-targetVolume",
                "/",
                "-appType",
                "SentrelAgent"};
    }

    qs_test::ScratchDir root;
    FakeTransport transport;
    qs_test::FakeUIMessagePoster poster;
    // Order matters in these members: the manager is built from the transport and the poster, and
    // the helper from the manager, so each must be declared after what it uses.
    DownloadManager manager{transport, poster};
    InstallerHelper helper{manager};
    keeperd_test::RecordingStarter starter;
    std::string signedImage;
    std::string signedSignature;

private:
    std::mutex m_logMutex;
    std::vector<std::string> m_log;
};

TEST_F(AutoUpdateTest, ShouldDownloadInstaller)
{
    // Without an image on disk a download is due, whatever version is offered.
    EXPECT_TRUE(helper.ShouldDownloadInstaller(std::string("1.0"))) << "no image";
    // From here on an image exists, so the versions decide. Its content plays no part in the
    // decision.
    root.Write("var/tmp/QuillgateSentrel/QuillgateSentrel.dmg", "old");
    struct Case {
        std::optional<std::string> stored;
        std::optional<std::string> offered;
        bool download;
    };
    const Case cases[] = {
        {std::string("1.0"), std::nullopt, false},                 // no version offered
        {std::nullopt, std::string("1.0"), true},                  // none stored (after a restart)
        {std::string("5.2.1-RC"), std::string("5.2.1-rc"), false}, // same version, other case
        {std::string("5.2.1"), std::string("5.3.0"), true},        // another version
    };
    for (const Case& c : cases) {
        helper.SetCurrentInstallerVersion(c.stored);
        EXPECT_EQ(helper.ShouldDownloadInstaller(c.offered), c.download)
            << c.stored.value_or("-") << " / " << c.offered.value_or("-");
    }
}

TEST_F(AutoUpdateTest, ProgressIsReportedAtStepsOfFiveFromTheLastReport)
{
    struct Case {
        const char* what;
        std::vector<uint64_t> totals;
        int64_t expected;
        std::vector<int> percents;
    };
    // The percentage is rounded down, and only multiples of 5 above zero are posted. Of 1000
    // bytes, 50, 55 and 59 all give 5 and are posted three times, then 100 gives 10. In the next
    // row 50 gives 5, 120 gives 12 and is skipped, 150 gives 15, and 3 gives 0 and is skipped. An
    // unknown length gives no percentage at all.
    const Case cases[] = {
        {"chunks ending on 5, 10, 15", {5, 10, 15}, 100, {5, 10, 15}},
        {"a repeat at an unchanged percent", {50, 55, 59, 100}, 1000, {5, 5, 5, 10}},
        {"a jumped-over multiple of 5", {50, 120, 150, 3}, 1000, {5, 15}},
        {"below one percent", {3, 9}, 1000, {}},
        {"unknown length", {10, 20, 30}, -1, {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string url = std::string(kUrl) + std::to_string(n++);
        // Result 7 makes the transfer fail after its chunks, so no image has to be verified. The
        // number added to the URL gives each case its own entry.
        transport.bodies[url] = Chunked{"", c.totals, c.expected, 7};
        ASSERT_TRUE(manager.Download(url, InstallerImagePath(), kUINotificationAutoUpdate, nullptr));
        manager.WaitIdle();
        std::vector<int> percents;
        // The failure report that ends the transfer is left out here; only the percentages are
        // compared.
        for (const Report& r : Reports())
            if (r.type == UI_MSG_DOWNLOAD_PROGRESS)
                percents.push_back(r.progress);
        EXPECT_EQ(percents, c.percents) << c.what;
    }
}

TEST_F(AutoUpdateTest, FailureDictionaryHoldsTheErrorTextsUpToTheFirstMissing)
{
    keeperd::DownloadError saveError;
    // The source file does not exist, so there is nothing to put in the image's place; this is
    // reported as a write error.
    EXPECT_FALSE(DownloadManager::SaveDownloadedData(root / "missing", InstallerImagePath(), &saveError));
    EXPECT_EQ(saveError.code, keeperd::kFileWriteError);

    // The texts go by position: description, failure reason, recovery. A shorter list leaves the
    // later ones unset, so {"d", "r"} has no recovery.
    struct Case {
        std::vector<UIText> texts;
        bool description, reason, recovery;
    };
    const Case cases[] = {
        {{}, false, false, false},
        {{std::string("d")}, true, false, false},
        {{std::string("d"), std::string("r")}, true, true, false},
        {{std::string("d"), std::string("r"), std::string("s")}, true, true, true},
    };
    for (const Case& c : cases) {
        UIMessages::Built message = UIMessages::DownloadFailed(c.texts);
        // Read back through the same reader that Reports uses, so writing and reading are checked
        // together.
        const std::optional<UIDownloadError> error = UIMessageReader(message->m_messageDict).DownloadError();
        // Even with no texts at all the error itself is present, just without details.
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->description.has_value(), c.description);
        EXPECT_EQ(error->failureReason.has_value(), c.reason);
        EXPECT_EQ(error->recovery.has_value(), c.recovery);
    }
}

TEST_F(AutoUpdateTest, NewVersionReportsProgressAndSuccessThenStartsTheInstaller)
{
    // Of 11 bytes, 6 give 54 percent, which is no multiple of 5, and 11 give 100. That leaves one
    // progress report and the final one.
    ServeSigned(kUrl, Chunked{"", {6, 11}, 11, 0});
    EXPECT_TRUE(Request(kUrl, "6.0"));

    const std::vector<Report> reports = Reports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].type, UI_MSG_DOWNLOAD_PROGRESS);
    EXPECT_EQ(reports[0].progress, 100);
    EXPECT_EQ(reports[1].type, UI_MSG_DOWNLOAD_FINISHED);
    const std::string image = InstallerImagePath();
    // Widening byte by byte is right only for an ASCII path.
    EXPECT_EQ(reports[1].path, std::wstring(image.begin(), image.end()));
    EXPECT_EQ(qs_test::ReadFile(InstallerImagePath()), signedImage);
    EXPECT_EQ(starter.Started(), std::vector<std::vector<std::string>>{InstallerArgv()});
    EXPECT_EQ(helper.InstallerVersion(), std::string("6.0"));

    // The same version again, with its image on disk: nothing happens.
    EXPECT_TRUE(Request(kUrl, "6.0"));
    // The two fetches are the image and its signature from the first request; the repeat adds
    // none.
    EXPECT_EQ(transport.Fetches(), 2u);
    EXPECT_TRUE(Reports().empty());

    struct stat st;
    // lstat looks at the entry itself, so a link in place of the folder would not pass for it.
    // Only the owner may have rights on it.
    ASSERT_EQ(lstat(keeperd::DownloadFolderPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(AutoUpdateTest, FailedTransferReportsOnceClearsTheVersionAndTheSameRequestDownloadsAgain)
{
    // Error pages are refused by the client (code 22), so never installed.
    transport.bodies[kUrl] = Chunked{"<html>404</html>", {}, -1, 22};
    EXPECT_TRUE(Request(kUrl, "6.0"));
    const std::vector<Report> reports = Reports();
    // One failed transfer gives exactly one report, with no progress before it since no chunks
    // were played.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].type, UI_MSG_DOWNLOAD_FAILED);
    ASSERT_TRUE(reports[0].error.has_value());
    EXPECT_TRUE(reports[0].error->description.has_value());
    // If the version stayed while an older image lay on disk, the same request would look as if it
    // were already served and would be dropped.
    EXPECT_FALSE(helper.InstallerVersion().has_value());
    EXPECT_TRUE(starter.Started().empty());

    // Replaces the failing entry for the same URL, so only the transfer's outcome differs from the
    // first request.
    ServeSigned(kUrl);
    EXPECT_TRUE(Request(kUrl, "6.0"));
    EXPECT_EQ(Types(), std::vector<int>{UI_MSG_DOWNLOAD_FINISHED});
    EXPECT_EQ(starter.Started().size(), 1u);
}

TEST_F(AutoUpdateTest, UnverifiedOrUnsafeDownloadsFailAndLeaveNoImage)
{
    // Each arrange runs just before its own request, because the cases share a URL and the
    // download folder and would overwrite each other if prepared together.
    struct Case {
        const char* what;
        std::string url;
        std::function<void()> arrange;
    };
    const std::string plain = "http://updates.example.test/agent.dmg";
    const Case cases[] = {
        {"signed by another identity", kUrl,
         [&] {
             // The bytes equal those of the good image; only the signer differs, so the failure
             // must come from the identity.
             const std::string image = dir.Write("other/agent.dmg", "image bytes");
             Sign(image, other);
             Serve(kUrl, Chunked{}, qs_test::ReadFile(image + ".sig"));
         }},
        {"no signature", std::string(kUrl) + "?nosig",
         [&] {
             // No .sig entry exists for this URL, so the image arrives but fetching its signature
             // fails with 22.
             transport.bodies[std::string(kUrl) + "?nosig"] = Chunked{signedImage, {}, -1, 0};
         }},
        {"not https", plain, [&] { ServeSigned(plain); }},
        {"download folder open to others", kUrl,
         [&] {
             // The image and signature are good here, which leaves the folder's rights as the only
             // cause. This case stays last: the folder keeps mode 0755, which would make a later
             // case fail for the wrong reason.
             ServeSigned(kUrl);
             ASSERT_EQ(chmod(keeperd::DownloadFolderPath().c_str(), 0755), 0);
         }},
    };
    // The folder must exist before the last case can change its rights.
    ASSERT_TRUE(keeperd::PrepareDownloadFolder(keeperd::DownloadFolderPath()));
    for (const Case& c : cases) {
        c.arrange();
        EXPECT_TRUE(Request(c.url, "7.0"));
        EXPECT_EQ(Types(), std::vector<int>{UI_MSG_DOWNLOAD_FAILED}) << c.what;
        // The refused image must not remain under the name the install message accepts.
        EXPECT_NE(access(InstallerImagePath().c_str(), F_OK), 0) << c.what;
        EXPECT_FALSE(helper.InstallerVersion().has_value()) << c.what;
    }
    // A failed report alone does not tell why; this line shows that the last case was refused
    // because of the folder.
    EXPECT_TRUE(Logged("has another owner or wider rights; refused"));
    EXPECT_TRUE(starter.Started().empty());
}

TEST_F(AutoUpdateTest, RefusedRequestWhileDownloadingKeepsTheVersionUnderWay)
{
    ServeSigned(kUrl);
    // Set before the request, so the image's transfer is sure to block and the download stays
    // under way.
    transport.Hold();
    UIMessages::Built first = UIMessages::DownloadRequest(kUrl, "6.0");
    EXPECT_TRUE(helper.HandleAutoUpdateMsg(first->m_messageDict));
    // Without this wait, the second request might arrive before the first transfer has begun.
    transport.WaitForFetches(1);

    UIMessages::Built second = UIMessages::DownloadRequest(kUrl, "7.0");
    // True although the download is refused: the message itself was well formed.
    EXPECT_TRUE(helper.HandleAutoUpdateMsg(second->m_messageDict));
    EXPECT_TRUE(Logged("Download already in progress, ignoring last request"));
    // Had the refused request stored 7.0, the finished image of 6.0 would pass for it and 7.0
    // would never be fetched.
    EXPECT_EQ(helper.InstallerVersion(), std::string("6.0"));
    transport.Release();
    manager.WaitIdle();

    // 7.0 was never fetched, so it is fetched when asked again.
    EXPECT_TRUE(Request(kUrl, "7.0"));
    EXPECT_EQ(helper.InstallerVersion(), std::string("7.0"));
    // Two fetches for 6.0 and two for 7.0, an image and a signature each time.
    EXPECT_EQ(transport.Fetches(), 4u);
}

TEST_F(AutoUpdateTest, SecondInstallWhileOneRunsIsRefusedTheNextAccepted)
{
    ServeSigned(kUrl);
    // The download ends in an install of its own, which is the first start counted below.
    ASSERT_TRUE(Request(kUrl, "6.0"));
    ASSERT_EQ(starter.Started().size(), 1u);

    starter.Hold();
    // StartAutoUpdate does not return while the starter holds it, so it needs a thread of its own.
    std::thread first([&] { helper.StartAutoUpdate(InstallerImagePath()); });
    // The first call must own the guard before the next line runs; otherwise the test's own thread
    // could win it and block with nobody left to call Release.
    starter.WaitForStarts(2);
    helper.StartAutoUpdate(InstallerImagePath());
    EXPECT_TRUE(Logged("Attempt to start new AutoUpdate command, when Auto Update already in progress!"));
    EXPECT_EQ(starter.Started().size(), 2u);
    starter.Release();
    // Joined before the next attempt, since the guard is free only once the first call has
    // returned.
    first.join();

    // A failed start releases the guard as well.
    starter.SetStartSucceeds(false);
    helper.StartAutoUpdate(InstallerImagePath());
    EXPECT_TRUE(Logged("Failed to start"));
    starter.SetStartSucceeds(true);
    helper.StartAutoUpdate(InstallerImagePath());
    // The four are the download's own install, the held one, the failed one, which the starter
    // records too, and this last one. The refused attempt never reached the starter.
    EXPECT_EQ(starter.Started().size(), 4u);
}

TEST_F(AutoUpdateTest, InstallMessageAcceptsOnlyTheVerifiedDownloadedImage)
{
    // An install message has the same layout as a download request, with type 16 and a path under
    // the URL key. This path is not the download's image, so it must be dropped.
    UIMessages::Built other = UIMessages::DownloadRequest(std::string(root / "elsewhere.dmg"), "");
    other->SetMessage(kUIKeyMessageType, int64_t{16});
    EXPECT_TRUE(helper.HandleAutoUpdateMsg(other->m_messageDict));

    UIMessages::Built ours = UIMessages::DownloadRequest(InstallerImagePath(), "");
    ours->SetMessage(kUIKeyMessageType, int64_t{16});
    // The path is the right one this time, but no image has been downloaded yet.
    EXPECT_TRUE(helper.HandleAutoUpdateMsg(ours->m_messageDict));
    EXPECT_TRUE(Logged("Unable to locate"));

    // Prepared with the proper rights, so the missing signature is what remains to stop this
    // image.
    ASSERT_TRUE(keeperd::PrepareDownloadFolder(keeperd::DownloadFolderPath()));
    root.Write("var/tmp/QuillgateSentrel/QuillgateSentrel.dmg", "unsigned");
    EXPECT_TRUE(helper.HandleAutoUpdateMsg(ours->m_messageDict));
    EXPECT_TRUE(starter.Started().empty());

    ServeSigned(kUrl);
    ASSERT_TRUE(Request(kUrl, "6.0"));
    EXPECT_TRUE(helper.HandleAutoUpdateMsg(ours->m_messageDict));
    // One start comes from the finished download and one from the message; the three refused
    // messages add none.
    EXPECT_EQ(starter.Started().size(), 2u);
}

TEST_F(AutoUpdateTest, MalformedMessagesAreDropped)
{
    C_Message noType;
    noType.SetMessage(kUIKeyMessageURL, static_cast<CFTypeRef>(CFSTR("https://x.test/a.dmg")));
    // False is returned when there is no dictionary or no numeric type. Below, a message of type
    // 17 with a bad field returns true and is still dropped, so the fetch count is what proves it.
    EXPECT_FALSE(helper.HandleAutoUpdateMsg(noType.m_messageDict));
    EXPECT_FALSE(helper.HandleAutoUpdateMsg(nullptr));

    C_Message textType;
    // The text "17" is not converted to a number, so the message counts as having no type.
    textType.SetMessage(kUIKeyMessageType, static_cast<CFTypeRef>(CFSTR("17")));
    EXPECT_FALSE(helper.HandleAutoUpdateMsg(textType.m_messageDict));

    // A valid request whose URL is then overwritten with a number.
    UIMessages::Built numberUrl = UIMessages::DownloadRequest(kUrl, "6.0");
    numberUrl->SetMessage(kUIKeyMessageURL, int64_t{5});
    EXPECT_TRUE(helper.HandleAutoUpdateMsg(numberUrl->m_messageDict));

    // Type and URL are fine, and only the version is missing; that alone keeps the download from
    // starting.
    C_Message noVersion;
    noVersion.SetMessage(kUIKeyMessageType, int64_t{17});
    noVersion.SetMessage(kUIKeyMessageURL, static_cast<CFTypeRef>(CFSTR("https://x.test/a.dmg")));
    EXPECT_TRUE(helper.HandleAutoUpdateMsg(noVersion.m_messageDict));

    // A transfer started by mistake would run on another thread; waiting first makes sure the
    // count would include it.
    manager.WaitIdle();
    EXPECT_EQ(transport.Fetches(), 0u);
    EXPECT_TRUE(Reports().empty());
}

} // namespace

// The same over the HTTPS client and a local TLS server with a test CA.
class HttpsDownloadTest : public AutoUpdateTest {
protected:
    void SetUp() override
    {
        AutoUpdateTest::SetUp();
        // Lets the client accept the server's certificate, which this test root issues. The trust
        // store is shared by the process, so TearDown removes the root again.
        qs_platform::TrustStoreAddAnchor(tlsRoot.Cert());
    }
    void TearDown() override
    {
        // Stopped first, because its handler reads this fixture's image and signature.
        server.Stop();
        qs_platform::TrustStoreClearAddedAnchors();
        AutoUpdateTest::TearDown();
    }

    // Reads the image and signature when a request arrives, so a test may fill them after the
    // server has started but before it asks for the download.
    qs_test::HttpReply Answer(const qs_test::HttpRequest& request)
    {
        if (request.target == "/agent.dmg") {
            qs_test::HttpReply reply = qs_test::HttpReply::Ok(bigImage);
            return reply;
        }
        if (request.target == "/agent.dmg.sig")
            return qs_test::HttpReply::Ok(bigSignature);
        // Carries a body, as error pages do, so the test would notice if that body were saved as
        // an image.
        return qs_test::HttpReply::Status(404, "Not Found", "<html>missing</html>");
    }
    qs_test::ServerOptions Options()
    {
        qs_test::ServerOptions o;
        o.identity = std::make_shared<qs_test::TestIdentity>(
            qs_test::TestIdentity::IssuedBy(tlsRoot, qs_test::CertSpec::Server("127.0.0.1")));
        return o;
    }

    // Must stay ahead of the server: Options issues the server's certificate from this root while
    // the members are being built. The image and signature come before it too, as the handler uses
    // them.
    qs_test::TestIdentity tlsRoot = qs_test::TestIdentity::SelfSigned(qs_test::CertSpec::Ca("Test TLS Root"));
    std::string bigImage;
    std::string bigSignature;
    qs_test::TlsTestServer server{Options(), [this](const qs_test::HttpRequest& r) { return Answer(r); }};
    // The real HTTPS transfer combined with the recording poster, so reports are read in the same
    // way as in the tests above.
    DownloadManager https{keeperd::HttpsImageTransport(), poster};
    InstallerHelper httpsHelper{https};
};

TEST_F(HttpsDownloadTest, SignedImageIsSavedWithProgressAndAnErrorPageIsAFailure)
{
    bigImage = std::string(512 * 1024, 'i');
    const std::string image = dir.Write("big/agent.dmg", bigImage);
    Sign(image, application);
    bigSignature = qs_test::ReadFile(image + ".sig");
    // SetUp pointed the global at the base fixture's helper; without this change a finished
    // download would not reach the helper that asked for it.
    keeperd::installerHelper_g = &httpsHelper;

    UIMessages::Built request = UIMessages::DownloadRequest(server.BaseUrl() + "/agent.dmg", "8.0");
    EXPECT_TRUE(httpsHelper.HandleAutoUpdateMsg(request->m_messageDict));
    https.WaitIdle();
    const std::vector<Report> reports = Reports();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().type, UI_MSG_DOWNLOAD_FINISHED);
    int last = 0;
    // Looks at all reports but the last. How the data is split into chunks is up to the network,
    // so only multiples of 5 that never fall are required, not an exact list. Writing i + 1 < size
    // avoids subtracting from an unsigned size.
    for (size_t i = 0; i + 1 < reports.size(); ++i) {
        EXPECT_EQ(reports[i].type, UI_MSG_DOWNLOAD_PROGRESS);
        EXPECT_EQ(reports[i].progress % 5, 0);
        EXPECT_GE(reports[i].progress, last);
        last = reports[i].progress;
    }
    // Also fails when no progress was posted at all, since last starts at 0.
    EXPECT_EQ(last, 100);
    EXPECT_EQ(qs_test::ReadFile(InstallerImagePath()), bigImage);
    EXPECT_EQ(starter.Started().size(), 1u);

    // An error page is a failed download: nothing replaces the image.
    UIMessages::Built missing = UIMessages::DownloadRequest(server.BaseUrl() + "/gone.dmg", "9.0");
    EXPECT_TRUE(httpsHelper.HandleAutoUpdateMsg(missing->m_messageDict));
    https.WaitIdle();
    EXPECT_EQ(Types(), std::vector<int>{UI_MSG_DOWNLOAD_FAILED});
    EXPECT_EQ(qs_test::ReadFile(InstallerImagePath()), bigImage);
    // The old image stays but its version is forgotten, so the next request downloads again
    // instead of taking that image for 9.0.
    EXPECT_FALSE(httpsHelper.InstallerVersion().has_value());
    // Still the single start of 8.0; the failed download triggers no install.
    EXPECT_EQ(starter.Started().size(), 1u);
}
