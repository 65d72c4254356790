#include "SentrelBackendServer/AgentHelperWebService/AgentHelperCommand.h"

#include <list>

#include "SentrelBackendServer/AgentHelperWebService/WebServiceFactory.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/CommandRunner.h"
#include "common/SystemUtils/ExecuteCommandHelper.h"
#include "common/SystemUtils/MacAgentSystemInfo.h"
#include "common/SystemUtils/SignatureVerifier.h"
#include "common/SystemUtils/StringUtils.h"
#include "platform/CodeSignature/CodeSigningSettings.h"
#include "platform/Settings/Settings.h"

using VELMAR_COMMON::Logging::Widen;

std::string CAgentHelperCommand::HelperPath()
{
    return StringUtils::trim(VELMAR_COMMON::MacAgentSystemInfo::GetQuillgateAgentHelperFilePath(), " \"");
}

std::string CAgentHelperCommand::CommandLine(const std::string& user, const std::string& word)
{
    return ExecuteCommandHelper::BuildRunAsUserCommand(
        user, ExecuteCommandHelper::GetEscapedArgument(HelperPath()) + " " +
                  ExecuteCommandHelper::GetEscapedArgument(word));
}

bool CAgentHelperCommand::Run(const std::string& word, std::string& output, const VELMAR_COMMON::Logger& log,
                              const wchar_t* operation)
{
    output.clear();
    const std::string user = ExecuteCommandHelper::GetCurrentConsoleUsername();
    if (user.empty() || user == "root") {
        QS_LOG_INFO(log, operation << L": No user at the console; QuillgateAgentHelper is not run.");
        return false;
    }
    const std::string helper = HelperPath();
    const std::list<std::wstring> signers{Widen(qs_platform::CodeSigningApplicationIdentity())};
    if (!VELMAR_COMMON::CSignatureVerifier::VerifySignatureMac(Widen(helper), signers)) {
        QS_LOG_ERROR(log,
                     operation << L": QuillgateAgentHelper is not run: its code signature does not verify - "
                               << Widen(helper));
        return false;
    }
    const std::string line = CommandLine(user, word);
    QS_LOG_INFO(log, operation << L": Running - " << Widen(line));
    VELMAR_COMMON::CommandResult result = VELMAR_COMMON::GetCommandRunner().Run(
        line, std::chrono::duration_cast<std::chrono::milliseconds>(kTimeout), true);
    if (!result.started || result.timedOut) {
        QS_LOG_ERROR(log, operation << L": QuillgateAgentHelper "
                                    << (result.timedOut ? L"timed out" : L"could not start"));
        return false;
    }
    const unsigned long long cap = qs_settings::GetNumber("AgentHelperReplyCap", 1048576);
    if (result.truncated || result.output.size() > cap) {
        QS_LOG_ERROR(log,
                     operation << L": QuillgateAgentHelper reply exceeds " << cap << L" bytes; ignored.");
        return false;
    }
    output = std::move(result.output);
    return !output.empty();
}

void CAgentHelperCommand::DecodeGuests(const std::string& reply, std::vector<OesisVirtualMachineInfo>& guests)
{
    CWebServiceFactory factory;
    CEnumVMResponse response;
    response.m_bSuccess = false;
    response.m_nErrorCode = -1;
    factory.Unmarshal(reply, response);
    for (const VELMAR_COMMON::VirtualMachineInfo& machine : response.m_VMList) {
        OesisVirtualMachineInfo guest;
        guest.m_signature = machine.m_nProductId;
        guest.m_id = StringUtils::convertWideStringToString(machine.m_sVmId);
        guest.m_name = StringUtils::convertWideStringToString(machine.m_sUserFriendlyName);
        guest.m_path = StringUtils::convertWideStringToString(machine.m_sNameLocation);
        guest.m_hypervisorType = machine.m_nHypervisorType;
        guest.m_state = machine.m_nState;
        guest.m_productName = StringUtils::convertWideStringToString(machine.m_sProductName);
        guest.m_productVersion = StringUtils::convertWideStringToString(machine.m_sProductVersion);
        guests.push_back(guest);
    }
}
