// CFileCheckHealthClassInfoFactory: the health class "file_check" (id 18).
// The server names file paths to watch; the class reports each one that
// exists (name, path, MD5 digest, item type) and turns the server's findings
// (must be present, must be absent, digest mismatch) into user messages and
// failed checks. It remediates nothing.
//
// Attributes of each file's application (to the server):
//   1 file name, 2 path, 3 MD5 (32 lower-case hex digits), 4 version (never
//   known here), 5 item type;
// of the application "FileCheck":
//   6 path variables: name and value of each, as two counted texts;
// from the server, on an unhealthy file's application:
//   32 file to be present, 33 file to be absent, 34 MD5 mismatch (attribute 2,
//   when present, names the file instead), 35 remediation message;
// on the application "FileCheck":
//   36 the new list of watched paths, as counted texts.
#pragma once

#include <map>
#include <set>
#include <string>

#include "SentrelBackendServer/SystemHealthAgent/HealthClassInfoFactory.h"

namespace VELMAR_COMMON {
inline constexpr UINT16 FileCheckFileName = 1;
inline constexpr UINT16 FileCheckPath = 2;
inline constexpr UINT16 FileCheckMd5Sum = 3;
inline constexpr UINT16 FileCheckVersion = 4;
inline constexpr UINT16 FileCheckFileType = 5;
inline constexpr UINT16 FileCheckEnvVars = 6;
inline constexpr UINT16 FileCheckFileToBePresent = 32;
inline constexpr UINT16 FileCheckFileToBeAbsent = 33;
inline constexpr UINT16 FileCheckMd5SumMismatch = 34;
inline constexpr UINT16 FileCheckRemediationMsg = 35;
inline constexpr UINT16 FileCheckFilesToMonitor = 36;
} // namespace VELMAR_COMMON

class CFileCheckHealthClassInfoFactory : public CHealthClassInfoFactory {
public:
    static constexpr uint32_t kClassId = 18;

    // The configuration is required: it is read here.
    explicit CFileCheckHealthClassInfoFactory(CHealthClassInfoConfig* config);

    void setHealthClassInfoConfig(CHealthClassInfoConfig* config) override;
    // Always 0; the record is left alone while collection is off.
    HRESULT GetHealth(VELMAR_COMMON::CHealthClassInfo& info) override;
    // 0, or 0x80000008 when an unhealthy file carries attribute 32, 33 or 34.
    HRESULT ProcessHealthResponse(VELMAR_COMMON::CHealthClassInfo& info, UINT8 sohVersion, BOOL remediate,
                                  CShaMessages& messages, CRemediationHandler& handler) override;

    HRESULT ReadFilesToMonitor();
    HRESULT WriteFilesToMonitor();
    HRESULT GetFileAppInfo(const std::string& fileName, const std::string& path,
                           VELMAR_COMMON::CApplicationInfo& app);
    HRESULT GetEnvVarAttribute(VELMAR_COMMON::CAttribute& out);
    static bool GetEnvVarMapMacOSX(std::map<std::wstring, std::wstring>& vars);

    // Each: whether the attribute is there; out gets its text.
    bool ProcessFileToBePresentAttr(const VELMAR_COMMON::CApplicationInfo& app, std::string& out);
    bool ProcessFileToBeAbsentAttr(const VELMAR_COMMON::CApplicationInfo& app, std::string& out);
    bool ProcessMd5SumMismatchAttr(const VELMAR_COMMON::CApplicationInfo& app, std::string& out);
    bool ProcessRemediationMsgAttr(const VELMAR_COMMON::CApplicationInfo& app, std::string& out);
    // Replaces the watched paths from attribute 36; a broken or empty list
    // leaves them as they are (0x80000008 for a broken one).
    HRESULT ProcessFilesToMonitorAttr(const VELMAR_COMMON::CApplicationInfo& app);
    // Adds the paths of a list value to files ("//" read as "/", empty ones
    // skipped); 0x80000008 when an entry runs past the end.
    static HRESULT ParseFileListStr(const std::string& value, std::set<std::string>& files);

    const std::set<std::string>& FilesToMonitor() const { return m_filesToMonitor; }
    static const VELMAR_COMMON::Logger& logger();

private:
    // The value of attribute id (attribute 2 instead when asked and there);
    // false when attribute id is absent.
    static bool TextAttr(const VELMAR_COMMON::CApplicationInfo& app, UINT16 id, bool byPath,
                         std::string& out);

    std::string m_applicationName = "FileCheck";
    std::set<std::string> m_filesToMonitor;
    bool m_bMonitoredFilesChanged = false;
};
