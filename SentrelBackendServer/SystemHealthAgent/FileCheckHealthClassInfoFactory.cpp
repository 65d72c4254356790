#include "SentrelBackendServer/SystemHealthAgent/FileCheckHealthClassInfoFactory.h"

#include <list>

#include <json/value.h>

#include "JSONWrapper/messaging/MessageConstants.h"
#include "SentrelBackendServer/SystemHealthAgent/HealthClassInfoConfig.h"
#include "SentrelBackendServer/SystemHealthAgent/ListAttribute.h"
#include "SentrelBackendServer/SystemHealthAgent/ShaMessages.h"
#include "common/Logging/Log.h"
#include "common/Probes/FileCheckHelper.h"
#include "common/SystemUtils/ByteReader.h"
#include "common/SystemUtils/ByteWriter.h"
#include "common/SystemUtils/StringUtils.h"
#include "common/TextStore/TextStore.h"

using JSON_WRAPPER::MessageConstants;
using VELMAR_COMMON::CApplicationInfo;
using VELMAR_COMMON::CAttribute;
using VELMAR_COMMON::CFileCheckHelper;
using VELMAR_COMMON::CHealthClassInfo;
using VELMAR_COMMON::CTextStore;
using VELMAR_COMMON::FileInfo;
using VELMAR_COMMON::TextId;
using VELMAR_COMMON::Logging::Widen;

namespace {

constexpr TextId FILE_CHECK_TEXT = static_cast<TextId>(692);
constexpr TextId FILE_CHECK_FILES_MISSING_TEXT = static_cast<TextId>(693);
constexpr TextId FILE_CHECK_FILES_NOT_ALLOWED_TEXT = static_cast<TextId>(694);

void AddText(CApplicationInfo& app, UINT16 id, const std::string& value)
{
    if (!value.empty())
        app.AddAttribute(CAttribute(id, value));
}

std::wstring Wide(const std::string& text)
{
    return StringUtils::convertStringToWideString(text, false);
}

} // namespace

const VELMAR_COMMON::Logger& CFileCheckHealthClassInfoFactory::logger()
{
    static const VELMAR_COMMON::Logger s_logger("ZuvURI.FileCheckHealthClassInfoFactory");
    return s_logger;
}

CFileCheckHealthClassInfoFactory::CFileCheckHealthClassInfoFactory(CHealthClassInfoConfig* config)
    : CHealthClassInfoFactory(kClassId, MessageConstants::MK_FILE_CHECK, config)
{
    m_bCompareHealth = true;
    SaveLoggerLevel(logger());
    ReadFilesToMonitor();
}

void CFileCheckHealthClassInfoFactory::setHealthClassInfoConfig(CHealthClassInfoConfig* config)
{
    m_config = config;
    ReadFilesToMonitor();
}

HRESULT CFileCheckHealthClassInfoFactory::ReadFilesToMonitor()
{
    if (!ReadConfigSwitches(logger()))
        return HEALTH_CLASS_S_OK;
    m_filesToMonitor = m_config->getFilesToMonitor();
    QS_LOG_INFO(logger(), L"ReadFilesToMonitor: FilesToMonitor size - " << m_filesToMonitor.size());
    for (const std::string& path : m_filesToMonitor)
        QS_LOG_DEBUG(logger(), L"ReadFilesToMonitor: " << Widen(path));
    return HEALTH_CLASS_S_OK;
}

HRESULT CFileCheckHealthClassInfoFactory::WriteFilesToMonitor()
{
    if (m_config != nullptr)
        m_config->setFilesToMonitor(m_filesToMonitor);
    return HEALTH_CLASS_S_OK;
}

