// One machine for the whole health engine: a scratch root with the SDK fake
// and its products (one in each of categories 1, 3, 5, 7, 12 and 14, the
// host not virtual), canned ps output, fake interface addresses with a wired
// en0 and a wireless en1 in a fake dynamic store, fake process calls, a
// volume table with one USB stick, watched files, one custom script with its
// SHA-256, a manual clock, and a seeded "HealthMonitor.info" that watches all
// of them. The watched service can be a launchd job of the launchctl
// stand-in (StartableService).
#pragma once

#include <sys/stat.h>

#include <memory>
#include <string>

#include "SentrelBackendServer/SystemHealthAgent/HealthClassInfoConfig.h"
#include "common/SystemUtils/ConsoleUser.h"
#include "common/SystemUtils/MacAgentSystemInfo.h"
#include "common/SystemUtils/StringUtils.h"
#include "common/SystemUtils/SystemUtils.h"
#include "common/SystemUtils/ToolPaths.h"
#include "platform/Settings/Settings.h"
#include "testsupport/FakeCommandRunner.h"
#include "testsupport/FakeDynamicStore.h"
#include "testsupport/FakeInterfaceAddresses.h"
#include "testsupport/ManualClock.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/backendfakes/FakeProcessControl.h"
#include "testsupport/sdkfakes/FakeOesisSDKWrapper.h"

namespace qs_test {

// Canned answers for what reads the live machine; the diskutil stand-in's
// eject runs for real, on the fixture's volume table, and so do the
// commands that start with a prefix given to RunForReal. With RunAsUserInPlace
// the run-as-user form runs its inner command line directly (tests cannot
// change user).
class HealthRunner : public FakeCommandRunner {
public:
    // Keeps a reference to the real runner, which therefore has to outlive this object. The prefix
    // ends in a space so that it matches only the eject verb followed by an argument.
    explicit HealthRunner(VELMAR_COMMON::ICommandRunner& real)
        : m_real(real), m_realPrefixes{VELMAR_COMMON::ToolPaths::Command(VELMAR_COMMON::Tool::DISKUTIL) +
                                       " eject "}
    {
    }
    // A prefix is compared literally with the start of the command line, so it must be spelled as
    // ToolPaths gives the tool. Prefixes add up; there is no way to take one back.
    void RunForReal(const std::string& prefix)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_realPrefixes.push_back(prefix);
    }
    // For callers that want a command run for real without registering a prefix; it bypasses Run
    // and its canned answers.
    VELMAR_COMMON::ICommandRunner& RealRunner() { return m_real; }
    void RunAsUserInPlace()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_inPlace = true;
    }
    VELMAR_COMMON::CommandResult Run(const std::string& command, std::chrono::milliseconds timeout,
                                     bool captureOutput) override
    {
        using VELMAR_COMMON::ToolPaths;
        // The fake is asked first for every command, including those that then run for real; for
        // them its result is dropped.
        VELMAR_COMMON::CommandResult result = FakeCommandRunner::Run(command, timeout, captureOutput);
        std::string real;
        {
            // Guards only the choice of command. The real run comes after the lock is released, so
            // a slow command doesn't hold up other threads.
            std::lock_guard<std::mutex> lock(m_mutex);
            const std::string sudo = ToolPaths::Command(VELMAR_COMMON::Tool::SUDO) + " -u ";
            const std::string shell = " " + ToolPaths::Command(VELMAR_COMMON::Tool::SH) + " -c ";
            // Finds where the inner shell starts. With SUDO and SH standing for the two tool
            // commands, "SUDO -u bob SH -c 'ls'" becomes "SH -c 'ls'"; the + 1 skips the space
            // that shell begins with.
            const size_t inner = command.find(shell);
            if (m_inPlace && command.compare(0, sudo.size(), sudo) == 0 && inner != std::string::npos)
                real = command.substr(inner + 1);
            for (const std::string& prefix : m_realPrefixes)
                if (real.empty() && command.compare(0, prefix.size(), prefix) == 0)
                    real = command;
        }
        return real.empty() ? result : m_real.Run(real, timeout, captureOutput);
    }

