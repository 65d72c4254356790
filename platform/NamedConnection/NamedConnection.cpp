/*
 * Carries calls between local processes over Unix sockets as JSON text in length-prefixed frames.
 * Server::Register opens a root-owned socket and starts AcceptLoop, which gives a connection its
 * own thread in Serve; Client::Connect checks who owns the socket and who serves it, then Call
 * sends a request and waits for the reply. Before requests count, a hello, a random challenge and
 * a confirm tie the connection to one process running one program, and later requests are held
 * against that process. The acceptor, the workers and Stop share the lists of open sockets and
 * threads under m_mutex.
 */
#include "platform/NamedConnection/NamedConnection.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include <openssl/rand.h>

#include "platform/Posix/Posix.h"
#include "platform/ProcessInfo/ProcessInfo.h"
#include "platform/Settings/Settings.h"

namespace qs_platform {
namespace named {

// The factories set kind and the one field that belongs to it. The other fields keep their
// defaults, so a reader has to look at kind before using a field.
Value Value::Int(int64_t v)
{
    Value x;
    x.kind = Kind::Int;
    x.integer = v;
    return x;
}

Value Value::Text(std::string v)
{
    Value x;
    x.kind = Kind::String;
    x.text = std::move(v);
    return x;
}

Value Value::Bool(bool v)
{
    Value x;
    x.kind = Kind::Bool;
    x.boolean = v;
    return x;
}

Value Value::Object()
{
    Value x;
    x.kind = Kind::Object;
    return x;
}

// Gives null for a missing key and also for a value that is not an object, so callers can look
// things up in whatever was decoded without testing its kind first. The pointer leads into this
// value and dies with it.
const Value* Value::Find(const std::string& key) const
{
    auto it = members.find(key);
    return kind == Kind::Object && it != members.end() ? &it->second : nullptr;
}

namespace {

void EncodeText(const std::string& s, std::string& out)
{
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}

// Recurses through arrays and objects without a depth limit of its own. Parser does have one, so a
// value nested deeper than kMaxDepth can be written here but is refused by the side that decodes
// it.
void EncodeInto(const Value& v, std::string& out)
{
    switch (v.kind) {
    case Value::Kind::Null:
        out += "null";
        break;
    case Value::Kind::Bool:
        out += v.boolean ? "true" : "false";
        break;
    case Value::Kind::Int:
        out += std::to_string(v.integer);
        break;
    case Value::Kind::String:
        EncodeText(v.text, out);
        break;
    case Value::Kind::Array: {
        out += '[';
        for (size_t i = 0; i < v.items.size(); ++i) {
            if (i)
                out += ',';
            EncodeInto(v.items[i], out);
        }
        out += ']';
        break;
    }
    case Value::Kind::Object: {
        out += '{';
        bool first = true;
        for (const auto& [key, member] : v.members) {
            if (!first)
                out += ',';
            first = false;
            EncodeText(key, out);
            out += ':';
            EncodeInto(member, out);
        }
        out += '}';
        break;
    }
    }
}

// Recursive descent over a view of the text, which must outlive the parser. m_pos moves forward
// through it, and a method that returns false has left its reason in m_error.
class Parser {
public:
    explicit Parser(std::string_view s) : m_s(s) {}

