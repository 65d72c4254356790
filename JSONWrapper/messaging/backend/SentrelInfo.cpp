#include "JSONWrapper/messaging/backend/SentrelInfo.h"

#include <sys/stat.h>

#include <openssl/crypto.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "JSONWrapper/utils/JSONUtils.h"
#include "common/Logging/Log.h"
#include "common/NetworkUtils/HostInfoUtil.h"
#include "common/SystemUtils/Crypto.h"
#include "common/SystemUtils/SystemUtils.h"
#include "platform/Posix/Posix.h"

using VELMAR_COMMON::Crypto;
using VELMAR_COMMON::HostInfoUtil;
using VELMAR_COMMON::SystemUtils;
using VELMAR_COMMON::Logging::Widen;

namespace JSON_WRAPPER {

namespace {

VELMAR_COMMON::Logger s_log("JsonWrapper.SentrelInfo");

const char kUserName[] = "username";
const char kPassword[] = "password";
const char kHash[] = "hash";
const char kHostId[] = "host_id";
const char kTimeStamp[] = "TimeStamp";

constexpr std::size_t kMaxFileSize = 1 << 20;

void Wipe(std::string& text)
{
    if (!text.empty())
        OPENSSL_cleanse(&text[0], text.size());
    text.clear();
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

CSentrelInfo::CSentrelInfo() : m_lTimeStamp(0) {}

CSentrelInfo::~CSentrelInfo()
{
    if (!m_sPassword.empty()) {
        SystemUtils::SecureClearMemory(&m_sPassword[0], static_cast<int32_t>(m_sPassword.size()));
        m_sPassword.clear();
    }
}

std::string CSentrelInfo::ToJsonString()
{
    m_sHostId = HostInfoUtil::GetHostID();
    m_lTimeStamp = SystemUtils::GetCurrentTimeInSeconds();
    Json::Value root(Json::objectValue);
    root[kUserName] = m_sUserName;
    root[kPassword] = m_sPassword;
    root[kHash] = m_sHash;
    root[kHostId] = m_sHostId;
    root[kTimeStamp] = static_cast<Json::UInt>(static_cast<std::uint64_t>(m_lTimeStamp) & 0xffffffffu);
    std::string text;
    JSONUtils::EncodeToJSON(root, &text, true);
    return text;
}

bool CSentrelInfo::Parse(const std::string& text)
{
    try {
        Json::Value root;
        if (!JSONUtils::DecodeFromJSON(text, root, false)) {
            QS_LOG_ERROR(s_log, L"Parse: Failed to decode Json String.");
            return false;
        }
        if (root.isNull()) {
            QS_LOG_ERROR(s_log, L"Parse: Root Json is Null.");
            return false;
        }
        return FillValues(root);
    } catch (const std::exception& e) {
        QS_LOG_ERROR(s_log, L"Parse: Failed to parse Json string.");
        QS_LOG_ERROR(s_log, L"Parse: Exception - " << Widen(e.what()));
        return false;
    }
}

bool CSentrelInfo::FillValues(Json::Value root)
{
    try {
        if (!root.isObject()) {
            QS_LOG_ERROR(s_log, L"FillValues: Invalid Json object type - " << static_cast<int>(root.type()));
            return false;
        }
        struct Field {
            const char* key;
            std::string* target;
            const wchar_t* missing;
        };
        const Field fields[] = {
            {kUserName, &m_sUserName, L"FillValues: Input does not contain username"},
            {kPassword, &m_sPassword, L"FillValues: Input does not contain password"},
            {kHash, &m_sHash, L"FillValues: Input does not contain hash"},
            {kHostId, &m_sHostId, L"FillValues: Input does not contain host id"},
        };
        for (const Field& f : fields) {
            if (!JSONUtils::GetParameterValue(root, f.key, *f.target)) {
                QS_LOG_ERROR(s_log, f.missing);
                return false;
            }
        }
        const Json::Value& stamp = static_cast<const Json::Value&>(root)[kTimeStamp];
        if (stamp.type() == Json::intValue)
            m_lTimeStamp = stamp.asInt64();
        else if (stamp.type() == Json::uintValue)
            m_lTimeStamp = static_cast<std::int64_t>(stamp.asUInt64());
        else
            QS_LOG_WARN(s_log, L"FillValues: Input does not contain timestamp");
        return true;
    } catch (const std::exception& e) {
        QS_LOG_ERROR(s_log, L"FillValues: Exception - " << Widen(e.what()));
        return false;
    }
}

bool CSentrelInfo::ValidateInfo()
{
    const std::string machine = HostInfoUtil::GetHostID();
    // Without an id of its own the machine cannot tell a foreign record.
    if (machine.empty()) {
        QS_LOG_ERROR(s_log, L"ValidateInfo: Host ID of this machine is unknown.");
        return false;
    }
    if (machine != m_sHostId) {
        QS_LOG_ERROR(s_log, L"ValidateInfo: Host ID mismatch. Expected - " << Widen(machine) << L" Current - "
                                                                           << Widen(m_sHostId));
        return false;
    }
    // A password whose hash is missing cannot be told from a changed one.
    if (m_sPassword.empty() || m_sHash.empty()) {
        QS_LOG_ERROR(s_log, L"ValidateInfo: Password or Hash is empty.");
        return false;
    }
    if (Crypto::CalculateDataSHA256Sum(m_sPassword) != m_sHash) {
        QS_LOG_ERROR(s_log, L"ValidateInfo: Password hash mismatch.");
        return false;
    }
    QS_LOG_INFO(s_log, L"ValidateInfo: Sentrel info validated successfully.");
    return true;
}

std::string CSentrelInfo::ToString() const
{
    return "Username=" + m_sUserName + ", Password=" + (m_sPassword.empty() ? "(Empty)" : "(Non-Empty)") +
           ", Hash=" + (m_sHash.empty() ? "(Empty)" : m_sHash) + ", Id=" + m_sHostId +
           ", Timestamp=" + std::to_string(m_lTimeStamp);
}

std::string CSentrelInfo::Encipher(const std::string& jsonText)
{
    std::string hex = SystemUtils::EncryptData(jsonText, false);
    if (hex.empty())
        return "";
    std::string encoded = SystemUtils::EncodeBase64(hex.data(), static_cast<uint32_t>(hex.size()));
    Wipe(hex);
    return encoded;
}

bool CSentrelInfo::Decipher(const std::string& enciphered, std::string& jsonText)
{
    std::string hex = SystemUtils::DecodeBase64(enciphered);
    jsonText = SystemUtils::DecryptData(hex, false);
    Wipe(hex);
    return !jsonText.empty();
}

bool CSentrelInfo::WriteFile(const std::string& path, const std::string& enciphered)
{
    const std::string folder = FolderOf(path);
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) {
        if (errno != ENOENT || ::mkdir(folder.c_str(), 0700) != 0 || ::lstat(folder.c_str(), &st) != 0) {
            QS_LOG_ERROR(s_log, L"WriteFile: Cannot create the folder " << Widen(folder) << L" - "
                                                                        << Widen(std::strerror(errno)));
            return false;
        }
    }
    if (!S_ISDIR(st.st_mode) || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        QS_LOG_ERROR(s_log,
                     L"WriteFile: " << Widen(folder) << L" is not a folder that only its owner writes");
        return false;
    }
    if (!qs_posix::WriteFileAtomic(path, enciphered, {0600})) {
        QS_LOG_ERROR(s_log,
                     L"WriteFile: Cannot write " << Widen(path) << L" - " << Widen(std::strerror(errno)));
        return false;
    }
    return true;
}

bool CSentrelInfo::ReadFile(const std::string& path, std::string& enciphered)
{
    std::string text;
    const qs_posix::ReadStatus status = qs_posix::ReadFileBounded(path, kMaxFileSize, text, true);
    if (status != qs_posix::ReadStatus::Ok) {
        const bool systemError =
            status == qs_posix::ReadStatus::NotFound || status == qs_posix::ReadStatus::Failed;
        QS_LOG_ERROR(s_log, L"ReadFile: Cannot read "
                                << Widen(path) << L" - "
                                << Widen(systemError ? std::strerror(errno) : "not a small regular file"));
        return false;
    }
    enciphered = std::move(text);
    return true;
}

bool CSentrelInfo::Load(const std::string& path)
{
    std::string enciphered;
    if (!ReadFile(path, enciphered))
        return false;
    std::string json;
    if (!Decipher(enciphered, json)) {
        QS_LOG_ERROR(s_log, L"Load: Failed to decipher " << Widen(path));
        return false;
    }
    const bool ok = Parse(json) && ValidateInfo();
    Wipe(json);
    return ok;
}

} // namespace JSON_WRAPPER
