// keeperd as a child process under a scratch root: a signed client asks it
// over the remote-service connection for an installer download, served by a
// local TLS server with a throw-away CA; the image is verified, renamed into
// place and the installer application of the bundle started on it, or, with
// a bad signature, nothing is left behind. Code is signed by a throw-away
// maker CA, which keeperd and the client pin.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/NetworkUtils/KNNotificationCenter.h"
#include "common/SystemUtils/Crypto.h"
#include "common/SystemUtils/MacAgentSystemInfo.h"
#include "common/UIMessages/UIMessages.h"
#include "keeperd/InstallerHelper.h"
#include "platform/NamedConnection/NamedConnection.h"
#include "platform/Settings/Settings.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/SigningFixture.h"
#include "testsupport/TlsTestServer.h"

namespace {

using qs_platform::named::Value;
using qs_test::ChildProcess;

struct Report {
    int type = 0;
    int progress = 0;
    std::optional<std::wstring> path;
};

// Records the auto-update notifications that reach this process.
class ReportCatcher {
public:
    ReportCatcher() { m_center.RegisterNotification(kUINotificationAutoUpdate, this, &ReportCatcher::Got); }

    // Waits until a success or failure report has come; all reports so far
    // are handed over.
    std::vector<Report> TakeUntilOutcome()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait_for(lock, std::chrono::seconds(60), [this] {
            for (const Report& r : m_reports)
                if (r.type == UI_MSG_DOWNLOAD_FINISHED || r.type == UI_MSG_DOWNLOAD_FAILED)
                    return true;
            return false;
        });
        std::vector<Report> taken;
        taken.swap(m_reports);
        return taken;
    }

private:
    static void Got(void* self, CFStringRef, const void*, CFDictionaryRef info)
    {
        auto* catcher = static_cast<ReportCatcher*>(self);
        UIMessageReader reader(info);
        Report r;
        r.type = static_cast<int>(reader.Type().value);
        r.progress = static_cast<int>(reader.Number(kUIKeyDownloadProgress).value);
        r.path = reader.Text(kUIKeyMessageURL);
        {
            std::lock_guard<std::mutex> lock(catcher->m_mutex);
            catcher->m_reports.push_back(r);
        }
        catcher->m_cv.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Report> m_reports;
    C_KNNotificationCenter m_center;
};

std::vector<std::string> Entries(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (const dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(d);
    }
    return names;
}

bool Contains(const std::vector<std::string>& lines, const std::string& text)
{
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

struct CallOutcome {
    int status = -1;
    std::vector<std::string> lines;
};

class RemoteChannelTest : public qs_test::SigningFixture {
protected:
    void SetUp() override
    {
        SigningFixture::SetUp();
        qs_settings::Set("RootFolder", root.Path());
        keeperd = Install(QS_KEEPERD, "bin/keeperd", true);
        client = Install(QS_REMOTE_CALL, "bin/keeperd-remote-call", true);
        const std::string bundle = VELMAR_COMMON::MacAgentSystemInfo::GetQuillgateInstallerHelperFilePath();
        Install(std::string(QS_INSTALLER_HELPER_APP) + "/Contents/MacOS/InstallerHelper",
                bundle.substr(root.Path().size() + 1) + "/Contents/MacOS/InstallerHelper", false);
        Sign(bundle, application);

        image = std::string(256 * 1024, '\0');
        for (size_t i = 0; i < image.size(); ++i)
            image[i] = static_cast<char>((i * 131) % 251);
        const std::string signedImage = dir.Write("image/agent.dmg", image);
        Sign(signedImage, other);
        badSignature = qs_test::ReadFile(signedImage + ".sig");
        Sign(signedImage, application);
        goodSignature = qs_test::ReadFile(signedImage + ".sig");

        env = {"QS_ROOT_FOLDER=" + root.Path(), "QS_CODESIGN_ANCHOR_FILE=" + anchor,
               std::string("QS_CODESIGN_APPLICATION_IDENTITY=") + kApplication,
               "QS_NAMED_CONNECTION_FOLDER=" + (run / "nc"),
               "SSL_CERT_FILE=" + dir.Write("tls-ca.pem", tlsRoot.CertPem())};
    }
    void TearDown() override
    {
        if (daemon.Pid() > 0)
            daemon.Signal(SIGTERM);
        server.Stop();
        qs_settings::Set("RootFolder", "/");
        SigningFixture::TearDown();
    }

    // A copy of source at relative inside the root, signed by the maker when asked.
    std::string Install(const std::string& source, const std::string& relative, bool sign)
    {
        const std::string path = root.Write(relative, qs_test::ReadFile(source));
        EXPECT_EQ(chmod(path.c_str(), 0755), 0);
        if (sign)
            Sign(path, application);
        return path;
    }

    void StartDaemon()
    {
        std::vector<std::string> lines;
        ASSERT_TRUE(daemon.Start({keeperd}, env));
        ASSERT_TRUE(daemon.ReadUntil("main: Staring Run loop...", &lines)) << testing::PrintToString(lines);
        ASSERT_TRUE(Contains(lines, "Registered service successfully")) << testing::PrintToString(lines);
    }

    CallOutcome Call(const std::string& program, const std::string& operation, const std::string& arguments)
    {
        CallOutcome outcome;
        ChildProcess call;
        if (!call.Start({program, operation, arguments}, env))
            return outcome;
        for (std::string line = call.ReadLine(); !line.empty(); line = call.ReadLine())
            outcome.lines.push_back(line);
        outcome.status = call.Wait();
        return outcome;
    }
    std::string DownloadRequest(const std::string& version) const
    {
        Value message = Value::Object();
        message.members["MessageType"] = Value::Int(UI_MSG_DOWNLOAD_REQUEST);
        message.members["ZARNMsgURL"] = Value::Text(server.BaseUrl() + "/agent.dmg");
        message.members["QSInstallerVersion"] = Value::Text(version);
        Value arguments = Value::Object();
        arguments.members["message"] = message;
        return qs_platform::named::Encode(arguments);
    }

    void Serve(const std::string& target, const std::string& body)
    {
        std::lock_guard<std::mutex> lock(m_filesMutex);
        m_files[target] = body;
    }
    qs_test::HttpReply Answer(const qs_test::HttpRequest& request)
    {
        std::lock_guard<std::mutex> lock(m_filesMutex);
        auto it = m_files.find(request.target);
        if (it == m_files.end())
            return qs_test::HttpReply::Status(404, "Not Found", "<html>missing</html>");
        return qs_test::HttpReply::Ok(it->second);
    }
    qs_test::ServerOptions Options() const
    {
        qs_test::ServerOptions o;
        o.identity = std::make_shared<qs_test::TestIdentity>(
            qs_test::TestIdentity::IssuedBy(tlsRoot, qs_test::CertSpec::Server("127.0.0.1")));
        return o;
    }

    // The runs the installer application recorded, one JSON object each.
    std::vector<Value> InstallerRuns() const
    {
        std::vector<Value> runs;
        const std::string log = root / "var/run/InstallerHelper/runs.log";
        if (access(log.c_str(), F_OK) != 0)
            return runs;
        const std::string text = qs_test::ReadFile(log);
        for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
            Value run;
            std::string error;
            EXPECT_TRUE(qs_platform::named::Decode(text.substr(start, end - start), &run, &error)) << error;
            runs.push_back(run);
        }
        return runs;
    }

    qs_test::ScratchDir root;
    qs_test::ScratchDir run; // short, for the socket's path
    qs_test::TestIdentity tlsRoot = qs_test::TestIdentity::SelfSigned(qs_test::CertSpec::Ca("Test TLS Root"));
    std::mutex m_filesMutex;
    std::map<std::string, std::string> m_files;
    qs_test::TlsTestServer server{Options(), [this](const qs_test::HttpRequest& r) { return Answer(r); }};
    std::string keeperd;
    std::string client;
    std::string image;
    std::string badSignature;
    std::string goodSignature;
    std::vector<std::string> env;
    ChildProcess daemon;
};

TEST_F(RemoteChannelTest, FailedDownloadsLeaveNothingAndTheSameRequestThenInstallsTheVerifiedImage)
{
    ReportCatcher catcher;
    ASSERT_NO_FATAL_FAILURE(StartDaemon());
    // An error page for the signature, then a signature by another identity.
    Serve("/agent.dmg", image);
    for (const std::optional<std::string>& signature :
         {std::optional<std::string>(), std::optional(badSignature)}) {
        SCOPED_TRACE(signature ? "bad signature" : "no signature");
        if (signature)
            Serve("/agent.dmg.sig", *signature);
        const CallOutcome call = Call(client, "handleAutoUpdateMessage:", DownloadRequest("6.0"));
        ASSERT_EQ(call.status, 0) << testing::PrintToString(call.lines);
        EXPECT_EQ(call.lines.back(), "result: null");
        const std::vector<Report> reports = catcher.TakeUntilOutcome();
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back().type, UI_MSG_DOWNLOAD_FAILED);
        for (size_t i = 0; i + 1 < reports.size(); ++i)
            EXPECT_EQ(reports[i].type, UI_MSG_DOWNLOAD_PROGRESS);
        EXPECT_EQ(Entries(keeperd::DownloadFolderPath()), std::vector<std::string>{})
            << "image, signature or temporary";
        EXPECT_TRUE(InstallerRuns().empty());
        ASSERT_TRUE(daemon.ReadUntil("Download finished with an error"));
    }