    bool Parse(Value* v, std::string* error)
    {
        // A value must fill the whole text apart from blanks. For "1 2" the number ends at offset
        // 1, the blank is skipped, and the result is "trailing characters at offset 2".
        if (!ParseValue(*v, 0) || (SkipBlanks(), m_pos != m_s.size())) {
            if (m_error.empty())
                m_error = "trailing characters";
            if (error)
                *error = m_error + " at offset " + std::to_string(m_pos);
            return false;
        }
        return true;
    }

private:
    bool Fail(const char* what)
    {
        // The first reason is kept, so a failure deep inside nested values is not overwritten on
        // the way out.
        if (m_error.empty())
            m_error = what;
        return false;
    }
    void SkipBlanks()
    {
        while (m_pos < m_s.size() &&
               (m_s[m_pos] == ' ' || m_s[m_pos] == '\t' || m_s[m_pos] == '\n' || m_s[m_pos] == '\r'))
            ++m_pos;
    }
    bool Literal(std::string_view word)
    {
        // substr clips at the end of the text, so a cut-off word such as "tru" compares unequal
        // instead of reading past the end.
        if (m_s.substr(m_pos, word.size()) != word)
            return Fail("unknown word");
        m_pos += word.size();
        return true;
    }
    // Expects m_pos on the opening quote and leaves it just after the closing one. Raw control
    // characters are refused, matching EncodeText, which escapes them.
    bool ParseText(std::string& out)
    {
        ++m_pos; // opening quote
        while (m_pos < m_s.size()) {
            const char c = m_s[m_pos++];
            if (c == '"')
                return true;
            if (static_cast<unsigned char>(c) < 0x20)
                return Fail("control character in text");
            if (c != '\\') {
                out += c;
                continue;
            }
            if (m_pos >= m_s.size())
                break;
            const char e = m_s[m_pos++];
            switch (e) {
            case '"':
            case '\\':
            case '/':
                out += e;
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'u': {
                if (m_pos + 4 > m_s.size())
                    return Fail("short escape");
                unsigned code = 0;
                for (int i = 0; i < 4; ++i) {
                    const char h = m_s[m_pos++];
                    code <<= 4;
                    if (h >= '0' && h <= '9')
                        code |= h - '0';
                    else if (h >= 'a' && h <= 'f')
                        code |= h - 'a' + 10;
                    else if (h >= 'A' && h <= 'F')
                        code |= h - 'A' + 10;
                    else
                        return Fail("bad escape");
                }
                // Surrogate halves are refused, not paired, so characters above U+FFFF have to
                // arrive as plain UTF-8 bytes.
                if (code >= 0xD800 && code <= 0xDFFF)
                    return Fail("surrogate escape");
                if (code < 0x80) {
                    out += static_cast<char>(code);
                } else if (code < 0x800) {
                    out += static_cast<char>(0xC0 | (code >> 6));
                    out += static_cast<char>(0x80 | (code & 0x3F));
                } else {
                    out += static_cast<char>(0xE0 | (code >> 12));
                    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                    out += static_cast<char>(0x80 | (code & 0x3F));
                }
                break;
            }
            default:
                return Fail("bad escape");
            }
        }
        return Fail("unterminated text");
    }
    // Also reached for any character that starts no other kind of value, which then ends as "bad
    // number" because no digits were found. Fractions and exponents are refused since a Value
    // holds whole numbers.
    bool ParseInt(Value& v)
    {
        const size_t start = m_pos;
        if (m_pos < m_s.size() && m_s[m_pos] == '-')
            ++m_pos;
        while (m_pos < m_s.size() && m_s[m_pos] >= '0' && m_s[m_pos] <= '9')
            ++m_pos;
        if (m_pos < m_s.size() && (m_s[m_pos] == '.' || m_s[m_pos] == 'e' || m_s[m_pos] == 'E'))
            return Fail("not an integer");
        const std::string digits(m_s.substr(start, m_pos - start));
        if (digits.empty() || digits == "-")
            return Fail("bad number");
        // strtoll reports overflow through errno and never clears it, so an old ERANGE would
        // otherwise make a good number fail.
        errno = 0;
        char* end = nullptr;
        const long long n = std::strtoll(digits.c_str(), &end, 10);
        if (errno == ERANGE || *end != '\0')
            return Fail("number out of range");
        v = Value::Int(n);
        return true;
    }
    // depth is the number of arrays and objects around this value, 0 for the outermost. The limit
    // bounds the recursion, and with it the stack that a hostile or broken text can use up.
    bool ParseValue(Value& v, int depth)
    {
        SkipBlanks();
        if (m_pos >= m_s.size())
            return Fail("unexpected end");
        const char c = m_s[m_pos];
        if (c == '{' || c == '[') {
            if (depth >= kMaxDepth)
                return Fail("nested too deeply");
            const bool object = c == '{';
            v = object ? Value::Object() : Value();
            if (!object)
                v.kind = Value::Kind::Array;
            ++m_pos;
            SkipBlanks();
            const char close = object ? '}' : ']';
            // An empty container has to be caught before the loop, because the loop demands an
            // element on each pass. That also rules out a trailing comma: in "[1,]" the pass after
            // the comma meets ']' and fails as a bad number.
            if (m_pos < m_s.size() && m_s[m_pos] == close) {
                ++m_pos;
                return true;
            }
            for (;;) {
                if (object) {
                    SkipBlanks();
                    std::string key;
                    if (m_pos >= m_s.size() || m_s[m_pos] != '"')
                        return Fail("expected a key");
                    if (!ParseText(key))
                        return false;
                    SkipBlanks();
                    if (m_pos >= m_s.size() || m_s[m_pos] != ':')
                        return Fail("expected ':'");
                    ++m_pos;
                    Value member;
                    if (!ParseValue(member, depth + 1))
                        return false;
                    // A repeated key replaces the earlier member, so the last one counts.
                    v.members[key] = std::move(member);
                } else {
                    Value item;
                    if (!ParseValue(item, depth + 1))
                        return false;
                    v.items.push_back(std::move(item));
                }
                SkipBlanks();
                if (m_pos >= m_s.size())
                    return Fail("unexpected end");
                if (m_s[m_pos] == ',') {
                    ++m_pos;
                    continue;
                }
                if (m_s[m_pos] == close) {
                    ++m_pos;
                    return true;
                }
                return Fail("expected ',' or a closing bracket");
            }
        }
        if (c == '"') {
            v = Value::Text("");
            return ParseText(v.text);
        }
        if (c == 't') {
            v = Value::Bool(true);
            return Literal("true");
        }
        if (c == 'f') {
            v = Value::Bool(false);
            return Literal("false");
        }
        if (c == 'n') {
            v = Value();
            return Literal("null");
        }
        return ParseInt(v);
    }