private:
    VELMAR_COMMON::ICommandRunner& m_real;
    std::mutex m_mutex;
    std::vector<std::string> m_realPrefixes;
    bool m_inPlace = false;
};

// Building a world changes process-wide state (the root folder and two settings) and destroying it
// resets that state, so only one may exist at a time. A test adjusts the public fakes after
// construction and before it runs the engine.
class HealthWorld {
public:
    // Products the SDK fake reports, by category.
    static constexpr const char* kP2P = "Peer Share";        // 1
    static constexpr const char* kDiskEnc = "Disk Guard";    // 3
    static constexpr const char* kAntiVirus = "Virus Guard"; // 5
    static constexpr const char* kFirewall = "Wall Keeper";  // 7
    static constexpr const char* kPatches = "Patch Agent";   // 12
    static constexpr const char* kHypervisor = "Hyper Box";  // 14
    static constexpr const char* kScriptName = "compliance";
    // Serves both as the service name in the seeded store and as the Label of the job
    // StartableService writes; the two have to agree for the watched service to be the one that is
    // started.
    static constexpr const char* kService = "com.example.agentd";
    // The canned ps outputs in Machine spell this number out as 4242, so a change here must be
    // made there too.
    static constexpr uint64_t kBadPid = 4242;
    // Has to be a name listed in kApplications, while kMissingApp must not be listed there, so
    // that the store watches one application that is present and one that is absent.
    static constexpr const char* kInstalledApp = "Safari";
    static constexpr const char* kMissingApp = "Office Suite";
    // What system_profiler reports of the installed applications.
    static constexpr const char* kApplications =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<array>\n<dict>\n"
        "<key>_dataType</key><string>SPApplicationsDataType</string>\n<key>_items</key>\n<array>\n"
        "<dict><key>_name</key><string>Safari</string><key>path</key>"
        "<string>/Applications/Safari.app</string><key>version</key><string>17.1</string></dict>\n"
        "</array>\n</dict>\n</array>\n</plist>\n";

    // Without the recording SDK fake the adapter loads whatever SDK the root
    // holds (see HealthSdkStandIn.h).
    explicit HealthWorld(bool recordingSdk = true)
        : runner(VELMAR_COMMON::GetCommandRunner()),
          sdk(recordingSdk ? std::make_unique<FakeSdkInstall>() : nullptr)
    {
        ::chmod(root.Path().c_str(), 0700);
        // Set before the machine is built and the store is seeded, so that both work in the
        // scratch root and not on the live system.
        VELMAR_COMMON::SystemUtils::SetRootFolder(root.Path());
        qs_settings::Set("CustomScriptFolder", root / "scripts");
        qs_settings::Set("VolumesStateFile", root / "var/run/volumes/volumes.conf");
        if (sdk)
            Products();
        // Has to run before SeedStore, which copies the file paths, the script path and the digest
        // that are filled in here.
        Machine();
        SeedStore();
    }
    ~HealthWorld()
    {
        // Set only by StartableService. The job may be a live process that would outlast the test,
        // so it is unloaded through the real runner while its plist still exists in the scratch
        // root.
        if (!m_serviceJob.empty())
            runner.RealRunner().Run(VELMAR_COMMON::ToolPaths::Command(VELMAR_COMMON::Tool::LAUNCHCTL) +
                                        " unload '" + m_serviceJob + "'",
                                    std::chrono::seconds(10), false);
        // Done by hand so that the SDK fake goes away while the root folder still points at the
        // scratch root; left to member destruction, it would go only after the reset below.
        sdk.reset();
        qs_settings::Set("CustomScriptFolder", "");
        qs_settings::Set("VolumesStateFile", "");
        // The constructor pins nobody; this undoes a pin that a test may have made.
        VELMAR_COMMON::UnpinConsoleUser();
        VELMAR_COMMON::SystemUtils::SetRootFolder("");
    }
    // A copy would reset the process-wide root folder and settings a second time, while the first
    // world may still be in use.
    HealthWorld(const HealthWorld&) = delete;
    HealthWorld& operator=(const HealthWorld&) = delete;