    // Each failure cleared the version: the same request downloads again.
    Serve("/agent.dmg.sig", goodSignature);
    const CallOutcome call = Call(client, "handleAutoUpdateMessage:", DownloadRequest("6.0"));
    ASSERT_EQ(call.status, 0) << testing::PrintToString(call.lines);
    const std::vector<Report> reports = catcher.TakeUntilOutcome();
    ASSERT_GE(reports.size(), 2u);
    int last = 0;
    for (size_t i = 0; i + 1 < reports.size(); ++i) {
        EXPECT_EQ(reports[i].type, UI_MSG_DOWNLOAD_PROGRESS);
        EXPECT_EQ(reports[i].progress % 5, 0);
        EXPECT_GE(reports[i].progress, last);
        last = reports[i].progress;
    }
    EXPECT_EQ(last, 100);
    const std::string saved = keeperd::InstallerImagePath();
    EXPECT_EQ(reports.back().type, UI_MSG_DOWNLOAD_FINISHED);
    EXPECT_EQ(reports.back().path, std::wstring(saved.begin(), saved.end()));
    EXPECT_EQ(qs_test::ReadFile(saved), image);
    EXPECT_EQ(qs_test::ReadFile(saved + ".sig"), goodSignature);

    // The installer copy ran once, with exactly its arguments, on this image.
    std::vector<std::string> lines;
    ASSERT_TRUE(daemon.ReadUntil("ended with status 0", &lines)) << testing::PrintToString(lines);
    const std::vector<Value> runs = InstallerRuns();
    ASSERT_EQ(runs.size(), 1u);
    std::vector<std::string> argv;
    for (const Value& a : runs[0].Find("argv")->items)
        argv.push_back(a.text);
    const std::vector<std::string> expected = {keeperd::DownloadFolderPath() +
                                                   "/InstallerHelper.app/Contents/MacOS/InstallerHelper",
                                               "-dmgPath",
                                               saved,
                                               "-pkgName",
                                               "QuillgateSentrel.pkg",
                                               "-targetVolume",
                                               "/",
                                               "-appType",
                                               "SentrelAgent"};
    EXPECT_EQ(argv, expected);
    EXPECT_EQ(runs[0].Find("dmgSha256")->text, VELMAR_COMMON::Crypto::CalculateDataSHA256Sum(image));
}

