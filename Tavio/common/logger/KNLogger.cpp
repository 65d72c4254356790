/*
 * Formats the client's log messages and passes on those the level rules let through. The wide
 * variant builds the whole line itself and gives it to WriteLogMessage; the UTF-8 variant converts
 * its message to Mac Roman and leaves the line to KNPrintLogMsgA. Both test the level before any
 * formatting, so a dropped message costs little.
 */
#include "Tavio/common/logger/KNLogger.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/CoreFoundation/CFData.h"
#include "platform/CoreFoundation/CFString.h"

namespace {

constexpr std::size_t kWideMessageMax = 511;
constexpr std::size_t kWideLineMax = 255;
constexpr std::size_t kWideNameMax = 29;
// The most bytes of a message that is converted; the bridge cuts it further.
constexpr std::size_t kPlatformMessageMax = 4096;

bool Filtered(int level)
{
    // Higher numbers are more detailed: at log level 4 an event (4) is kept and a trace (5) is
    // dropped. Without filterByLevel nothing is dropped here.
    return VELMAR_COMMON::KNLogRulesInUse().filterByLevel && level > VELMAR_COMMON::KNLogLevel();
}

// Wide text as UTF-8; characters that are not Unicode scalar values become
// question marks.
std::string WideToUtf8(const wchar_t* text)
{
    std::string out;
    for (; *text; ++text) {
        // The ranges choose the length of the sequence: 0xE9 becomes C3 A9, 0x20AC becomes E2 82
        // AC and 0x1F600 becomes F0 9F 98 80. Surrogates and values from 0x110000 up fall through
        // to the question mark.
        const unsigned long c = static_cast<unsigned long>(*text);
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000 && (c < 0xD800 || c > 0xDFFF)) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else if (c >= 0x10000 && c < 0x110000) {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += '?';
        }
    }
    return out;
}

// The UTF-8 text in Mac Roman, or empty when it is not valid UTF-8.
bool ToMacRoman(const std::string& utf8, std::string* out)
{
    CFStringRef text =
        CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(utf8.data()),
                                CFIndex(utf8.size()), kCFStringEncodingUTF8, false);
    if (!text)
        return false;
    // The nonzero loss byte makes the conversion put a question mark for a character Mac Roman
    // lacks; with 0 the call would return null instead.
    CFDataRef bytes = CFStringCreateExternalRepresentation(kCFAllocatorDefault, text,
                                                           kCFStringEncodingMacRoman, UInt8('?'));
    CFRelease(text);
    if (!bytes)
        return false;
    out->assign(reinterpret_cast<const char*>(CFDataGetBytePtr(bytes)), std::size_t(CFDataGetLength(bytes)));
    CFRelease(bytes);
    return true;
}

} // namespace

bool TavioLogStart()
{
    return VELMAR_COMMON::KNChooseLogRules(VELMAR_COMMON::kKNFilteredLogRules);
}

int get_log_level()
{
    return VELMAR_COMMON::KNLogLevel();
}

void set_log_level(int level)
{
    VELMAR_COMMON::KNSetLogLevel(level);
}

void KNPrintLogMsg(int level, int /*moduleMask*/, const char* sourceFile, const char* function, int line,
                   const wchar_t* format, ...)
{
    if (Filtered(level))
        return;
    wchar_t message[kWideMessageMax + 1];
    message[0] = L'\0';
    if (format) {
        va_list args;
        va_start(args, format);
        // A message that does not fit fails here; what was written is kept.
        std::vswprintf(message, kWideMessageMax + 1, format, args);
        va_end(args);
        message[kWideMessageMax] = L'\0';
    }
    char source[kWideNameMax + 1];
    VELMAR_COMMON::KNLogSourceName(sourceFile, kWideNameMax, kWideNameMax, source, sizeof source);
    char text[kWideLineMax + 1];
    if (std::snprintf(text, sizeof text, "%s:%s:%d %s", source, function ? function : "", line,
                      WideToUtf8(message).c_str()) < 0)
        text[0] = '\0';
    WriteLogMessage(level, text);
}

void KNPrintLogMsgOSX(int level, int moduleMask, const char* sourceFile, const char* function, int line,
                      const char* format, ...)
{
    if (Filtered(level))
        return;
    char message[kPlatformMessageMax + 1];
    message[0] = '\0';
    if (format) {
        va_list args;
        va_start(args, format);
        // A message that is too long gives a positive result and stays cut at 4096 bytes; only a
        // formatting error empties it.
        if (std::vsnprintf(message, sizeof message, format, args) < 0)
            message[0] = '\0';
        va_end(args);
    }
    std::string utf8(message);
    // A cut inside a character is not the caller's fault: drop the partial one.
    if (utf8.size() == kPlatformMessageMax) {
        // Steps back over continuation bytes to the last lead byte and compares the length it
        // announces with the bytes present. If the text ends in E2 82, start stops at 4095, need
        // is 3 but only 2 bytes are there, and the text shrinks to 4094. Left in, the partial
        // character would make the conversion fail and lose the whole message.
        std::size_t start = utf8.size();
        while (start > 0 && (static_cast<unsigned char>(utf8[start - 1]) & 0xC0) == 0x80)
            --start;
        const unsigned char lead = start > 0 ? static_cast<unsigned char>(utf8[start - 1]) : 0;
        const std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        if (need && utf8.size() - (start - 1) < need)
            utf8.resize(start - 1);
    }
    std::string roman;
    if (!ToMacRoman(utf8, &roman))
        roman = "Failed to get cfstring";
    // The text goes in as an argument of "%s", so a percent sign in it is not read as a format a
    // second time.
    KNPrintLogMsgA(level, moduleMask, sourceFile, function, line, "%s", roman.c_str());
}