    std::string_view m_s;
    size_t m_pos = 0;
    std::string m_error;
};

constexpr size_t kMaxConnections = 16;

size_t FrameCap()
{
    return static_cast<size_t>(qs_settings::GetNumber("NamedConnectionFrameCap", 65536));
}

// lstat does not follow a symbolic link, so a link to a good folder fails too. The mask 022 covers
// writing by group and others: mode 0755 passes, while 0775 leaves 020 and fails. Whoever can
// write to the folder could replace the sockets in it.
bool RootOnlyFolder(const std::string& folder)
{
    struct stat st;
    return lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == 0 &&
           (st.st_mode & 022) == 0;
}

// Fills in the process id, user and image path the kernel recorded for the other end, and leaves
// process and stamp unset. TrustedPeer turns such a peer down; Serve sets both fields once the
// handshake is done. If the kernel gives no answer, the defaults remain.
Peer PeerOf(int fd)
{
    Peer peer;
    struct ucred cred;
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0) {
        peer.pid = cred.pid;
        peer.uid = cred.uid;
        peer.executable = ProcessImagePath(cred.pid);
    }
    return peer;
}

Value ExceptionReply(const std::string& text)
{
    Value reply = Value::Object();
    reply.members["exception"] = Value::Text(text);
    return reply;
}

} // namespace

std::string Encode(const Value& value)
{
    std::string out;
    EncodeInto(value, out);
    return out;
}

bool Decode(std::string_view text, Value* value, std::string* error)
{
    // Parsing fills its target as it goes, so it works on a local value and *value stays untouched
    // when the text is bad.
    Value v;
    if (!Parser(text).Parse(&v, error))
        return false;
    *value = std::move(v);
    return true;
}

// The form is the payload's length in bytes, a colon, the payload and a comma: "hello" becomes
// "5:hello,". FrameReader::Next takes it apart again.
std::string Frame(std::string_view payload)
{
    std::string out = std::to_string(payload.size());
    out += ':';
    out.append(payload.data(), payload.size());
    out += ',';
    return out;
}

// Takes at most one frame from the front of the buffer, so callers repeat it until NeedMore.
// NeedMore consumes nothing, and the length is read afresh next time. An error is final: once a
// length or separator is wrong, nobody can tell where the next frame starts.
FrameReader::Status FrameReader::Next(std::string* payload, std::string* error)
{
    auto fail = [&](const std::string& what) {
        m_failed = true;
        if (error)
            *error = what;
        return Status::Error;
    };
    if (m_failed)
        return fail("stream already malformed");
    size_t pos = 0;
    size_t length = 0;
    while (pos < m_buffer.size() && m_buffer[pos] >= '0' && m_buffer[pos] <= '9') {
        // "0:," is a valid empty frame, but "05:" is refused, so a length has a single spelling.
        if (pos > 0 && m_buffer[0] == '0')
            return fail("length with a leading zero at offset 0");
        // The cap is tested after each digit, so length cannot overflow however many digits
        // arrive, and an oversized frame is refused before its payload is buffered.
        length = length * 10 + static_cast<size_t>(m_buffer[pos] - '0');
        if (length > m_cap)
            return fail("frame larger than " + std::to_string(m_cap) + " bytes");
        ++pos;
    }
    if (pos == m_buffer.size())
        return pos > 20 ? fail("length too long") : Status::NeedMore;
    if (pos == 0 || m_buffer[pos] != ':')
        return fail("expected a length and ':' at offset " + std::to_string(pos));
    // Needs the digits, the colon, the payload and the comma. For "5:hello," pos is 1, so 1 + 1 +
    // 5 + 1 = 8 bytes must be present.
    if (m_buffer.size() < pos + 1 + length + 1)
        return Status::NeedMore;
    if (m_buffer[pos + 1 + length] != ',')
        return fail("expected ',' at offset " + std::to_string(pos + 1 + length));
    *payload = m_buffer.substr(pos + 1, length);
    // Drops the digits, both separators and the payload; bytes of a following frame stay for the
    // next call.
    m_buffer.erase(0, pos + 2 + length);
    return Status::Frame;
}

std::string RunFolder()
{
    const std::string folder = qs_settings::Get("NamedConnectionFolder");
    return folder.empty() ? qs_settings::RootedPath("/var/run/namedconnections") : folder;
}

std::string SocketPath(const std::string& name)
{
    return RunFolder() + "/" + name;
}

// Returns false with errno set when the name, the folder or a socket call fails. The name becomes
// a file in the run folder, so a slash or a leading dot is refused to keep it from pointing
// elsewhere.
bool Server::Register(const std::string& name, Handler handler, ServerOptions options)
{
    if (name.empty() || name.find('/') != std::string::npos || name[0] == '.') {
        errno = EINVAL;
        return false;
    }
    const std::string folder = RunFolder();
    if (!qs_posix::CreateFolders(folder, 0755) || !RootOnlyFolder(folder)) {
        errno = EPERM;
        return false;
    }
    m_path = SocketPath(name);
    const qs_posix::UnixSocketAddress addr(folder, name);
    if (!addr.Ok()) {
        errno = ENAMETOOLONG;
        return false;
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // A socket file left by an earlier run would make bind fail with EADDRINUSE.
    unlink(m_path.c_str());
    // The kernel's record of each sender, asked for on the listener so that
    // bytes sent before a connection is served carry it too.
    bool pidfds = false;
    // Connecting needs write permission on the socket file, and the umask limits the mode bind
    // gives it, so chmod opens it to all users. Who may do what is therefore decided per
    // connection, by the handshake and the handler.
    if (bind(fd, addr.Get(), addr.Size()) != 0 || chmod(m_path.c_str(), 0666) != 0 ||
        !AskForSenders(fd, &pidfds) || listen(fd, 16) != 0 || pipe2(m_wake, O_CLOEXEC) != 0) {
        // close may change errno, so the reason for the failure is kept across it.
        const int e = errno;
        close(fd);
        errno = e;
        return false;
    }
    // The members must be in place before the thread starts, since AcceptLoop and the workers read
    // them without a lock.
    m_listen = fd;
    m_handler = std::move(handler);
    m_options = std::move(options);
    m_acceptor = std::thread(&Server::AcceptLoop, this);
    return true;
}

// Does nothing when the server is not running or was already stopped. It must not be called from a
// handler: handlers run on the worker threads that are joined here.
void Server::Stop()
{
    if (m_listen < 0)
        return;
    // The acceptor waits in poll without a time limit, so the flag alone would go unnoticed; the
    // byte in the pipe wakes it. It is joined first so that no connection can be added after the
    // open ones are shut down below.
    m_stopping = true;
    (void)!write(m_wake[1], "x", 1);
    if (m_acceptor.joinable())
        m_acceptor.join();
    std::vector<std::thread> workers;
    {
        // shutdown makes a worker's blocked read return. The threads are moved out and joined
        // after the lock is released, because Serve takes the same mutex on its way out and would
        // wait forever otherwise.
        std::lock_guard<std::mutex> lock(m_mutex);
        for (int fd : m_open)
            shutdown(fd, SHUT_RDWR);
        workers.swap(m_workers);
    }
    for (std::thread& t : workers)
        t.join();
    close(m_listen);
    close(m_wake[0]);
    close(m_wake[1]);
    unlink(m_path.c_str());
    m_listen = -1;
}

void Server::AcceptLoop()
{
    while (!m_stopping) {
        pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents)
            return;
        const int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // Ended threads are collected when a new connection arrives, so they may linger until then
        // or until Stop. Holding the lock while joining works because a worker adds its id as its
        // last step under that lock.
        std::lock_guard<std::mutex> lock(m_mutex);
        // Workers that have ended are joined here (they take no lock after
        // saying so).
        for (const std::thread::id& id : m_finished) {
            for (auto it = m_workers.begin(); it != m_workers.end(); ++it) {
                if (it->get_id() == id) {
                    it->join();
                    m_workers.erase(it);
                    break;
                }
            }
        }
        m_finished.clear();
        // A connection over the limit is closed without a reply, and its client sees a broken
        // connection.
        if (m_open.size() >= kMaxConnections) {
            close(fd);
            continue;
        }
        m_open.push_back(fd);
        m_workers.emplace_back(&Server::Serve, this, fd);
    }
}

void Server::Note(const Peer& peer, const std::string& what) const
{
    if (m_options.diagnostic)
        m_options.diagnostic(peer, what);
}

Value Member(const char* name, Value value)
{
    Value v = Value::Object();
    v.members[name] = std::move(value);
    return v;
}

// Sixteen random bytes as 32 hex digits, or an empty string when no randomness is to be had. Serve
// must treat empty as a failure, since an empty nonce would match a confirm with empty text.
std::string RandomToken()
{
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        return std::string();
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// send may take just part of the data, so it is repeated for the rest. MSG_NOSIGNAL turns a
// vanished reader into a false return instead of a SIGPIPE that would end the process.
bool SendAll(int fd, std::string_view data, int flags)
{
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = send(fd, data.data() + done, data.size() - done, flags | MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Judges a peer from a finished handshake: its process must still run the program it had then, be
// protected by WhyNotProtected's measure, and have an image that signedImage accepts. *why is
// empty on success, and why itself may be null. Without a signedImage function the answer is no.
bool TrustedPeer(const Peer& peer, const std::function<bool(const std::string& image)>& signedImage,
                 std::string* why)
{
    std::string ignored;
    if (!why)
        why = &ignored;
    if (!peer.process) {
        *why = "the peer is not known";
        return false;
    }
    // Worked out at the first call and kept for the life of the process; the initialization of a
    // static is thread-safe, so workers may arrive here together.
    static const auto* owners = new CodeOwners(CodeOwners::OfThisProcess());
    const PeerProcess& process = *peer.process;
    ExecStamp now;
    if (!process.Alive() || !process.Stamp(&now) || now != peer.stamp) {
        *why = "process " + std::to_string(peer.pid) + " has ended or runs another program";
        return false;
    }
    *why = WhyNotProtected(process, *owners);
    if (!why->empty())
        return false;
    if (!signedImage || !signedImage(ProcessImagePath(peer.pid))) {
        *why = "not signed by the application identity";
        return false;
    }
    // The image checked was the pinned process's own, still its program.
    if (!process.Alive() || !process.Stamp(&now) || now != peer.stamp) {
        *why = "process " + std::to_string(peer.pid) + " ran another program during its check";
        return false;
    }
    return true;
}

// Runs one connection on its own thread until the client leaves, a rule is broken or Stop shuts
// the socket down. The stages go Hello, Confirm, Requests and never back. In each of them, the
// sender of a frame is identified from the read that brought its bytes, not from who opened the
// socket.
void Server::Serve(int fd)
{
    bool pidfds = false;
    Peer peer = PeerOf(fd); // who connected, until the handshake names the sender
    FrameReader reader(FrameCap());
    char buffer[4096];
    bool open = AskForSenders(fd, &pidfds);
    if (!open)
        Note(peer, "the senders of the connection cannot be known");
    enum class Stage { Hello, Confirm, Requests } stage = Stage::Hello;
    std::unique_ptr<PeerProcess> opener; // the hello's sender
    ExecStamp openerStamp;
    std::string nonce;
    MessageSender frameSender; // of the frame being read
    // Ends the connection: the reason goes to the diagnostic callback and to the client, and open
    // becomes false, which stops both loops.
    const auto refuse = [&](const std::string& why) {
        Note(peer, why);
        SendAll(fd, Frame(Encode(ExceptionReply(why))));
        open = false;
    };
    while (open && !m_stopping) {
        MessageSender sender;
        const ssize_t n = ReceiveWithSender(fd, buffer, sizeof buffer, &sender);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        // The bytes of one frame come from one process.
        if (!reader.Pending())
            frameSender = std::move(sender);
        else if (sender.pid != frameSender.pid || sender.uid != frameSender.uid) {
            // If process 100 sends "5:he" and process 101 sends "llo,", the frame would be
            // complete but belong to neither, so it is refused. When no partial frame is waiting,
            // a new sender is accepted here and checked against the opener later.
            refuse("a frame sent by two processes");
            break;
        }
        reader.Feed(std::string_view(buffer, static_cast<size_t>(n)));
        // The frames completed by this read are its sender's: pinned once.
        std::unique_ptr<PeerProcess> sent;
        std::string pinError;
        bool pinned = false;
        // Looks up the sender when a frame first needs it and at most once per read, even if that
        // fails, because frames completed by the same read share one sender.
        const auto senderProcess = [&]() -> PeerProcess* {
            if (!pinned) {
                pinned = true;
                sent = PinSender(frameSender, pidfds, &pinError);
            }
            return sent.get();
        };
        std::string payload, error;
        while (open) {
            const FrameReader::Status status = reader.Next(&payload, &error);
            if (status == FrameReader::Status::NeedMore)
                break;
            if (status == FrameReader::Status::Error) {
                refuse("malformed frame: " + error);
                break;
            }
            Value request;
            const bool decoded = Decode(payload, &request, &error);
            // During the handshake undecodable text ends the connection. Once requests are flowing
            // it gets an exception reply further down, as the frame boundaries are still intact.
            if (!decoded && stage != Stage::Requests) {
                refuse("malformed request: " + error);
                break;
            }
            if (stage == Stage::Hello) {
                const Value* hello = request.Find("hello");
                PeerProcess* process = senderProcess();
                if (!hello || hello->kind != Value::Kind::Bool || !hello->boolean) {
                    refuse("the connection did not open with a hello");
                } else if (!process) {
                    refuse(pinError.empty() ? std::string("the sender cannot be known") : pinError);
                } else {
                    // sent is empty from here to the end of this read. A confirm that came in the
                    // same read could not succeed anyway, since it has to repeat a nonce the
                    // client has not been sent yet.
                    opener = std::move(sent);
                    if (!opener->Stamp(&openerStamp) || (nonce = RandomToken()).empty()) {
                        opener.reset();
                        refuse("the sender cannot be looked at");
                    } else {
                        open = SendAll(fd, Frame(Encode(Member("challenge", Value::Text(nonce)))));
                        stage = Stage::Confirm;
                    }
                }
                continue;
            }
            PeerProcess* process = senderProcess();
            ExecStamp now;
            // The same process is not enough: it may have started another program since the hello,
            // which its stamp would show. In the Requests stage opener has been moved away, so
            // this is false and is not used.
            const bool fromOpener =
                process && opener && process->SameAs(*opener) && opener->Stamp(&now) && now == openerStamp;
            if (stage == Stage::Confirm) {
                const Value* confirm = request.Find("confirm");
                if (!confirm || confirm->kind != Value::Kind::String || confirm->text != nonce) {
                    refuse("the hello was not confirmed");
                } else if (!fromOpener) {
                    refuse("process " + std::to_string(opener->Pid()) +
                           " did not confirm its hello itself, or ran another program since");
                } else {
                    // From here on peer describes the confirmed process instead of whoever
                    // connected. The ids are read before opener is moved into peer.process.
                    peer.pid = opener->Pid();
                    peer.uid = opener->Uid();
                    peer.executable = ProcessImagePath(opener->Pid());
                    peer.stamp = openerStamp;
                    peer.process = std::shared_ptr<const PeerProcess>(std::move(opener));
                    open = SendAll(fd, Frame(Encode(Member("welcome", Value::Bool(true)))));
                    stage = Stage::Requests;
                }
                continue;
            }
            const PeerProcess& owner = *peer.process;
            // Repeated for each request, because a connected descriptor can be inherited or passed
            // on to another process, and the opener can replace its own program.
            if (!process || !process->SameAs(owner) || !owner.Stamp(&now) || now != peer.stamp) {
                refuse("a request not sent by process " + std::to_string(peer.pid) +
                       " as it ran when the connection opened");
                break;
            }
            Value reply;
            const Value* operation = decoded ? request.Find("operation") : nullptr;
            const Value* arguments = nullptr;
            bool refused = false;
            if (!decoded) {
                reply = ExceptionReply("malformed request: " + error);
                refused = true;
            } else if (operation == nullptr || operation->kind != Value::Kind::String) {
                reply = ExceptionReply("request without an operation");
                refused = true;
            } else {
                arguments = request.Find("arguments");
                static const Value none = Value::Object();
                // What the handler throws becomes an exception reply, so it cannot end the worker
                // thread. RequestRefused also counts as refused and is reported below; a
                // ConnectionError passes on its text without a report; for anything else the
                // client gets a general sentence and no details.
                try {
                    reply = Value::Object();
                    reply.members["result"] = m_handler(peer, operation->text, arguments ? *arguments : none);
                } catch (const RequestRefused& e) {
                    reply = ExceptionReply(e.what());
                    refused = true;
                } catch (const ConnectionError& e) {
                    reply = ExceptionReply(e.what());
                } catch (...) {
                    reply = ExceptionReply("the request failed");
                }
            }
            if (refused)
                Note(peer, reply.Find("exception")->text);
            // A refused request closes the connection only when closeOnMalformed is set; otherwise
            // the client may go on with its next request.
            if (!SendAll(fd, Frame(Encode(reply))) || (refused && m_options.closeOnMalformed))
                open = false;
        }
    }
    // The descriptor leaves m_open and is closed under one lock. Otherwise Stop could shut down a
    // number that the system has already given to another file.
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_open.begin(); it != m_open.end(); ++it) {
        if (*it == fd) {
            m_open.erase(it);
            break;
        }
    }
    close(fd);
    m_finished.push_back(std::this_thread::get_id());
}

Client::~Client()
{
    if (m_fd >= 0)
        close(m_fd);
}

// On failure the socket is closed and m_fd is -1, so a later Call reports "not connected". On
// success the handshake is complete and requests may follow at once.
bool Client::Connect(const std::string& name, const ServerCheck& check, std::string* error)
{
    auto fail = [&](const std::string& what) {
        if (error)
            *error = what;
        if (m_fd >= 0)
            close(m_fd);
        m_fd = -1;
        return false;
    };
    const std::string path = SocketPath(name);
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode))
        return fail("no connection registered under " + name);
    // Root must own both the socket and its folder, and nobody else may write to the folder;
    // otherwise another user could have put a socket of the same name there.
    if (st.st_uid != 0 || !RootOnlyFolder(RunFolder()))
        return fail("the connection " + name + " does not belong to root");
    const qs_posix::UnixSocketAddress addr(RunFolder(), name);
    if (!addr.Ok())
        return fail("socket path too long");
    m_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0 || connect(m_fd, addr.Get(), addr.Size()) != 0)
        return fail(std::string("cannot connect: ") + std::strerror(errno));
    const Peer server = PeerOf(m_fd);
    // The process behind the socket is judged as well as the file. A missing check counts as a
    // refusal, so a caller cannot skip it by passing an empty function.
    if (server.uid != 0 || !check || !check(server))
        return fail("the server of " + name + " is not trusted");
    // A new reader drops bytes or an error left over from an earlier connection.
    m_reader = FrameReader(FrameCap());
    // The handshake that makes the connection this process's.
    try {
        const Value challenge = Exchange(Member("hello", Value::Bool(true)));
        const Value* text = challenge.Find("challenge");
        if (!text || text->kind != Value::Kind::String) {
            const Value* e = challenge.Find("exception");
            return fail("the server of " + name + " did not answer the hello" +
                        (e && e->kind == Value::Kind::String ? ": " + e->text : std::string()));
        }
        // The challenge goes back unchanged, which shows the server that whoever sent the hello
        // also reads its replies.
        const Value welcome = Exchange(Member("confirm", *text));
        const Value* ok = welcome.Find("welcome");
        if (!ok || ok->kind != Value::Kind::Bool || !ok->boolean) {
            const Value* e = welcome.Find("exception");
            return fail("the server of " + name + " refused the connection" +
                        (e && e->kind == Value::Kind::String ? ": " + e->text : std::string()));
        }
    } catch (const ConnectionError& e) {
        return fail("the server of " + name + " refused the connection: " + e.what());
    }
    return true;
}

