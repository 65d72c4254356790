#include "OesisSDKWrapper/OesisV4/VMOesisV4Impl.h"

#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonHostVMInfoResult.h"
#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonVMListResult.h"
#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonVMStateResult.h"
#include "common/Logging/Log.h"

using VELMAR_COMMON::Logging::Widen;

namespace {

VELMAR_COMMON::Logger s_log("ZuvURI.VMOesisV4Impl");

enum Method : int32_t {
    kGetAvailableVMs = 1017,
    kManageVM = 1019,
    kGetVMState = 1020,
    kIsDeviceVirtual = 30006
};

} // namespace

CVMOesisV4Impl::CVMOesisV4Impl() : COesisModule(kInterfaceId)
{
    QS_LOG_DEBUG(s_log, L"CVMOesisV4Impl: Interface Id: " << m_interfaceId);
}

CVMOesisV4Impl::~CVMOesisV4Impl()
{
    QS_LOG_DEBUG(s_log, L"~CVMOesisV4Impl: Interface Id: " << m_interfaceId);
}

int CVMOesisV4Impl::ProcessResult(COesisInput input, const std::wstring& reply, COesisOutput* output)
{
    using namespace JSON_WRAPPER;
    switch (input.GetMethodId()) {
    case kGetAvailableVMs:
        return ReadAnswer(reply, output, &COesisJsonVMListResult::GetVMList);
    case kGetVMState:
        return ReadAnswer(reply, output, &COesisJsonVMStateResult::GetVMState);
    case kIsDeviceVirtual:
        return ReadAnswer(reply, output, &COesisJsonHostVMInfoResult::GetVMHostInfo);
    case kManageVM:
        return ReadCommonReply(reply, output);
    default: {
        int32_t code = -1;
        return ReadReply(reply, nullptr, output, &code); // a method without a reply here: -1
    }
    }
}

int CVMOesisV4Impl::IsMachineVirtual(OesisVirtualMachineHostInfo& host)
{
    OesisVirtualMachineHostInfo answer;
    std::string error;
    const int result = Request(kIsDeviceVirtual, {}, &answer, &error);
    if (result >= 0 && error.empty())
        host = answer;
    if (!error.empty()) {
        QS_LOG_ERROR(s_log,
                     L"IsMachineVirtual: Failed to get Is Machine Virtual. Exception - " << Widen(error));
        return -1;
    }
    if (result < 0)
        QS_LOG_ERROR(s_log, L"IsMachineVirtual: Failed to get Is Machine Virtual. Error - " << result);
    else
        QS_LOG_DEBUG(s_log, L"IsMachineVirtual: Host Virtual Machine Info : " << Widen(answer.ToString()));
    return result;
}

int CVMOesisV4Impl::GetVirtualMachineVMList(OesisProductInfo product, OesisVirtualMachineList& list)
{
    const std::wstring name = Widen(product.m_productName);
    OesisVirtualMachineList answer;
    std::string error;
    const int result =
        Request(kGetAvailableVMs, {{L"signature", SignatureArgument(product.m_signature)}}, &answer, &error);
    if (result >= 0 && error.empty())
        list = answer;
    return ReportRead(
        s_log, result, error, L"GetVirtualMachineVMList: Failed to get list of virtual machines for '" + name,
        L"GetVirtualMachineVMList: Virtual Machines List for '" + name, [&] { return answer.ToString(); });
}

int CVMOesisV4Impl::GetVirtualMachineState(OesisProductInfo product, OesisVirtualMachineInfo& machine)
{
    const std::wstring name = Widen(machine.m_name);
    std::string state;
    std::string error;
    const int result = Request(
        kGetVMState,
        {{L"signature", SignatureArgument(product.m_signature)}, {L"vm_id", TextArgument(machine.m_id)}},
        &state, &error);
    if (result >= 0 && error.empty()) {
        machine.m_stateText = state;
        machine.m_state = OesisVirtualMachineInfo::StateFromText(state);
    }
    return ReportRead(s_log, result, error,
                      L"GetVirtualMachineState: Failed to get state of virtual machine '" + name,
                      L"GetVirtualMachineState: State of virtual machine '" + name, [&] { return state; });
}

int CVMOesisV4Impl::ManageVirtualMachine(OesisVirtualMachineInfo machine, std::string action,
                                         bool synchronize)
{
    const std::wstring name = Widen(machine.m_name);
    const int result = Request(kManageVM, {{L"signature", SignatureArgument(machine.m_signature)},
                                           {L"vm_id", TextArgument(machine.m_id)},
                                           {L"action", TextArgument(action)},
                                           {L"attempt_synchronize", Argument(synchronize)}});
    if (result < 0)
        QS_LOG_ERROR(s_log, L"ManageVirtualMachine: Failed to change status of virtual machine '"
                                << name << L"' to " << Widen(action) << L". Error - " << result);
    else
        QS_LOG_DEBUG(s_log, L"ManageVirtualMachine: Successully changed status of virtual machine '"
                                << name << L"' to " << Widen(action) << L".");
    return result;
}
