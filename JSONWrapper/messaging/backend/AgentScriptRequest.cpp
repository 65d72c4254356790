#include "JSONWrapper/messaging/backend/AgentScriptRequest.h"

#include <cctype>
#include <climits>
#include <cstdint>
#include <exception>

#include "JSONWrapper/messaging/MessageConstants.h"
#include "JSONWrapper/utils/JSONUtils.h"
#include "common/Logging/Log.h"
#include "common/SoHFactory/HealthTypes.h"
#include "common/SystemUtils/StringUtils.h"

using VELMAR_COMMON::LogLevel;
using VELMAR_COMMON::Logging::Widen;

namespace JSON_WRAPPER {

namespace {

VELMAR_COMMON::Logger s_log("JsonWrapper.AgentScriptRequest");

using MC = MessageConstants;

// A JSON integer that fits in 32 bits.
bool IsInt32(const Json::Value& value)
{
    return (value.type() == Json::intValue || value.type() == Json::uintValue) && value.isInt();
}

// An integer parameter of a configuration object: a JSON integer, signed or
// unsigned, in the signed 32-bit range. Anything else leaves out unchanged.
bool GetIntParameter(const Json::Value& object, const std::string& key, std::int32_t& out)
{
    const Json::Value* member =
        object.isObject() ? object.find(key.data(), key.data() + key.size()) : nullptr;
    if (member != nullptr && IsInt32(*member)) {
        out = member->asInt();
        return true;
    }
    QS_LOG_ERROR(s_log, L"GetParameterValue: Invalid data type for '"
                            << Widen(key) << L"' = "
                            << static_cast<int>(member ? member->type() : Json::nullValue));
    return false;
}

// The number at the start of text, as the server writes counts ("30", " 12s"):
// 0 when the text does not start with one; held to the 32-bit range.
std::int32_t LeadingInt(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > static_cast<long long>(INT_MAX) + 1)
            break;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<std::int32_t>(value);
}

// Logs one diagnostic line of FillValues when logging is on.
void Diag(bool log, LogLevel level, const std::wstring& text)
{
    if (log)
        QS_LOG(s_log, level, text);
}

// Reads one text key of a configuration object. Returns whether it was
// contained; logs "does not contain" or "contains empty value" with word.
bool ReadText(const Json::Value& object, const std::string& key, const wchar_t* word, LogLevel level,
              bool log, std::string& target)
{
    std::string text;
    if (!JSONUtils::GetParameterValue(object, key, text)) {
        Diag(log, level, std::wstring(L"FillValues: Input does not contain ") + word);
        return false;
    }
    if (text.empty())
        Diag(log, level, std::wstring(L"FillValues: Input contains empty value for ") + word);
    target = text;
    Diag(log, LogLevel::Debug, std::wstring(L"FillValues: ") + word + L" = " + Widen(text));
    return true;
}

// A flag of a configuration object: true only for "true" in any case.
bool ReadFlag(const Json::Value& object, const std::string& key, const wchar_t* word, bool log)
{
    std::string text;
    ReadText(object, key, word, LogLevel::Warn, log, text);
    return StringUtils::caseIgnoreCmp(text, "true");
}

// A count of a configuration object written as text; -1 when empty or absent.
std::int32_t ReadCount(const Json::Value& object, const std::string& key, const wchar_t* word, bool log)
{
    std::string text;
    if (!ReadText(object, key, word, LogLevel::Warn, log, text) || text.empty())
        return -1;
    return LeadingInt(text);
}

std::int32_t ReadInteger(const Json::Value& object, const std::string& key, const wchar_t* word, bool log)
{
    std::int32_t value = -1;
    if (!GetIntParameter(object, key, value)) {
        Diag(log, LogLevel::Warn, std::wstring(L"FillValues: Input does not contain ") + word);
        return -1;
    }
    if (value == -1)
        Diag(log, LogLevel::Warn, std::wstring(L"FillValues: Input contains empty value for ") + word);
    Diag(log, LogLevel::Debug, std::wstring(L"FillValues: ") + word + L" = " + std::to_wstring(value));
    return value;
}

// Message form: the member key, or null (logged) when it is missing or null.
const Json::Value* Member(const MessageObj& content, const std::string& key, const wchar_t* words)
{
    const Json::Value* value = content.Find(key);
    if (value == nullptr || value->isNull()) {
        QS_LOG_DEBUG(s_log, L"Agent Script Request does not contain " << words);
        return nullptr;
    }
    return value;
}

void LogWrongType(const wchar_t* words, const Json::Value& value)
{
    QS_LOG_ERROR(s_log, L"Invalid Agent Script Request " << words << L" data type = "
                                                         << static_cast<int>(value.type()));
}

} // namespace

