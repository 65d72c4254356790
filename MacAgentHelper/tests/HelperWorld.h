// The signed helper program installed at its place in a scratch root's agent
// bundle, with the SDK stand-in (signed by the build) and its fixture in the
// root's SDK folder, run as a child process. Its standard output is read
// apart from standard error; its log goes to a file the tests read.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/SystemUtils/MacAgentSystemInfo.h"
#include "common/SystemUtils/SignatureVerifier.h"
#include "common/SystemUtils/StringUtils.h"
#include "platform/CodeSignature/CodeSigningSettings.h"
#include "platform/Settings/Settings.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/ShellRun.h"

extern char** environ;

namespace qs_test {

// One run of the helper: started, its output read line by line or to the
// end, its exit status.
class HelperProcess {
public:
    ~HelperProcess()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0)
            ::close(m_out);
    }

    bool Start(const std::string& program, const std::vector<std::string>& args,
               const std::vector<std::string>& env, const std::string& errFile)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return false;
        std::vector<std::string> argStore{program};
        argStore.insert(argStore.end(), args.begin(), args.end());
        std::vector<std::string> envStore(env);
        for (char** e = environ; *e != nullptr; ++e)
            envStore.emplace_back(*e);
        std::vector<char*> argv;
        for (std::string& a : argStore)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& e : envStore)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        m_pid = ::fork();
        if (m_pid == 0) {
            const int in = ::open("/dev/null", O_RDONLY);
            const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            ::dup2(in, 0);
            ::dup2(fds[1], 1);
            ::dup2(err, 2);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        m_out = fds[0];
        return m_pid > 0;
    }
    pid_t Pid() const { return m_pid; }

    // The output up to and including the first text ("" when it did not
    // come in time or the output ended first).
    std::string ReadUntil(const std::string& text, int timeoutMs = 30000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const size_t found = m_buffer.find(text);
            if (found != std::string::npos) {
                std::string head = m_buffer.substr(0, found + text.size());
                m_buffer.erase(0, found + text.size());
                return head;
            }
            if (!Fill(deadline))
                return "";
        }
    }
    // Everything up to the end of the output, then the exit status.
    int Finish(std::string* rest, int timeoutMs = 60000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Fill(deadline)) {
        }
        if (rest != nullptr)
            *rest = m_buffer;
        m_buffer.clear();
        int status = 0;
        if (::waitpid(m_pid, &status, 0) != m_pid)
            return -1;
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    // False at the end of the output or when the time ran out.
    bool Fill(std::chrono::steady_clock::time_point deadline)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || m_out < 0)
            return false;
        pollfd p{m_out, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return false;
        char buf[4096];
        const ssize_t got = ::read(m_out, buf, sizeof buf);
        if (got <= 0)
            return false;
        m_buffer.append(buf, static_cast<size_t>(got));
        return true;
    }

    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_buffer;
};

// A reply as Python's XML parser reads it, after xmllint checked it
// against the codec's schema.
struct ReadReply {
    bool valid = false;
    std::string root;
    std::string status;
    std::string errorCode;
    std::vector<std::string> names;                           // guestVMNotStopped / guestVMNotPaused
    std::vector<std::map<std::string, std::string>> machines; // vmInfoList fields
};

