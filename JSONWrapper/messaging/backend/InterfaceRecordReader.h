// Reads one interface record from a content object: the InterfaceUp/Down
// content, or one element of an interface list (which also accepts the names
// as strings and carries "isIPv6").
#pragma once

#include "JSONWrapper/messaging/MessageObj.h"
#include "JSONWrapper/messaging/backend/ClientNetworkInterface.h"

namespace VELMAR_COMMON {
class Logger;
}

namespace JSON_WRAPPER {

// True when every key was read into *out; false after logging the first bad
// key (a rejected MAC address included). *out is then partly filled. With
// nullNameIsEmpty a name given as JSON null (the writers' form of the empty
// name) reads as the empty text.
bool ReadInterfaceRecord(const Json::Value& object, bool listElement, CClientNetworkInterface* out,
                         const VELMAR_COMMON::Logger& log, bool nullNameIsEmpty = false);

// The keys shared by both forms, as the writers put them.
void WriteInterfaceRecord(const CClientNetworkInterface& record, Json::Value& object);

} // namespace JSON_WRAPPER
