// Test helpers for statement-of-health bytes: hex texts, a plain walk of the
// attribute framing, and zlib inflation by an outside tool.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <utility>
#include <vector>

#include "testsupport/ScratchDir.h"

namespace qs_test {

// "00 0A 00 04 44 41" -> bytes; blanks are ignored.
inline std::string FromHex(const std::string& text)
{
    std::string out;
    std::string digits;
    for (char c : text) {
        if (c == ' ' || c == '\n')
            continue;
        digits.push_back(c);
        if (digits.size() == 2) {
            out.push_back(static_cast<char>(std::stoi(digits, nullptr, 16)));
            digits.clear();
        }
    }
    if (!digits.empty())
        throw std::invalid_argument("odd number of hex digits");
    return out;
}

// Bytes -> "00 0A 00 04".
inline std::string ToHex(const std::string& bytes)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty())
            out.push_back(' ');
        out.push_back(kDigits[c >> 4]);
        out.push_back(kDigits[c & 15]);
    }
    return out;
}

struct Tlv {
    uint16_t type;
    std::string value;
};

// Splits type-length-value framing; false when a length runs past the end.
inline bool WalkTlv(const std::string& bytes, std::vector<Tlv>* out)
{
    out->clear();
    size_t pos = 0;
    while (pos < bytes.size()) {
        if (bytes.size() - pos < 4)
            return false;
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + pos);
        const uint16_t type = uint16_t(p[0] << 8 | p[1]);
        const size_t length = size_t(p[2] << 8 | p[3]);
        if (bytes.size() - pos - 4 < length)
            return false;
        out->push_back({type, bytes.substr(pos + 4, length)});
        pos += 4 + length;
    }
    return true;
}

inline uint32_t BE32At(const std::string& bytes, size_t pos)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + pos);
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Inflates a zlib stream with zlib-flate (package qpdf), or Python's zlib
// when zlib-flate is missing. Throws when neither can inflate it.
inline std::string InflateWithTool(const std::string& stream)
{
    ScratchDir dir;
    const std::string in = dir.Write("in.z", stream);
    const std::string out = dir / "out";
    std::string command;
    if (std::system("command -v zlib-flate >/dev/null 2>&1") == 0)
        command = "zlib-flate -uncompress < '" + in + "' > '" + out + "'";
    else
        command = "python3 -c 'import sys, zlib; sys.stdout.buffer.write(zlib.decompress("
                  "open(sys.argv[1], \"rb\").read()))' '" +
                  in + "' > '" + out + "'";
    const int rc = std::system(command.c_str());
    if (rc == -1 || !WIFEXITED(rc) || WEXITSTATUS(rc) != 0)
        throw std::runtime_error("inflate tool failed: " + command);
    return ReadFile(out);
}

// Output of the independent [MS-SOH] reader (SystemHealthCollector/tests/
// mssoh_parse.py) for a network statement of health: its key=value lines, or
// "failed: " and its complaint.
inline std::string IndependentSoHParse(const std::string& sourceDir, const std::string& bytes)
{
    ScratchDir dir;
    const std::string file = dir.Write("packet.bin", bytes);
    const std::string command =
        "python3 '" + sourceDir + "/SystemHealthCollector/tests/mssoh_parse.py' '" + file + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return "failed: popen";
    std::string out;
    char buffer[512];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    const int status = pclose(pipe);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "failed: " + out;
    return out;
}

} // namespace qs_test
