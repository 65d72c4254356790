// Stand-in for launchctl: list, load and unload of launchd jobs.
//
//   launchctl list             PID, last status and label of every loaded job
//   launchctl list <label>     the job's details; exit 0 when it is loaded, 113 when not
//   launchctl load [-w] <plist>...    loads each job and starts its program
//   launchctl unload [-w] <plist>...  stops each job's program and forgets the job
//   launchctl bsexec <pid> <program> [args...]  runs the program when the process
//                              pid is alive (Linux has one bootstrap context)
//   launchctl setenv <name> <value>   sets a variable of the launchd environment
//   launchctl unsetenv <name>         removes it
//   launchctl getenv <name>           prints its value; exit 1 when it is not set
//
// Loaded jobs are files in the state folder <root>/var/run/launchd (root from
// QS_ROOT_FOLDER, default "/"); a job's program really runs, detached in a
// session of its own with standard streams on /dev/null.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "platform/Settings/Settings.h"
#include <expat.h>

#include "platform/Posix/Posix.h"

namespace {

// ---- Job property lists ----

struct Node {
    std::string tag;
    std::string text;
    std::vector<Node> children;
};

struct TreeBuilder {
    Node root;
    std::vector<Node*> stack;
    bool tooDeep = false;
};

const size_t kMaxDepth = 64;
const long kMaxPlistBytes = 1024 * 1024;

void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** /*attrs*/)
{
    auto* b = static_cast<TreeBuilder*>(data);
    if (b->stack.empty()) {
        b->root.tag = name;
        b->stack.push_back(&b->root);
        return;
    }
    Node* parent = b->stack.back();
    if (parent == nullptr || b->stack.size() >= kMaxDepth) {
        b->tooDeep = true;
        b->stack.push_back(nullptr);
        return;
    }
    parent->children.push_back(Node{name, "", {}});
    b->stack.push_back(&parent->children.back());
}

void XMLCALL OnEnd(void* data, const XML_Char* /*name*/)
{
    static_cast<TreeBuilder*>(data)->stack.pop_back();
}

void XMLCALL OnText(void* data, const XML_Char* s, int len)
{
    auto* b = static_cast<TreeBuilder*>(data);
    if (!b->stack.empty() && b->stack.back() != nullptr)
        b->stack.back()->text.append(s, static_cast<size_t>(len));
}

struct Job {
    std::string label;
    std::vector<std::string> arguments; // program first
};

bool ReadFile(const std::string& path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(static_cast<size_t>(kMaxPlistBytes) + 1, '\0');
    in.read(&out[0], kMaxPlistBytes + 1);
    if (in.gcount() > kMaxPlistBytes)
        return false;
    out.resize(static_cast<size_t>(in.gcount()));
    return true;
}

bool ReadJob(const std::string& path, Job& job, std::string& error)
{
    std::string xml;
    if (!ReadFile(path, xml)) {
        error = "cannot read the file";
        return false;
    }
    TreeBuilder builder;
    XML_Parser parser = XML_ParserCreate("UTF-8");
    XML_SetUserData(parser, &builder);
    XML_SetElementHandler(parser, OnStart, OnEnd);
    XML_SetCharacterDataHandler(parser, OnText);
    const bool ok = XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), 1) == XML_STATUS_OK;
    if (!ok)
        error = XML_ErrorString(XML_GetErrorCode(parser));
    XML_ParserFree(parser);
    if (!ok)
        return false;
    if (builder.tooDeep || builder.root.tag != "plist" || builder.root.children.empty() ||
        builder.root.children[0].tag != "dict") {
        error = "not a job property list";
        return false;
    }
    const std::vector<Node>& items = builder.root.children[0].children;
    std::string program;
    for (size_t i = 0; i + 1 < items.size(); i += 2) {
        if (items[i].tag != "key")
            break;
        const std::string& key = items[i].text;
        const Node& value = items[i + 1];
        if (key == "Label" && value.tag == "string")
            job.label = value.text;
        else if (key == "Program" && value.tag == "string")
            program = value.text;
        else if (key == "ProgramArguments" && value.tag == "array")
            for (const Node& arg : value.children)
                if (arg.tag == "string")
                    job.arguments.push_back(arg.text);
    }
    if (job.label.empty()) {
        error = "no Label";
        return false;
    }
    if (!program.empty()) {
        if (job.arguments.empty())
            job.arguments.push_back(program);
        else
            job.arguments[0] = program;
    }
    if (job.arguments.empty() || job.arguments[0].empty()) {
        error = "no Program or ProgramArguments";
        return false;
    }
    return true;
}