    // Only for a world built with recordingSdk true; otherwise sdk is null and there is no script
    // to return.
    FakeSdkScript& Sdk() { return *sdk->script; }
    // The script's command, its words quoted as they run.
    static std::string ScriptLine(const std::string& path) { return "'/bin/sh' '" + path + "'"; }
    // The same path the constructor stores in the "VolumesStateFile" setting; keep the two alike,
    // since Machine writes the table here.
    std::string VolumeTable() const { return root / "var/run/volumes/volumes.conf"; }
    // Worked out anew at each call from the current configuration folder, so ask for it while the
    // world is alive.
    std::string HealthMonitorInfo() const
    {
        return StringUtils::convertWideStringToString(
                   VELMAR_COMMON::MacAgentSystemInfo::GetMacAgentConfDir()) +
               "/HealthMonitor.info";
    }

    // The watched service as a launchd job of the launchctl stand-in, which
    // from now on runs for real; not loaded until something starts it.
    void StartableService()
    {
        // Only writes the plist and remembers its path for the destructor. RunAtLoad makes the job
        // start as soon as it is loaded, and the 600-second sleep keeps it running for the length
        // of a test.
        m_serviceJob = root.Write(
            "Library/LaunchDaemons/agentd.plist",
            std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                        "<key>Label</key><string>") +
                kService +
                "</string>\n<key>ProgramArguments</key><array><string>/bin/sleep</string>"
                "<string>600</string></array>\n<key>RunAtLoad</key><true/>\n</dict>\n</plist>\n");
        // The trailing space limits the match to this tool followed by arguments.
        runner.RunForReal(VELMAR_COMMON::ToolPaths::Command(VELMAR_COMMON::Tool::LAUNCHCTL) + " ");
    }
    // What the launchctl stand-in lists as loaded.
    std::string LoadedServices()
    {
        // Asks the real runner directly, so it works before StartableService as well. Output
        // capture has to be on, as the list is read from the output.
        return runner.RealRunner()
            .Run(VELMAR_COMMON::ToolPaths::Command(VELMAR_COMMON::Tool::LAUNCHCTL) + " list",
                 std::chrono::seconds(10), true)
            .output;
    }

    // Declared first and therefore destroyed last, so the folder is still there while the other
    // fakes are torn down.
    ScratchDir root;
    ManualClock clock;
    // Its constructor argument is fetched before this object is built, so commands run for real go
    // to the runner that was current until then.
    HealthRunner runner;
    FakeInterfaceAddresses interfaces;
    FakeDynamicStore network;
    FakeProcessControl control;
    std::unique_ptr<FakeSdkInstall> sdk;
    std::string watchedFile;
    std::string missingFile;
    std::string scriptPath;
    // Digest of the script as Machine wrote it. A test that rewrites the script afterwards makes
    // it differ from the stored one.
    std::string scriptDigest;
    std::string badExecutable;

