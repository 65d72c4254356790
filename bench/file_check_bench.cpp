// links: SentrelBackendServer
// Collection of the file-check class over 20 watched files of 64 MiB each
// (digest of every byte through the 8192-byte reads of the probe) against a
// bare EVP MD5 of the same files read in 1 MiB blocks, in the same run. The
// files stay in the page cache after the first pass, so both measure the
// digest, not the disk. Goal: within 1.2 times the bare digest, with the
// peak resident size flat across iterations.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "SentrelBackendServer/SystemHealthAgent/FileCheckHealthClassInfoFactory.h"
#include "SentrelBackendServer/SystemHealthAgent/HealthClassInfoConfig.h"
#include "common/Logging/Log.h"

namespace {

constexpr int kFiles = 20;
// The smoke run of the test command takes files of 1 MiB.
const std::size_t kFileBytes = (std::getenv("QS_BENCH_SMOKE") != nullptr ? 1u : 64u) * 1024 * 1024;

long PeakResidentKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

struct Files {
    Files()
    {
        VELMAR_COMMON::Logging::ConfigureQuiet();
        char folder[] = "/tmp/qs-filecheck-bench-XXXXXX";
        dir = mkdtemp(folder) != nullptr ? folder : "/tmp";
        std::string block(1024 * 1024, '\0');
        for (int f = 0; f < kFiles; ++f) {
            const std::string path = dir + "/file" + std::to_string(f);
            std::ofstream out(path, std::ios::binary);
            for (std::size_t written = 0; written < kFileBytes; written += block.size()) {
                for (std::size_t i = 0; i < block.size(); i += 4096)
                    block[i] = static_cast<char>(f + written / block.size() + i);
                out.write(block.data(), static_cast<std::streamsize>(block.size()));
            }
            paths.insert(path);
        }
        store = new CHealthClassInfoConfig(dir + "/HealthMonitor.info");
        store->setFilesToMonitor(paths);
    }
    ~Files()
    {
        delete store;
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    std::string dir;
    std::set<std::string> paths;
    CHealthClassInfoConfig* store = nullptr;
};

Files& TheFiles()
{
    static Files files;
    return files;
}

void BM_FileCheckGetHealth(benchmark::State& state)
{
    Files& files = TheFiles();
    CFileCheckHealthClassInfoFactory check(files.store);
    {
        VELMAR_COMMON::CHealthClassInfo warm;
        check.GetHealth(warm);
    }
    const long before = PeakResidentKiB();
    for (auto _ : state) {
        VELMAR_COMMON::CHealthClassInfo info;
        check.GetHealth(info);
        if (info.m_applicationMap.size() != kFiles + 1)
            state.SkipWithError("a watched file was not reported");
        benchmark::DoNotOptimize(info);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFiles * kFileBytes);
    state.counters["peak_rss_growth_KiB"] = static_cast<double>(PeakResidentKiB() - before);
}
BENCHMARK(BM_FileCheckGetHealth)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareEvpMd5(benchmark::State& state)
{
    Files& files = TheFiles();
    std::vector<unsigned char> block(1024 * 1024);
    const long before = PeakResidentKiB();
    for (auto _ : state) {
        for (const std::string& path : files.paths) {
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            EVP_MD_CTX* ctx = EVP_MD_CTX_new();
            EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
            ssize_t got = 0;
            while ((got = ::read(fd, block.data(), block.size())) > 0)
                EVP_DigestUpdate(ctx, block.data(), static_cast<std::size_t>(got));
            unsigned char md[EVP_MAX_MD_SIZE];
            unsigned int length = 0;
            EVP_DigestFinal_ex(ctx, md, &length);
            EVP_MD_CTX_free(ctx);
            ::close(fd);
            benchmark::DoNotOptimize(md);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFiles * kFileBytes);
    state.counters["peak_rss_growth_KiB"] = static_cast<double>(PeakResidentKiB() - before);
}
BENCHMARK(BM_BareEvpMd5)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
