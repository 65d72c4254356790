// libFuzzer target: see AgentHelperFuzzEntry.h. Every reply that does not
// parse prints its fault on the standard error stream, as the codec must;
// the target sends the C++ stream to nowhere, so the run's output holds only
// what libFuzzer and the sanitizers report (they write to the descriptor).
#include <iostream>
#include <streambuf>

#include "common/Logging/Log.h"
#include "fuzz/AgentHelperFuzzEntry.h"

namespace {

// Takes every character and keeps none.
class NullBuffer : public std::streambuf {
protected:
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    VELMAR_COMMON::Logging::ConfigureQuiet();
    static NullBuffer nowhere;
    std::cerr.rdbuf(&nowhere);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return qs_fuzz::FuzzAgentHelperReply(data, size);
}
