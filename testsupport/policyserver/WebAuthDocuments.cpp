/*
 * Reads the web-authentication requests from XML text and writes the replies as XML text. Reading
 * is one expat pass over the whole document: ReadWebAuthRequest hands the parser a ReadState,
 * whose depth and current slot let the start, text and end handlers place each element and store
 * its text in the WebAuthRequest. The first fault a handler finds stops the parser and is what the
 * caller gets. Writing needs no parser: Begin opens the root, Element and AppendEscaped add
 * escaped content, and each writer appends its own closing tag. Byte fields travel as hexadecimal
 * digits both ways.
 */
#include "testsupport/policyserver/WebAuthDocuments.h"

#include <expat.h>

#include <climits>
#include <memory>

namespace qs_policy {

namespace {

// Expat puts this character between namespace URI and local name. XML 1.0 allows U+0001 nowhere in
// a document, so neither part can contain it and the first one found is the separator.
const char kNsSeparator = '\x01';

bool IsXmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// One step of a request's child sequence.
struct Slot {
    const char* name;
    int min;
    int max; // -1: any number
};

// The empty string after the switch matches no root, because OnStart has already refused empty
// names when it compares.
const char* RootName(RequestKind kind)
{
    switch (kind) {
    case RequestKind::Auth:
        return "AuthRequest";
    case RequestKind::PostureNotify:
        return "PostureNotifyRequest";
    case RequestKind::PostureReeval:
        return "PostureReevalRequest";
    }
    return "";
}

// The order here is the order the document must keep, since Advance moves only forward through it.
// A minimum of 1 asks for the element, not for content: an empty Soh element still counts.
std::vector<Slot> Sequence(RequestKind kind)
{
    switch (kind) {
    case RequestKind::Auth:
        return {{"Username", 1, 1},
                {"Password", 1, 1},
                {"Soh", 1, 1},
                {"StatusMessage", 1, 1},
                {"NetworkInterfaceInfo", 0, -1},
                {"Attributes", 0, -1}};
    case RequestKind::PostureNotify:
        return {{"Username", 1, 1}, {"Soh", 1, 1}, {"NetworkInterfaceInfo", 0, -1}, {"Attributes", 0, -1}};
    case RequestKind::PostureReeval:
        return {{"Soh", 1, 1}, {"OpaqueAuthState", 1, 1}};
    }
    return {};
}

// Lives on the stack of ReadWebAuthRequest for one parse. The pointers are borrowed from that
// call, so the handlers must not run after it returns.
struct ReadState {
    XML_Parser parser = nullptr;
    RequestKind kind = RequestKind::Auth;
    const std::string* nameSpace = nullptr;
    WebAuthRequest* out = nullptr;
    std::vector<Slot> slots;
    std::size_t slot = 0;
    int count = 0; // elements seen in the current slot
    // 1 inside the root, 2 inside its child, 3 inside an element of NetworkInterfaceInfo.
    int depth = 0;
    std::string child;      // local name of the open child of the root
    // Keeps its value after that element closes, until the parent ends, so that OnStart knows
    // which of the two may follow.
    std::string grandchild; // local name of the open element below it
    std::string text;
    std::string fault;
};

// Keeps the first fault, with the position expat had reached, because later ones may be mere
// consequences. XML_FALSE makes the stop final: the parse cannot be resumed and XML_Parse reports
// failure.
void Fail(ReadState& state, const std::string& why)
{
    if (state.fault.empty())
        state.fault = why + " at line " + std::to_string(XML_GetCurrentLineNumber(state.parser)) +
                      ", column " + std::to_string(XML_GetCurrentColumnNumber(state.parser));
    XML_StopParser(state.parser, XML_FALSE);
}

// The local name when qualified is in the namespace; empty otherwise.
std::string LocalName(const ReadState& state, const std::string& qualified)
{
    // With the namespace "urn:a", the name "urn:a", separator, "Soh" gives cut 5 and returns
    // "Soh". An element in no namespace arrives without a separator and yields the empty string.
    const std::size_t cut = qualified.find(kNsSeparator);
    if (cut == std::string::npos || qualified.compare(0, cut, *state.nameSpace) != 0 ||
        cut != state.nameSpace->size())
        return std::string();
    return qualified.substr(cut + 1);
}

// Two digits of either case make one byte: "7E" gives 7 << 4 | 14 = 126. Empty text is valid and
// gives no bytes. White space is not skipped, so a line break among the digits is a fault. After a
// bad digit, bytes holds the pairs decoded before it.
bool DecodeHex(const std::string& text, std::string& bytes)
{
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    if (text.size() % 2 != 0)
        return false;
    bytes.clear();
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int hi = digit(text[i]);
        const int lo = digit(text[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        bytes.push_back(static_cast<char>(hi << 4 | lo));
    }
    return true;
}

// Places name in the child sequence; false (with the fault set) when it does
// not fit there.
bool Advance(ReadState& state, const std::string& name)
{
    // Stays on a matching slot, so a repeat is recognised, and leaves a slot only once its minimum
    // is met. For an Auth request, Soh straight after Username passes slot 0 (count 1) and faults
    // at Password (count 0). A slot once left is never returned to, so NetworkInterfaceInfo after
    // Attributes ends as an unexpected element.
    while (state.slot < state.slots.size()) {
        const Slot& slot = state.slots[state.slot];
        if (name == slot.name) {
            if (slot.max >= 0 && state.count >= slot.max) {
                Fail(state, "element '" + name + "' repeated");
                return false;
            }
            ++state.count;
            return true;
        }
        if (state.count < slot.min) {
            // The name comes from the document and may be very long; 64 bytes of it are enough for
            // the message.
            Fail(state,
                 "element '" + std::string(slot.name) + "' missing before '" + name.substr(0, 64) + "'");
            return false;
        }
        ++state.slot;
        state.count = 0;
    }
    Fail(state, "unexpected element '" + name.substr(0, 64) + "'");
    return false;
}

void XMLCALL OnStart(void* data, const XML_Char* qualified, const XML_Char** attributes)
{
    ReadState& state = *static_cast<ReadState*>(data);
    // Counted before any check, to pair with the decrement at the end of OnEnd.
    ++state.depth;
    const std::string name = LocalName(state, qualified);
    if (name.empty()) {
        Fail(state, "element outside the web-authentication namespace");
        return;
    }
    if (state.depth == 1) {
        if (name != RootName(state.kind))
            Fail(state,
                 "root element '" + name.substr(0, 64) + "' where '" + RootName(state.kind) + "' belongs");
        return;
    }
    state.text.clear();
    if (state.depth == 2) {
        if (!Advance(state, name))
            return;
        state.child = name;
        if (name == "NetworkInterfaceInfo") {
            state.out->interfaces.emplace_back();
        } else if (name == "Attributes") {
            const char* value = nullptr;
            const char* attrName = nullptr;
            int seen = 0;
            // Expat passes name and value in turn, ended by a null. Namespace declarations are not
            // among them. A prefixed attribute carries its URI in the name, so it matches neither
            // name here and is refused.
            for (const XML_Char** a = attributes; a[0] != nullptr && a[1] != nullptr; a += 2, ++seen) {
                const std::string attribute(a[0]);
                if (attribute == "Value")
                    value = a[1];
                else if (attribute == "Name")
                    attrName = a[1];
                else {
                    Fail(state, "unknown attribute '" + attribute.substr(0, 64) + "' of Attributes");
                    return;
                }
            }
            if (value == nullptr || attrName == nullptr) {
                Fail(state, "Attributes without Name or Value");
                return;
            }
            state.out->attributes.emplace_back(attrName, value);
        }
        if (name != "Attributes" && attributes[0] != nullptr)
            Fail(state, "attribute on element '" + name + "'");
        return;
    }
    if (state.depth == 3 && state.child == "NetworkInterfaceInfo" && attributes[0] == nullptr) {
        // The pair must be MacAddress, then IpAddress, once each: grandchild is empty before the
        // first, and once it is "IpAddress" neither condition can hold again.
        const bool first = state.grandchild.empty();
        if ((first && name == "MacAddress") || (state.grandchild == "MacAddress" && name == "IpAddress")) {
            state.grandchild = name;
            return;
        }
    }
    Fail(state, "unexpected element '" + name.substr(0, 64) + "' inside '" + state.child + "'");
}

void XMLCALL OnEnd(void* data, const XML_Char*)
{
    ReadState& state = *static_cast<ReadState*>(data);
    WebAuthRequest& out = *state.out;
    if (state.depth == 3) {
        if (state.grandchild == "MacAddress")
            out.interfaces.back().first = state.text;
        else
            out.interfaces.back().second = state.text;
    } else if (state.depth == 2) {
        // A reference to state.child, which is why child is cleared only after the last use of
        // name below.
        const std::string& name = state.child;
        if (name == "NetworkInterfaceInfo") {
            if (state.grandchild != "IpAddress")
                Fail(state, "NetworkInterfaceInfo without MacAddress and IpAddress");
            state.grandchild.clear();
        } else if (name == "Username") {
            out.userName = state.text;
        } else if (name == "Password") {
            // Swapping hands the buffer over instead of copying the password. The flag tells an
            // empty password from a request kind that has none.
            out.password.swap(state.text);
            out.hasPassword = true;
        } else if (name == "StatusMessage") {
            out.statusMessage = state.text;
        } else if (name == "Soh" || name == "OpaqueAuthState") {
            std::string& bytes = name == "Soh" ? out.soh : out.opaqueState;
            if (!DecodeHex(state.text, bytes))
                Fail(state, "bad hexBinary in '" + name + "'");
        }
        state.child.clear();
    } else if (state.depth == 1) {
        // Every required child must have come.
        while (state.fault.empty() && state.slot < state.slots.size()) {
            // count belongs to the slot of the last child; the slots after it are tested with 0. A
            // PostureReeval request that closes after Soh passes slot 0 with 1 and faults at
            // OpaqueAuthState.
            if (state.count < state.slots[state.slot].min)
                Fail(state, "element '" + std::string(state.slots[state.slot].name) + "' missing");
            ++state.slot;
            state.count = 0;
        }
    }
    state.text.clear();
    --state.depth;
}

void XMLCALL OnText(void* data, const XML_Char* text, int length)
{
    ReadState& state = *static_cast<ReadState*>(data);
    // Expat may deliver one element's text in several pieces, for instance around an entity
    // reference, so leaf text is appended. Elsewhere only the white space of indentation is
    // accepted.
    const bool leaf =
        (state.depth == 2 && state.child != "NetworkInterfaceInfo" && state.child != "Attributes") ||
        state.depth == 3;
    if (leaf) {
        state.text.append(text, static_cast<std::size_t>(length));
        return;
    }
    for (int i = 0; i < length; ++i)
        if (!IsXmlSpace(text[i])) {
            Fail(state, "text outside the request elements");
            return;
        }
}

// Called before the internal subset is read, so the parse ends before an entity can be declared.
void XMLCALL OnDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int)
{
    Fail(*static_cast<ReadState*>(data), "document type declaration");
}

struct ParserFree {
    void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};

// Attribute values need the quote escaped, and tab and line ends as character references, because
// a reader turns the literal characters into spaces. In text a literal carriage return would be
// read as a line feed, so it is a reference there too.
void AppendEscaped(std::string& out, const std::string& text, bool attribute)
{
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += attribute ? ">" : "&gt;";
            break;
        case '"':
            out += attribute ? "&quot;" : "\"";
            break;
        case '\t':
            out += attribute ? "&#x9;" : "\t";
            break;
        case '\n':
            out += "&#xA;";
            break;
        case '\r':
            out += "&#xD;";
            break;
        default:
            out.push_back(c);
        }
    }
}

