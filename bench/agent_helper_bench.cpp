// links: SentrelBackendServer PkgConfig::EXPAT
// Helper reply codec: Marshal plus Unmarshal of an enumVMsResponse with 1 and
// 100 machines against a bare expat parse of the same text (element and
// character handlers that only count). Goal: within 3x of the bare parse.
#include <benchmark/benchmark.h>

#include <expat.h>

#include <string>

#include "SentrelBackendServer/AgentHelperWebService/WebServiceFactory.h"
#include "common/Logging/Log.h"

namespace {

const bool kQuiet = (VELMAR_COMMON::Logging::ConfigureQuiet(), true);

CEnumVMResponse Machines(int count)
{
    std::list<VELMAR_COMMON::VirtualMachineInfo> list;
    for (int i = 0; i < count; ++i) {
        VELMAR_COMMON::VirtualMachineInfo m;
        m.m_sUserFriendlyName = L"Guest machine " + std::to_wstring(i);
        m.m_sNameLocation = L"/Users/alice/Virtual Machines/guest-" + std::to_wstring(i) + L".vm";
        m.m_nState = 1;
        m.m_nHypervisorType = 2;
        m.m_nOsType = 3;
        m.m_sOsVersion = L"12.6";
        m.m_sOsDistName = L"Distribution & co";
        m.m_sProductName = L"Hypervisor";
        m.m_sProductVersion = L"13.0.2";
        m.m_nProductId = 1000 + i;
        list.push_back(m);
    }
    return CEnumVMResponse(true, 0, list);
}

struct Counts {
    size_t elements = 0;
    size_t chars = 0;
};

void XMLCALL CountStart(void* data, const XML_Char*, const XML_Char**)
{
    ++static_cast<Counts*>(data)->elements;
}

void XMLCALL CountEnd(void*, const XML_Char*) {}

void XMLCALL CountText(void* data, const XML_Char*, int length)
{
    static_cast<Counts*>(data)->chars += static_cast<size_t>(length);
}

} // namespace

static void BM_MarshalUnmarshalEnumVMs(benchmark::State& state)
{
    const CEnumVMResponse response = Machines(static_cast<int>(state.range(0)));
    CWebServiceFactory factory;
    size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = factory.Marshal(response);
        CEnumVMResponse back;
        factory.Unmarshal(text, back);
        if (back.m_VMList.size() != response.m_VMList.size())
            state.SkipWithError("the machines did not come back");
        bytes = text.size();
        benchmark::DoNotOptimize(back);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

static void BM_BareExpatParseEnumVMs(benchmark::State& state)
{
    CWebServiceFactory factory;
    const std::string text = factory.Marshal(Machines(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        XML_Parser parser = XML_ParserCreateNS("UTF-8", '\x01');
        Counts counts;
        XML_SetUserData(parser, &counts);
        XML_SetElementHandler(parser, CountStart, CountEnd);
        XML_SetCharacterDataHandler(parser, CountText);
        if (XML_Parse(parser, text.data(), static_cast<int>(text.size()), XML_TRUE) != XML_STATUS_OK)
            state.SkipWithError("bare parse failed");
        XML_ParserFree(parser);
        benchmark::DoNotOptimize(counts);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

BENCHMARK(BM_MarshalUnmarshalEnumVMs)->Arg(1)->Arg(100);
BENCHMARK(BM_BareExpatParseEnumVMs)->Arg(1)->Arg(100);
