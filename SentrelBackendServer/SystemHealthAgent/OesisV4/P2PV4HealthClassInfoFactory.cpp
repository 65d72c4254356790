#include "SentrelBackendServer/SystemHealthAgent/OesisV4/P2PV4HealthClassInfoFactory.h"

#include "JSONWrapper/messaging/MessageConstants.h"
#include "OesisSDKWrapper/OesisBase/OesisSDKWrapper.h"
#include "SentrelBackendServer/SystemHealthAgent/ShaMessages.h"
#include "common/SystemUtils/StringUtils.h"
#include "common/TextStore/TextStore.h"

using JSON_WRAPPER::MessageConstants;
using VELMAR_COMMON::CApplicationInfo;
using VELMAR_COMMON::CAttribute;
using VELMAR_COMMON::CTextStore;
using VELMAR_COMMON::TextId;
using VELMAR_COMMON::Logging::Widen;

namespace {

constexpr TextId PEER_TO_PEER_CHECK_TEXT = static_cast<TextId>(475);
constexpr TextId PEER_TO_PEER_MISSING_APP_TEXT = static_cast<TextId>(476);
constexpr TextId PEER_TO_PEER_APP_TERMINATED_TEXT = static_cast<TextId>(477);
constexpr TextId PEER_TO_PEER_TERMINATE_APP_TEXT = static_cast<TextId>(478);
constexpr int32_t kNotAvailable = -6;

std::wstring Formatted(TextId id, const std::string& name)
{
    const std::wstring wide = StringUtils::convertStringToWideString(name);
    return CTextStore::GetFormattedTextFromResource(id, wide.c_str());
}

} // namespace

const SdkHealthClassTraits CP2PV4HealthClassInfoFactory::kTraits{VELMAR_COMMON::HEALTH_CLASS_P2P,
                                                                 "p2p",
                                                                 1,
                                                                 L"CP2PV4HealthClassInfoFactory",
                                                                 L"P2P",
                                                                 L"P2P Application list",
                                                                 L"P2P Apps",
                                                                 L"P2P Application",
                                                                 L"P2P Applicaiton", // sic, as logged
                                                                 false,
                                                                 false,
                                                                 nullptr,
                                                                 59,
                                                                 60,
                                                                 VELMAR_COMMON::P2PProductVersion,
                                                                 VELMAR_COMMON::P2PProductVendor,
                                                                 0,
                                                                 0,
                                                                 0,
                                                                 PEER_TO_PEER_CHECK_TEXT,
                                                                 SdkHealthClassTraits::DropRule::Fewer,
                                                                 true};

const VELMAR_COMMON::Logger& CP2PV4HealthClassInfoFactory::logger()
{
    static const VELMAR_COMMON::Logger s_log("ZuvURI.P2PV4HealthClassInfoFactory");
    return s_log;
}

CP2PV4HealthClassInfoFactory::CP2PV4HealthClassInfoFactory(CHealthClassInfoConfig* config)
    : CSdkHealthClassInfoFactory(kTraits, logger(), config)
{
}

void CP2PV4HealthClassInfoFactory::AddClassAttributes(const std::string& productName,
                                                      CApplicationInfo& application)
{
    CAttribute status;
    AddOnSuccess(GetProductStatus(productName, status), status, application);
}

int32_t CP2PV4HealthClassInfoFactory::GetProductStatus(const std::string productName, CAttribute& attribute)
{
    attribute = CAttribute(VELMAR_COMMON::P2PProductStatus, "");
    if (m_pOesisSDKWrapper == nullptr) {
        QS_LOG_ERROR(log(), L"GetProductStatus: Failed to get status of " << Widen(productName)
                                                                          << L". Oesis SDK Wrapper is Null.");
        return -1;
    }
    const OesisProductInfo* product = FindProduct(productName);
    if (product == nullptr)
        return kNotAvailable;
    OesisAppStatus status;
    const int32_t result = m_pOesisSDKWrapper->GetRunningState(*product, status);
    if (result < 0) {
        QS_LOG_ERROR(log(), L"GetProductStatus: Failed to get Running state of " << Widen(productName)
                                                                                 << L". Error - " << result);
        return result;
    }
    attribute = CAttribute(VELMAR_COMMON::P2PProductStatus, std::string(1, status.m_running ? '\1' : '\0'));
    return 0;
}

bool CP2PV4HealthClassInfoFactory::ProcessClassAttributes(const CApplicationInfo& application, BOOL allowed,
                                                          CShaMessages& messages, BOOL)
{
    return ProcessTerminateAttr(application, allowed, messages) >= 0;
}

int32_t CP2PV4HealthClassInfoFactory::ProcessTerminateAttr(const CApplicationInfo& application, BOOL allowed,
                                                           CShaMessages& messages)
{
    if (application.m_attributeMap.count(VELMAR_COMMON::P2PAppTerminate) == 0) {
        QS_LOG_DEBUG(log(),
                     L"ProcessTerminateAttr: Reply from Server does not contain P2PAppTerminate attribute");
        return 0;
    }
    const std::string& name = application.m_strName;
    int32_t result = -1;
    const OesisProductInfo* product = FindProduct(name);
    if (!allowed) {
        QS_LOG_INFO(log(), L"ProcessTerminateAttr: Reply from Server contains P2PAppTerminate attribute ");
    } else if (product == nullptr) {
        messages.AddMessage(Formatted(PEER_TO_PEER_MISSING_APP_TEXT, name));
        QS_LOG_ERROR(log(), L"ProcessTerminateAttr: Cannot find Product Info of " << Widen(name));
        result = kNotAvailable;
    } else if (m_pOesisSDKWrapper == nullptr) {
        QS_LOG_ERROR(log(), L"ProcessTerminateAttr: Failed to terminate " << Widen(name)
                                                                          << L". Oesis SDK Wrapper is Null.");
    } else {
        result = m_pOesisSDKWrapper->TerminateProcess(*product);
        if (result >= 0) {
            QS_LOG_INFO(log(), L"ProcessTerminateAttr: P2P application " << Widen(name) << L" terminated");
            messages.AddMessage(Formatted(PEER_TO_PEER_APP_TERMINATED_TEXT, name));
            return result;
        }
        QS_LOG_ERROR(log(), L"ProcessTerminateAttr: P2P application "
                                << Widen(name) << L" could not be terminated - (" << result << L")");
    }
    messages.AddMessage(Formatted(PEER_TO_PEER_TERMINATE_APP_TEXT, name));
    messages.AddFailedCheck(MessageConstants::MK_STATUS_CHECK, MessageConstants::MK_STATUS_FAILED);
    return result;
}
