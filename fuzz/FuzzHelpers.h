// Small helpers the fuzz targets share: a sum over a text's bytes, the walk of
// the requests one named connection carries, and a scratch root folder.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/NamedConnection/NamedConnection.h"

namespace qs_fuzz {

// The length and every byte, so that every byte read is used.
inline size_t TouchText(const std::string& text)
{
    size_t sum = text.size();
    for (unsigned char c : text)
        sum += c;
    return sum;
}

// Reassembles the netstring frames of bytes under the cap of 64 KiB and hands
// each request that decodes and names its operation to answer(operation,
// arguments), which returns the reply; a ConnectionError is the reply's text.
// A sum over the replies and the reader's last error.
template <typename Answer> size_t EachNamedRequest(std::string_view bytes, Answer answer)
{
    using qs_platform::named::FrameReader;
    using qs_platform::named::Value;
    FrameReader reader(65536);
    reader.Feed(bytes);
    size_t sum = 0;
    std::string payload, error;
    while (reader.Next(&payload, &error) == FrameReader::Status::Frame) {
        Value request;
        if (!qs_platform::named::Decode(payload, &request, &error))
            continue;
        const Value* operation = request.Find("operation");
        const Value* arguments = request.Find("arguments");
        if (!operation || operation->kind != Value::Kind::String)
            continue;
        try {
            sum +=
                qs_platform::named::Encode(answer(operation->text, arguments ? *arguments : Value())).size();
        } catch (const qs_platform::named::ConnectionError& e) {
            sum += std::strlen(e.what());
        }
    }
    return sum + error.size();
}

// A private folder "<TMPDIR or /tmp>/<name>.XXXXXX" for a target's root
// folder, made once and removed at exit; the process ends when it cannot be
// made.
inline const std::string& ScratchRoot(const char* name)
{
    static const std::string root = [name] {
        const char* tmp = std::getenv("TMPDIR");
        std::string folder =
            std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + name + ".XXXXXX";
        if (mkdtemp(&folder[0]) == nullptr) {
            std::perror(name);
            std::abort();
        }
        return std::filesystem::canonical(folder).string();
    }();
    static const bool removed = [] {
        return std::atexit([] {
                   std::error_code ec;
                   std::filesystem::remove_all(root, ec);
               }) == 0;
    }();
    (void)removed;
    return root;
}

} // namespace qs_fuzz
