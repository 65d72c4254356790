// Entry function of the remote-service fuzz target: what one connection to
// keeperd's remote service carries (netstring frames of {"operation",
// "arguments"}), each request handed to the service provider's Handle. The
// work Handle queues for an auto-update message runs at once: CreateMessage's
// dictionary through the installer helper's HandleAutoUpdateMsg, with the
// download, its package check and, once the image is saved, the install.
//
// The first byte picks the peer and the download: bit 0 set, uid 501 (else
// root); bit 1 set, a peer whose signature fails; bit 2 set, the transfer
// succeeds (else it fails half way); bit 3 set, the image comes with a valid
// signature by the application identity (else the signature file holds what
// the input gives). The download URL says what the download holds:
// "<url>#<image>#<signature>". A text that starts with "@root/" stands for the
// path under the world's root folder, so that an install request can name
// the image of the download folder.
//
// Nothing reaches the machine: RemoteServiceFuzzWorld gives the provider and
// the installer helper a download manager over the transfer above, a poster
// that drops every message, a process starter that starts nothing, a pinned
// console user, a throw-away maker CA pinned as the anchor, and a root folder
// of the caller's (the download folder and the installer to copy lie in it).
// The work of a relaunch request quits and starts the agent application: it
// is dropped, only its checks run. Each input starts with an empty download
// folder and without a version. The libFuzzer target and the corpus replay
// share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/x509.h>

#include "common/SystemUtils/ConsoleUser.h"
#include "common/SystemUtils/MacAgentSystemInfo.h"
#include "common/UIMessages/UIMessagePoster.h"
#include "fuzz/FuzzHelpers.h"
#include "keeperd/DownloadManager.h"
#include "keeperd/InstallerHelper.h"
#include "keeperd/KeeperdLog.h"
#include "keeperd/ProcessStarter.h"
#include "keeperd/RemoteConnection.h"
#include "platform/CodeSignature/CodeSignature.h"
#include "platform/CodeSignature/CodeSigningSettings.h"
#include "platform/NamedConnection/NamedConnection.h"
#include "platform/Settings/Settings.h"
#include "testsupport/TestPki.h"

namespace qs_fuzz {

namespace remote_service {

constexpr const char* kApplication = "Fuzz Maker Application";

inline qs_test::CertSpec CodeSigner(const std::string& name)
{
    qs_test::CertSpec spec;
    spec.commonName = name;
    spec.organization = "Fuzz Maker";
    spec.keyUsage = "digitalSignature";
    spec.extendedKeyUsage = "codeSigning";
    return spec;
}

inline bool Sign(const std::string& path, const qs_test::TestIdentity& id)
{
    std::vector<X509*> chain;
    for (const auto& issuer : id.Issuers())
        chain.push_back(issuer.get());
    std::string error;
    return qs_platform::SignCode(path, id.Cert(), id.Key(), chain, &error);
}

// The transfer the input describes: a failure half way, or the image and
// its signature that the URL's fragment holds ("#<image>#<signature>"), the
// signature replaced by a valid one when the input asks.
class InputTransport : public keeperd::IImageTransport {
public:
    explicit InputTransport(const qs_test::TestIdentity& signer) : m_signer(signer) {}

    int Fetch(const std::string& url, const std::string& path, const ChunkCallback& onChunk) override
    {
        if (!succeed) {
            if (onChunk)
                onChunk(50, 50, 100);
            return 22;
        }
        static const std::string kSig = ".sig";
        const bool signature =
            url.size() >= kSig.size() && url.compare(url.size() - kSig.size(), kSig.size(), kSig) == 0;
        const std::string base = signature ? url.substr(0, url.size() - kSig.size()) : url;
        const size_t hash = base.find('#');
        const std::string fragment = hash == std::string::npos ? std::string() : base.substr(hash + 1);
        const size_t split = fragment.find('#');
        const std::string image = fragment.substr(0, split);
        const std::string given = split == std::string::npos ? std::string() : fragment.substr(split + 1);
        if (signature && signImage) {
            const std::string made = SignatureOf(image);
            std::ofstream(path, std::ios::binary | std::ios::trunc) << made;
            return made.empty() ? 5 : 0;
        }
        const std::string& body = signature ? given : image;
        std::ofstream(path, std::ios::binary | std::ios::trunc) << body;
        if (onChunk && !signature)
            onChunk(body.size(), body.size(), static_cast<int64_t>(body.size()));
        return 0;
    }

