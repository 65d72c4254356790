// A raw connection to a named-connection server, for tests that send bytes
// no client would: connected and past the opening handshake (hello,
// challenge, confirm, welcome), so what follows is read as requests.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/NamedConnection/NamedConnection.h"

namespace qs_test {

// The next frame from fd (within 5 s), or "" when none comes.
inline std::string ReadNamedFrame(int fd, qs_platform::named::FrameReader& reader)
{
    for (;;) {
        std::string payload;
        if (reader.Next(&payload, nullptr) == qs_platform::named::FrameReader::Status::Frame)
            return payload;
        pollfd p{fd, POLLIN, 0};
        char buffer[512];
        if (::poll(&p, 1, 5000) != 1)
            return std::string();
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return std::string();
        reader.Feed(std::string(buffer, static_cast<size_t>(n)));
    }
}

// A connection to the socket at path; with handshake, opened as a client
// opens it. -1 when that fails.
inline int OpenNamedRaw(const std::string& path, bool handshake = true)
{
    using qs_platform::named::Value;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (fd < 0 || path.size() >= sizeof addr.sun_path)
        return -1;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    if (!handshake)
        return fd;
    qs_platform::named::FrameReader reader(1 << 16);
    const std::string hello = qs_platform::named::Frame(R"({"hello":true})");
    Value challenge;
    if (::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(hello.size()) ||
        !qs_platform::named::Decode(ReadNamedFrame(fd, reader), &challenge, nullptr) ||
        !challenge.Find("challenge")) {
        ::close(fd);
        return -1;
    }
    Value confirm = Value::Object();
    confirm.members["confirm"] = *challenge.Find("challenge");
    const std::string frame = qs_platform::named::Frame(qs_platform::named::Encode(confirm));
    Value welcome;
    if (::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size()) ||
        !qs_platform::named::Decode(ReadNamedFrame(fd, reader), &welcome, nullptr) ||
        !welcome.Find("welcome")) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace qs_test