// Looks without waiting and without consuming anything. An interrupted poll counts as alive.
bool Client::Alive() const
{
    if (m_fd < 0)
        return false;
    pollfd p{m_fd, POLLIN | POLLRDHUP, 0};
    if (poll(&p, 1, 0) < 0)
        return errno == EINTR;
    if (p.revents & (POLLHUP | POLLERR | POLLRDHUP | POLLNVAL))
        return false;
    if (p.revents & POLLIN) {
        char byte;
        // Peeking returns 0 at the end of the stream; waiting data, or nothing to read just now,
        // means the connection still stands.
        return recv(m_fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) != 0;
    }
    return true;
}

// Sends one frame and returns the next one that arrives. Frames carry no request number, so a
// reply is matched by order alone, and threads sharing a Client must take turns.
Value Client::Exchange(const Value& frame)
{
    if (!SendAll(m_fd, Frame(Encode(frame))))
        throw ConnectionError("the connection broke");
    const auto timeout = std::chrono::seconds(qs_settings::GetNumber("NamedConnectionTimeout", 30));
    // One deadline covers the whole reply, so a server that sends a few bytes at a time cannot
    // stretch the wait by starting it over.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char buffer[4096];
    for (;;) {
        std::string payload, error;
        const FrameReader::Status status = m_reader.Next(&payload, &error);
        if (status == FrameReader::Status::Error)
            throw ConnectionError("malformed reply: " + error);
        if (status == FrameReader::Status::Frame) {
            Value reply;
            if (!Decode(payload, &reply, &error))
                throw ConnectionError("malformed reply: " + error);
            return reply;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            throw ConnectionError("the call timed out");
        pollfd p{m_fd, POLLIN, 0};
        const int r = poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR)
            continue;
        if (r == 0)
            throw ConnectionError("the call timed out");
        const ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw ConnectionError("the connection broke");
        m_reader.Feed(std::string_view(buffer, static_cast<size_t>(n)));
    }
}

// Failures of the connection and exceptions reported by the server both reach the caller as
// ConnectionError. A reply that holds an exception counts as failed even if it also has a result.
Value Client::Call(const std::string& operation, const Value& arguments)
{
    if (m_fd < 0)
        throw ConnectionError("not connected");
    Value request = Value::Object();
    request.members["operation"] = Value::Text(operation);
    request.members["arguments"] = arguments;
    const Value reply = Exchange(request);
    if (const Value* e = reply.Find("exception"))
        throw ConnectionError(e->kind == Value::Kind::String ? e->text : "exception");
    const Value* result = reply.Find("result");
    if (!result)
        throw ConnectionError("reply without a result");
    return *result;
}

} // namespace named
} // namespace qs_platform
