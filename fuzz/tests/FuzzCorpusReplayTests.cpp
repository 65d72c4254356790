// Replays the seed corpora of the fuzz targets through their entry functions.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "fuzz/BannerNavigationFuzzEntry.h"
#include "fuzz/DiskListFuzzEntry.h"
#include "fuzz/FuzzEntries.h"
#include "fuzz/GatewayPageFuzzEntry.h"
#include "fuzz/KeychainFuzzEntry.h"
#include "fuzz/NotificationBusFuzzEntry.h"
#include "fuzz/ProcStatFuzzEntry.h"
#include "fuzz/RemoteVPNRequestFuzzEntry.h"
#include "fuzz/SentrelInfoFuzzEntry.h"
#include "fuzz/TunnelPluginFuzzEntry.h"
#include "testsupport/ScratchDir.h"

namespace {

template <typename Entry> size_t Replay(const std::string& target, Entry entry)
{
    size_t files = 0;
    for (const auto& file : std::filesystem::directory_iterator(QS_SOURCE_DIR "/fuzz/corpus/" + target)) {
        SCOPED_TRACE(file.path().string());
        const std::string bytes = qs_test::ReadFile(file.path().string());
        EXPECT_EQ(entry(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
        // Every prefix too, each in a buffer of its own size so that a read
        // past its end is caught.
        for (size_t k = 0; k < bytes.size(); ++k) {
            std::unique_ptr<uint8_t[]> prefix(new uint8_t[k + (k == 0)]);
            std::memcpy(prefix.get(), bytes.data(), k);
            entry(prefix.get(), k);
        }
        ++files;
    }
    return files;
}

} // namespace

// Every target of fuzz/CMakeLists.txt with its entry function.
TEST(FuzzCorpusReplay, EveryTargetRunsItsSeeds)
{
    const struct {
        const char* target;
        int (*entry)(const uint8_t*, size_t);
    } targets[] = {
        {"soh_reader", qs_fuzz::FuzzSoHReader},
        {"soh_decoder", qs_fuzz::FuzzSoHDecoder},
        {"network_soh", qs_fuzz::FuzzNetworkSoH},
        {"loopback_message", qs_fuzz::FuzzLoopbackMessage},
        {"plist", qs_fuzz::FuzzPlist},
        {"properties", qs_fuzz::FuzzProperties},
        {"strings_file", qs_fuzz::FuzzStringsFile},
        {"proc_net_tcp", qs_fuzz::FuzzProcNetTcp},
        {"proc_stat", qs_fuzz::FuzzProcStat},
        {"keychain", qs_fuzz::FuzzKeychain},
        {"netlink_route", qs_fuzz::FuzzNetlinkRoute},
        {"vpn_state_file", qs_fuzz::FuzzVPNStateFile},
        {"vpn_agent_requests", qs_fuzz::FuzzVPNAgentRequests},
        {"cf_property_list", qs_fuzz::FuzzCFPropertyList},
        {"html_text", qs_fuzz::FuzzHtmlText},
        {"tunnel_plugin", qs_fuzz::FuzzTunnelPlugin},
        {"ui_message", qs_fuzz::FuzzUIMessage},
        {"disk_list", qs_fuzz::FuzzDiskList},
        {"sentrel_info", qs_fuzz::FuzzSentrelInfo},
        {"remote_vpn_request", qs_fuzz::FuzzRemoteVPNRequest},
        {"gateway_page", qs_fuzz::FuzzGatewayPage},
        {"banner_navigation", qs_fuzz::FuzzBannerNavigation},
    };
    std::set<std::string> replayed;
    for (const auto& t : targets) {
        SCOPED_TRACE(t.target);
        EXPECT_GT(Replay(t.target, t.entry), 0u);
        replayed.insert(t.target);
    }
    // Replayed by the test below, and by the tests of the components that
    // link their readers (agent core, SDK adapter, bundle, posture service,
    // keeperd).
    for (const char* target :
         {"notification_bus", "agent_settings", "oesis_reply", "webauth_reply", "health_state_info",
          "log_config", "agent_notices", "agent_helper_reply", "control_channel", "korvel_hex",
          "tavio_profile", "gateway_document", "profile_store", "enf_attrs", "agent_readers",
          "remote_service", "locations_list", "class_responses", "agent_frames"})
        EXPECT_TRUE(replayed.insert(target).second) << target;
    // Every target that fuzz/CMakeLists.txt builds, and every corpus folder,
    // is replayed.
    std::set<std::string> built;
    std::istringstream names(QS_FUZZ_TARGET_NAMES);
    for (std::string name; std::getline(names, name, ',');)
        built.insert(name);
    std::set<std::string> onDisk;
    for (const auto& folder : std::filesystem::directory_iterator(QS_SOURCE_DIR "/fuzz/corpus"))
        if (folder.is_directory())
            onDisk.insert(folder.path().filename().string());
    EXPECT_EQ(built, replayed);
    EXPECT_EQ(onDisk, replayed);
}

// The notification bus's seeds, as the bytes a local process writes to the
// receiving socket, each read and delivered by the real receiving side.
TEST(FuzzCorpusReplay, NotificationBusSeedsReachTheReceivingSocket)
{
    qs_test::ScratchDir run;
    qs_fuzz::NotificationBusFuzzWorld world(run.Path());
    EXPECT_GT(Replay("notification_bus",
                     [&world](const uint8_t* data, size_t size) {
                         return qs_fuzz::FuzzNotificationBus(world, data, size);
                     }),
              0u);
    // The seeds' five whole frames at least (a prefix of one that holds a
    // whole frame delivers it too); the session restart reaches its observer.
    EXPECT_GE(world.DeliveredToAll(), 5u);
    EXPECT_GE(world.DeliveredToNamed(), 1u);
}
