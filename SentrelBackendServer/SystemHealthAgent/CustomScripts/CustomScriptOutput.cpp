// The output record of a custom script, its two parsers and its JSON form.
#include <json/writer.h>

#include <string_view>

#include "JSONWrapper/messaging/MessageConstants.h"
#include "JSONWrapper/utils/JSONUtils.h"
#include "SentrelBackendServer/SystemHealthAgent/CustomScripts/CustomScriptHelper.h"
#include "common/SystemUtils/StringUtils.h"

using JSON_WRAPPER::JSONUtils;
using JSON_WRAPPER::MessageConstants;

namespace VELMAR_COMMON {

using Logging::LogExcerpt;
using Logging::Widen;

namespace {

std::string_view Trim(std::string_view text)
{
    constexpr std::string_view kBlanks = " \t\r\n";
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    const std::size_t last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

// `"key":value` as the compact writer puts it inside an object.
std::string MemberText(const std::string& key, const Json::Value& value)
{
    Json::Value one(Json::objectValue);
    one[key] = value;
    std::string text;
    JSONUtils::EncodeToJSON(one, &text, true);
    // "{" + member + "}\n"
    return text.size() >= 3 ? text.substr(1, text.size() - 3) : std::string();
}

} // namespace

std::string CCustomScriptOutput::ToString() const
{
    std::string text = "exitCode=" + std::to_string(exitCode) + " outputValues=[";
    bool first = true;
    for (const auto& [key, value] : outputValues) {
        if (!first)
            text += ", ";
        first = false;
        text += "(" + key + "=" + JSONUtils::GetJsonValueAsString(value) + ")";
    }
    return text + "] commandOutput=" + commandOutput;
}

bool CCustomScriptHelper::ParseCommandOutput(CCustomScriptDetails details, CCustomScriptOutput& output)
{
    std::map<std::string, Json::Value> values;
    bool parsed = false;
    switch (details.m_outputFormat) {
    case CCustomScriptDetails::OUTPUT_FORMAT_KEY_VALUE_PAIR:
        parsed = ParseKeyValueOutput(details.m_outputKeys, output.commandOutput, values);
        break;
    case CCustomScriptDetails::OUTPUT_FORMAT_JSON:
        parsed = ParseJsonOutput(details.m_outputKeys, output.commandOutput, values);
        break;
    default:
        QS_LOG_ERROR(logger(), L"ParseCommandOutput: Invalid output format - "
                                   << static_cast<std::uint32_t>(details.m_outputFormat));
        return false;
    }
    if (!values.empty())
        output.outputValues = std::move(values);
    return parsed;
}

bool CCustomScriptHelper::ParseKeyValueOutput(const std::set<std::string>& keys, const std::string& text,
                                              std::map<std::string, Json::Value>& values)
{
    try {
        // The first occurrence of a key wins; only expected keys are kept, so
        // only they need remembering.
        std::set<std::string> taken;
        std::size_t pairs = 0;
        const std::string_view all(text);
        std::size_t at = 0;
        while (at <= all.size()) {
            std::size_t end = all.find('\n', at);
            if (end == std::string_view::npos)
                end = all.size();
            const std::string_view line = Trim(all.substr(at, end - at));
            at = end + 1;
            if (line.empty() || line.front() == '#')
                continue;
            const std::size_t equals = line.find('=');
            if (equals == std::string_view::npos)
                continue;
            const std::string_view key = Trim(line.substr(0, equals));
            if (key.empty())
                continue;
            ++pairs;
            const std::string name(key);
            if (keys.count(name) == 0 || !taken.insert(name).second)
                continue;
            const std::string value(Trim(line.substr(equals + 1)));
            values[name] = Json::Value(value);
            QS_LOG_DEBUG(logger(), L"ParseKeyValueOutput: Added pair (" << Widen(name) << L","
                                                                        << LogExcerpt(value) << L") to map.");
        }
        if (pairs == 0) {
            QS_LOG_ERROR(logger(), L"ParseKeyValueOutput: Parse command output is empty.");
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        QS_LOG_ERROR(logger(),
                     L"ParseKeyValueOutput: Failed to parse command output. Exception - " << Widen(e.what()));
        return false;
    }
}

bool CCustomScriptHelper::ParseJsonOutput(const std::set<std::string>& keys, const std::string& text,
                                          std::map<std::string, Json::Value>& values)
{
    try {
        Json::Value document;
        if (!JSONUtils::DecodeFromJSON(text, document, false)) {
            QS_LOG_ERROR(logger(),
                         L"ParseJsonOutput: Failed to decode command output - " << LogExcerpt(text));
            return false;
        }
        if (document.isNull()) {
            QS_LOG_ERROR(logger(), L"ParseJsonOutput: Decoded json object is Null - " << LogExcerpt(text));
            return false;
        }
        if (!document.isObject()) {
            QS_LOG_ERROR(logger(), L"ParseJsonOutput: Could not parse Json string - " << LogExcerpt(text));
            QS_LOG_ERROR(logger(), L"Parse: Exception - the document is not an object (type "
                                       << static_cast<int>(document.type()) << L")");
            return false;
        }
        for (const std::string& key : keys) {
            const Json::Value* member = document.find(key.data(), key.data() + key.size());
            if (member == nullptr || member->isNull()) {
                QS_LOG_WARN(logger(),
                            L"ParseJsonOutput: Command output does not contain key - " << Widen(key));
                continue;
            }
            Json::Value& stored = values[key];
            if (member->isArray() || member->isObject())
                stored = Json::Value(JSONUtils::GetJsonValueAsString(*member));
            else
                stored = *member;
            QS_LOG_DEBUG(logger(), L"ParseJsonOutput: Added pair ("
                                       << Widen(key) << L","
                                       << LogExcerpt(JSONUtils::GetJsonValueAsString(stored))
                                       << L") to map.");
        }
        return true;
    } catch (const std::exception& e) {
        QS_LOG_ERROR(logger(), L"ParseJsonOutput: Could not parse Json string - " << LogExcerpt(text));
        QS_LOG_ERROR(logger(), L"Parse: Exception - " << Widen(e.what()));
        return false;
    }
}

std::string CCustomScriptHelper::GetOuputAsJsonString(CCustomScriptOutput output)
{
    return GetOuputAsJsonString(output, std::string::npos);
}

std::string CCustomScriptHelper::GetOuputAsJsonString(const CCustomScriptOutput& output, std::size_t maxBytes)
{
    std::int32_t exitCode = output.exitCode;
    std::map<std::string, const Json::Value*> copied;
    for (const auto& [key, value] : output.outputValues) {
        if (key.empty() || value.isNull())
            continue;
        copied[key] = &value;
        if (key != MessageConstants::MK_JSON_ATTR_EXIT_CODE)
            continue;
        if (value.type() == Json::intValue && value.isInt()) {
            exitCode = value.asInt();
        } else if (value.isString()) {
            int number = 0;
            if (StringUtils::toIntType(value.asString(), &number))
                exitCode = number;
        } else {
            QS_LOG_WARN(logger(), L"GetOuputAsJsonString: Invalid type for ExitCode - "
                                      << static_cast<int>(value.type()));
        }
    }
    QS_LOG_WARN(logger(), L"GetOuputAsJsonString: ExitCode - " << exitCode);

    Json::Value root(Json::objectValue);
    root[MessageConstants::MK_JSON_ATTR_EXIT_CODE] = Json::Value(exitCode);
    Json::Value out;
    for (const auto& [key, value] : copied)
        out[key] = *value;
    root[MessageConstants::MK_JSON_ATTR_OUTPUT] = out;
    std::string text;
    JSONUtils::EncodeToJSON(root, &text, true);
    if (text.size() <= maxBytes)
        return text;

    // Too long: keep "ExitCode" and then the values in key order while they
    // fit; each member costs its own text and one comma.
    root[MessageConstants::MK_JSON_ATTR_OUTPUT] = Json::Value(Json::objectValue);
    std::string base;
    JSONUtils::EncodeToJSON(root, &base, true);
    std::size_t size = base.size();
    Json::Value kept(Json::objectValue);
    auto keep = [&](const std::string& key, const Json::Value& value) {
        const std::size_t cost = MemberText(key, value).size() + (kept.empty() ? 0 : 1);
        if (size + cost > maxBytes) {
            QS_LOG_ERROR(logger(), L"GetOuputAsJsonString: Output value " << Widen(key) << L" of " << cost
                                                                          << L" bytes left out; the output "
                                                                             L"would pass "
                                                                          << maxBytes << L" bytes");
            return;
        }
        size += cost;
        kept[key] = value;
    };
    auto exitEntry = copied.find(MessageConstants::MK_JSON_ATTR_EXIT_CODE);
    if (exitEntry != copied.end())
        keep(exitEntry->first, *exitEntry->second);
    for (const auto& [key, value] : copied)
        if (key != MessageConstants::MK_JSON_ATTR_EXIT_CODE)
            keep(key, *value);
    root[MessageConstants::MK_JSON_ATTR_OUTPUT] = kept;
    text.clear();
    JSONUtils::EncodeToJSON(root, &text, true);
    return text;
}

} // namespace VELMAR_COMMON