// A client of the maker's is served only as the maker's program runs: not
// unsigned, and not with code from a place others can change loaded into it.
TEST_F(RemoteChannelTest, AClientThatIsNotTheMakersProgramIsRefusedAndNothingIsFetched)
{
    ASSERT_NO_FATAL_FAILURE(StartDaemon());
    Serve("/agent.dmg", image);
    Serve("/agent.dmg.sig", goodSignature);
    const std::string unsignedClient = Install(QS_REMOTE_CALL, "bin/unsigned-call", false);
    // A library in a folder of another user's.
    const std::string theirs = root.Path() + "/theirs";
    ASSERT_EQ(::mkdir(theirs.c_str(), 0755), 0);
    const std::string library = theirs + "/libqs_test_preload.so";
    ASSERT_EQ(std::system(("cp '" + std::string(QS_TEST_PRELOAD) + "' '" + library + "'").c_str()), 0);
    ASSERT_EQ(::chown(theirs.c_str(), 4242, 4242), 0);
    const struct {
        const char* name;
        std::string program;
        std::vector<std::string> extraEnv;
        std::string reason;
    } cases[] = {
        {"unsigned", unsignedClient, {}, "refused - not signed by the application identity"},
        {"with another's code loaded",
         client,
         {"LD_PRELOAD=" + library},
         "refused - it runs code from " + library},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> callEnv = env;
        callEnv.insert(callEnv.end(), c.extraEnv.begin(), c.extraEnv.end());
        ChildProcess call;
        ASSERT_TRUE(call.Start({c.program, "handleAutoUpdateMessage:", DownloadRequest("6.0")}, callEnv));
        std::vector<std::string> output;
        for (std::string line = call.ReadLine(); !line.empty(); line = call.ReadLine())
            output.push_back(line);
        EXPECT_EQ(call.Wait(), 1) << testing::PrintToString(output);
        EXPECT_TRUE(Contains(output, "exception: refused")) << testing::PrintToString(output);
        std::vector<std::string> lines;
        EXPECT_TRUE(daemon.ReadUntil(c.reason, &lines)) << testing::PrintToString(lines);
    }
    EXPECT_TRUE(server.Requests().empty());
}

} // namespace