    bool succeed = false;
    bool signImage = false;

private:
    // The detached signature of a file that holds image, as the signing of
    // the build makes it, made in memory (a signature file written by
    // SignCode is synced, which would slow every input down).
    std::string SignatureOf(const std::string& image) const
    {
        std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509)*)> chain(
            sk_X509_new_null(), [](STACK_OF(X509) * s) { sk_X509_free(s); });
        for (const auto& issuer : m_signer.Issuers())
            sk_X509_push(chain.get(), issuer.get());
        std::unique_ptr<BIO, int (*)(BIO*)> content(
            BIO_new_mem_buf(image.data(), static_cast<int>(image.size())), BIO_free);
        std::unique_ptr<CMS_ContentInfo, void (*)(CMS_ContentInfo*)> cms(
            CMS_sign(m_signer.Cert(), m_signer.Key(), chain.get(), content.get(), CMS_DETACHED | CMS_BINARY),
            CMS_ContentInfo_free);
        unsigned char* der = nullptr;
        const int length = cms ? i2d_CMS_ContentInfo(cms.get(), &der) : 0;
        std::string bytes(reinterpret_cast<const char*>(der), length > 0 ? size_t(length) : 0);
        OPENSSL_free(der);
        return bytes;
    }

    const qs_test::TestIdentity& m_signer;
};

class DroppingPoster : public IUIMessagePoster {
public:
    bool Post(const std::string&, const C_Message* message) override { return message != nullptr; }
};

// Starts nothing; counts what it was asked to start detached.
class NoStarter : public keeperd::IProcessStarter {
public:
    int RunAndWait(const std::vector<std::string>&) override { return -1; }
    bool StartDetached(const std::vector<std::string>& argv) override
    {
        detached += argv.empty() ? 0 : 1;
        return false;
    }
    size_t detached = 0;
};

} // namespace remote_service

// The provider over fakes; installs them on construction (the installer
// helper as installerHelper_g, the root folder setting at root, the maker CA
// and application identity of the signature checks) and puts back what was
// there on destruction. One at a time.
class RemoteServiceFuzzWorld {
public:
    explicit RemoteServiceFuzzWorld(const std::string& root)
        : rootFolder(root), m_ca(qs_test::TestIdentity::SelfSigned(qs_test::CertSpec::Ca("Fuzz Maker CA"))),
          m_application(qs_test::TestIdentity::IssuedBy(
              m_ca, remote_service::CodeSigner(remote_service::kApplication))),
          m_transport(m_application), downloads(m_transport, m_poster), helper(downloads),
          provider([this](std::function<void()> work) { m_queued.push_back(std::move(work)); },
                   [this](const qs_platform::named::Peer&, std::string*) { return trusted; }),
          m_root(qs_settings::Get("RootFolder")), m_helper(keeperd::installerHelper_g)
    {
        qs_settings::Set("RootFolder", root);
        const std::string anchor = root + "/fuzz-anchor.pem";
        std::ofstream(anchor) << m_ca.CertPem();
        qs_platform::CodeSigningSetAnchorFile(anchor);
        qs_platform::CodeSigningSetApplicationIdentity(remote_service::kApplication);
        // The installer that an install copies and starts, signed.
        const std::string installer =
            VELMAR_COMMON::MacAgentSystemInfo::GetQuillgateInstallerHelperFilePath();
        std::filesystem::create_directories(installer + "/Contents/MacOS");
        std::ofstream(installer + "/Contents/MacOS/InstallerHelper") << "#!/bin/sh\n";
        remote_service::Sign(installer, m_application);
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
        qs_platform::CodeSigningSetApplicationIdentity("");
        qs_platform::CodeSigningSetAnchorFile("");
        qs_settings::Set("RootFolder", m_root);
    }
    RemoteServiceFuzzWorld(const RemoteServiceFuzzWorld&) = delete;
    RemoteServiceFuzzWorld& operator=(const RemoteServiceFuzzWorld&) = delete;

    // Before an input: an empty download folder, no version, the transfer of
    // the input's choice.
    void Reset(bool succeed, bool signImage)
    {
        std::error_code ec;
        const std::string folder = keeperd::DownloadFolderPath();
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
            std::filesystem::remove_all(entry.path(), ec);
        if (!std::filesystem::is_directory(folder, ec))
            std::filesystem::create_directories(folder, ec);
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
        helper.Initialize();
        m_transport.succeed = succeed;
        m_transport.signImage = signImage;
    }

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

    // Installs that got as far as starting the checked installer copy.
    size_t InstallsStarted() const { return m_starter.detached; }

    const std::string rootFolder;
    bool trusted = true;

private:
    qs_test::TestIdentity m_ca;
    qs_test::TestIdentity m_application;
    remote_service::InputTransport m_transport;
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
    world.Reset((data[0] & 4) != 0, (data[0] & 8) != 0);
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
