#include "SentrelPluginManager/agent/WebAuthReplyReader.h"

#include <expat.h>

#include <climits>
#include <memory>

namespace {

// Expat's separator between a namespace URI and a local name.
const char kNsSeparator = '\x01';

bool IsXmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

struct ReadState {
    XML_Parser parser = nullptr;
    const std::string* nameSpace = nullptr;
    const std::set<std::string>* known = nullptr;
    std::vector<WebAuthReplyElement>* out = nullptr;
    std::string fault;
    int depth = 0;
};

void Fail(ReadState& state, const std::string& why)
{
    if (state.fault.empty()) {
        state.fault = why + " at line " + std::to_string(XML_GetCurrentLineNumber(state.parser)) +
                      ", column " + std::to_string(XML_GetCurrentColumnNumber(state.parser));
    }
    XML_StopParser(state.parser, XML_FALSE);
}

void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** attributes)
{
    ReadState& state = *static_cast<ReadState*>(data);
    ++state.depth;
    if (state.depth == 1)
        return; // any root
    if (state.depth > 2) {
        Fail(state, "unexpected child element");
        return;
    }
    const std::string qualified(name);
    const std::size_t cut = qualified.find(kNsSeparator);
    if (cut == std::string::npos || qualified.compare(0, cut, *state.nameSpace) != 0 ||
        cut != state.nameSpace->size()) {
        Fail(state, "element outside the web-authentication namespace");
        return;
    }
    WebAuthReplyElement element;
    element.name = qualified.substr(cut + 1);
    if (state.known->count(element.name) == 0) {
        Fail(state, "unknown element '" + element.name.substr(0, 64) + "'");
        return;
    }
    for (const XML_Char** a = attributes; a[0] != nullptr && a[1] != nullptr; a += 2) {
        const std::string attribute(a[0]);
        if (attribute.find(kNsSeparator) == std::string::npos)
            element.attributes[attribute] = a[1];
    }
    state.out->push_back(std::move(element));
}

void XMLCALL OnEnd(void* data, const XML_Char*)
{
    --static_cast<ReadState*>(data)->depth;
}

void XMLCALL OnText(void* data, const XML_Char* text, int length)
{
    ReadState& state = *static_cast<ReadState*>(data);
    if (state.depth == 2) {
        state.out->back().text.append(text, static_cast<std::size_t>(length));
        return;
    }
    for (int i = 0; i < length; ++i) {
        if (!IsXmlSpace(text[i])) {
            Fail(state, "text outside the reply elements");
            return;
        }
    }
}

void XMLCALL OnDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int)
{
    Fail(*static_cast<ReadState*>(data), "document type declaration");
}

void XMLCALL OnEntity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                      const XML_Char*, const XML_Char*, const XML_Char*)
{
    Fail(*static_cast<ReadState*>(data), "entity declaration");
}

struct ParserFree {
    void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};

} // namespace

bool ReadWebAuthReply(const std::string& text, std::size_t maxBytes, const std::string& nameSpace,
                      const std::set<std::string>& known, std::vector<WebAuthReplyElement>& out,
                      std::string& fault)
{
    out.clear();
    fault.clear();
    if (text.size() > maxBytes || text.size() > static_cast<std::size_t>(INT_MAX)) {
        fault =
            "reply of " + std::to_string(text.size()) + " bytes is larger than " + std::to_string(maxBytes);
        return false;
    }
    std::size_t start = 0;
    while (start < text.size() && IsXmlSpace(text[start]))
        ++start;
    if (start == text.size()) {
        fault = "empty reply";
        return false;
    }
    std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreateNS("UTF-8", kNsSeparator));
    if (!parser) {
        fault = "no parser";
        return false;
    }
    ReadState state;
    state.parser = parser.get();
    state.nameSpace = &nameSpace;
    state.known = &known;
    state.out = &out;
    XML_SetUserData(parser.get(), &state);
    XML_SetElementHandler(parser.get(), OnStart, OnEnd);
    XML_SetCharacterDataHandler(parser.get(), OnText);
    XML_SetStartDoctypeDeclHandler(parser.get(), OnDoctype);
    XML_SetEntityDeclHandler(parser.get(), OnEntity);
    XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
    const char* begin = text.data() + start;
    const std::size_t length = text.size() - start;
    const bool parsed = XML_Parse(parser.get(), begin, static_cast<int>(length), XML_TRUE) == XML_STATUS_OK;
    if (!state.fault.empty()) {
        fault = state.fault;
        out.clear();
        return false;
    }
    if (!parsed) {
        fault = std::string(XML_ErrorString(XML_GetErrorCode(parser.get()))) + " at line " +
                std::to_string(XML_GetCurrentLineNumber(parser.get())) + ", column " +
                std::to_string(XML_GetCurrentColumnNumber(parser.get()));
        out.clear();
        return false;
    }
    return true;
}
