#include "OesisSDKWrapper/OesisV4/OesisCoreV4Impl.h"

#include <memory>

#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonAppStatusResult.h"
#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonDetectProductsResult.h"
#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonGetOSInfo.h"
#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonInstallationDirectories.h"
#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonProductVersionResult.h"
#include "common/Logging/Log.h"

using VELMAR_COMMON::Logging::Widen;

namespace {

VELMAR_COMMON::Logger s_log("ZuvURI.OesisCoreV4Impl");

enum Method : int32_t {
    kDetectProducts = 0,
    kGetOSInfo = 1,
    kGetVersion = 100,
    kGetRunningState = 101,
    kTerminate = 103,
    kGetInstallationDirectories = 104,
};

} // namespace

COesisCoreV4Impl::COesisCoreV4Impl() : COesisModule(kInterfaceId)
{
    QS_LOG_DEBUG(s_log, L"COesisCoreV4Impl: Interface Id: " << m_interfaceId);
}

COesisCoreV4Impl::~COesisCoreV4Impl()
{
    QS_LOG_DEBUG(s_log, L"~COesisCoreV4Impl: Interface Id: " << m_interfaceId);
}

int COesisCoreV4Impl::ProcessResult(COesisInput input, const std::wstring& reply, COesisOutput* output)
{
    using namespace JSON_WRAPPER;
    std::unique_ptr<COesisJsonResult> result;
    switch (input.GetMethodId()) {
    case kDetectProducts:
        result.reset(new COesisJsonDetectProductsResult());
        break;
    case kGetOSInfo:
        result.reset(new COesisJsonGetOSInfo());
        break;
    case kGetVersion:
        result.reset(new COesisJsonProductVersionResult());
        break;
    case kGetRunningState:
        result.reset(new COesisJsonAppStatusResult());
        break;
    case kTerminate:
        result.reset(new COesisJsonResult());
        break;
    case kGetInstallationDirectories:
        result.reset(new COesisJsonInstallationDirectories());
        break;
    default:
        break;
    }
    int32_t code = -1;
    if (ReadReply(reply, result.get(), output, &code) != 0)
        return -1;
    switch (input.GetMethodId()) {
    case kDetectProducts:
        output->SetResult(static_cast<COesisJsonDetectProductsResult&>(*result).GetProductInfoList());
        break;
    case kGetOSInfo:
        output->SetResult(static_cast<COesisJsonGetOSInfo&>(*result).GetOSInfo());
        break;
    case kGetVersion:
        output->SetResult(static_cast<COesisJsonProductVersionResult&>(*result).GetProductVersion());
        break;
    case kGetRunningState:
        output->SetResult(static_cast<COesisJsonAppStatusResult&>(*result).GetAppStatus());
        break;
    case kGetInstallationDirectories:
        output->SetResult(
            static_cast<COesisJsonInstallationDirectories&>(*result).GetInstallationDirectories());
        break;
    default:
        break; // terminate: the common part alone
    }
    return code;
}

int COesisCoreV4Impl::DetectProducts(int32_t category, std::vector<OesisProductInfo>& products)
{
    JSON_WRAPPER::ValueObj value;
    static_cast<Json::Value&>(value) = category;
    std::vector<OesisProductInfo> detected;
    std::string error;
    const int status = Request(kDetectProducts, {{L"category", value}}, &detected, &error);
    if (status < 0)
        return status;
    products = std::move(detected);
    try {
        AddVersions(products);
    } catch (const std::exception&) {
        return -1;
    }
    return status;
}

void COesisCoreV4Impl::AddVersions(std::vector<OesisProductInfo>& products)
{
    for (OesisProductInfo& product : products) {
        QS_LOG_DEBUG(s_log, L"DetectProducts: Getting product version of "
                                << Widen(product.m_productName) << L" (" << product.m_signature << L")");
        std::string version;
        const int versionStatus = GetProductVersion(static_cast<int32_t>(product.m_signature), version);
        if (versionStatus < 0)
            QS_LOG_ERROR(s_log, L"DetectProducts: Failed to get version for product - '"
                                    << Widen(product.m_productName) << L"'. Error - " << versionStatus);
        else
            product.m_version = version;
    }
}

