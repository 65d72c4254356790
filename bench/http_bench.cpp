// links: common qs_testpeers
// smoke: /8/
// DownloadFile from a local server (TLS with a verified test certificate, and
// plain HTTP): throughput and the process's peak resident memory, which must
// not grow with the size of the download.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "common/HttpClientWrapper/HttpClientWrapper.h"
#include "common/Logging/Log.h"
#include "platform/TrustStore/TrustStore.h"
#include "testsupport/TestPki.h"
#include "testsupport/TlsTestServer.h"

namespace {

double PeakRssMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0; // ru_maxrss is in KiB
}

struct Fixture {
    qs_test::TestIdentity root = qs_test::TestIdentity::SelfSigned(qs_test::CertSpec::Ca("Bench Root"));
    std::unique_ptr<qs_test::TlsTestServer> tls;
    std::unique_ptr<qs_test::TlsTestServer> plain;

    Fixture()
    {
        VELMAR_COMMON::Logging::ConfigureQuiet();
        qs_platform::TrustStoreAddAnchor(root.Cert());
        auto handler = [](const qs_test::HttpRequest& r) {
            qs_test::HttpReply reply;
            reply.streamedLength = std::stoull(r.target.substr(1));
            return reply;
        };
        qs_test::ServerOptions o;
        o.identity = std::make_shared<qs_test::TestIdentity>(
            qs_test::TestIdentity::IssuedBy(root, qs_test::CertSpec::Server("127.0.0.1")));
        tls = std::make_unique<qs_test::TlsTestServer>(o, handler);
        qs_test::ServerOptions p;
        p.tls = false;
        plain = std::make_unique<qs_test::TlsTestServer>(p, handler);
    }
};

Fixture& TheFixture()
{
    static Fixture f;
    return f;
}

void BM_DownloadFile(benchmark::State& state, bool overTls)
{
    Fixture& f = TheFixture();
    const uint64_t bytes = static_cast<uint64_t>(state.range(0)) * 1024 * 1024;
    const std::string url = (overTls ? f.tls : f.plain)->BaseUrl() + "/" + std::to_string(bytes);
    const std::string path = "/tmp/qs-http-bench-" + std::to_string(::getpid()) + ".bin";
    const double rssBefore = PeakRssMiB();
    VELMAR_COMMON::CHttpClientWrapper client;
    for (auto _ : state) {
        int rc = client.DownloadFile(url, overTls, path);
        if (rc != 0) {
            state.SkipWithError(("DownloadFile failed with " + std::to_string(rc)).c_str());
            break;
        }
    }
    std::remove(path.c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["body_MiB"] = static_cast<double>(state.range(0));
    state.counters["peak_rss_MiB"] = PeakRssMiB();
    state.counters["rss_growth_MiB"] = PeakRssMiB() - rssBefore;
}

} // namespace

// Sizes ascend so that a peak reached by a larger body would show in its row.
BENCHMARK_CAPTURE(BM_DownloadFile, tls, true)
    ->Arg(8)
    ->Arg(64)
    ->Arg(200)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK_CAPTURE(BM_DownloadFile, plain, false)
    ->Arg(8)
    ->Arg(64)
    ->Arg(200)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
