#include "OesisSDKWrapper/OesisV4/AMOesisV4Impl.h"

#include <memory>

#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonAppStatusResult.h"
#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonDefinitionStateResult.h"
#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonLastScanTimeResult.h"
#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonRTPStatusResult.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/StringUtils.h"

using VELMAR_COMMON::Logging::Widen;

namespace {

VELMAR_COMMON::Logger s_log("ZuvURI.AMOesisV4Impl");

enum Method : int32_t {
    kGetRTP = 1000,
    kGetDefinitionsState = 1001,
    kUpdateDefinitions = 1003,
    kGetLastScanTime = 1004,
    kEnableRTP = 1005,
    kStartScan = 1006,
    kGetScanState = 1022,
};

// The parser of a method and the name its log lines give it; null for a
// method without a reply of its own to log.
struct Reader {
    std::unique_ptr<JSON_WRAPPER::COesisJsonResult> parser;
    const wchar_t* loggedAs = nullptr;
};

Reader ReaderFor(int32_t method)
{
    using namespace JSON_WRAPPER;
    switch (method) {
    case kGetRTP:
        return {std::make_unique<COesisJsonRTPStatusResult>(), L"GetRTPState"};
    case kGetDefinitionsState:
        return {std::make_unique<COesisJsonDefinitionStateResult>(), nullptr};
    case kGetLastScanTime:
        return {std::make_unique<COesisJsonLastScanTimeResult>(), L"GetLastScanTime"};
    case kGetScanState:
        return {std::make_unique<COesisJsonAppStatusResult>(), L"GetScanState"};
    case kUpdateDefinitions:
    case kEnableRTP:
    case kStartScan:
        return {std::make_unique<COesisJsonResult>(), nullptr};
    default:
        return {};
    }
}

} // namespace

CAMOesisV4Impl::CAMOesisV4Impl() : COesisModule(kInterfaceId)
{
    QS_LOG_DEBUG(s_log, L"CAMOesisV4Impl: Interface Id: " << m_interfaceId);
}

CAMOesisV4Impl::~CAMOesisV4Impl()
{
    QS_LOG_DEBUG(s_log, L"~CAMOesisV4Impl: Interface Id: " << m_interfaceId);
}

int CAMOesisV4Impl::ProcessResult(COesisInput input, const std::wstring& reply, COesisOutput* output)
{
    using namespace JSON_WRAPPER;
    const int32_t method = input.GetMethodId();
    Reader reader = ReaderFor(method);
    int32_t code = -1;
    const int read = ReadReply(reply, reader.parser.get(), output, &code);
    if (read != 0) {
        if (read == -2 && reader.loggedAs != nullptr)
            QS_LOG_ERROR(s_log, L"ProcessResult: Failed to parse "
                                    << reader.loggedAs << L" result - "
                                    << VELMAR_COMMON::Logging::LogExcerpt(
                                           StringUtils::convertWideStringToString(reply)));
        return -1;
    }
    switch (method) {
    case kGetRTP:
        output->SetResult(static_cast<COesisJsonRTPStatusResult&>(*reader.parser).GetRTPStatus());
        break;
    case kGetDefinitionsState:
        output->SetResult(static_cast<COesisJsonDefinitionStateResult&>(*reader.parser).GetDefinitions());
        break;
    case kGetLastScanTime:
        output->SetResult(static_cast<COesisJsonLastScanTimeResult&>(*reader.parser).GetLastScanTime());
        break;
    case kGetScanState:
        output->SetResult(static_cast<COesisJsonAppStatusResult&>(*reader.parser).GetAppStatus());
        break;
    default:
        break; // the actions: the common part alone
    }
    if (code < 0 && reader.loggedAs != nullptr)
        QS_LOG_DEBUG(s_log, L"ProcessResult: " << reader.loggedAs << L" failed with error - " << code
                                               << L". Output - " << Widen(reader.parser->ToString()));
    return code;
}

