// Entry function of the remote-service fuzz target: what one connection to
// keeperd's remote service carries (netstring frames of {"operation",
// "arguments"}), each request handed to the service provider's Handle. The
// work Handle queues for an auto-update message runs at once: CreateMessage's
// dictionary through the installer helper's HandleAutoUpdateMsg, a download
// and its failure included. The first byte picks the peer: bit 0 set, uid 501
// (else root); bit 1 set, a peer whose signature fails. A text that starts
// with "@root/" stands for the path under the world's root folder, so that an
// install request can name the image of the download folder.
//
// Nothing reaches the machine: RemoteServiceFuzzWorld gives the provider and
// the installer helper a download manager whose transfer fails at once, a
// poster that drops every message, a process starter that starts nothing, a
// pinned console user and a root folder of the caller's (the download folder
// lies in it). The work of a relaunch request quits and starts the agent
// application: it is dropped, only its checks run. The libFuzzer target and
// the corpus replay share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/SystemUtils/ConsoleUser.h"
#include "common/UIMessages/UIMessagePoster.h"
#include "fuzz/FuzzHelpers.h"
#include "keeperd/DownloadManager.h"
#include "keeperd/InstallerHelper.h"
#include "keeperd/KeeperdLog.h"
#include "keeperd/ProcessStarter.h"
#include "keeperd/RemoteConnection.h"
#include "platform/NamedConnection/NamedConnection.h"
#include "platform/Settings/Settings.h"

namespace qs_fuzz {

namespace remote_service {

// Reports half the image, then fails as a missing file on the server would.
class FailingTransport : public keeperd::IImageTransport {
public:
    int Fetch(const std::string&, const std::string&, const ChunkCallback& onChunk) override
    {
        if (onChunk)
            onChunk(50, 50, 100);
        return 22;
    }
};

class DroppingPoster : public IUIMessagePoster {
public:
    bool Post(const std::string&, const C_Message* message) override { return message != nullptr; }
};

class NoStarter : public keeperd::IProcessStarter {
public:
    int RunAndWait(const std::vector<std::string>&) override { return -1; }
    bool StartDetached(const std::vector<std::string>&) override { return false; }
};

} // namespace remote_service

// The provider over fakes; installs them on construction (the installer
// helper as installerHelper_g, the root folder setting at root) and puts back
// what was there on destruction. One at a time.
class RemoteServiceFuzzWorld {
public:
    explicit RemoteServiceFuzzWorld(const std::string& root)
        : rootFolder(root), downloads(m_transport, m_poster), helper(downloads),
          provider([this](std::function<void()> work) { m_queued.push_back(std::move(work)); },
                   [this](const qs_platform::named::Peer&) { return trusted; }),
          m_root(qs_settings::Get("RootFolder")), m_helper(keeperd::installerHelper_g)
    {
        qs_settings::Set("RootFolder", root);
        keeperd::SetSysLogWriter([](int, const char*) {});
        keeperd::SetProcessStarter(&m_starter);
        VELMAR_COMMON::PinConsoleUser("fuzzuser");
        keeperd::installerHelper_g = &helper;
        helper.Initialize();
    }
    ~RemoteServiceFuzzWorld()
    {
        downloads.WaitIdle();
        keeperd::installerHelper_g = m_helper;
        VELMAR_COMMON::UnpinConsoleUser();
        keeperd::SetProcessStarter(nullptr);
        keeperd::SetSysLogWriter(nullptr);
        qs_settings::Set("RootFolder", m_root);
    }
    RemoteServiceFuzzWorld(const RemoteServiceFuzzWorld&) = delete;
    RemoteServiceFuzzWorld& operator=(const RemoteServiceFuzzWorld&) = delete;

    // Runs the work the last request queued when run, else drops it; then
    // waits for the download it may have started.
    void Settle(bool run)
    {
        std::vector<std::function<void()>> work;
        work.swap(m_queued);
        if (run)
            for (const auto& w : work)
                w();
        downloads.WaitIdle();
    }

    const std::string rootFolder;
    bool trusted = true;

private:
    remote_service::FailingTransport m_transport;
    remote_service::DroppingPoster m_poster;
    remote_service::NoStarter m_starter;

public:
    keeperd::DownloadManager downloads;
    keeperd::InstallerHelper helper;
    keeperd::RemoteSentrelServiceProvider provider;

private:
    std::vector<std::function<void()>> m_queued;
    std::string m_root;
    keeperd::InstallerHelper* m_helper;
};

namespace remote_service {

inline void ExpandRoot(qs_platform::named::Value& value, const std::string& root)
{
    static const std::string kMark = "@root/";
    if (value.kind == qs_platform::named::Value::Kind::String &&
        value.text.compare(0, kMark.size(), kMark) == 0)
        value.text = root + value.text.substr(kMark.size() - 1);
    for (auto& item : value.items)
        ExpandRoot(item, root);
    for (auto& member : value.members)
        ExpandRoot(member.second, root);
}

} // namespace remote_service

// 0 always; a refused or malformed request is a normal outcome.
inline int FuzzRemoteService(RemoteServiceFuzzWorld& world, const uint8_t* data, size_t size)
{
    using qs_platform::named::Value;
    if (size == 0)
        return 0;
    qs_platform::named::Peer peer;
    peer.pid = 4242;
    peer.uid = (data[0] & 1) != 0 ? 501 : 0;
    peer.executable = "/Applications/Client";
    world.trusted = (data[0] & 2) == 0;
    size_t versions = 0;
    const size_t replies =
        EachNamedRequest(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1),
                         [&](const std::string& operation, const Value& given) {
                             Value arguments = given;
                             remote_service::ExpandRoot(arguments, world.rootFolder);
                             // Handle queues work only when it answers.
                             Value reply = world.provider.Handle(peer, operation, arguments);
                             world.Settle(operation == kAutoUpdateOperation);
                             return reply;
                         });
    if (const auto version = world.helper.InstallerVersion())
        versions = version->size();
    volatile size_t sink = replies + versions;
    (void)sink;
    return 0;
}

} // namespace qs_fuzz
