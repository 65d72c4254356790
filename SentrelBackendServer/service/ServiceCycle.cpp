// A test harness for the posture-service library's life cycle: loads it with
// dlopen and runs its two entry points in turn.
//
//   posture_service_cycle <library> <n>
//       n rounds of StartService and StopService; prints "stop <ms>" for
//       each; exits 1 when a start failed, a stop hung (10 s or more: a
//       stop waits for the network processor's first interface listing,
//       which runs tools and takes seconds on a loaded machine), or a
//       thread of the service outlived its stop.
#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

typedef int (*EntryPoint)();

// Threads of this process.
int ThreadCount()
{
    int count = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.')
                ++count;
        closedir(dir);
    }
    return count;
}

// ThreadSanitizer's runtime starts one background thread of its own.
#ifdef __SANITIZE_THREAD__
const int kRuntimeThreads = 1;
#else
const int kRuntimeThreads = 0;
#endif

long long MsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
        .count();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <library> <n>\n", argv[0]);
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "dlopen: %s\n", dlerror());
        return 2;
    }
    auto start = reinterpret_cast<EntryPoint>(dlsym(library, "StartService"));
    auto stop = reinterpret_cast<EntryPoint>(dlsym(library, "StopService"));
    if (!start || !stop) {
        std::fprintf(stderr, "dlsym: entry points missing\n");
        return 2;
    }
    const int rounds = std::atoi(argv[2]);
    const int threadsBefore = ThreadCount();
    int status = 0;
    for (int i = 0; i < rounds; ++i) {
        if (start() != 0) {
            std::printf("start failed\n");
            status = 1;
            break;
        }
        const auto begin = std::chrono::steady_clock::now();
        stop();
        const long long ms = MsSince(begin);
        const int threads = ThreadCount();
        std::printf("stop %lld threads %d of %d\n", ms, threads, threadsBefore);
        // Each round's line goes out at once: the reader waits for it per round.
        std::fflush(stdout);
        if (ms >= 10000 || threads > threadsBefore + kRuntimeThreads)
            status = 1;
    }
    std::fflush(stdout);
    return status;
}
