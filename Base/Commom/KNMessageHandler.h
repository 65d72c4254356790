// A receiver of the component bus.
#pragma once

#include "Base/Commom/KNOCMessage.h"

class KNMessageHandler {
public:
    virtual ~KNMessageHandler() = default;
    // sender: the sender's component name as passed (may be null); broadcast:
    // true when delivered by a broadcast. The result goes back to the sender
    // of a send by name unchanged (none when there is nothing to answer).
    virtual KNItem MessageHandler(const char* sender, const KNOCMessage& message, bool broadcast) = 0;
};
