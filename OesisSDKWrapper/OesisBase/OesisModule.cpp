#include "OesisSDKWrapper/OesisBase/OesisModule.h"

#include <ace/Refcounted_Auto_Ptr.h>
#include <ace/Thread_Mutex.h>

#include "OesisSDKWrapper/OesisHelper/LentText.h"
#include "OesisSDKWrapper/OesisHelper/OesisHelper.h"
#include "OesisSDKWrapper/OesisV4/OesisV4LibraryWrapper.h"
#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonMessage.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/StringUtils.h"

namespace {

VELMAR_COMMON::Logger s_log("ZuvURI.OesisModule");

struct ReplyChars; // the lent text of a call's reply

// The request for the debug log: a "password" argument shows only its length.
std::wstring ForLog(const COesisInput& input, const std::wstring& request)
{
    const auto& arguments = input.ExtraArguments();
    if (arguments.find(L"password") == arguments.end())
        return request;
    auto masked = arguments;
    for (auto& argument : masked)
        if (argument.first == L"password" && argument.second.isString())
            static_cast<Json::Value&>(argument.second) =
                "<" + std::to_string(argument.second.asString().size()) + " characters>";
    JSON_WRAPPER::COesisJsonInput message(input.GetMethodId());
    message.SetAttributes(masked);
    std::wstring text;
    COesisHelper::CreateJSONFromMessage(&message, text);
    return text;
}

// Text the compact writer copies as it is: printable ASCII without quote or
// backslash.
bool IsPlainText(const char* begin, const char* end)
{
    for (const char* c = begin; c != end; ++c)
        if (*c < 0x20 || *c > 0x7E || *c == '"' || *c == '\\')
            return false;
    return true;
}

// One member as the compact writer gives it, when its value is null, an
// integer, a boolean or plain text; false otherwise. The key is plain.
bool AppendPlain(std::string& text, const std::string& key, const Json::Value& value)
{
    text += '"';
    text += key;
    text += "\":";
    switch (value.type()) {
    case Json::nullValue:
        text += "null";
        return true;
    case Json::intValue:
        text += std::to_string(value.asLargestInt());
        return true;
    case Json::uintValue:
        text += std::to_string(value.asLargestUInt());
        return true;
    case Json::booleanValue:
        text += value.asBool() ? "true" : "false";
        return true;
    case Json::stringValue: {
        const char* begin = nullptr;
        const char* end = nullptr;
        if (!value.getString(&begin, &end) || !IsPlainText(begin, end))
            return false;
        text += '"';
        text.append(begin, end);
        text += '"';
        return true;
    }
    default:
        return false;
    }
}

// The request written straight from the input when every member is plain:
// the same text the message's compact writer gives, without building the
// document. False for anything else, which goes the writer's way.
bool PlainRequest(const COesisInput& input, std::wstring& json)
{
    static const std::string kMethod = COesisHelper::GetV4ApiJsonKey(L"method");
    static const std::string kOpening = "{\"" + COesisHelper::GetV4ApiJsonKey(L"input") + "\":{";
    std::string text = kOpening;
    Json::Value method(input.GetMethodId());
    bool methodDone = false;
    bool first = true;
    auto append = [&](const std::string& key, const Json::Value& value) {
        if (!first)
            text += ',';
        first = false;
        return AppendPlain(text, key, value);
    };
    std::string key;
    for (const auto& argument : input.ExtraArguments()) {
        key.clear();
        for (const wchar_t c : argument.first) {
            if (c < 0x20 || c > 0x7E || c == L'"' || c == L'\\')
                return false;
            key += static_cast<char>(c);
        }
        if (!methodDone && key >= kMethod) {
            methodDone = true;
            if (key != kMethod && !append(kMethod, method))
                return false;
        }
        if (!append(key, argument.second))
            return false;
    }
    if (!methodDone && !append(kMethod, method))
        return false;
    text += "}}";
    json.assign(text.begin(), text.end());
    return true;
}

} // namespace

COesisModule::COesisModule(int32_t interfaceId)
    : m_interfaceId(interfaceId), m_pLibraryWrapper(COesisV4LibraryWrapper::GetInstance())
{
    if (m_pLibraryWrapper == nullptr)
        QS_LOG_ERROR(s_log, L"COesisModule: Failed to get OesisV4LibraryWrapper object");
}

