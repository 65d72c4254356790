// Fuzz entry of the bundle's logging configuration reader: the file's bytes
// through the strict parse, the appender walk and the name lookup.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Sentrel/SentrelPlugin/Log4cxxConfigParser.h"
#include "Sentrel/SentrelPlugin/SystemLog.h"

namespace qs_fuzz {

inline int FuzzLogConfig(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        SentrelPlugin::SetSystemLogSink([](int, const std::string&) {});
        return true;
    }();
    (void)quiet;
    SentrelPlugin::Log4cxxConfigParser parser;
    parser.initProfileData(std::string(reinterpret_cast<const char*>(data), size));
    size_t total = 0;
    if (const auto& appenders = parser.appenders()) {
        for (const auto& appender : *appenders)
            total += appender.size();
        const auto again = parser.parseXML();
        if (!again || again->size() != appenders->size())
            __builtin_trap();
    }
    if (const auto* found = parser.appenderAttributesWithName("A"))
        total += found->size();
    return total > 0 ? 0 : 0;
}

} // namespace qs_fuzz