HRESULT CFileCheckHealthClassInfoFactory::GetHealth(CHealthClassInfo& info)
{
    if (!m_bEnableCollectHealth) {
        QS_LOG_DEBUG(logger(), L"GetHealth: Collect Health not enabled. Not collecting health.");
        return HEALTH_CLASS_S_OK;
    }
    std::map<std::string, CApplicationInfo> apps;
    for (const std::string& path : m_filesToMonitor) {
        std::string fileName;
        if (!CFileCheckHelper::IsFilePresent(path, fileName)) {
            QS_LOG_INFO(logger(),
                        L"GetHealth: Not adding file - '" << Widen(path) << L"' as it does not exist.");
            continue;
        }
        CApplicationInfo app;
        std::string stored = path;
        GetFileAppInfo(fileName, stored, app);
        if (app.m_attributeMap.empty()) {
            QS_LOG_ERROR(logger(), L"GetHealth: Cannot read file information of - '" << Widen(path) << L"'.");
            continue;
        }
        apps[fileName + "_" + path] = app;
    }

    CApplicationInfo classApp;
    classApp.m_strName = m_applicationName;
    classApp.m_hrStatus = 0;
    CAttribute envVars;
    GetEnvVarAttribute(envVars);
    QS_LOG_DEBUG(logger(), L"GetHealth:  Adding envVarsAttr to Map");
    classApp.AddAttribute(envVars);
    apps[m_applicationName] = classApp;

    SetRecordHeader(info);
    info.m_complianceCodes.clear();
    for (auto& [key, app] : apps)
        info.m_applicationMap[key] = std::move(app);
    return HEALTH_CLASS_S_OK;
}

HRESULT CFileCheckHealthClassInfoFactory::GetFileAppInfo(const std::string& fileName, const std::string& path,
                                                         CApplicationInfo& app)
{
    app.m_strName = fileName;
    app.m_hrStatus = 0;
    AddText(app, VELMAR_COMMON::FileCheckFileName, fileName);
    AddText(app, VELMAR_COMMON::FileCheckPath, path);
    FileInfo file;
    file.m_fileName = fileName;
    file.m_path = path;
    if (CFileCheckHelper::GetFileInfo(file, false)) {
        AddText(app, VELMAR_COMMON::FileCheckVersion, file.m_version);
        AddText(app, VELMAR_COMMON::FileCheckFileType, file.m_fileType);
        AddText(app, VELMAR_COMMON::FileCheckMd5Sum, file.m_md5);
    }
    return HEALTH_CLASS_S_OK;
}

bool CFileCheckHealthClassInfoFactory::GetEnvVarMapMacOSX(std::map<std::wstring, std::wstring>& vars)
{
    vars[L"applications"] = L"/Applications";
    vars[L"userbin"] = L"/usr/bin";
    vars[L"userlocalbin"] = L"/usr/local/bin";
    vars[L"usersbin"] = L"/usr/sbin";
    return true;
}

HRESULT CFileCheckHealthClassInfoFactory::GetEnvVarAttribute(CAttribute& out)
{
    std::map<std::wstring, std::wstring> vars;
    GetEnvVarMapMacOSX(vars);
    std::string value;
    VELMAR_COMMON::ByteWriter writer(value);
    for (const auto& [name, text] : vars) {
        QS_LOG_DEBUG(logger(), L"GetEnvVarAttribute: Env Var Name - " << name << L" Value - " << text);
        writer.WriteCounted16(StringUtils::convertWideStringToString(name));
        writer.WriteCounted16(StringUtils::convertWideStringToString(text));
    }
    out = CAttribute(VELMAR_COMMON::FileCheckEnvVars, value);
    return HEALTH_CLASS_S_OK;
}

bool CFileCheckHealthClassInfoFactory::TextAttr(const CApplicationInfo& app, UINT16 id, bool byPath,
                                                std::string& out)
{
    const auto found = app.m_attributeMap.find(id);
    if (found == app.m_attributeMap.end())
        return false;
    out = found->second.m_strValue;
    if (byPath) {
        const auto path = app.m_attributeMap.find(VELMAR_COMMON::FileCheckPath);
        if (path != app.m_attributeMap.end())
            out = path->second.m_strValue;
    }
    return true;
}

bool CFileCheckHealthClassInfoFactory::ProcessFileToBePresentAttr(const CApplicationInfo& app,
                                                                  std::string& out)
{
    return TextAttr(app, VELMAR_COMMON::FileCheckFileToBePresent, true, out);
}

bool CFileCheckHealthClassInfoFactory::ProcessFileToBeAbsentAttr(const CApplicationInfo& app,
                                                                 std::string& out)
{
    return TextAttr(app, VELMAR_COMMON::FileCheckFileToBeAbsent, true, out);
}

bool CFileCheckHealthClassInfoFactory::ProcessMd5SumMismatchAttr(const CApplicationInfo& app,
                                                                 std::string& out)
{
    return TextAttr(app, VELMAR_COMMON::FileCheckMd5SumMismatch, true, out);
}