int COesisModule::ExecuteInterfaceMethod(COesisInput input, COesisOutput* output)
{
    std::wstring request;
    LentText<std::wstring, ReplyChars> lent;
    std::wstring& reply = *lent;
    const int32_t methodId = input.GetMethodId();
    // The method's name, looked up only for a log line.
    const auto name = [methodId] { return COesisHelper::GetV4MethodName(methodId); };
    if (output == nullptr) {
        QS_LOG_ERROR(s_log, L"ExecuteInterfaceMethod: Invalid params");
        return -1;
    }
    if (methodId == -100) {
        QS_LOG_ERROR(s_log, L"ProcessInputArguments: V4 Method Id is not found for '" << name() << L"'.");
        return -1;
    }
    const int built = ProcessInputArguments(input, request);
    if (built < 0) {
        QS_LOG_ERROR(s_log, L"ExecuteInterfaceMethod: Failed to process input arguments for '"
                                << name() << L"'. Error - " << built);
        return built;
    }
    if (request.empty()) {
        QS_LOG_ERROR(s_log, L"ExecuteInterfaceMethod: Empty input json for '" << name() << L"'.");
        return -1;
    }
    QS_LOG_DEBUG(s_log, L"ExecuteInterfaceMethod: Input json string = " << ForLog(input, request));
    if (m_pLibraryWrapper == nullptr) {
        QS_LOG_DEBUG(s_log, L"ExecuteInterfaceMethod: Oesis V4 Library wrapper not created.");
        return -5;
    }
    const int32_t status = m_pLibraryWrapper->WAAPIInvoke(request, reply);
    if (status < 0) {
        QS_LOG_ERROR(s_log, L"ExecuteInterfaceMethod: Failed to execute '"
                                << name() << L"'. Return Code: " << status
                                << (reply.empty() ? L"" : L" Error: ") << reply);
        return status;
    }
    QS_LOG_DEBUG(s_log,
                 L"ExecuteInterfaceMethod: Executed '" << name() << L"' successfully. Output - " << reply);
    const int result = ProcessResult(std::move(input), reply, output);
    if (result < 0)
        QS_LOG_ERROR(s_log, L"ExecuteInterfaceMethod: Failed to process result for '"
                                << name() << L"'. Error - " << result);
    return result;
}

int COesisModule::ProcessInputArguments(const COesisInput& input, std::wstring& json)
{
    if (PlainRequest(input, json))
        return 0;
    MessageSPtr message(new JSON_WRAPPER::COesisJsonInput(input.GetMethodId()));
    static_cast<JSON_WRAPPER::COesisJsonInput*>(message.get())->SetAttributes(input.ExtraArguments());
    if (COesisHelper::CreateJSONFromMessage(message, json) && !json.empty())
        return 0;
    QS_LOG_ERROR(s_log, L"ProcessInputArguments: Failed to create input json for '"
                            << COesisHelper::GetV4MethodName(input.GetMethodId()) << L"'.");
    return -1;
}

int COesisModule::ReadReply(const std::wstring& reply, JSON_WRAPPER::COesisJsonResult* result,
                            COesisOutput* output, int32_t* code)
{
    if (reply.empty() || output == nullptr)
        return -1;
    Json::Value root;
    if (!COesisHelper::ParseJSON(reply, &root)) {
        QS_LOG_ERROR(s_log, L"ProcessResult: Failed to parse json data.");
        return -1;
    }
    if (result == nullptr)
        return -1;
    JSON_WRAPPER::MessageObj content(std::move(root));
    if (result->Deserialize(content) != 0)
        return -2;
    output->SetErrorCode(result->GetErrorCode());
    output->SetMethodId(result->GetMethodId());
    output->SetTimeStamp(result->GetTimeStamp());
    output->SetTiming(result->GetTiming());
    *code = result->GetErrorCode();
    return 0;
}

int COesisModule::ReadCommonReply(const std::wstring& reply, COesisOutput* output)
{
    JSON_WRAPPER::COesisJsonResult result;
    int32_t code = -1;
    return ReadReply(reply, result, output, &code) == 0 ? code : -1;
}

int COesisModule::Call(int32_t methodId, const Arguments& arguments, COesisOutput* output)
{
    COesisInput input;
    input.SetInterfaceId(m_interfaceId);
    input.SetMethodId(methodId);
    input.SetExtraArguments(arguments);
    return ExecuteInterfaceMethod(std::move(input), output);
}

int COesisModule::Request(int32_t methodId, const Arguments& arguments)
{
    COesisOutput output;
    return Call(methodId, arguments, &output);
}

JSON_WRAPPER::ValueObj COesisModule::SignatureArgument(int64_t signature)
{
    JSON_WRAPPER::ValueObj value;
    static_cast<Json::Value&>(value) = static_cast<int32_t>(static_cast<uint32_t>(signature));
    return value;
}

JSON_WRAPPER::ValueObj COesisModule::TextArgument(const std::string& text)
{
    return JSON_WRAPPER::ValueObj(StringUtils::convertStringToWideString(text));
}

int COesisModule::ReportRead(const VELMAR_COMMON::Logger& log, int result, const std::string& castError,
                             const std::wstring& failure, const std::wstring& success,
                             const std::function<std::string()>& record)
{
    if (!castError.empty()) {
        QS_LOG_ERROR(log, failure << L"'. Exception - " << VELMAR_COMMON::Logging::Widen(castError));
        return -1;
    }
    if (result < 0)
        QS_LOG_ERROR(log, failure << L"'. Error - " << result);
    else
        QS_LOG_DEBUG(log, success << L"': " << VELMAR_COMMON::Logging::Widen(record()));
    return result;
}

int COesisModule::ReportAction(const VELMAR_COMMON::Logger& log, int result, const std::wstring& failure,
                               const std::wstring& success)
{
    if (result < 0)
        QS_LOG_ERROR(log, failure << L"'. Error - " << result);
    else
        QS_LOG_DEBUG(log, success);
    return result;
}