// ---- State folder ----

std::string StateDir()
{
    return qs_settings::RootedPath("/var/run/launchd");
}

// Labels become file names: anything outside [A-Za-z0-9_.-] (and a leading
// dot) is written as %XX, so no label can name a path outside the folder.
std::string FileNameOf(const std::string& label)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < label.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(label[i]);
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '_' || c == '-' || (c == '.' && i > 0);
        if (plain) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out + ".job";
}

std::string LabelOf(const std::string& fileName)
{
    std::string name = fileName.substr(0, fileName.size() - 4);
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '%' && i + 2 < name.size()) {
            out.push_back(static_cast<char>(std::strtol(name.substr(i + 1, 2).c_str(), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(name[i]);
        }
    }
    return out;
}

struct JobState {
    long pid = 0;
    unsigned long long startTime = 0;
    std::string plistPath;
};

bool ReadState(const std::string& file, JobState& state)
{
    std::ifstream in(file);
    if (!in)
        return false;
    in >> state.pid >> state.startTime;
    in.ignore(1);
    std::getline(in, state.plistPath);
    return true;
}

bool WriteState(const std::string& file, const JobState& state)
{
    std::ostringstream text;
    text << state.pid << ' ' << state.startTime << '\n' << state.plistPath << '\n';
    return qs_posix::WriteFileAtomic(file, text.str(), {0644, false, false});
}

// Field 22 of /proc/<pid>/stat (start time) and the state letter; false when
// there is no such process.
bool ProcessInfo(long pid, unsigned long long& startTime, char& stateLetter)
{
    std::string stat;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    if (!in || !std::getline(in, stat))
        return false;
    const size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return false;
    std::istringstream rest(stat.substr(close + 2));
    std::string field;
    rest >> stateLetter;
    for (int i = 4; i <= 22 && rest >> field; ++i)
        if (i == 22)
            startTime = std::strtoull(field.c_str(), nullptr, 10);
    return true;
}

// The job's own process is still alive (same pid and start time, no zombie).
bool IsRunning(const JobState& state)
{
    if (state.pid <= 0)
        return false;
    unsigned long long start = 0;
    char letter = '?';
    return ProcessInfo(state.pid, start, letter) && start == state.startTime && letter != 'Z' &&
           letter != 'X';
}

class StateLock {
public:
    explicit StateLock(const std::string& dir)
    {
        m_fd = open((dir + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (m_fd >= 0)
            flock(m_fd, LOCK_EX);
    }
    ~StateLock()
    {
        if (m_fd >= 0)
            close(m_fd);
    }

private:
    int m_fd = -1;
};

// ---- Starting and stopping programs ----

void CloseFrom(int lowest, int keep)
{
    DIR* d = opendir("/proc/self/fd");
    if (d == nullptr)
        return;
    std::vector<int> fds;
    while (struct dirent* e = readdir(d)) {
        int fd = -1;
        if (qs_posix::ParseNumber(std::string_view(e->d_name), fd) && fd >= lowest && fd != keep &&
            fd != dirfd(d))
            fds.push_back(fd);
    }
    closedir(d);
    for (int fd : fds)
        close(fd);
}

bool ReadAll(int fd, void* data, size_t size)
{
    char* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = read(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Starts the program detached (double fork, new session); the pid of the
// running program, or -1 with errno-like code in *error.
long Spawn(const std::vector<std::string>& args, int* error)
{
    int pidPipe[2];
    int errPipe[2];
    if (pipe2(pidPipe, O_CLOEXEC) != 0)
        return -1;
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        close(pidPipe[0]);
        close(pidPipe[1]);
        return -1;
    }
    const pid_t child = fork();
    if (child < 0) {
        *error = errno;
        return -1;
    }
    if (child == 0) {
        close(pidPipe[0]);
        close(errPipe[0]);
        const pid_t grandchild = fork();
        if (grandchild == 0) {
            close(pidPipe[1]);
            setsid(); // leader of its own session and process group
            const int devnull = open("/dev/null", O_RDWR);
            if (devnull >= 0) {
                dup2(devnull, STDIN_FILENO);
                dup2(devnull, STDOUT_FILENO);
                dup2(devnull, STDERR_FILENO);
            }
            CloseFrom(3, errPipe[1]);
            signal(SIGPIPE, SIG_DFL);
            if (chdir("/") != 0) {
                // stays in the current folder
            }
            std::vector<char*> argv;
            for (const std::string& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            if (args[0].find('/') != std::string::npos)
                execv(argv[0], argv.data());
            else
                execvp(argv[0], argv.data());
            const int code = errno;
            qs_posix::WriteAll(errPipe[1], &code, sizeof code);
            _exit(127);
        }
        const long gpid = grandchild;
        qs_posix::WriteAll(pidPipe[1], &gpid, sizeof gpid);
        _exit(grandchild < 0 ? 1 : 0);
    }
    close(pidPipe[1]);
    close(errPipe[1]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    long pid = -1;
    if (!ReadAll(pidPipe[0], &pid, sizeof pid) || pid <= 0) {
        *error = EAGAIN;
        pid = -1;
    } else {
        int code = 0;
        if (ReadAll(errPipe[0], &code, sizeof code)) { // EOF: the program was executed
            *error = code;
            pid = -1;
        }
    }
    close(pidPipe[0]);
    close(errPipe[0]);
    return pid;
}

void SleepMs(long ms)
{
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// SIGTERM to the job's process group, up to 5 s for it to end, then SIGKILL.
void Stop(const JobState& state)
{
    if (!IsRunning(state))
        return;
    const pid_t pid = static_cast<pid_t>(state.pid);
    const bool leader = getpgid(pid) == pid;
    kill(leader ? -pid : pid, SIGTERM);
    for (int i = 0; i < 500 && IsRunning(state); ++i)
        SleepMs(10);
    if (IsRunning(state)) {
        kill(leader ? -pid : pid, SIGKILL);
        for (int i = 0; i < 200 && IsRunning(state); ++i)
            SleepMs(10);
    }
}

// ---- Commands ----

int List(const std::string& dir, const std::vector<std::string>& args)
{
    if (args.size() > 1) {
        std::fprintf(stderr, "usage: launchctl list [label]\n");
        return 64;
    }
    if (args.size() == 1) {
        JobState state;
        if (!ReadState(dir + "/" + FileNameOf(args[0]), state)) {
            std::fprintf(stderr, "Could not find service \"%s\" in domain for port\n", args[0].c_str());
            return 113;
        }
        std::printf("{\n\t\"Label\" = \"%s\";\n", args[0].c_str());
        if (IsRunning(state))
            std::printf("\t\"PID\" = %ld;\n", state.pid);
        std::printf("\t\"LimitLoadToSessionType\" = \"System\";\n};\n");
        return 0;
    }
    std::printf("PID\tStatus\tLabel\n");
    DIR* d = opendir(dir.c_str());
    if (d == nullptr)
        return 0;
    std::vector<std::string> names;
    while (struct dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".job") == 0)
            names.push_back(name);
    }
    closedir(d);
    for (const std::string& name : names) {
        JobState state;
        if (!ReadState(dir + "/" + name, state))
            continue;
        if (IsRunning(state))
            std::printf("%ld\t0\t%s\n", state.pid, LabelOf(name).c_str());
        else
            std::printf("-\t0\t%s\n", LabelOf(name).c_str());
    }
    return 0;
}

std::vector<std::string> PlistArgs(const std::vector<std::string>& args)
{
    std::vector<std::string> paths;
    for (const std::string& a : args)
        if (a != "-w" && a != "-F")
            paths.push_back(a);
    return paths;
}

// Runs action(path, job, state file) for each plist argument of verb and
// gives the last failing code; usage and unreadable plists are handled here.
template <typename Action>
int ForEachJob(const std::string& dir, const std::vector<std::string>& args, const char* verb, Action action)
{
    const std::vector<std::string> paths = PlistArgs(args);
    if (paths.empty()) {
        std::fprintf(stderr, "usage: launchctl %s <plist>...\n", verb);
        return 64;
    }
    int rc = 0;
    for (const std::string& path : paths) {
        Job job;
        std::string error;
        if (!ReadJob(path, job, error)) {
            std::fprintf(stderr, "%s: Invalid property list (%s)\n", path.c_str(), error.c_str());
            rc = 1;
            continue;
        }
        const int jobRc = action(path, job, dir + "/" + FileNameOf(job.label));
        if (jobRc != 0)
            rc = jobRc;
    }
    return rc;
}

int Load(const std::string& dir, const std::vector<std::string>& args)
{
    return ForEachJob(dir, args, "load",
                      [](const std::string& path, const Job& job, const std::string& file) {
                          JobState state;
                          if (ReadState(file, state)) {
                              std::fprintf(stderr, "%s: service already loaded\n", path.c_str());
                              return 0;
                          }
                          int code = 0;
                          const long pid = Spawn(job.arguments, &code);
                          if (pid < 0) {
                              std::fprintf(stderr, "%s: could not start %s: %s\n", path.c_str(),
                                           job.arguments[0].c_str(), std::strerror(code));
                              return 1;
                          }
                          state.pid = pid;
                          char letter = '?';
                          ProcessInfo(pid, state.startTime, letter);
                          state.plistPath = path;
                          if (!WriteState(file, state)) {
                              std::fprintf(stderr, "%s: cannot record the job\n", path.c_str());
                              Stop(state);
                              return 1;
                          }
                          return 0;
                      });
}

int Unload(const std::string& dir, const std::vector<std::string>& args)
{
    return ForEachJob(dir, args, "unload", [](const std::string& path, const Job&, const std::string& file) {
        JobState state;
        if (!ReadState(file, state)) {
            std::fprintf(stderr, "%s: Could not find specified service\n", path.c_str());
            return 113;
        }
        Stop(state);
        std::remove(file.c_str());
        return 0;
    });
}

// ---- The launchd environment: one file per variable ----

bool IsVariableName(const std::string& name)
{
    if (name.empty() || name.size() > 255)
        return false;
    for (char c : name) {
        if (!(c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

int Environment(const std::string& dir, const std::string& verb, const std::vector<std::string>& args)
{
    const size_t wanted = verb == "setenv" ? 2 : 1;
    if (args.size() != wanted || !IsVariableName(args[0])) {
        std::fprintf(stderr, "usage: launchctl %s <name>%s\n", verb.c_str(), wanted == 2 ? " <value>" : "");
        return 64;
    }
    const std::string folder = dir + "/environment";
    const std::string file = folder + "/" + args[0];
    if (verb == "unsetenv")
        return unlink(file.c_str()) == 0 || errno == ENOENT ? 0 : 1;
    if (verb == "getenv") {
        std::string value;
        if (qs_posix::ReadFileBounded(file, 65536, value, true) != qs_posix::ReadStatus::Ok)
            return 1;
        std::printf("%s\n", value.c_str());
        return 0;
    }
    qs_posix::AtomicWriteOptions options;
    options.mode = 0644;
    return qs_posix::CreateFolders(folder, 0755) && qs_posix::WriteFileAtomic(file, args[1], options) ? 0 : 1;
}

// Linux has no bootstrap contexts: the program runs as it is, provided the
// process whose context was named is alive.
int BootstrapExec(const std::vector<std::string>& args)
{
    if (args.size() < 3 || args[1].empty() || args[1].size() > 9 ||
        args[1].find_first_not_of("0123456789") != std::string::npos || args[2].empty() ||
        args[2][0] != '/') {
        std::fprintf(stderr, "usage: launchctl bsexec <pid> <absolute program path> [args...]\n");
        return 64;
    }
    if (kill(static_cast<pid_t>(std::stol(args[1])), 0) != 0 && errno != EPERM) {
        std::fprintf(stderr, "launchctl: no process %s\n", args[1].c_str());
        return 1;
    }
    std::vector<char*> argv;
    for (size_t i = 2; i < args.size(); ++i)
        argv.push_back(const_cast<char*>(args[i].c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    std::fprintf(stderr, "launchctl: cannot run %s: %s\n", argv[0], std::strerror(errno));
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    // The root folder and the signing anchor arrive in the environment.
    qs_settings::ReadInheritedSettings();
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        std::fprintf(stderr, "usage: launchctl list|load|unload ...\n");
        return 64;
    }
    if (args[0] == "bsexec")
        return BootstrapExec(args);
    const std::string dir = StateDir();
    if (!qs_posix::CreateFolders(dir, 0755)) {
        std::fprintf(stderr, "launchctl: cannot create %s: %s\n", dir.c_str(), std::strerror(errno));
        return 1;
    }
    StateLock lock(dir);
    const std::string verb = args[0];
    args.erase(args.begin());
    if (verb == "list")
        return List(dir, args);
    if (verb == "load")
        return Load(dir, args);
    if (verb == "unload")
        return Unload(dir, args);
    if (verb == "setenv" || verb == "unsetenv" || verb == "getenv")
        return Environment(dir, verb, args);
    std::fprintf(stderr, "launchctl: unknown subcommand \"%s\"\n", verb.c_str());
    return 64;
}