// Leaves the root open; the caller must append the end tag. The default namespace covers the
// unprefixed children.
std::string Begin(const char* root, const std::string& nameSpace)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<";
    out += root;
    out += " xmlns=\"";
    AppendEscaped(out, nameSpace, true);
    out += "\">";
    return out;
}

// The name is written unescaped, so it must be a valid XML name; the callers pass literals.
void Element(std::string& out, const char* name, const std::string& text)
{
    out += '<';
    out += name;
    out += '>';
    AppendEscaped(out, text, false);
    out += "</";
    out += name;
    out += '>';
}

} // namespace

bool ReadWebAuthRequest(RequestKind kind, const std::string& text, const std::string& nameSpace,
                        std::size_t maxBytes, WebAuthRequest& out, std::string& fault)
{
    out = WebAuthRequest();
    fault.clear();
    // XML_Parse takes its length as an int, hence the second bound.
    if (text.size() > maxBytes || text.size() > static_cast<std::size_t>(INT_MAX)) {
        fault =
            "request of " + std::to_string(text.size()) + " bytes is larger than " + std::to_string(maxBytes);
        return false;
    }
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
        fault = "empty request";
        return false;
    }
    // Naming the encoding here overrides what the document declares.
    std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreateNS("UTF-8", kNsSeparator));
    if (!parser) {
        fault = "no parser";
        return false;
    }
    ReadState state;
    state.parser = parser.get();
    state.kind = kind;
    state.nameSpace = &nameSpace;
    state.out = &out;
    state.slots = Sequence(kind);
    XML_SetUserData(parser.get(), &state);
    XML_SetElementHandler(parser.get(), OnStart, OnEnd);
    XML_SetCharacterDataHandler(parser.get(), OnText);
    XML_SetStartDoctypeDeclHandler(parser.get(), OnDoctype);
    XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
    // XML_TRUE marks the text as complete, so a document that breaks off is an error and not a
    // wait for more.
    const bool parsed =
        XML_Parse(parser.get(), text.data(), static_cast<int>(text.size()), XML_TRUE) == XML_STATUS_OK;
    // A handler's own fault goes first: after a stop, expat itself could only say that parsing was
    // aborted.
    if (state.fault.empty() && !parsed)
        state.fault = std::string(XML_ErrorString(XML_GetErrorCode(parser.get()))) + " at line " +
                      std::to_string(XML_GetCurrentLineNumber(parser.get())) + ", column " +
                      std::to_string(XML_GetCurrentColumnNumber(parser.get()));
    // Either source of failure has left its text by now. Fields read before the fault may remain
    // in out, so it counts only when the result is true.
    if (!state.fault.empty()) {
        fault = state.fault;
        return false;
    }
    return true;
}

