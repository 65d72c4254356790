// Fuzz entry of vpnkeeperd's request decoding: the bytes as the stream of a
// connection (netstring frames), each payload as a request, its operation and
// arguments decoded by the channel's table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Tavio/common/services/RemoteVPNServiceChannel.h"
#include "platform/NamedConnection/NamedConnection.h"

namespace qs_fuzz {

inline void FuzzRemoteVPNPayload(const std::string& payload)
{
    using qs_platform::named::Value;
    Value request;
    std::string error;
    if (!qs_platform::named::Decode(payload, &request, &error))
        return;
    const Value* operation = request.Find("operation");
    const Value* arguments = request.Find("arguments");
    if (!operation || operation->kind != Value::Kind::String || !arguments)
        return;
    const Tavio::RemoteVPNOperationSpec* spec = nullptr;
    std::vector<Tavio::CFRef<CFTypeRef>> values;
    if (!Tavio::DecodeRemoteVPNRequest(operation->text, *arguments, &spec, &values, &error))
        return;
    if (!spec || values.size() != spec->argumentCount)
        __builtin_trap();
    // What was decoded can be sent back.
    std::vector<CFTypeRef> raw;
    for (const auto& v : values)
        raw.push_back(v.get());
    (void)qs_platform::named::Encode(Tavio::EncodeRemoteVPNArguments(raw));
}

inline int FuzzRemoteVPNRequest(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    // The whole input as one payload, and as a stream of frames.
    FuzzRemoteVPNPayload(bytes);
    qs_platform::named::FrameReader reader(65536);
    reader.Feed(bytes);
    std::string payload, error;
    while (reader.Next(&payload, &error) == qs_platform::named::FrameReader::Status::Frame)
        FuzzRemoteVPNPayload(payload);
    return 0;
}

} // namespace qs_fuzz
