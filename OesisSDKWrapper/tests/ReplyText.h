// Reply texts for the reply parsers' tables: the common part with the given
// members inside "result", and a parse of such a text into a parser.
#pragma once

#include <json/reader.h>

#include <memory>
#include <string>

#include "JSONWrapper/messaging/MessageObj.h"

namespace qs_test {

// {"result":{"method":m,"code":c,"timing":1,"timestamp":"t",<members>}}
inline std::string ReplyWith(const std::string& members, int method = 0, int code = 0)
{
    return "{\"result\":{\"method\":" + std::to_string(method) + ",\"code\":" + std::to_string(code) +
           ",\"timing\":1,\"timestamp\":\"t\"" + (members.empty() ? "" : "," + members) + "}}";
}

// Deserialize of the parsed text; -1 when the text is not JSON.
template <typename Parser> int Read(Parser& parser, const std::string& text)
{
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors))
        return -1;
    JSON_WRAPPER::MessageObj reply(root);
    return parser.Deserialize(reply);
}

} // namespace qs_test