CAgentScriptRequest::CAgentScriptRequest() : CEncryptedMessage(MT_AGENT_SCRIPT_REQUEST) {}

CAgentScriptRequest::CAgentScriptRequest(const CCustomScriptDetails& details)
    : CEncryptedMessage(MT_AGENT_SCRIPT_REQUEST), CCustomScriptDetails(details)
{
}

CAgentScriptRequest::~CAgentScriptRequest() = default;

bool CAgentScriptRequest::Parse(const std::string& text, bool log)
{
    try {
        Json::Value document;
        if (!JSONUtils::DecodeFromJSON(text, document, log)) {
            if (log)
                QS_LOG_ERROR(s_log, L"Parse: Failed to decode Json String - " << Widen(text));
            return false;
        }
        m_document = document;
        if (m_document.isNull()) {
            if (log)
                QS_LOG_ERROR(s_log, L"Parse: Root Json is Null - " << Widen(text));
            return false;
        }
        return FillValues(m_document, log);
    } catch (const std::exception& e) {
        if (log) {
            QS_LOG_ERROR(s_log, L"Parse: Could not parse Json string - " << Widen(text));
            QS_LOG_ERROR(s_log, L"Parse: Exception - " << Widen(e.what()));
        }
        return false;
    }
}

bool CAgentScriptRequest::FillValues(Json::Value object, bool log)
{
    try {
        if (!object.isObject()) {
            if (log)
                QS_LOG_ERROR(s_log,
                             L"FillValues: Invalid Json object type - " << static_cast<int>(object.type()));
            return false;
        }
        if (!ReadText(object, MC::MK_PATH, L"path", LogLevel::Error, log, m_path))
            return false;
        std::string name;
        if (JSONUtils::GetParameterValue(object, MC::MK_NAME, name))
            m_scriptName = name;
        else
            m_scriptName = m_path;
        Diag(log, LogLevel::Debug, L"FillValues: name = " + Widen(m_scriptName));
        if (!ReadText(object, MC::MK_COMMAND, L"command", LogLevel::Error, log, m_command))
            return false;
        if (!ReadText(object, MC::MK_EXECUTION_LEVEL, L"execution level", LogLevel::Error, log,
                      m_executionLevel))
            return false;

        ReadText(object, MC::MK_OS_TYPE, L"osType", LogLevel::Error, log, m_osType);
        ReadText(object, MC::MK_SHA256, L"sha256", LogLevel::Debug, log, m_sha256);
        m_waitTime = ReadCount(object, MC::MK_WAIT_TIME, L"waitTime", log);
        m_passResults = ReadFlag(object, MC::MK_PASS_RESULTS, L"passResults", log);
        ReadText(object, MC::MK_SUCCESS_MSG, L"successMsg", LogLevel::Warn, log, m_successMsg);
        ReadText(object, MC::MK_FAILURE_MSG, L"failureMsg", LogLevel::Warn, log, m_failureMsg);
        ReadText(object, MC::MK_PROGRESS_MSG, L"progressMsg", LogLevel::Warn, log, m_progressMsg);
        ReadText(object, MC::MK_DESCRIPTION, L"description", LogLevel::Warn, log, m_description);
        ReadText(object, MC::MK_DOWNLOAD_URL, L"downloadUrl", LogLevel::Warn, log, m_downloadURL);
        m_validateURLCert = ReadFlag(object, MC::MK_VALIDATE_URL_CERT, L"validateUrlCert", log);
        m_executionTimeOut = ReadCount(object, MC::MK_EXECUTION_TIMEOUT, L"scriptExecTimeout", log);
        ReadText(object, MC::MK_SIGNER_NAME, L"signerName", LogLevel::Warn, log, m_signerName);

        std::string format;
        m_outputFormat = OUTPUT_FORMAT_NOT_SET;
        if (ReadText(object, MC::MK_OUTPUT_FORMAT, L"outputFormat", LogLevel::Warn, log, format) &&
            !format.empty()) {
            if (StringUtils::caseIgnoreCmp(format, "keyValuePair"))
                m_outputFormat = OUTPUT_FORMAT_KEY_VALUE_PAIR;
            else if (StringUtils::caseIgnoreCmp(format, "json"))
                m_outputFormat = OUTPUT_FORMAT_JSON;
            else if (log)
                QS_LOG_WARN(s_log, L"FillValues: Invalid output format - " << Widen(format));
        }

        m_outputKeys.clear();
        if (!JSONUtils::GetParameterValue(object, MC::MK_OUTPUT_KEYS_LIST, m_outputKeys))
            Diag(log, LogLevel::Warn, L"FillValues: Input does not contain outputKeys");
        else if (m_outputKeys.empty())
            Diag(log, LogLevel::Warn, L"FillValues: Input contains empty value for outputKeys");

        m_healthCollectionInterval =
            ReadInteger(object, MC::MK_HEALTH_COLLECTION_INTERVAL, L"healthCollectionInterval", log);
        m_gracePeriod = ReadInteger(object, MC::MK_MISSING_PATCHES_GRACE_PERIOD, L"gracePeriod", log);
        return true;
    } catch (const std::exception& e) {
        if (log)
            QS_LOG_ERROR(s_log, L"FillValues: Exception - " << Widen(e.what()));
        return false;
    }
}

