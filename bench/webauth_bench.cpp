// links: SentrelPluginManager PkgConfig::EXPAT
// Web-authentication documents: Marshal of an authentication request carrying
// a statement of health against upper-case hex of the same bytes alone, and
// Unmarshal of a status carrying a "Sohr" against a bare expat parse of the
// same text. Goal: each within 3x of its baseline at 64 KiB.
#include <benchmark/benchmark.h>

#include <expat.h>

#include <memory>
#include <string>

#include "SentrelPluginManager/agent/WebAuthMessageFactory.h"
#include "common/Logging/Log.h"
#include "platform/Settings/Settings.h"

namespace {

// The comma expression makes the logging call run during static initialization, before main starts
// a benchmark.
const bool kQuiet = (VELMAR_COMMON::Logging::ConfigureQuiet(), true);

// A repeatable pattern: the first bytes are 7, 138 and 13. As 131 is odd, any 256 consecutive
// bytes hold each value once, so the hex conversion meets all digits.
std::string Bytes(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + 7) & 0xff);
    return bytes;
}

std::string UpperHex(const std::string& bytes)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    // The unsigned type keeps b >> 4 within 0 to 15; a negative char would index outside the
    // table. The byte 138 (0x8A) gives "8A".
    for (unsigned char b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 0x0f];
    }
    return out;
}

// Only the statement of health grows with the benchmark's argument; the other fields stay small
// and fixed.
CAuthRequestSPtr Request(size_t sohBytes)
{
    auto request = std::make_shared<CAuthRequest>();
    request->SetUsername("alice@example");
    request->SetPassword("correct horse");
    request->SetSoh(Bytes(sohBytes));
    request->SetNetworkInterfaceInfo({{"10.0.0.2", "001a2b3c4d5e"}});
    request->SetAttributes({{"os", "mac"}, {"ver", "1"}});
    return request;
}

std::string StatusReply(size_t sohrBytes)
{
    // The hex doubles the payload: 1024 bytes become 2048 characters of "Sohr" text.
    return "<AuthStatus xmlns=\"" + qs_settings::Get("WebAuthNamespace") +
           "\"><Status>SUCCESS</Status><StatusMessage>ok</StatusMessage><Sohr>" + UpperHex(Bytes(sohrBytes)) +
           "</Sohr><EnfAttributes Name=\"a\" Value=\"1\"/></AuthStatus>";
}

// Expat may hand over one text in several pieces, so the lengths are added up. For a 1024-byte
// "Sohr" the total is 7 + 2 + 2048 = 2057.
void XMLCALL CountText(void* data, const XML_Char*, int length)
{
    *static_cast<size_t*>(data) += static_cast<size_t>(length);
}

} // namespace

static void BM_MarshalAuthRequest(benchmark::State& state)
{
    const CAuthRequestSPtr request = Request(static_cast<size_t>(state.range(0)));
    CWebAuthMessageFactory factory;
    for (auto _ : state)
        benchmark::DoNotOptimize(factory.Marshal(request));
    // The rate counts the raw bytes, not the hex written, here and in the hex baseline, so the two
    // compare directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * state.range(0)));
}

static void BM_HexOfSohAlone(benchmark::State& state)
{
    const std::string soh = Bytes(static_cast<size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(UpperHex(soh));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * state.range(0)));
}

static void BM_UnmarshalAuthStatus(benchmark::State& state)
{
    const std::string text = StatusReply(static_cast<size_t>(state.range(0)));
    CWebAuthMessageFactory factory;
    CAuthStatusSPtr status;
    for (auto _ : state) {
        factory.Unmarshal(text, status);
        benchmark::DoNotOptimize(status);
    }
    // Checked once after the timing: the size must be that of the decoded bytes, half the hex
    // length, which shows that the "Sohr" was really decoded.
    if (!status || status->GetSohr().size() != static_cast<size_t>(state.range(0)))
        state.SkipWithError("the Sohr did not come back");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

static void BM_BareExpatParse(benchmark::State& state)
{
    const std::string text = StatusReply(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        // A parser that has taken its final chunk cannot go on to another document, so each
        // iteration creates and frees its own.
        XML_Parser parser = XML_ParserCreateNS("UTF-8", '\x01');
        size_t chars = 0;
        XML_SetUserData(parser, &chars);
        XML_SetCharacterDataHandler(parser, CountText);
        if (XML_Parse(parser, text.data(), static_cast<int>(text.size()), XML_TRUE) != XML_STATUS_OK)
            state.SkipWithError("bare parse failed");
        XML_ParserFree(parser);
        benchmark::DoNotOptimize(chars);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// The sizes are 1024, 4096, 32768 and 65536: the powers of 8 inside the range plus its two ends.
// Both members of a pair need the same range to be comparable.
BENCHMARK(BM_MarshalAuthRequest)->RangeMultiplier(8)->Range(1 << 10, 1 << 16);
BENCHMARK(BM_HexOfSohAlone)->RangeMultiplier(8)->Range(1 << 10, 1 << 16);
BENCHMARK(BM_UnmarshalAuthStatus)->RangeMultiplier(8)->Range(1 << 10, 1 << 16);
BENCHMARK(BM_BareExpatParse)->RangeMultiplier(8)->Range(1 << 10, 1 << 16);