int CAMOesisV4Impl::GetAntiVirusDefinitions(OesisProductInfo product, int timeFrame,
                                            OesisAVDefinitions& definitions)
{
    const std::wstring name = Widen(product.m_productName);
    OesisAVDefinitions answer;
    std::string error;
    const int result =
        Request(kGetDefinitionsState,
                {{L"signature", SignatureArgument(product.m_signature)}, {L"timeframe", Argument(timeFrame)}},
                &answer, &error);
    if (result >= 0 && error.empty())
        definitions = answer;
    return ReportRead(
        s_log, result, error, L"GetAntiVirusDefinitions: Failed to get definition updates for '" + name,
        L"GetAntiVirusDefinitions: Definition updates for '" + name, [&] { return answer.ToString(); });
}

int CAMOesisV4Impl::GetAntiVirusRTPStatus(OesisProductInfo product, OesisAVRTPStatus& status)
{
    const std::wstring name = Widen(product.m_productName);
    OesisAVRTPStatus answer;
    std::string error;
    const int result =
        Request(kGetRTP, {{L"signature", SignatureArgument(product.m_signature)}}, &answer, &error);
    if (result >= 0 && error.empty())
        status = answer;
    return ReportRead(s_log, result, error, L"GetAntiVirusRTPStatus: Failed to read RTP status of '" + name,
                      L"GetAntiVirusRTPStatus: RTP status of '" + name, [&] { return answer.ToString(); });
}

int CAMOesisV4Impl::GetAntiVirusLastScanTime(OesisProductInfo product, std::string scanType,
                                             OesisAVLastScanTime& lastScan)
{
    const std::wstring name = Widen(product.m_productName);
    OesisAVLastScanTime answer;
    std::string error;
    const int result = Request(
        kGetLastScanTime,
        {{L"signature", SignatureArgument(product.m_signature)}, {L"scan_type", TextArgument(scanType)}},
        &answer, &error);
    if (result >= 0 && error.empty())
        lastScan = answer;
    return ReportRead(
        s_log, result, error, L"GetAntiVirusLastScanTime: Failed to read Last Scan time of '" + name,
        L"GetAntiVirusLastScanTime: Last Scan time of '" + name, [&] { return answer.ToString(); });
}

int CAMOesisV4Impl::StartAntiVirusDefinitionsUpdate(OesisProductInfo product)
{
    const std::wstring name = Widen(product.m_productName);
    return ReportAction(
        s_log, Request(kUpdateDefinitions, {{L"signature", SignatureArgument(product.m_signature)}}),
        L"StartAntiVirusDefinitionsUpdate: Failed to update antivirus defintions for '" + name,
        L"StartAntiVirusDefinitionsUpdate: Successully initiated definitions update for '" + name + L"'.");
}

int CAMOesisV4Impl::EnableAntiVirusRTPStatus(OesisProductInfo product)
{
    const std::wstring name = Widen(product.m_productName);
    return ReportAction(s_log, Request(kEnableRTP, {{L"signature", SignatureArgument(product.m_signature)}}),
                        L"EnableAntiVirusRTPStatus: Failed to enable rtp status of '" + name,
                        L"EnableAntiVirusRTPStatus: Successully enabled rtp status of '" + name + L"'.");
}

int CAMOesisV4Impl::IsAntiVirusScanInProgress(OesisProductInfo product, bool& inProgress)
{
    const std::wstring name = Widen(product.m_productName);
    OesisAppStatus answer;
    std::string error;
    const int result =
        Request(kGetScanState, {{L"signature", SignatureArgument(product.m_signature)}}, &answer, &error);
    if (result >= 0 && error.empty())
        inProgress = answer.m_scanState;
    return ReportRead(s_log, result, error,
                      L"IsAntiVirusScanInProgress: Failed to check if scan is in progress for '" + name,
                      L"IsAntiVirusScanInProgress: Scan State of '" + name,
                      [&] { return answer.ToString(); });
}

int CAMOesisV4Impl::StartAntiVirusScan(OesisProductInfo product, std::string scanType, std::string path,
                                       bool clean)
{
    const std::wstring name = Widen(product.m_productName);
    const std::wstring type = Widen(scanType);
    return ReportAction(s_log,
                        Request(kStartScan, {{L"signature", SignatureArgument(product.m_signature)},
                                             {L"scan_type", TextArgument(scanType)},
                                             {L"path", TextArgument(path)},
                                             {L"clean", Argument(clean)}}),
                        L"StartAntiVirusScan: Failed to start " + type + L" scan using '" + name,
                        L"StartAntiVirusScan: Successully initiated " + type + L" scan using '" + name +
                            L"'.");
}