bool CAgentScriptRequest::ParseCustomScriptsList(const std::string& text,
                                                 std::map<std::string, CCustomScriptDetails>& scripts,
                                                 bool log)
{
    try {
        Json::Value document;
        if (!JSONUtils::DecodeFromJSON(text, document, log)) {
            if (log)
                QS_LOG_ERROR(s_log,
                             L"ParseCustomScriptsList: Failed to decode Json String - " << Widen(text));
            return false;
        }
        m_document = document;
        if (!m_document.isArray()) {
            if (log)
                QS_LOG_ERROR(s_log, L"ParseCustomScriptsList: Invalid Root Json type - "
                                        << static_cast<int>(m_document.type()));
            return false;
        }
        for (const Json::Value& element : m_document) {
            if (!element.isObject()) {
                if (log)
                    QS_LOG_ERROR(s_log, L"ParseCustomScriptsList: Invalid custom script object type - "
                                            << static_cast<int>(element.type()));
                continue;
            }
            CAgentScriptRequest script;
            if (!script.FillValues(element, log)) {
                if (log)
                    QS_LOG_ERROR(s_log, L"ParseCustomScriptsList: Failed to fill custom script values.");
                continue;
            }
            if (log)
                QS_LOG_DEBUG(s_log, L"ParseCustomScriptsList: Adding custom script to list - " << Widen(
                                        script.m_scriptName.empty() ? script.m_path : script.m_scriptName));
            scripts.emplace(script.m_scriptName, script.GetCustomScriptDetails());
        }
        return true;
    } catch (const std::exception& e) {
        if (log) {
            QS_LOG_ERROR(s_log, L"ParseCustomScriptsList: Could not parse Json string - " << Widen(text));
            QS_LOG_ERROR(s_log, L"ParseCustomScriptsList: Exception - " << Widen(e.what()));
        }
        return false;
    }
}

