// A stand-in for the root daemon (tests and scripts/run.sh): loads the posture-service library
// with dlopen, as the daemon does, and drives its two entry points.
//
//   posture_service_driver <library> serve
//       StartService, prints "started <rc>", serves until standard input
//       closes or SIGTERM or SIGINT arrives, then StopService and "stopped <ms>".
//   posture_service_driver <library> cycle <n>
//       n rounds of StartService and StopService; prints "stop <ms>" for
//       each; exits 1 when a start failed, a stop took 2 s or more, or a
//       thread of the service outlived its stop.
#include <dirent.h>
#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

typedef int (*EntryPoint)();

volatile sig_atomic_t g_terminate = 0;

void OnTerminate(int)
{
    g_terminate = 1;
}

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
        std::fprintf(stderr, "usage: %s <library> serve | cycle <n>\n", argv[0]);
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
    const std::string mode = argv[2];
    int status = 0;
    if (mode == "serve") {
        struct sigaction action;
        std::memset(&action, 0, sizeof(action));
        action.sa_handler = OnTerminate;
        sigaction(SIGTERM, &action, nullptr);
        sigaction(SIGINT, &action, nullptr);
        const int rc = start();
        std::printf("started %d\n", rc);
        std::fflush(stdout);
        while (!g_terminate) {
            pollfd pfd{STDIN_FILENO, POLLIN, 0};
            if (poll(&pfd, 1, 100) > 0) {
                char buffer[64];
                if (read(STDIN_FILENO, buffer, sizeof(buffer)) <= 0)
                    break;
            }
        }
        const auto begin = std::chrono::steady_clock::now();
        stop();
        std::printf("stopped %lld\n", MsSince(begin));
        std::fflush(stdout);
        status = rc;
    } else if (mode == "cycle" && argc > 3) {
        const int rounds = std::atoi(argv[3]);
        const int threadsBefore = ThreadCount();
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
            if (ms >= 2000 || threads > threadsBefore + kRuntimeThreads)
                status = 1;
        }
        std::fflush(stdout);
    } else {
        std::fprintf(stderr, "unknown mode\n");
        status = 2;
    }
    // The daemon exits without unloading; so does this stand-in.
    return status;
}