class HelperWorld : public testing::Test {
protected:
    void SetUp() override
    {
        root = dir.Path();
        ::chmod(root.c_str(), 0755);
        qs_settings::Set("RootFolder", root);
        conf = root + "/Library/Application Support/QuillgateSentrel";
        std::filesystem::create_directories(conf);
        for (const std::string& folder : {root + "/Library", root + "/Library/Application Support", conf})
            ::chmod(folder.c_str(), 0755);
        for (const char* name : {"libwaapi.dylib", "libwadeviceinfo.dylib", "libwalocal.dylib",
                                 "libwaresource.dylib", "libwautils.dylib"}) {
            Copy(std::string(QS_WAAPI_DIR) + "/" + name, conf + "/" + name);
            Copy(std::string(QS_WAAPI_DIR) + "/" + name + ".sig", conf + "/" + name + ".sig");
        }
        helper =
            StringUtils::trim(VELMAR_COMMON::MacAgentSystemInfo::GetQuillgateAgentHelperFilePath(), " \"");
        std::filesystem::create_directories(std::filesystem::path(helper).parent_path());
        Copy(QS_AGENT_HELPER, helper);
        Copy(std::string(QS_AGENT_HELPER) + ".sig", helper + ".sig");
        // What the posture service checks before it starts the helper.
        ASSERT_TRUE(VELMAR_COMMON::CSignatureVerifier::VerifySignatureMac(
            StringUtils::convertStringToWideString(helper),
            {StringUtils::convertStringToWideString(qs_platform::CodeSigningApplicationIdentity())}));
        log = root + "/helper.log";
        std::ofstream(conf + "/macagenthelper_log.xml")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<log4j:configuration xmlns:log4j=\"http://jakarta.apache.org/log4j/\">"
               "<appender name=\"file\" class=\"org.apache.log4j.FileAppender\">"
               "<param name=\"File\" value=\""
            << log
            << "\"/><param name=\"Append\" value=\"true\"/>"
               "<layout class=\"org.apache.log4j.PatternLayout\">"
               "<param name=\"ConversionPattern\" value=\"%p %c [%x] %m%n\"/></layout></appender>"
               "<root><priority value=\"debug\"/><appender-ref ref=\"file\"/></root>"
               "</log4j:configuration>";
        Fixture("{}");
    }
    void TearDown() override { qs_settings::Set("RootFolder", "/"); }

    static void Copy(const std::string& from, const std::string& to)
    {
        std::filesystem::remove(to);
        std::filesystem::copy_file(from, to);
    }
    void Fixture(const std::string& json) const
    {
        std::ofstream(conf + "/waapi-fixture.json", std::ios::trunc) << json;
    }
    std::string Log() const { return ReadFile(log); }
    void ClearLog() const { std::ofstream(log, std::ios::trunc).flush(); }

    bool Start(HelperProcess& process, const std::vector<std::string>& args) const
    {
        return process.Start(helper, args, {"QS_ROOT_FOLDER=" + root}, root + "/stderr.txt");
    }
    // Runs the helper to its end: its whole standard output and exit status.
    int Run(const std::vector<std::string>& args, std::string* out) const
    {
        HelperProcess process;
        if (!Start(process, args))
            return -1;
        return process.Finish(out);
    }

    // The reply line without its line feed, checked against the schema and
    // read by Python's parser.
    ReadReply Read(const std::string& line) const
    {
        ReadReply reply;
        // The codec's document (which holds line feeds of its own) and one line feed.
        EXPECT_TRUE(line.size() > 2 && line.compare(line.size() - 2, 2, ">\n") == 0) << line;
        const std::string file = dir.Write("reply.xml", line);
        int status = -1;
        const std::string verdict =
            ShellRun("xmllint --noout --schema '" QS_SOURCE_DIR
                     "/SentrelBackendServer/tests/AgentHelperWebService/agenthelper.xsd' '" +
                         file + "' 2>&1",
                     &status);
        EXPECT_EQ(status, 0) << verdict << line;
        const std::string json = ShellRun(
            "python3 '" QS_SOURCE_DIR "/MacAgentHelper/tests/reply_summary.py' '" + file + "'", &status);
        EXPECT_EQ(status, 0) << json;
        Json::Value doc;
        std::istringstream in(json);
        if (!(in >> doc))
            return reply;
        reply.valid = status == 0;
        reply.root = doc["root"].asString();
        EXPECT_EQ(doc["namespace"].asString(), "urn:quillgate:sentrel:agenthelper:v1");
        for (const Json::Value& child : doc["children"]) {
            const std::string name = child[0].asString();
            if (name == "status")
                reply.status = child[1].asString();
            else if (name == "errorCode")
                reply.errorCode = child[1].asString();
            else if (name == "vmInfoList") {
                std::map<std::string, std::string> fields;
                for (const std::string& key : child[2].getMemberNames())
                    fields[key] = child[2][key].asString();
                reply.machines.push_back(fields);
            } else
                reply.names.push_back(child[1].asString());
        }
        return reply;
    }

    // Waits until the file exists or the log holds text.
    static bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 30000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    ScratchDir dir;
    std::string root;
    std::string conf;
    std::string helper;
    std::string log;
};

} // namespace qs_test