int CAgentScriptRequest::Serialize(int id)
{
    MessageObj& content = ContentObject();
    // Optional keys go when their field is unset, so a message sent again after
    // a change never carries a stale value.
    auto put = [&content](const std::string& key, bool present, Json::Value value) {
        if (present)
            content[key] = std::move(value);
        else
            content.removeMember(key);
    };
    put(MC::MK_PATH, true, JSONUtils::ConvertStringToArrayValue(m_path));
    put(MC::MK_NAME, !m_scriptName.empty(), JSONUtils::ConvertStringToArrayValue(m_scriptName));
    put(MC::MK_LOCAL_PATH, !m_localPath.empty(), JSONUtils::ConvertStringToArrayValue(m_localPath));
    put(MC::MK_COMMAND, true, JSONUtils::ConvertStringToArrayValue(m_command));
    put(MC::MK_SHA256, true, m_sha256);
    put(MC::MK_EXECUTION_LEVEL, true, m_executionLevel);
    put(MC::MK_OS_TYPE, true, m_osType);
    put(MC::MK_WAIT_TIME, true, m_waitTime);
    put(MC::MK_EXECUTION_TIMEOUT, true, m_executionTimeOut);
    put(MC::MK_PASS_RESULTS, true, m_passResults);
    put(MC::MK_SUCCESS_MSG, !m_successMsg.empty(), JSONUtils::ConvertStringToArrayValue(m_successMsg));
    put(MC::MK_FAILURE_MSG, !m_failureMsg.empty(), JSONUtils::ConvertStringToArrayValue(m_failureMsg));
    put(MC::MK_PROGRESS_MSG, !m_progressMsg.empty(), JSONUtils::ConvertStringToArrayValue(m_progressMsg));
    put(MC::MK_DESCRIPTION, !m_description.empty(), JSONUtils::ConvertStringToArrayValue(m_description));
    put(MC::MK_DOWNLOAD_URL, !m_downloadURL.empty(), m_downloadURL);
    put(MC::MK_VALIDATE_URL_CERT, !m_downloadURL.empty(), m_validateURLCert);
    put(MC::MK_SIGNER_NAME, !m_signerName.empty(), m_signerName);
    put(MC::MK_OUTPUT_FORMAT, m_outputFormat != OUTPUT_FORMAT_NOT_SET,
        static_cast<Json::Int>(static_cast<std::uint32_t>(m_outputFormat)));
    Json::Value keys;
    for (const std::string& key : m_outputKeys) {
        if (!key.empty())
            keys.append(key);
    }
    put(MC::MK_OUTPUT_KEYS_LIST, !keys.isNull(), keys);
    put(MC::MK_HEALTH_COLLECTION_INTERVAL, m_healthCollectionInterval > 0, m_healthCollectionInterval);
    put(MC::MK_MISSING_PATCHES_GRACE_PERIOD, m_gracePeriod > 0, m_gracePeriod);
    put(MC::MK_HEALTH_STATUS,
        m_healthState == VELMAR_COMMON::HEALTHY || m_healthState == VELMAR_COMMON::QUARANTINE, m_healthState);
    put(MC::MK_LAST_UNHEALTHY_TIME_STAMP, m_lastUnhealthyTimeStamp > 0,
        std::to_string(m_lastUnhealthyTimeStamp));
    return CEncryptedMessage::Serialize(id);
}