bool CFileCheckHealthClassInfoFactory::ProcessRemediationMsgAttr(const CApplicationInfo& app,
                                                                 std::string& out)
{
    return TextAttr(app, VELMAR_COMMON::FileCheckRemediationMsg, false, out);
}

HRESULT CFileCheckHealthClassInfoFactory::ProcessHealthResponse(CHealthClassInfo& info, UINT8, BOOL,
                                                                CShaMessages& messages, CRemediationHandler&)
{
    m_bMonitoredFilesChanged = false;
    CApplicationInfo classApp;
    const auto classEntry = info.m_applicationMap.find(m_applicationName);
    if (classEntry != info.m_applicationMap.end())
        classApp = classEntry->second;
    m_lastHealthCheckResult = Json::Value(Json::objectValue);
    Json::Value& result = m_lastHealthCheckResult[m_jsonClassName];

    HRESULT status = HEALTH_CLASS_S_OK;
    CShaMessages local;
    Json::Value missing(Json::arrayValue);
    Json::Value notAllowed(Json::arrayValue);
    Json::Value mismatched(Json::arrayValue);
    if (info.m_hrStatus == 0) {
        QS_LOG_INFO(logger(), L"ProcessHealthResponse: Status of FileCheck Health Class is Healthy");
        result[MessageConstants::MK_APT] = MessageConstants::MK_STATUS_HEALTHY;
    } else {
        result[MessageConstants::MK_APT] = MessageConstants::MK_STATUS_UNHEALTHY;
        local.AddMessage(CTextStore::GetTextFromResource(FILE_CHECK_TEXT));
        std::list<std::wstring> missingTexts;
        std::list<std::wstring> notAllowedTexts;
        for (const auto& [key, app] : info.m_applicationMap) {
            if (StringUtils::caseIgnoreCmp(app.m_strName, m_applicationName))
                continue;
            if (app.m_hrStatus == 0) {
                QS_LOG_INFO(logger(),
                            L"ProcessHealthResponse: File " << Widen(app.m_strName) << L" is Healthy");
                continue;
            }
            QS_LOG_INFO(logger(),
                        L"ProcessHealthResponse: File " << Widen(app.m_strName) << L" is Unhealthy.");
            GetEnableRemediationAttrValue(app, logger());
            const bool notify = ApplyEntryNotification(app, logger());

            std::string message;
            ProcessRemediationMsgAttr(app, message);
            if (!message.empty())
                message += "\r";
            std::string present, absent, mismatch;
            // Each check runs, whatever the one before found.
            const bool filesMissing = ProcessFileToBePresentAttr(app, present);
            const bool filesUnwanted = ProcessFileToBeAbsentAttr(app, absent);
            const bool sumsChanged = ProcessMd5SumMismatchAttr(app, mismatch);
            if (filesMissing || filesUnwanted || sumsChanged)
                status = HEALTH_CLASS_E_FAIL;
            if (!present.empty())
                missing.append(present);
            if (!absent.empty())
                notAllowed.append(absent);
            if (!mismatch.empty())
                mismatched.append(mismatch);
            if (!notify)
                continue;
            if (!message.empty()) {
                local.AddMessage(Wide(message));
                continue;
            }
            if (!present.empty())
                missingTexts.push_back(Wide(present));
            for (const std::string* text : {&absent, &mismatch})
                if (!text->empty())
                    notAllowedTexts.push_back(Wide(*text));
        }
        if (!missingTexts.empty())
            local.AddMessage(CTextStore::GetFormattedTextFromResource(
                FILE_CHECK_FILES_MISSING_TEXT, StringUtils::convertListToString(missingTexts, true).c_str()));
        if (!notAllowedTexts.empty())
            local.AddMessage(CTextStore::GetFormattedTextFromResource(
                FILE_CHECK_FILES_NOT_ALLOWED_TEXT,
                StringUtils::convertListToString(notAllowedTexts, true).c_str()));
    }

    const HRESULT update = ProcessFilesToMonitorAttr(classApp);
    if (update < 0)
        QS_LOG_ERROR(logger(),
                     L"ProcessHealthResponse: Failed to process  FilesToMonitor attribute - " << update);

    const std::list<std::wstring> texts = local.GetMessageList();
    if (texts.size() >= 2)
        messages.AddMessageList(texts);

    Json::Value failed(Json::objectValue);
    if (!missing.empty())
        failed[MessageConstants::MK_FILECHECK_MISSINGFILES] = missing;
    if (!notAllowed.empty())
        failed[MessageConstants::MK_NOT_ALLOWED] = notAllowed;
    if (!mismatched.empty())
        failed[MessageConstants::MK_FILECHECK_MD5MISMATCHFILES] = mismatched;
    if (!failed.empty())
        result[MessageConstants::MK_FAILED_CHECKS] = failed;
    local.Clear();
    local.ClearFailedChecks();

    if (m_bMonitoredFilesChanged) {
        QS_LOG_INFO(logger(), L"ProcessHealthResponse: Monitored Files changed. ");
        WriteFilesToMonitor();
    }
    return status;
}

