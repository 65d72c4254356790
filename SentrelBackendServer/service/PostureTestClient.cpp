// A posture-service client for tests, run as its own process so that the
// service's peer check looks at its executable and signature.
//
//   posture_test_client <port> [twice]
// Connects to 127.0.0.1:<port> and prints "banner <client id>" when the
// Banner arrives, or "closed" when the service closes the connection first.
// With "twice" it then opens a second connection from the same process and
// prints "second banner <id>" or "second closed". It keeps its connections
// until its standard input closes, printing "message <name>" for every later
// message on the first connection and "closed" when the service ends it.
//
//   posture_test_client <port> send
// After the Banner, every line of standard input is hexadecimal bytes sent
// as they are on the connection (frames, whole or in parts), and every later
// frame is printed as "frame <payload in hexadecimal>".
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "JSONWrapper/messaging/backend/BannerMessage.h"
#include "JSONWrapper/utils/AgentJSONTransformer.h"
#include "JSONWrapper/utils/NetstringDecoder.h"
#include "common/Logging/Log.h"
#include "platform/PeerClaim/PeerClaim.h"
#include "platform/ProcessInfo/PeerProcess.h"
#include "platform/Settings/Settings.h"

namespace {

// A connection claimed as the agents claim theirs.
int ConnectTo(int port)
{
    if (port < 1 || port > 65535)
        return -1;
    return qs_platform::ConnectClaimed(static_cast<uint16_t>(port), "", std::chrono::seconds(10), nullptr);
}

// "banner <id>", "closed" or "timeout".
std::string AwaitBanner(int fd, JSON_WRAPPER::NetstringDecoder& decoder)
{
    if (fd < 0)
        return "closed";
    std::string payload;
    while (decoder.Next(&payload) != JSON_WRAPPER::NetstringDecoder::Status::Frame) {
        pollfd pfd{fd, POLLIN, 0};
        if (::poll(&pfd, 1, 10000) <= 0)
            return "timeout";
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        if (n <= 0)
            return "closed";
        decoder.Feed(buffer, static_cast<size_t>(n));
    }
    JSON_WRAPPER::Message envelope;
    JSON_WRAPPER::CAgentJSONTransformer transformer;
    JSON_WRAPPER::CBannerMessage banner;
    if (transformer.ParseJSON(payload, &envelope, false) != 0 || envelope.m_name != "Banner" ||
        banner.Deserialize(envelope.m_content) != 0)
        return "bad";
    return "banner " + banner.GetClientId();
}

std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// False when the line is not whole pairs of hexadecimal digits.
bool Unhex(const std::string& line, std::string* bytes)
{
    auto value = [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
    };
    if (line.size() % 2 != 0)
        return false;
    for (size_t i = 0; i < line.size(); i += 2) {
        if (!std::isxdigit(static_cast<unsigned char>(line[i])) ||
            !std::isxdigit(static_cast<unsigned char>(line[i + 1])))
            return false;
        bytes->push_back(static_cast<char>(value(line[i]) * 16 + value(line[i + 1])));
    }
    return true;
}

bool SendAll(int fd, const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    qs_platform::ProtectThisProcess();
    qs_settings::ReadInheritedSettings();
    if (argc < 2)
        return 2;
    VELMAR_COMMON::Logging::ConfigureQuiet();
    const int port = std::atoi(argv[1]);
    JSON_WRAPPER::NetstringDecoder decoder(1024 * 1024);
    int first = ConnectTo(port);
    const std::string greeting = AwaitBanner(first, decoder);
    std::printf("%s\n", greeting.c_str());
    std::fflush(stdout);
    if (greeting.compare(0, 7, "banner ") != 0 && first >= 0) {
        ::close(first);
        first = -1;
    }
    const bool sendMode = argc > 2 && std::string(argv[2]) == "send";
    std::string input;
    int second = -1;
    if (argc > 2 && std::string(argv[2]) == "twice") {
        JSON_WRAPPER::NetstringDecoder other(1024 * 1024);
        second = ConnectTo(port);
        std::printf("second %s\n", AwaitBanner(second, other).c_str());
        std::fflush(stdout);
    }
    for (;;) {
        pollfd pfds[2] = {{STDIN_FILENO, POLLIN, 0}, {first, POLLIN, 0}};
        if (::poll(pfds, first >= 0 ? 2 : 1, -1) < 0)
            break;
        char buffer[4096];
        if (pfds[0].revents) {
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof(buffer));
            if (n <= 0)
                break;
            input.append(buffer, static_cast<size_t>(n));
            for (size_t end; sendMode && (end = input.find('\n')) != std::string::npos;) {
                std::string bytes;
                const bool sound = Unhex(input.substr(0, end), &bytes);
                input.erase(0, end + 1);
                if (!sound || first < 0 || !SendAll(first, bytes)) {
                    std::printf("%s\n", sound ? "send failed" : "bad input");
                    std::fflush(stdout);
                }
            }
            if (!sendMode)
                input.clear();
        }
        if (first >= 0 && pfds[1].revents) {
            const ssize_t n = ::recv(first, buffer, sizeof(buffer), 0);
            if (n <= 0) {
                std::printf("closed\n");
                std::fflush(stdout);
                ::close(first);
                first = -1;
                continue;
            }
            decoder.Feed(buffer, static_cast<size_t>(n));
            std::string payload;
            while (decoder.Next(&payload) == JSON_WRAPPER::NetstringDecoder::Status::Frame) {
                JSON_WRAPPER::Message envelope;
                if (sendMode)
                    std::printf("frame %s\n", Hex(payload).c_str());
                else if (JSON_WRAPPER::CAgentJSONTransformer().ParseJSON(payload, &envelope, false) == 0)
                    std::printf("message %s\n", envelope.m_name.c_str());
            }
            std::fflush(stdout);
        }
    }
    if (second >= 0)
        ::close(second);
    if (first >= 0)
        ::close(first);
    return 0;
}
