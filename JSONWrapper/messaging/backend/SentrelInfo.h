// CSentrelInfo: the stored credentials of this machine ("Sentrel.info"): user
// name, password in its stored form, SHA-256 of the stored password, host id
// of the machine that wrote the record and a time stamp.
//
// JSON form: {"hash":..,"host_id":..,"password":..,"TimeStamp":..,"username":..}
// (compact). Enciphered form, the text of the file and of the update request:
// the JSON text enciphered with the data cipher in its hex form, then Base64.
#pragma once

#include <cstdint>
#include <string>

#include <json/value.h>

namespace JSON_WRAPPER {

class CSentrelInfo {
public:
    CSentrelInfo();
    CSentrelInfo(const CSentrelInfo&) = default;
    CSentrelInfo& operator=(const CSentrelInfo&) = default;
    // Wipes the stored password before it is released.
    virtual ~CSentrelInfo();

    // Stamps this machine's host id and the current time, then returns the
    // JSON form.
    std::string ToJsonString();
    // Fills the record from the JSON form; false (fields read so far kept) for
    // text that is not such a record.
    bool Parse(const std::string& text);
    bool FillValues(Json::Value root);
    // True when a record read back may be used: it was written on this machine,
    // and its password and hash are both present and agree.
    bool ValidateInfo();
    // Log text; never holds the password.
    std::string ToString() const;

    // The enciphered form of a JSON text ("" when the cipher fails) and back
    // (false for text that does not decipher).
    static std::string Encipher(const std::string& jsonText);
    static bool Decipher(const std::string& enciphered, std::string& jsonText);

    // The stored-credentials file: written atomically (a temporary file in the
    // same folder, synced, then renamed) with mode 0600; a missing folder is
    // created with mode 0700, and a folder that others may write to is refused.
    static bool WriteFile(const std::string& path, const std::string& enciphered);
    static bool ReadFile(const std::string& path, std::string& enciphered);
    // Reads, deciphers, parses and validates the file at path.
    bool Load(const std::string& path);

    std::string m_sUserName;
    std::string m_sPassword; // stored form: Base64 of the data cipher's hex text
    std::string m_sHash;     // CalculateDataSHA256Sum of m_sPassword
    std::string m_sHostId;
    std::int64_t m_lTimeStamp;
};

} // namespace JSON_WRAPPER