HRESULT CFileCheckHealthClassInfoFactory::ProcessFilesToMonitorAttr(const CApplicationInfo& app)
{
    const auto found = app.m_attributeMap.find(VELMAR_COMMON::FileCheckFilesToMonitor);
    if (found == app.m_attributeMap.end()) {
        QS_LOG_INFO(logger(), L"ProcessFilesToMonitorAttr: Reply from Server does not contain FileToMonitor "
                              L"attribute");
        return HEALTH_CLASS_S_OK;
    }
    if (found->second.m_strValue.empty()) {
        QS_LOG_INFO(logger(), L"ProcessFilesToMonitorAttr: value of FileToMonitor is empty");
        return HEALTH_CLASS_S_OK;
    }
    std::set<std::string> files;
    if (ParseFileListStr(found->second.m_strValue, files) < 0) {
        QS_LOG_ERROR(logger(), L"ProcessFilesToMonitorAttr: Cannot parse FileToMonitor attribute");
        return HEALTH_CLASS_E_FAIL;
    }
    if (files.empty()) {
        QS_LOG_INFO(logger(), L"ProcessFilesToMonitorAttr: list of FileToMonitor is empty.");
        return HEALTH_CLASS_S_OK;
    }
    if (files.size() == m_filesToMonitor.size() &&
        HealthListAttribute::SameWatchList(StringUtils::convertSetToString(files, true),
                                           StringUtils::convertSetToString(m_filesToMonitor, true))) {
        QS_LOG_INFO(logger(), L"ProcessFilesToMonitorAttr: Monitored Files did not change.");
        return HEALTH_CLASS_S_OK;
    }
    QS_LOG_INFO(logger(), L"ProcessFilesToMonitorAttr: Monitored Files changed.");
    m_bMonitoredFilesChanged = true;
    m_filesToMonitor = std::move(files);
    for (const std::string& path : m_filesToMonitor)
        QS_LOG_DEBUG(logger(),
                     L"ProcessFilesToMonitorAttr: Adding " << Widen(path) << L" to m_FilesToMonitor map");
    return HEALTH_CLASS_S_OK;
}

HRESULT CFileCheckHealthClassInfoFactory::ParseFileListStr(const std::string& value,
                                                           std::set<std::string>& files)
{
    // The attribute's length field has 16 bits; only that much is read.
    const std::string readable = value.substr(0, value.size() & 0xFFFF);
    const std::size_t length = readable.size();
    VELMAR_COMMON::ByteReader reader(readable);
    while (!reader.AtEnd()) {
        const std::size_t at = reader.Offset();
        uint16_t pathLength = 0;
        if (!reader.ReadBE16(pathLength)) {
            QS_LOG_ERROR(logger(), L"ParseFileListStr: Not enough bytes to contain Path Length. Reply Len "
                                       << length << L" CurIdx " << at);
            return HEALTH_CLASS_E_FAIL;
        }
        std::string path;
        if (!reader.ReadBytes(pathLength, path)) {
            QS_LOG_ERROR(logger(), L"ParseFileListStr: Not enough bytes to contain Path. Reply Len "
                                       << length << L" CurIdx " << reader.Offset() << L" FilePathLen "
                                       << pathLength);
            return HEALTH_CLASS_E_FAIL;
        }
        if (path.empty())
            continue;
        files.insert(StringUtils::replace_all(path, "//", "/"));
    }
    QS_LOG_DEBUG(logger(), L"ParseFileListStr: NumberOfFiles " << files.size());
    return HEALTH_CLASS_S_OK;
}
