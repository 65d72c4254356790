// Plain value records of what the SDK reports: a detected product, an
// enabled/running/scanning status, the operating system, a product's
// installation folders and the encryption state of the disks a product
// manages. Strings hold the UTF-8 text of the SDK's reply.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

struct OesisProductInfo {
    OesisProductInfo() { Clear(); }
    OesisProductInfo(const OesisProductInfo&) = default;
    // Replaces every field, the categories included.
    OesisProductInfo& operator=(const OesisProductInfo&) = default;

    void Clear();
    std::string ToString() const;

    int64_t m_signature;
    std::string m_signatureName;
    int64_t m_productId;
    std::string m_productName;
    std::string m_version;
    int64_t m_vendorId;
    std::string m_vendorName;
    std::set<int32_t> m_categories;
};

struct OesisAppStatus {
    enum Kind : int32_t { KIND_NONE = 0, KIND_ENABLED = 1, KIND_RUNNING = 2, KIND_SCAN_STATE = 3 };

    std::string ToString() const;

    int64_t m_signature = -1;
    bool m_enabled = false;
    bool m_running = false;
    bool m_scanState = false;
    int32_t m_statusKind = KIND_NONE; // which flag the reply reported
};

struct OesisOSInfo {
    OesisOSInfo() { clear(); }
    OesisOSInfo(const OesisOSInfo&) = default;
    OesisOSInfo& operator=(const OesisOSInfo&) = default;

    void clear();
    std::string ToString() const;

    std::string m_osName;
    std::string m_osVersion;
    std::string m_architecture;
    std::string m_servicePack;
    int32_t m_osType;
    int64_t m_osId;
    bool m_detected;
    std::string m_computerType;
    std::string m_osLanguage;
};

struct OesisAppInstallationDirectories {
    std::string ToString() const;

    int64_t m_signature = -1;
    std::string m_mainDirectory;
    std::vector<std::string> m_directories;
};

struct OesisDiskEncryptionLocation {
    enum Type : int32_t {
        TYPE_UNKNOWN = 0,
        TYPE_PHYSICAL = 1,
        TYPE_VIRTUAL = 2,
        TYPE_REMOVABLE = 3,
        TYPE_DIRECTORY = 4,
        TYPE_ARCHIVE = 5,
        TYPE_FILE = 6
    };
    enum State : int32_t {
        STATE_UNKNOWN = -1,
        STATE_UNENCRYPTED = 0,
        STATE_PARTIAL = 1,
        STATE_ENCRYPTED = 2,
        STATE_SUSPENDED = 4
    };

    // The value of a reply's "type" or "state" text, compared without regard
    // to case; an unknown text gives TYPE_UNKNOWN or STATE_UNKNOWN.
    static int32_t TypeFromText(const std::string& text);
    static int32_t StateFromText(const std::string& text);
    static const char* TypeName(int32_t type);
    static const char* StateName(int32_t state);

    // " Algorithm=" and " Strength=" only when they were reported.
    std::string ToString() const;

    std::string m_path;
    int32_t m_type = TYPE_UNKNOWN;
    int32_t m_state = STATE_UNKNOWN;
    std::string m_algorithm;
    int32_t m_strength = -1;
};

struct OesisDiskEncryptionState {
    std::string ToString() const;

    int64_t m_signature = -1;
    bool m_fullyEncrypted = false;
    bool m_encryptionActive = false;
    std::vector<OesisDiskEncryptionLocation> m_locations; // in reply order
};