int CAgentScriptRequest::Deserialize(MessageObj& content)
{
    QS_LOG_DEBUG(s_log, L"In CAgentScriptRequest::Deserialize()");
    if (CEncryptedMessage::Deserialize(content) != 0) {
        QS_LOG_ERROR(s_log, L"Deserialize: Failed to parse message contents.");
        return 1;
    }
    const MessageObj& c = m_contentObj;

    // Byte-array text; wrong type: fail unless failOnWrongType is false.
    auto bytes = [&c](const std::string& key, const wchar_t* words, bool failOnWrongType,
                      std::string& target) {
        const Json::Value* v = Member(c, key, words);
        if (v == nullptr)
            return true;
        if (v->isArray()) {
            target = JSONUtils::ConvertArrayValueToString(*v);
            return true;
        }
        if (!failOnWrongType)
            return true;
        LogWrongType(words, *v);
        return false;
    };
    auto text = [&c](const std::string& key, const wchar_t* words, bool failOnWrongType,
                     std::string& target) {
        const Json::Value* v = Member(c, key, words);
        if (v == nullptr)
            return true;
        if (v->isString()) {
            target = v->asString();
            return true;
        }
        if (!failOnWrongType)
            return true;
        LogWrongType(words, *v);
        return false;
    };
    auto integer = [&c](const std::string& key, const wchar_t* words, bool failOnWrongType,
                        std::int32_t& target) {
        const Json::Value* v = Member(c, key, words);
        if (v == nullptr)
            return true;
        if (IsInt32(*v) && v->type() == Json::intValue) {
            target = v->asInt();
            return true;
        }
        if (!failOnWrongType)
            return true;
        LogWrongType(words, *v);
        return false;
    };
    auto flag = [&c](const std::string& key, const wchar_t* words, bool failOnWrongType, bool& target) {
        const Json::Value* v = Member(c, key, words);
        if (v == nullptr)
            return true;
        if (v->isBool()) {
            target = v->asBool();
            return true;
        }
        LogWrongType(words, *v);
        return !failOnWrongType;
    };

    bytes(MC::MK_NAME, L"name", false, m_scriptName);
    if (!bytes(MC::MK_PATH, L"path", true, m_path) ||
        !bytes(MC::MK_LOCAL_PATH, L"local path", true, m_localPath) ||
        !bytes(MC::MK_COMMAND, L"command", true, m_command) ||
        !text(MC::MK_SHA256, L"sha256", true, m_sha256) ||
        !text(MC::MK_EXECUTION_LEVEL, L"execution level", true, m_executionLevel))
        return 1;
    // A mistyped OS type is reported and leaves the field as it was.
    if (const Json::Value* os = Member(c, MC::MK_OS_TYPE, L"osType")) {
        if (os->isString())
            m_osType = os->asString();
        else
            LogWrongType(L"osType", *os);
    }
    if (!integer(MC::MK_WAIT_TIME, L"wait time", true, m_waitTime) ||
        !integer(MC::MK_EXECUTION_TIMEOUT, L"max timeout", true, m_executionTimeOut) ||
        !flag(MC::MK_PASS_RESULTS, L"pass results", true, m_passResults) ||
        !bytes(MC::MK_SUCCESS_MSG, L"success msg", true, m_successMsg) ||
        !bytes(MC::MK_FAILURE_MSG, L"failure msg", true, m_failureMsg) ||
        !bytes(MC::MK_PROGRESS_MSG, L"progress msg", true, m_progressMsg) ||
        !bytes(MC::MK_DESCRIPTION, L"description", true, m_description) ||
        !text(MC::MK_DOWNLOAD_URL, L"info url", true, m_downloadURL))
        return 1;
    flag(MC::MK_VALIDATE_URL_CERT, L"validate url certificate", false, m_validateURLCert);
    text(MC::MK_SIGNER_NAME, L"info signer name", false, m_signerName);

    std::int32_t format = static_cast<std::int32_t>(m_outputFormat);
    if (integer(MC::MK_OUTPUT_FORMAT, L"info output format", false, format))
        m_outputFormat = static_cast<OutputFormat>(static_cast<std::uint32_t>(format));
    if (const Json::Value* keys = Member(c, MC::MK_OUTPUT_KEYS_LIST, L"info output keys")) {
        if (keys->isArray()) {
            m_outputKeys.clear();
            for (const Json::Value& key : *keys) {
                if (key.isString() && !key.asString().empty())
                    m_outputKeys.insert(key.asString());
            }
        }
    }
    integer(MC::MK_HEALTH_COLLECTION_INTERVAL, L"info health collection interval", false,
            m_healthCollectionInterval);
    integer(MC::MK_MISSING_PATCHES_GRACE_PERIOD, L"info grace period", false, m_gracePeriod);
    integer(MC::MK_HEALTH_STATUS, L"info health statue", false, m_healthState);
    std::string stamp;
    if (text(MC::MK_LAST_UNHEALTHY_TIME_STAMP, L"info last unhealthy timestamp", false, stamp) &&
        !stamp.empty()) {
        long parsed = 0;
        static_assert(sizeof(long) == 8, "time stamps need a 64-bit long");
        if (StringUtils::toIntType<long>(stamp, &parsed))
            m_lastUnhealthyTimeStamp = parsed;
    }
    return 0;
}

CCustomScriptDetails CAgentScriptRequest::GetCustomScriptDetails() const
{
    return static_cast<const CCustomScriptDetails&>(*this);
}

CCustomScriptDetails CAgentScriptRequest::GetRemediationScript() const
{
    return m_remediationScript;
}

void CAgentScriptRequest::SetRemediationScript(const CCustomScriptDetails& script)
{
    m_remediationScript = script;
}

std::string CAgentScriptRequest::ToString() const
{
    return "AgentScriptRequest: " + CCustomScriptDetails::ToString();
}

} // namespace JSON_WRAPPER