private:
    std::string m_serviceJob;

    // The signature doubles as product id, and the vendor id is 1000 higher: "Peer Share" with 11
    // gets vendor "Peer Share Inc." with id 1011. kHealthSdkFixture describes the same products
    // with the same numbers, so change both together if either SDK is to show the same machine.
    static OesisProductInfo Product(const char* name, int64_t signature)
    {
        OesisProductInfo product;
        product.m_productName = name;
        product.m_vendorName = std::string(name) + " Inc.";
        product.m_version = "1.0";
        product.m_productId = signature;
        product.m_signature = signature;
        product.m_vendorId = signature + 1000;
        return product;
    }

    void Products()
    {
        FakeSdkScript& s = Sdk();
        s.sdkVersion = "4.3.0";
        // The products map is keyed by category number, whereas the status, definition and guest
        // maps below are keyed by product name. A product therefore needs the same constant in
        // both places.
        s.products[1] = {Product(kP2P, 11)};
        s.products[3] = {Product(kDiskEnc, 13)};
        s.products[5] = {Product(kAntiVirus, 15)};
        s.products[7] = {Product(kFirewall, 17)};
        s.products[12] = {Product(kPatches, 22)};
        s.products[14] = {Product(kHypervisor, 24)};
        s.host.m_isVirtual = false;
        s.osInfo.m_osName = "macOS";
        s.osInfo.m_computerType = "Laptop";

        OesisAVDefinitionsInfo definition;
        definition.m_engineVersion = "1.2.3";
        definition.m_datFileVersion = "2023.11.14";
        definition.m_datFileTime = 1699900000;
        s.definitions[kAntiVirus].m_definitions = {definition};
        s.rtp[kAntiVirus].m_rtpStatus = true;
        OesisAVLastScanTime scan;
        scan.m_scanTimeText = "1699950000";
        s.lastScans[kAntiVirus] = {scan};

        // The firewall is installed but switched off, while the patch agent is on, which gives a
        // test one product in each state.
        s.appStatus[kFirewall].m_enabled = false;
        s.appStatus[kPatches].m_enabled = true;
        s.appStatus[kP2P].m_running = true;
        OesisPatchAgentPatchInfo patch;
        patch.m_title = "Security Update 2023-004";
        patch.m_product = "macOS";
        patch.m_severity = "Important";
        patch.m_kbId = "KB2023004";
        s.missingPatches[kPatches].m_patches = {patch};

        OesisDiskEncryptionLocation system;
        system.m_path = "/";
        system.m_type = OesisDiskEncryptionLocation::TYPE_PHYSICAL;
        system.m_state = OesisDiskEncryptionLocation::STATE_ENCRYPTED;
        // Starts as a copy to keep the physical type; only path and state differ. With "/"
        // encrypted and "/data" not, the disk is only partly encrypted.
        OesisDiskEncryptionLocation data = system;
        data.m_path = "/data";
        data.m_state = OesisDiskEncryptionLocation::STATE_UNENCRYPTED;
        s.diskStates[kDiskEnc].m_locations = {system, data};

        // Each guest's id and path derive from its name: "Build Guest" has the id "Build Guest id"
        // and the path "/vms/Build Guest". The state is given as a constant and as text, and the
        // two have to agree.
        for (const char* guest : {"Build Guest", "Test Guest"}) {
            OesisVirtualMachineInfo machine;
            machine.m_id = std::string(guest) + " id";
            machine.m_name = guest;
            machine.m_path = "/vms/" + std::string(guest);
            machine.m_state = OesisVirtualMachineInfo::STATE_RUNNING;
            machine.m_stateText = "running";
            machine.m_productName = kHypervisor;
            s.guests[kHypervisor].m_virtualMachines.push_back(machine);
        }
    }

    void Machine()
    {
        // The addresses here are repeated in the dynamic store entries below; both must name the
        // same address for each interface, or the two views of the machine contradict each other.
        interfaces.LinuxLoopback()
            .Link("en0", "00:1c:42:aa:bb:cc")
            .Inet("en0", "192.0.2.10")
            .Link("en1", "00:1c:42:aa:bb:cd")
            .Inet("en1", "192.0.2.11");
        // A wired en0 and a wireless en1.
        network.Service("S-en0", "LAN", "Ethernet", "Ethernet", "en0").State("S-en0", "en0", {"192.0.2.10"});
        network.Service("S-en1", "Wi-Fi", "IEEE80211", "AirPort", "en1")
            .State("S-en1", "en1", {"192.0.2.11"});

        // This path goes into the long ps listing and into the process table for kBadPid, so the
        // name "miner", the pid and the file all lead to the same process.
        badExecutable = root.Write("exe/miner", "mining\n");
        ::chmod(badExecutable.c_str(), 0755);
        const std::string ps = VELMAR_COMMON::ToolPaths::Command(VELMAR_COMMON::Tool::PS);
        // With -c ps lists bare names, without it the full command; both forms are answered with
        // the same two pids, so a lookup by name and one by path agree.
        runner.Answer(ps + " ax -c -o pid,command", "  PID COMMAND\n    1 launchd\n 4242 miner\n");
        runner.Answer(ps + " ax -o pid,command",
                      "  PID COMMAND\n    1 /sbin/launchd\n 4242 " + badExecutable + "\n");
        control.Path(1, "/sbin/launchd");
        control.Path(kBadPid, badExecutable);

        // The system disk and one USB stick.
        root.Write(VolumeTable().substr(root.Path().size() + 1),
                   "mount /dev/disk0s2 /\n"
                   "mount /dev/disk4s1 /Volumes/STICK\n"
                   "disk disk0s2 protocol=PCI-Express name=System\n"
                   "disk disk4s1 protocol=USB name=STICK ejectable removable\n"
                   "usb 20-1 disk4 disk4s1\n");
        runner.Answer(VELMAR_COMMON::ToolPaths::Command(VELMAR_COMMON::Tool::SYSTEM_PROFILER) +
                          " SPApplicationsDataType -xml",
                      kApplications);

        watchedFile = root.Write("etc/agent-marker", "marker\n");
        // Only composed, never written, so the store watches one file that exists and one that
        // doesn't.
        missingFile = root / "etc/absent-marker";

        scriptPath = root.Write("bin/compliance.sh", "#!/bin/sh\necho status=bad\n");
        ::chmod(scriptPath.c_str(), 0755);
        ::chmod((root / "bin").c_str(), 0755);
        // Taken after the script has its final content; computed earlier, it would not match the
        // file.
        VELMAR_COMMON::SystemUtils::GetSHA256Sum(scriptPath, scriptDigest);
        // The script isn't run: the runner answers with the same line the script would print, and
        // exit code 0. The command text must equal the m_command that SeedStore stores, which is
        // why both come from ScriptLine.
        runner.Answer(ScriptLine(scriptPath), "status=bad\n", 0);
    }

    void SeedStore()
    {
        CHealthClassInfoConfig store;
        store.setServicesToMonitor({StringUtils::convertStringToWideString(kService)});
        CProcMonitorDetails miner;
        // The bare name, as the ps listing with -c shows it, not the path of the executable.
        miner.m_processName = L"miner";
        store.setProcsToMonitor({miner});
        CInstalledAppMonitorDetails browser;
        browser.m_appName = kInstalledApp;
        CInstalledAppMonitorDetails office;
        office.m_appName = kMissingApp;
        store.setInstalledAppsToMonitorList({browser, office});
        store.setFilesToMonitor({watchedFile, missingFile});
        CCustomScriptDetails script;
        script.m_scriptName = kScriptName;
        script.m_path = scriptPath;
        script.m_command = ScriptLine(scriptPath);
        script.m_executionLevel = "System";
        script.m_osType = "MACOS";
        script.m_sha256 = scriptDigest;
        script.m_outputFormat = CCustomScriptDetails::OUTPUT_FORMAT_KEY_VALUE_PAIR;
        // Matches the key in the canned output: "status=bad" gives the key status with the value
        // bad.
        script.m_outputKeys = {"status"};
        script.m_healthCollectionInterval = 3600;
        // The map key repeats the script's own name, so the entry can be found under kScriptName.
        store.setScriptsToMonitor({{script.m_scriptName, script}});
        // Comes last so that the file holds everything set above. The store object itself ends
        // with this function, and the engine under test starts from the file.
        store.updateHealthMonitorInfoFile(true);
    }
};

} // namespace qs_test
