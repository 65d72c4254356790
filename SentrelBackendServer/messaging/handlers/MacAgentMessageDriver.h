// CMacAgentMessageDriver: turns the bytes one connection received into
// envelopes. Partial frames are kept for the next read of the same connection;
// the frame length is capped before anything is buffered; input that can
// never become a frame makes the driver report Malformed, and the caller
// closes the connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>

#include "JSONWrapper/messaging/Message.h"
#include "JSONWrapper/utils/AgentJSONTransformer.h"
#include "JSONWrapper/utils/NetstringDecoder.h"

class CMacAgentMessageDriver {
public:
    enum class Result { Ok, Malformed };

    CMacAgentMessageDriver(); // the process-wide frame-length cap
    explicit CMacAgentMessageDriver(std::uint64_t maxFrameLength);

    // Decodes input after whatever an earlier call left. The message list
    // holds every envelope completed by this call (frames whose JSON is not
    // an envelope are logged and skipped). Malformed: the frames before the
    // fault are in the list; the driver takes no more input.
    Result ProcessMessage(const std::string& input);
    // The frames of a whole text, appended to *list; false when the text is
    // not a sequence of complete frames.
    bool BuildMessageList(const std::string& text, std::list<JSON_WRAPPER::Message>* list);
    // The envelopes of the last call, moved out (the driver keeps none).
    std::list<JSON_WRAPPER::Message> TakeMessages();

    // Gives the memory freed so far back to the system when bytes is at least
    // kReleaseAfterBytes: the allocator keeps it otherwise, and the
    // service's resident size would stay where a large input took it.
    static void ReleaseAfterLargeInput(std::size_t bytes);
    static constexpr std::size_t kReleaseAfterBytes = 1024 * 1024;

    // Bytes of an incomplete frame waiting for the next read.
    std::size_t Buffered() const;
    bool IsMalformed() const;
    std::string ErrorMessage() const;

private:
    // Parses one payload and appends it; false when it is not an envelope.
    bool AddMessage(const std::string& payload, std::list<JSON_WRAPPER::Message>* list);

    mutable std::mutex m_mutex;
    std::list<JSON_WRAPPER::Message> m_messages;
    JSON_WRAPPER::NetstringDecoder m_decoder;
    JSON_WRAPPER::CAgentJSONTransformer m_transformer;
};
