// links: common qs_testpeers CURL::libcurl
// smoke: /8/
// DownloadFile from a local server (TLS with a verified test certificate, and
// plain HTTP): throughput and the process's peak resident memory, which must
// not grow with the size of the download.
//
// HttpsFixedCost: one verified GET of a small body per request, each on a new
// handle and a full handshake, through the client and, in the same rounds,
// through bare libcurl trusting only the test CA (the limit). CPU time of the
// requesting thread and wall time per request, side by side.
#include <benchmark/benchmark.h>

#include <curl/curl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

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
    std::string caFile = "/tmp/qs-http-bench-ca-" + std::to_string(::getpid()) + ".pem";

    Fixture()
    {
        VELMAR_COMMON::Logging::ConfigureQuiet();
        qs_platform::TrustStoreAddAnchor(root.Cert());
        std::ofstream(caFile) << root.CertPem();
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
    ~Fixture() { std::remove(caFile.c_str()); }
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

double ThreadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double WallMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

size_t Discard(char*, size_t size, size_t count, void*)
{
    return size * count;
}

// The limit: a new libcurl handle that trusts the test CA file only.
bool BareCurlGet(const std::string& url, const std::string& caFile)
{
    CURL* curl = curl_easy_init();
    if (!curl)
        return false;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
    long status = 0;
    const CURLcode rc = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    return rc == CURLE_OK && status == 200;
}

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Rounds alternate between the client and the limit, so both see the same load.
void BM_HttpsFixedCost(benchmark::State& state)
{
    Fixture& f = TheFixture();
    const std::string target = "/" + std::to_string(state.range(0) * 1024);
    const std::string url = f.tls->BaseUrl() + target;
    std::vector<double> oursCpu, oursWall, curlCpu, curlWall;
    // The first request of the process builds the trust set; it is not a per-request cost.
    {
        VELMAR_COMMON::CHttpClientWrapper warm;
        warm.DoSubmit(f.tls->HostPort(), true, target, "", "", false, false, true);
    }
    for (auto _ : state) {
        double c0 = ThreadCpuMs(), w0 = WallMs();
        VELMAR_COMMON::CHttpClientWrapper client;
        auto response = client.DoSubmit(f.tls->HostPort(), true, target, "", "", false, false, true);
        oursCpu.push_back(ThreadCpuMs() - c0);
        oursWall.push_back(WallMs() - w0);
        if (!response || response->GetStatusCode() != 200) {
            state.SkipWithError("the client's request failed");
            break;
        }
        c0 = ThreadCpuMs();
        w0 = WallMs();
        const bool ok = BareCurlGet(url, f.caFile);
        curlCpu.push_back(ThreadCpuMs() - c0);
        curlWall.push_back(WallMs() - w0);
        if (!ok) {
            state.SkipWithError("the bare libcurl request failed");
            break;
        }
    }
    const double oc = Median(oursCpu), cc = Median(curlCpu), ow = Median(oursWall), cw = Median(curlWall);
    state.counters["body_KiB"] = static_cast<double>(state.range(0));
    state.counters["client_cpu_ms"] = oc;
    state.counters["limit_curl_cpu_ms"] = cc;
    state.counters["cpu_ratio"] = cc > 0 ? oc / cc : 0;
    state.counters["client_wall_ms"] = ow;
    state.counters["limit_curl_wall_ms"] = cw;
    state.counters["wall_ratio"] = cw > 0 ? ow / cw : 0;
}

} // namespace

BENCHMARK(BM_HttpsFixedCost)
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(40);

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