int COesisCoreV4Impl::GetProductVersion(int32_t signature, std::string& version)
{
    std::string answer;
    std::string error;
    const int status = Request(kGetVersion, {{L"signature", SignatureArgument(signature)}}, &answer, &error);
    if (!error.empty()) {
        QS_LOG_ERROR(s_log, L"GetProductVersion: Failed to get product version for signature - '"
                                << signature << L"'. Exception - " << Widen(error));
        return -1;
    }
    if (status < 0) {
        QS_LOG_ERROR(s_log, L"GetProductVersion: Failed to get product version for signature - '"
                                << signature << L"'. Error - " << status);
        return status;
    }
    version = answer;
    QS_LOG_DEBUG(s_log, L"GetProductVersion: Product version for signature - '" << signature << L"': "
                                                                                << Widen(version));
    return status;
}

int COesisCoreV4Impl::GetRunningState(OesisProductInfo product, OesisAppStatus& status)
{
    const std::wstring name = Widen(product.m_productName);
    OesisAppStatus answer;
    std::string error;
    const int result =
        Request(kGetRunningState, {{L"signature", SignatureArgument(product.m_signature)}}, &answer, &error);
    if (!error.empty()) {
        QS_LOG_ERROR(s_log, L"GetRunningState: Failed to get running state of - '"
                                << name << L"'. Exception - " << Widen(error));
        return -1;
    }
    if (result < 0) {
        QS_LOG_ERROR(s_log, L"GetRunningState: Failed to get running state of - '" << name << L"'. Error - "
                                                                                   << result);
        return result;
    }
    status = answer;
    QS_LOG_DEBUG(s_log, L"GetRunningState: Running state of '" << name << L"': " << Widen(status.ToString()));
    return result;
}

int COesisCoreV4Impl::TerminateProcess(OesisProductInfo product)
{
    const std::wstring name = Widen(product.m_productName);
    const int result = Request(kTerminate, {{L"signature", SignatureArgument(product.m_signature)}});
    if (result < 0) {
        QS_LOG_ERROR(s_log, L"TerminateProcess: Failed to terminate - '" << name << L"'. Error - " << result);
        return result;
    }
    QS_LOG_DEBUG(s_log, L"TerminateProcess: Successfully terminated - '" << name << L"'.");
    return result;
}

int COesisCoreV4Impl::GetInstallationDirectories(OesisProductInfo product,
                                                 OesisAppInstallationDirectories& directories)
{
    const std::wstring name = Widen(product.m_productName);
    OesisAppInstallationDirectories answer;
    std::string error;
    const int result = Request(kGetInstallationDirectories,
                               {{L"signature", SignatureArgument(product.m_signature)}}, &answer, &error);
    if (!error.empty()) {
        QS_LOG_ERROR(s_log, L"GetInstallationDirectories: Failed to read installation directories of - '"
                                << name << L"'. Exception - " << Widen(error));
        return -1;
    }
    if (result < 0) {
        QS_LOG_ERROR(s_log, L"GetInstallationDirectories: Failed to read installation directories of - '"
                                << name << L"'. Error - " << result);
        return result;
    }
    directories = answer;
    QS_LOG_DEBUG(s_log, L"GetInstallationDirectories: Installation Directories for '"
                            << name << L"': " << Widen(directories.ToString()));
    return result;
}

int COesisCoreV4Impl::GetOSInfo(OesisOSInfo& info)
{
    OesisOSInfo answer;
    std::string error;
    const int result = Request(kGetOSInfo, {}, &answer, &error);
    if (!error.empty()) {
        QS_LOG_ERROR(s_log, L"GetOSInfo: Failed to get os info.Exception - " << Widen(error));
        return -1;
    }
    if (result < 0) {
        QS_LOG_ERROR(s_log, L"GetOSInfo: Failed to read os info.Error - " << result);
        return result;
    }
    info = answer;
    QS_LOG_DEBUG(s_log, L"GetOSInfo: OS Info :" << Widen(info.ToString()));
    return result;
}