std::string HexOf(const std::string& bytes)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    // Unsigned, so that the shift gives 0 to 15: byte 0xAF picks digits 10 and 15, "AF". A
    // negative char would index before the table.
    for (unsigned char c : bytes) {
        out.push_back(kDigits[c >> 4]);
        out.push_back(kDigits[c & 15]);
    }
    return out;
}

std::string WriteAuthStatus(const AuthStatusReply& reply, const std::string& nameSpace)
{
    std::string out = Begin("AuthStatus", nameSpace);
    Element(out, "Status", reply.status);
    // A flag and not a test for emptiness, since an empty message still gets its element.
    if (reply.hasMessage)
        Element(out, "StatusMessage", reply.message);
    if (!reply.sohr.empty())
        Element(out, "Sohr", HexOf(reply.sohr));
    if (!reply.opaqueState.empty())
        Element(out, "OpaqueAuthState", HexOf(reply.opaqueState));
    for (const auto& attribute : reply.enforcement) {
        out += "<EnfAttributes Name=\"";
        AppendEscaped(out, attribute.first, true);
        out += "\" Value=\"";
        AppendEscaped(out, attribute.second, true);
        out += "\"></EnfAttributes>";
    }
    out += "</AuthStatus>";
    return out;
}

std::string WritePostureNotifyResponse(const std::string& statusQueryUrlPath, const std::string& nameSpace)
{
    std::string out = Begin("PostureNotifyResponse", nameSpace);
    Element(out, "statusQueryUrlPath", statusQueryUrlPath);
    out += "</PostureNotifyResponse>";
    return out;
}

std::string WritePostureReevalResponse(const std::string& sohr, const std::string& nameSpace)
{
    std::string out = Begin("PostureReevalResponse", nameSpace);
    // Written even when sohr is empty, unlike in WriteAuthStatus.
    Element(out, "Sohr", HexOf(sohr));
    out += "</PostureReevalResponse>";
    return out;
}

} // namespace qs_policy
