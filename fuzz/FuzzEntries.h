// Entry functions of the fuzz targets: each runs one reader of outside bytes
// on the input and walks everything it produced. The libFuzzer targets and
// the corpus replay of the test run call the same functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "JSONWrapper/messaging/EncryptedMessage.h"
#include "JSONWrapper/messaging/MessageConstants.h"
#include "JSONWrapper/messaging/StatusMessage.h"
#include "JSONWrapper/messaging/backend/AgentLibraryUpdateRequest.h"
#include "JSONWrapper/messaging/backend/AgentScriptRequest.h"
#include "JSONWrapper/messaging/backend/AgentScriptResponse.h"
#include "JSONWrapper/messaging/backend/AuthServerReachableRequest.h"
#include "JSONWrapper/messaging/backend/AuthStatusUpdateRequest.h"
#include "JSONWrapper/messaging/backend/BannerMessage.h"
#include "JSONWrapper/messaging/backend/BounceInterfaceRequest.h"
#include "JSONWrapper/messaging/backend/BounceManagedRequest.h"
#include "JSONWrapper/messaging/backend/DisplayMessageRequest.h"
#include "JSONWrapper/messaging/backend/HealthDataResponses.h"
#include "JSONWrapper/messaging/backend/HostInfoResponse.h"
#include "JSONWrapper/messaging/backend/InterfaceRequest.h"
#include "JSONWrapper/messaging/backend/ManageInterface.h"
#include "JSONWrapper/messaging/backend/NetworkInterfaceListResponse.h"
#include "JSONWrapper/messaging/backend/NotifyHealthStatusChangeRequest.h"
#include "JSONWrapper/messaging/backend/ProcessSoHRRequest.h"
#include "JSONWrapper/messaging/backend/ProcessSoHRResponse.h"
#include "JSONWrapper/messaging/backend/ReloadSentrelPluginRequest.h"
#include "JSONWrapper/messaging/backend/SoHResponse.h"
#include "JSONWrapper/messaging/backend/UpdateAgentConfRequest.h"
#include "JSONWrapper/messaging/backend/UpdateSentrelInfoRequest.h"
#include "JSONWrapper/utils/AgentJSONTransformer.h"
#include "JSONWrapper/utils/NetstringDecoder.h"
#include "SystemHealthCollector/soh/NetworkSoH.h"
#include "common/CoreFoundationUtils/MoreCFQ.h"
#include "common/CoreFoundationUtils/NSAttributedStringExt.h"
#include "common/CoreFoundationUtils/STLCFAdapter.h"
#include "common/SoHFactory/HealthFactory.h"
#include "common/SoHFactory/soh/AgentSoHProcessor.h"
#include "common/SystemUtils/PListParser.h"
#include "common/SystemUtils/Properties.h"
#include "common/SystemUtils/SystemUtils.h"
#include "common/UIMessages/UIMessages.h"
#include "fuzz/FuzzHelpers.h"
#include "platform/CoreFoundation/CFNotificationCenter.h"
#include "platform/CoreFoundation/StringsFile.h"
#include "platform/NetworkEvents/NetlinkMessages.h"
#include "platform/ProcessInfo/ProcessInfo.h"
#include "platform/VPNConfiguration/VPNAgentLink.h"
#include "platform/VPNConfiguration/VPNStateFile.h"

