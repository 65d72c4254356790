// The requests a policy server pushes on the control channel (Bounce,
// Notification, RestartSession): plain JSON messages whose content is
// {"message": text, "infoUrl": text}. One base carries the two texts and the
// shared encoding; each request names its own log texts.
#pragma once

#include <string>

#include "JSONWrapper/messaging/Message.h"

namespace VELMAR_COMMON {
class Logger;
}

namespace JSON_WRAPPER {

// Log texts of one request class.
struct ControlRequestTexts {
    const wchar_t* className;      // "CBounceRequest"
    const char* label;             // "Bounce", the start of ToString
    const wchar_t* messageMissing; // debug
    const wchar_t* messageBadType; // error, followed by the JSON type number
    const wchar_t* infoUrlMissing; // debug
    const wchar_t* infoUrlBadType; // error, followed by the JSON type number
    const wchar_t* contentBadType; // error, followed by the JSON type number
};

class CControlServerRequest : public Message {
public:
    ~CControlServerRequest() override;

    std::string GetMessage() const { return m_sMessage; }
    void SetMessage(const std::string& message) { m_sMessage = message; }
    std::string GetInfoUrl() const { return m_sInfoUrl; }
    void SetInfoUrl(const std::string& url) { m_sInfoUrl = url; }

    // The envelope, then "message" and "infoUrl" as strings; 0.
    int Serialize(int id) override;
    // content is the envelope's "content". A missing text (or missing
    // content) keeps its value; a text that is not a string, or content that
    // is neither an object nor null, gives 1 after an error line. Texts read
    // before a failure stay.
    int Deserialize(MessageObj& content) override;
    // "<label> [" message ", Info URL: " info URL "]".
    std::string ToString() const;

protected:
    CControlServerRequest(const CControlServerRequest&) = default;
    CControlServerRequest& operator=(const CControlServerRequest&) = default;
    CControlServerRequest(MessageType type, const ControlRequestTexts& texts,
                          const VELMAR_COMMON::Logger& log, const std::string& message,
                          const std::string& infoUrl);

private:
    const ControlRequestTexts* m_pTexts;
    const VELMAR_COMMON::Logger* m_pLog;
    std::string m_sMessage; // UTF-8
    std::string m_sInfoUrl; // UTF-8
};

} // namespace JSON_WRAPPER
