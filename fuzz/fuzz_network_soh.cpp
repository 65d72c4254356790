// libFuzzer target: see FuzzEntries.h.
#include <cerrno>
#include <cstdlib>

#include "SentrelBackendServer/SystemHealthAgent/Processes/ProcessControl.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/CommandRunner.h"
#include "common/SystemUtils/SystemUtils.h"
#include "fuzz/SoHEvaluationFuzzEntry.h"

namespace {

// The input may ask for remediation, which ends processes and runs commands:
// on the machine the fuzzer runs on, no process is found and no command starts.
class NoProcesses : public IProcessControl {
public:
    bool ExecutablePath(uint64_t, std::string&, int& error) override
    {
        error = ESRCH;
        return false;
    }
    int Kill(uint64_t, int) override { return EPERM; }
};

class NoCommands : public VELMAR_COMMON::ICommandRunner {
public:
    VELMAR_COMMON::CommandResult Run(const std::string&, std::chrono::milliseconds, bool) override
    {
        return VELMAR_COMMON::CommandResult();
    }
};

// Started once; its threads live as long as the fuzzer.
CMacAgentHealthProcessor* g_processor = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    VELMAR_COMMON::Logging::ConfigureQuiet();
    static NoProcesses processes;
    static NoCommands commands;
    SetProcessControl(&processes);
    VELMAR_COMMON::SetCommandRunner(&commands);
    // The engine's files go to a scratch root, or the target does not run.
    char root[] = "/tmp/fuzz_network_soh.XXXXXX";
    if (mkdtemp(root) == nullptr)
        std::abort();
    VELMAR_COMMON::SystemUtils::SetRootFolder(root);
    g_processor = new CMacAgentHealthProcessor(nullptr);
    g_processor->Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return qs_fuzz::FuzzSoHEvaluation(*g_processor, data, size);
}