namespace qs_fuzz {

// Folds bytes into a sum so that every byte read is used.
inline size_t Touch(const void* data, size_t size)
{
    // The sum is unsigned and may wrap on long input. That is defined behaviour and harmless,
    // because the result only has to depend on the bytes.
    size_t sum = 0;
    const auto* p = static_cast<const uint8_t*>(data);
    // A null pointer gives 0 whatever the size, so callers can pass an absent value straight
    // through. Otherwise the loop reads exactly size bytes, so a length that claims more than the
    // buffer holds becomes a real read that a memory checker can see.
    for (size_t i = 0; p != nullptr && i < size; ++i)
        sum += p[i];
    return sum;
}

// Reads the members of the value that belong to its type, so type must be the one getAttribute
// reported together with v. A mismatched pair would take a pointer from one member and a length
// that was never set for it.
inline size_t WalkValue(VELMAR_COMMON::tagSoHAttributeType type, const VELMAR_COMMON::tagSoHAttributeValue& v)
{
    using namespace VELMAR_COMMON;
    switch (type) {
    // Addresses are stored back to back, so the byte count depends on the family: three IPv4
    // servers are 3 * 4 = 12 bytes, three IPv6 servers 3 * 16 = 48. The cast comes before the
    // multiplication so that the product is computed in size_t.
    case SOH_ATTR_IPV4_FIXUP_SERVERS:
        return Touch(v.addresses, size_t(v.addressCount) * 4);
    case SOH_ATTR_IPV6_FIXUP_SERVERS:
        return Touch(v.addresses, size_t(v.addressCount) * 16);
    case SOH_ATTR_COMPLIANCE_RESULT_CODES:
    case SOH_ATTR_ERROR_CODES:
        // Both lists hold codes of four bytes, so five codes make 20 bytes to read.
        return Touch(v.codes, size_t(v.codeCount) * 4);
    case SOH_ATTR_CLIENT_ID:
    case SOH_ATTR_SOFTWARE_VERSION:
    case SOH_ATTR_PRODUCT_NAME:
    case SOH_ATTR_HEALTH_CLASS_STATUS:
        return Touch(v.octets, v.octetLength);
    case SOH_ATTR_VENDOR_SPECIFIC:
        // The vendor id is a number beside the data, so it still counts when the vendor data is
        // empty.
        return v.vendorId + Touch(v.vendorData, v.vendorDataLength);
    default:
        // The remaining types carry fixed-size fields. The code adds up all of them rather than
        // telling the types apart, and the length of the time bytes comes from the array itself,
        // not from the input.
        return v.systemHealthId + v.uint8Value + Touch(v.timeBytes, sizeof v.timeBytes);
    }
}

// Every attribute of a parsed reader, by position and by type.
inline size_t WalkReader(VELMAR_COMMON::CSoHProcessor& soh)
{
    using namespace VELMAR_COMMON;
    size_t sum = soh.getSystemHealthId();
    const UINT16 count = soh.getNumberOfAttributes();
    // The bound is inclusive on purpose of reach: with count 3 the positions 0 to 3 are asked for,
    // so the reader also has to answer for one past its last attribute. The counter is wider than
    // count because a 16-bit one would wrap at 65535 and the loop would never end.
    for (UINT32 i = 0; i <= count; ++i) {
        // Type and value start afresh for each position, so a call that fails without writing them
        // cannot leave the previous, already freed pointer to be walked again.
        tagSoHAttributeType type = SOH_ATTR_SYSTEM_HEALTH_ID;
        tagSoHAttributeValue* value = nullptr;
        // Both tests are needed: 0 is the success code, and the value is dereferenced on the next
        // line.
        if (soh.getAttribute(static_cast<UINT16>(i), type, value) == 0 && value != nullptr) {
            sum += WalkValue(type, *value);
            // The caller gives the value back to the reader, with the type it was returned under,
            // and only after the walk has finished with its buffers.
            soh.freeSoHAttributeValue(type, value);
        }
    }
    // The loop counts in int because an enumeration has no increment, and casts back for the call.
    // It covers the last type too, and types absent from the input simply add nothing.
    for (int type = SOH_ATTR_TYPE_FIRST; type <= SOH_ATTR_TYPE_LAST; ++type) {
        UINT16 index = 0;
        if (soh.findNextAttribute(0, static_cast<tagSoHAttributeType>(type), index) == 0)
            sum += index;
    }
    return sum;
}

// Takes the base class, so the same walk serves requests and responses. Fields that only a
// response has are added by the caller, as FuzzSoHDecoder does with the quarantine message.
inline size_t WalkHealth(const VELMAR_COMMON::CHealth& health)
{
    size_t sum = health.m_strProductName.size();
    for (const auto& c : health.m_healthClassMap)
        sum += c.second.toString().size();
    return sum;
}

// The attribute reader.
inline int FuzzSoHReader(const uint8_t* data, size_t size)
{
    VELMAR_COMMON::CAgentSoHProcessor soh;
    // The result is not tested: the walk below also runs on a list that initialize refused, so the
    // getters must cope with that state. FuzzSoHDecoder, by contrast, stops at a failure.
    soh.initialize(data, static_cast<UINT32>(size), FALSE, 0);
    // Storing into a volatile keeps the compiler from dropping the walk as unused work. The other
    // entry functions end the same way.
    volatile size_t sink = WalkReader(soh);
    (void)sink;
    return 0;
}

// The decoder: the first byte chooses request or response, plain or
// compressed; the rest is the attribute list.
inline int FuzzSoHDecoder(const uint8_t* data, size_t size)
{
    using namespace VELMAR_COMMON;
    if (size == 0)
        return 0;
    // The low two bits choose the path: 0 is a plain request, 1 a plain response, 2 a compressed
    // request, 3 a compressed response. A first byte of 0x07 gives 7 & 3 = 3, the compressed
    // response.
    const int mode = data[0] & 3;
    CAgentSoHProcessor soh;
    // The third argument is true for the even modes, the requests, and must agree with the branch
    // taken below. The list may be empty here, when the input is the mode byte alone.
    if (FAILED(soh.initialize(data + 1, static_cast<UINT32>(size - 1), mode % 2 == 0, 0)))
        return 0;
    // The decoder is one shared object used for input after input, so anything it kept between
    // calls would carry over to the next one.
    CHealthFactory& decoder = *CHealthFactory::m_hInstance;
    size_t sum = 0;
    if (mode % 2 == 0) {
        CHealthReq request;
        // The decoder's result is ignored on purpose of coverage: a record that was filled only in
        // part before an error is walked like a complete one.
        mode == 0 ? decoder.createHealthRequest(soh, request)
                  : decoder.createHealthRequestFromCompressedSoH(soh, request);
        sum = WalkHealth(request);
    } else {
        CHealthRes response;
        mode == 1 ? decoder.createHealthResponse(soh, response)
                  : decoder.createHealthResponseFromCompressedSoH(soh, response);
        sum = WalkHealth(response) + response.m_strQuarantineMessage.size();
    }
    volatile size_t sink = sum;
    (void)sink;
    return 0;
}

// The network packet, then the maker's statement of health inside it
// through the attribute reader and the decoder, as the posture service does.
// The first byte carries the evaluation's flags (SoHEvaluationFuzzEntry.h);
// the packet follows it.
inline int FuzzNetworkSoH(const uint8_t* data, size_t size)
{
    using namespace SYSTEM_HEALTH_AGENT;
    if (size == 0)
        return 0;
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    NetworkSoH packet;
    int offset = 0;
    // No result is checked here, so the getters below run on whatever the packet holds after
    // parsing, including after input that broke off early.
    packet.BuildFromNetworkBytes(bytes, offset);
    const SSoH& ssoh = packet.GetSSoH();
    size_t sum = ssoh.m_strMachineName.size() + ssoh.m_strUrl.size() + ssoh.m_strCorrelationId.size() +
                 ssoh.m_codeList.size() + size_t(ssoh.m_iQuarantineState) + packet.GetCorrelationId().size();
    // The attributes of every statement in the packet are read, whoever made it. Only the maker's
    // own goes on to the decoder further down.
    for (const SoH& soh : packet.GetSoHList()) {
        for (const SoHAttribute& attribute : soh.GetAttributes())
            sum += attribute.GetType() + Touch(attribute.GetValue().data(), attribute.GetValue().size());
    }
    SoH maker;
    // maker is filled only when the packet has a statement under this health id; without one the
    // decoding step is skipped and the sum covers the packet alone.
    if (packet.FetchSoHForSystemHealthId(VELMAR_COMMON::VelmarSoH::VELMAR_MAC_SYSTEM_HEALTH_ID, &maker)) {
        // The list stays alive until the response has been decoded, which matters because the
        // attribute reader is handed a raw pointer into it.
        const std::string& list = maker.AsBytes();
        VELMAR_COMMON::CAgentSoHProcessor soh;
        // The FALSE marks the list as a response, matching createHealthResponse below. Unlike in
        // FuzzSoHReader, a refused list is not used any further.
        if (SUCCEEDED(soh.initialize(reinterpret_cast<const BYTE*>(list.data()),
                                     static_cast<UINT32>(list.size()), FALSE, 0))) {
            VELMAR_COMMON::CHealthRes response;
            VELMAR_COMMON::CHealthFactory::m_hInstance->createHealthResponse(soh, response);
            sum += WalkHealth(response);
        }
    }
    volatile size_t sink = sum;
    (void)sink;
    return 0;
}

// ---- Loopback messages ----

// A fresh message of each type the posture service reads (0 to 35): its own
// class where it has one, else the class it travels as.
inline std::unique_ptr<JSON_WRAPPER::Message> NewMessage(JSON_WRAPPER::MessageType type)
{
    using namespace JSON_WRAPPER;
    switch (type) {
    case MT_BANNER:
        return std::make_unique<CBannerMessage>();
    case MT_INTERFACE_UP:
        return std::make_unique<CInterfaceUpRequest>();
    case MT_INTERFACE_DOWN:
        return std::make_unique<CInterfaceDownRequest>();
    case MT_NOTIFY_HEALTH_STATUS_CHANGE:
        return std::make_unique<CNotifyHealthStatusChangeRequest>();
    case MT_DISPLAY_MESSAGE:
        return std::make_unique<CDisplayMessageRequest>();
    case MT_PING_REQUEST:
        // A ping has no class of its own here, so the base message is built and told its type.
        return std::make_unique<Message>(type);
    case MT_RELOAD_SENTREL_PLUGIN:
        return std::make_unique<CReloadSentrelPluginRequest>();
    case MT_HOST_INFO_RESPONSE:
        return std::make_unique<CHostInfoResponse>();
    case MT_NETWORK_INTERFACE_LIST_RESPONSE:
        return std::make_unique<CNetworkInterfaceListResponse>();
    case MT_COLLECT_HEALTH_DATA_RESPONSE:
        return std::make_unique<CCollectHealthDataResponse>();
    case MT_SOH_RESPONSE:
        return std::make_unique<CSoHResponse>();
    case MT_QUERY_HEALTH_STATE_CHANGE_RESPONSE:
        return std::make_unique<CQueryHealthStateChangeResponse>();
    case MT_PROCESS_SOHR_REQUEST:
        return std::make_unique<CProcessSoHRRequest>();
    case MT_PROCESS_SOHR_RESPONSE:
        return std::make_unique<CProcessSoHRResponse>();
    case MT_BOUNCE_INTERFACE_REQUEST:
        return std::make_unique<CBounceInterfaceRequest>();
    case MT_BOUNCE_INTERFACE_RESPONSE:
        return std::make_unique<CBounceInterfaceResponse>();
    case MT_UPDATE_AGENT_CONF_REQUEST:
        return std::make_unique<CUpdateAgentConfRequest>();
    case MT_UPDATE_AGENT_CONF_RESPONSE:
        return std::make_unique<CUpdateAgentConfResponse>();
    case MT_START_MANAGE_REQUEST:
        return std::make_unique<CStartManageRequest>();
    case MT_START_MANAGE_RESPONSE:
        return std::make_unique<CStartManageResponse>();
    case MT_STOP_MANAGE_REQUEST:
        return std::make_unique<CStopManageRequest>();
    case MT_STOP_MANAGE_RESPONSE:
        return std::make_unique<CStopManageResponse>();
    case MT_AGENT_SCRIPT_REQUEST:
        return std::make_unique<CAgentScriptRequest>();
    case MT_AGENT_SCRIPT_RESPONSE:
        return std::make_unique<CAgentScriptResponse>();
    case MT_AGENT_LIBRARY_UPDATE_REQUEST:
        return std::make_unique<CAgentLibraryUpdateRequest>();
    case MT_AGENT_LIBRARY_UPDATE_RESPONSE:
        return std::make_unique<CAgentLibraryUpdateResponse>();
    case MT_BOUNCE_MANAGED:
        return std::make_unique<CBounceManagedRequest>();
    case MT_AUTH_STATUS_UPDATE:
        return std::make_unique<CAuthStatusUpdateRequest>();
    case MT_AUTH_SERVER_REACHABLE:
        return std::make_unique<CAuthServerReachableRequest>();
    case MT_UPDATE_SENTREL_INFO_REQUEST:
        return std::make_unique<CUpdateSentrelInfoRequest>();
    default:
        // A type inside the range but without a case above travels as the general enciphered
        // message, which is told its type. The range test keeps values outside it, such as the
        // result for an unknown name, from being wrapped that way.
        if (type >= MT_BANNER && type <= MT_UPDATE_SENTREL_INFO_REQUEST)
            return std::make_unique<CEncryptedMessage>(type);
        // Null means there is no message for this type; ReadEnvelope tests for it before using the
        // pointer.
        return nullptr;
    }
}

// Reads one received envelope into the message of its type, then writes the
// message back out (every field it kept passes through Serialize).
inline size_t ReadEnvelope(JSON_WRAPPER::Message& envelope)
{
    using namespace JSON_WRAPPER;
    // The type is derived from the envelope's name, so a peer's choice of name alone decides which
    // class reads the content.
    const MessageType type = MessageConstants::GetInstance()->GetMessageType(envelope.m_name);
    std::unique_ptr<Message> message = NewMessage(type);
    // An unknown name ends the reading here, before the content is looked at.
    if (!message)
        return envelope.m_name.size();
    size_t sum = size_t(type);
    // Both calls return 0 on success, and the order matters: Serialize runs only on a message
    // whose fields were read completely. It reuses the received id, so the frame written out
    // belongs to the same exchange.
    if (message->Deserialize(envelope.m_content) == 0 && message->Serialize(envelope.m_id) == 0) {
        std::string frame;
        CAgentJSONTransformer().FormatToJSON(message->m_envelope, &frame, true);
        sum += frame.size();
    }
    return sum;
}

// The loopback input as the posture service reads it. First byte:
//   below 0x80: the rest is the stream of one connection, handed over in two
//     reads split at (first byte) / 127 of its length: netstring frames, each
//     an envelope whose enciphered content becomes the message of its type;
//   0x80 and up: the second byte chooses a type (modulo 36) and the rest is
//     the plain content object, enciphered as a peer would before it is read,
//     so that the readers behind the cipher are reached directly.
inline int FuzzLoopbackMessage(const uint8_t* data, size_t size)
{
    using namespace JSON_WRAPPER;
    // Two bytes are the least either form needs: the direct form reads data[1], and the stream
    // form needs one byte after the first.
    if (size < 2)
        return 0;
    size_t sum = 0;
    if (data[0] >= 0x80) {
        const std::string plain(reinterpret_cast<const char*>(data + 2), size - 2);
        // The plain text may be empty, when the input is just two bytes, and is enciphered all the
        // same.
        const std::string cipher = VELMAR_COMMON::SystemUtils::EncryptData(plain, true);
        Message envelope;
        envelope.m_id = data[1];
        // The id takes the second byte whole while the type takes it modulo 36, so a byte of 40
        // gives id 40 and type 4.
        envelope.m_name =
            MessageConstants::GetInstance()->GetMessageName(static_cast<MessageType>(data[1] % 36));
        // The cipher text is binary, so it goes into the JSON string value as Base64.
        envelope.m_content = Json::Value(
            VELMAR_COMMON::SystemUtils::EncodeBase64(cipher.data(), static_cast<uint32_t>(cipher.size())));
        // This form goes straight to ReadEnvelope and passes by the framing and the JSON parsing,
        // which the other branch covers.
        sum += ReadEnvelope(envelope);
    } else {
        const std::string stream(reinterpret_cast<const char*>(data + 1), size - 1);
        // Multiplying before dividing keeps the fraction: 10 bytes with a first byte of 64 split
        // at 640 / 127 = 5. The first byte is at most 127 here, so the split never passes the end
        // and both substr calls are valid; 0 and 127 make one of the two reads empty.
        const size_t split = stream.size() * data[0] / 127;
        // The decoder lives outside the loop so that a frame cut by the split can be completed by
        // the second read.
        NetstringDecoder decoder(1 << 20);
        CAgentJSONTransformer transformer;
        for (const std::string& read : {stream.substr(0, split), stream.substr(split)}) {
            decoder.Feed(read);
            std::string payload;
            NetstringDecoder::Status status;
            // One read can complete several frames, so they are drained until the decoder reports
            // something other than a frame. That last status is tested after the loop.
            while ((status = decoder.Next(&payload)) == NetstringDecoder::Status::Frame) {
                Message envelope;
                // A frame that is not a valid envelope is skipped and the stream goes on with the
                // next frame.
                if (transformer.ParseJSON(payload, &envelope, false) == 0)
                    sum += ReadEnvelope(envelope);
            }
            // Malformed framing ends the connection: the second read is not fed once the first has
            // failed. Any other status just means waiting for more bytes.
            if (status == NetstringDecoder::Status::Malformed) {
                sum += decoder.ErrorMessage().size();
                break;
            }
        }
    }
    volatile size_t sink = sum;
    (void)sink;
    return 0;
}

// ---- Text formats ----

inline size_t WalkPlist(const VELMAR_COMMON::XMLNodeElement& element, int depth)
{
    using namespace VELMAR_COMMON;
    // Built once, since the walk below uses the set again at every element.
    static const std::set<XMLNodeKeyType> kAllKeys = {XMLNodeKeyType_Name_,
                                                      XMLNodeKeyType_AppStore,
                                                      XMLNodeKeyType_Has64BitIntelCode,
                                                      XMLNodeKeyType_Path,
                                                      XMLNodeKeyType_RuntimeEnvironment,
                                                      XMLNodeKeyType_Version,
                                                      XMLNodeKeyType_PlatformUUID,
                                                      XMLNodeKeyType_SerialNumber,
                                                      XMLNodeKeyType_AllDisksAndPartitions,
                                                      XMLNodeKeyType_Partitions,
                                                      XMLNodeKeyType_Content,
                                                      XMLNodeKeyType_DeviceIdentifier,
                                                      XMLNodeKeyType_VolumeName,
                                                      XMLNodeKeyType_MountPoint,
                                                      XMLNodeKeyType_Containers,
                                                      XMLNodeKeyType_Volumes,
                                                      XMLNodeKeyType_Roles,
                                                      XMLNodeKeyType_Name};
    size_t sum = element.m_NodeName.size() + size_t(element.m_NodeType + 1);
    std::string text;
    // Each getter is tried on every element whatever its kind, so asking for the wrong kind is
    // part of the test; only a true result is counted.
    if (CPListParser::GetNodeValueAsString(element, text))
        sum += text.size();
    std::set<std::string> texts;
    // The flag follows the depth, true at even levels and false at odd ones, so a nested document
    // reaches both settings.
    if (CPListParser::GetNodeValueAsStringSet(element, texts, depth % 2 == 0))
        sum += texts.size();
    std::multimap<XMLNodeKeyType, XMLNodeElement> found;
    // The search starts anew at each element walked, not just at the root, so its cost grows with
    // the nesting.
    if (CPListParser::FindNodes(element, kAllKeys, found))
        sum += found.size();
    XMLNodeElement node;
    if (CPListParser::FindNode(element, XMLNodeKeyType_Name_, node))
        sum += node.m_NodeName.size();
    // The limit bounds the recursion and so the stack. It stands after the element's own readings:
    // an element at depth 201 is still read, but its children are not.
    if (depth > 200)
        return sum;
    XMLNodeDictionary dict;
    if (CPListParser::GetNodeValueAsMap(element, dict)) {
        for (const auto& entry : dict)
            sum += CPListParser::GetXMLNodeKeyType(entry.first) + WalkPlist(entry.second, depth + 1);
    }
    XMLNodeArray items;
    if (CPListParser::GetNodeValueAsArray(element, items)) {
        for (const auto& entry : items)
            sum += WalkPlist(entry.second, depth + 1);
    }
    return sum;
}

// The property-list reader, one parser for every input as a collector keeps
// one: whatever a parse leaves behind would pile up across inputs.
inline int FuzzPlist(const uint8_t* data, size_t size)
{
    static VELMAR_COMMON::CPListParser parser;
    const std::string xml(reinterpret_cast<const char*>(data), size);
    // The parser's result is walked without a test for success, so the getters must also accept
    // the element it returns for text it could not read.
    volatile size_t sink = WalkPlist(parser.ParsePlistBuffer(xml), 0);
    (void)sink;
    return 0;
}

// The property-file reader, lenient and strict, and the writer over what was read.
inline int FuzzProperties(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    size_t sum = 0;
    // Each pass gets its own object, so the strict read starts empty and not on top of what the
    // lenient one stored.
    for (const bool rethrow : {false, true}) {
        Properties properties;
        try {
            properties.loadFromData(text, rethrow);
        } catch (const std::exception& e) {
            sum += std::string(e.what()).size();
        }
        // This runs after a failed load too, over whatever entries were stored before the
        // exception.
        for (const auto& entry : properties.m_PropertyMap) {
            const std::string* value = properties.getProperty(entry.first);
            sum += value ? value->size() : 0;
            try {
                // A value that is not a number is a normal outcome. Catching inside the loop lets
                // the remaining keys still be read.
                sum += properties.getPropertyAsInt(entry.first);
            } catch (const std::exception&) {
                ++sum;
            }
        }
        std::ostringstream out;
        try {
            // An exception here does not lose the text: what was written before it is still in the
            // stream and is counted below.
            properties.save(out);
        } catch (const std::exception&) {
            ++sum;
        }
        sum += out.str().size();
    }
    volatile size_t sink = sum;
    (void)sink;
    return 0;
}

// The strings-file reader.
inline int FuzzStringsFile(const uint8_t* data, size_t size)
{
    using namespace qs_platform::cf;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    StringsTable table;
    StringsFileError error;
    // The error is read only when parsing fails; success counts as 1.
    size_t sum = ParseStringsFile(bytes, &table, &error) ? 1 : error.line + error.column + error.what.size();
    // The table is walked in both cases, so entries stored before an error are read as well.
    for (const auto& entry : table)
        sum += entry.first.size() + entry.second.size();
    volatile size_t sink = sum;
    (void)sink;
    return 0;
}

// The kernel's TCP table parser.
inline int FuzzProcNetTcp(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    size_t sum = 0;
    // The state is turned into its name for each entry, whatever number the text gave, so the
    // lookup must have an answer for states it does not know.
    for (const qs_platform::TcpSocketEntry& e : qs_platform::ParseProcNetTcp(text))
        sum += e.localAddress + e.localPort + e.remoteAddress + e.remotePort + e.inode +
               std::string(qs_platform::TcpStateName(e.state)).size();
    volatile size_t sink = sum;
    (void)sink;
    return 0;
}

// The netlink route message walk of the interface-change source.
inline int FuzzNetlinkRoute(const uint8_t* data, size_t size)
{
    size_t sum = 0;
    // The parser gets the input's own buffer and length, without a copy, so it must keep to that
    // length and not rely on a terminator.
    for (const qs_platform::NetlinkChange& c : qs_platform::ParseNetlinkMessages(data, size))
        sum += static_cast<size_t>(c.kind) + static_cast<size_t>(c.ifIndex) + static_cast<size_t>(c.family) +
               qs_platform::InterfaceChangeKey(c.ifName, c.family).size();
    volatile size_t sink = sum;
    (void)sink;
    return 0;
}

// The state file reader of the VPN configuration stand-in; what it read is
// written again and read back the same.
inline int FuzzVPNStateFile(const uint8_t* data, size_t size)
{
    qs_platform::vpn::State state;
    std::string error;
    size_t sum = 0;
    // Only text that parses is held to the round trip. Refused text adds just the length of its
    // error message.
    if (qs_platform::vpn::ParseState(std::string(reinterpret_cast<const char*>(data), size), state, error)) {
        std::string text;
        // A state that could be read must also be writable. The trap ends the process, which makes
        // the fuzzer keep the input.
        if (!qs_platform::vpn::WriteState(state, text))
            __builtin_trap();
        // A fresh state, so the comparison cannot be satisfied by values left from the first read.
        qs_platform::vpn::State again;
        // The size check also protects the loop below, which uses one index for both lists.
        if (!qs_platform::vpn::ParseState(text, again, error) ||
            again.configurations.size() != state.configurations.size() ||
            again.enabledTypes != state.enabledTypes)
            __builtin_trap();
        for (size_t i = 0; i < again.configurations.size(); ++i) {
            // Entries are matched by position, so the order of the configurations has to survive
            // the round trip. Id, type and name are compared; the dictionaries are only counted.
            const auto& c = again.configurations[i];
            const auto& read = state.configurations[i];
            if (c.id != read.id || c.type != read.type || c.name != read.name)
                __builtin_trap();
            // Either dictionary may be null, and CFDictionaryGetCount needs a real one, so a
            // missing dictionary counts as 0.
            sum += c.id.size() + c.name.size() +
                   (c.configuration ? CFDictionaryGetCount(c.configuration) : 0) +
                   (c.vendorData ? CFDictionaryGetCount(c.vendorData) : 0);
        }
    }
    sum += error.size();
    volatile size_t sink = sum;
    (void)sink;
    return 0;
}

// A plug-in that refuses everything, for the agent's side below.
class FuzzRefusingPlugin : public qs_platform::vpn::TunnelPlugin {
public:
    bool Start(const std::string&, CFDictionaryRef, CFDictionaryRef, int64_t& code) override
    {
        // The code is an output for the caller, set before the refusal so that a failed start
        // comes with a defined number.
        code = 1;
        return false;
    }
    bool Stop(const std::string&) override { return false; }
    bool SendMessage(const std::string&, uint32_t) override { return false; }
};

// What a VPN agent reads on one connection: frames reassembled under the cap,
// each decoded and answered by the agent's side (no stored configurations).
inline int FuzzVPNAgentRequests(const uint8_t* data, size_t size)
{
    // One agent serves every input in the process, so state it keeps carries over from one
    // connection to the next. The second callback reports each lookup as not found and leaves its
    // output argument untouched.
    static qs_platform::vpn::AgentServer agent(
        std::make_shared<FuzzRefusingPlugin>(), [] { return std::vector<std::string>{"journal"}; },
        [](const std::string&, qs_platform::vpn::StoredConfiguration&) { return false; });
    qs_platform::named::Peer peer;
    peer.pid = 1;
    // The first byte lets the input choose who is asking: '!' gives an ordinary user, anything
    // else, or empty input, gives uid 0. The byte is not removed, so it is also the first byte of
    // the stream.
    peer.uid = size > 0 && data[0] == '!' ? 65534 : 0;
    volatile size_t sink =
        EachNamedRequest(std::string_view(reinterpret_cast<const char*>(data), size),
                         [&peer](const std::string& operation, const qs_platform::named::Value& arguments) {
                             return agent.Handle(peer, operation, arguments);
                         });
    (void)sink;
    return 0;
}

// Walks a property list: a sum over every node, key and byte.
inline void WalkCFNode(CFTypeRef node, void* context)
{
    // The context must be a pointer to a size_t that outlives the walk; FuzzCFPropertyList passes
    // the address of its own sum.
    size_t& sum = *static_cast<size_t*>(context);
    sum += CFGetTypeID(node);
    // Only strings and data have their contents read here. Other nodes count by their type id
    // alone, and containers are not descended into, since the deep apply function calls this for
    // the nodes inside them.
    if (CFGetTypeID(node) == CFStringGetTypeID()) {
        bool ok = false;
        // The conversion flag is not consulted: a string that fails to convert adds the length of
        // whatever came back.
        sum += C_STLCFAdapter::CFStringTostring(static_cast<CFStringRef>(node), ok).size();
    } else if (CFGetTypeID(node) == CFDataGetTypeID()) {
        sum += Touch(CFDataGetBytePtr(static_cast<CFDataRef>(node)),
                     size_t(CFDataGetLength(static_cast<CFDataRef>(node))));
    }
}

// The property-list reader of the Core Foundation helpers, its result walked
// and written again.
inline int FuzzCFPropertyList(const uint8_t* data, size_t size)
{
    // CFDataCreate copies the input and returns an owned reference, which the release at the end
    // balances.
    CFDataRef bytes = CFDataCreate(kCFAllocatorDefault, data, CFIndex(size));
    CFDictionaryRef dict = CFQCFDictionaryFromCFData(bytes);
    size_t sum = 0;
    // Null means the bytes were not a property list with a dictionary at its root, and there is
    // nothing to walk or write.
    if (dict != nullptr) {
        CFQPropertyListDeepApplyFunction(dict, WalkCFNode, &sum);
        CFDataRef again = CFQCFDataFromCFDictionary(dict);
        sum += size_t(CFDataGetLength(again));
        CFQRelease(again);
    }
    // This is reached with a null dict when the read failed, so the helper used here has to accept
    // null, which plain CFRelease does not.
    CFQRelease(dict);
    CFQRelease(bytes);
    volatile size_t sink = sum;
    (void)sink;
    return 0;
}

// The HTML path of the message styling, with every run read.
inline int FuzzHtmlText(const uint8_t* data, size_t size)
{
    // The leading "<" makes every input start like markup, so "b>x" is read as "<b>x" and even
    // empty input is not an empty text.
    const std::string text = "<" + std::string(reinterpret_cast<const char*>(data), size);
    const NSAttributedString s = NSAttributedStringExt::attributedString(text, NSColor::blackColor());
    size_t sum = s.string().size();
    for (const NSAttributedRun& run : s.runs())
        sum += run.range.location + run.range.length + run.attributes.link.size();
    volatile size_t sink = sum;
    (void)sink;
    return 0;
}

// User-interface messages: the notification stand-in's user-info bytes
// decoded, then every item read through the typed reader.
inline int FuzzUIMessage(const uint8_t* data, size_t size)
{
    CFDictionaryRef dict =
        QSCFNotificationCreateUserInfoFromBytes(std::string(reinterpret_cast<const char*>(data), size));
    // Without a dictionary there is nothing to release, so returning here skips no cleanup.
    if (dict == nullptr)
        return 0;
    const UIMessageReader reader(dict);
    // Unsigned, so the sum of what was read may wrap.
    volatile uint32_t sink = uint32_t(reader.Type().value);
    // Every key is read as a number, a text and a list, whichever it is meant to hold, so the
    // typed getters meet items of the wrong type as well as missing ones.
    for (CFStringRef key : {kUIKeyMessageType, kUIKeyInterfaceName, kUIKeyAuthState, kUIKeyHealthState,
                            kUIKeyMessage, kUIKeyMessageURL, kUIKeyMessageList, kUIKeyUsername,
                            kUIKeyDownloadProgress, kUIKeyReloadWaitTime, kUIKeyDownloadError}) {
        sink = sink + uint32_t(reader.Number(key).value);
        if (auto text = reader.Text(key))
            sink = sink + uint32_t(text->size());
        if (auto list = reader.TextList(key))
            sink = sink + uint32_t(list->size());
    }
    // The description is optional within the error; a missing one counts as an empty string.
    if (auto error = reader.DownloadError())
        sink = sink + uint32_t(error->description.value_or(L"").size());
    (void)sink;
    // The dictionary is owned here and released only after the last read through the reader.
    CFRelease(dict);
    return 0;
}

} // namespace qs_fuzz
