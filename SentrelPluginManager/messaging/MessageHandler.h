// CMessageHandler: what a connection reader hands every drained text to. The
// text is fed to one netstring decoder per connection, so a frame split over
// reads is reassembled and several frames in one read are all delivered.
// Each complete frame is parsed as a message envelope; an even id goes to
// ProcessResponse, an odd one to ProcessNotificationMessage, in arrival
// order. A frame that is not a message, or whose handler throws, is logged
// and skipped; broken framing (bad length, missing ',', a frame over the cap)
// drops the buffered bytes and raises MessageFramingException, on which the
// reader gives the connection up.
#pragma once

#include <mutex>
#include <stdexcept>
#include <string>

#include "JSONWrapper/messaging/MessageSPtr.h"
#include "JSONWrapper/utils/NetstringDecoder.h"

class MessageException : public std::runtime_error {
public:
    explicit MessageException(const std::string& text) : std::runtime_error(text) {}
};

class MessageFramingException : public MessageException {
public:
    explicit MessageFramingException(const std::string& text) : MessageException(text) {}
};

class CMessageHandler {
public:
    // The frame cap is the process-wide netstring cap (a setting).
    CMessageHandler();
    explicit CMessageHandler(std::uint64_t maxFrameLength);
    virtual ~CMessageHandler() {}
    CMessageHandler(const CMessageHandler&) = delete;
    CMessageHandler& operator=(const CMessageHandler&) = delete;

    virtual void ProcessMessage(const std::string& text);
    // An even id: the answer to one of the agent's own requests (the peers
    // number what they start with odd ids). False for an empty pointer.
    static bool IsResponseMessage(const MessageSPtr& message);
    virtual void ProcessResponse(const MessageSPtr& message) = 0;
    virtual void ProcessNotificationMessage(const MessageSPtr& message) = 0;

    // Forgets a partial frame; called before bytes of a new connection arrive.
    void ResetStream();
    std::size_t Buffered();

private:
    void Dispatch(const std::string& payload);

    std::mutex m_mutex;
    JSON_WRAPPER::NetstringDecoder m_decoder;
};
