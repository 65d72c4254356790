#include "common/SystemUtils/Crypto.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <pthread.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "common/Logging/Log.h"
#include "common/SystemUtils/StringUtils.h"

namespace VELMAR_COMMON {

namespace {

Logger s_log("Common.Crypto");

constexpr int kBlock = 8;
constexpr size_t kReadChunk = 0x8000;

// The built-in key set (K1 | K2 | K3) that every deliverable shares unless it
// applies another one with Crypto::SetKeySet.
const unsigned char kDefaultKeySet[Crypto::kKeySetLength] = {
    0xb5, 0x67, 0x45, 0x21, 0xfe, 0xa1, 0xf3, 0x5c, 0x32, 0xfa, 0x75, 0xa6,
    0xbc, 0x0f, 0x34, 0xe2, 0x77, 0x81, 0xaa, 0x16, 0xcf, 0xe5, 0x6c, 0x1d,
};

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

struct FileClose {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// The key schedules: two cipher contexts keyed once (one per direction) that
// every call copies and gives its own vector. Read-only once prepared.
struct CipherState {
    std::mutex mutex; // guards key, keyApplied and inUse
    unsigned char key[Crypto::kKeySetLength] = {};
    bool keyApplied = false;
    bool inUse = false;
    std::once_flag once;
    bool ready = false;
    CipherCtx encrypt;
    CipherCtx decrypt;
};

// The state in use and those it replaced. Never destroyed: threads may still
// encrypt while the process exits, or with a state that a reset replaced.
struct CipherStates {
    std::mutex mutex; // guards all
    std::vector<std::unique_ptr<CipherState>> all;
    std::atomic<CipherState*> current{nullptr};
};

CipherStates& States()
{
    static CipherStates* states = [] {
        auto* made = new CipherStates;
        made->all.push_back(std::make_unique<CipherState>());
        made->current.store(made->all.back().get());
        return made;
    }();
    return *states;
}

CipherState& State()
{
    return *States().current.load();
}

std::atomic<Crypto::RandomSource> g_randomSource{&RAND_bytes};
// Changes whenever drawn random bytes must no longer be used: another random
// source, or a fork (the child must not repeat the parent's vectors).
std::atomic<uint64_t> g_randomGeneration{0};

void ForgetRandomBytes()
{
    g_randomGeneration.fetch_add(1);
}

// Vectors for prepared key schedules, drawn from the random source a batch
// at a time per thread (each draw costs a process check on some systems).
class VectorReservoir {
public:
    bool Take(unsigned char* iv)
    {
        static std::once_flag s_atfork;
        std::call_once(s_atfork, [] { pthread_atfork(nullptr, nullptr, &ForgetRandomBytes); });
        const uint64_t generation = g_randomGeneration.load();
        if (generation != m_generation || m_left < kBlock) {
            OPENSSL_cleanse(m_bytes, sizeof m_bytes);
            m_left = 0;
            m_generation = generation;
            if (g_randomSource.load()(m_bytes, sizeof m_bytes) != 1)
                return false;
            m_left = sizeof m_bytes;
        }
        m_left -= kBlock;
        std::memcpy(iv, m_bytes + m_left, kBlock);
        OPENSSL_cleanse(m_bytes + m_left, kBlock);
        return true;
    }
    ~VectorReservoir() { OPENSSL_cleanse(m_bytes, sizeof m_bytes); }

private:
    unsigned char m_bytes[32 * kBlock];
    size_t m_left = 0;
    uint64_t m_generation = 0;
};

thread_local VectorReservoir t_vectors;

CipherCtx KeyedContext(const unsigned char* key, bool encrypt)
{
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx ||
        EVP_CipherInit_ex2(ctx.get(), EVP_des_ede3_cbc(), key, nullptr, encrypt ? 1 : 0, nullptr) != 1 ||
        EVP_CIPHER_CTX_get_key_length(ctx.get()) != Crypto::kKeySetLength ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1)
        return nullptr;
    return ctx;
}

// Prepares the key schedules on the first use in the process.
const CipherState* Schedules()
{
    CipherState& s = State();
    std::call_once(s.once, [&s] {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.inUse = true;
        const unsigned char* key = s.keyApplied ? s.key : kDefaultKeySet;
        s.encrypt = KeyedContext(key, true);
        s.decrypt = KeyedContext(key, false);
        OPENSSL_cleanse(s.key, sizeof s.key);
        s.ready = s.encrypt && s.decrypt;
        if (!s.ready)
            QS_LOG_ERROR(s_log, L"Schedules: Failed to prepare the DES-EDE3-CBC key schedules.");
    });
    return s.ready ? &s : nullptr;
}

// A fresh context from a keyed one, set to the vector iv.
CipherCtx ContextWithIv(const EVP_CIPHER_CTX* keyed, const unsigned char* iv, bool encrypt)
{
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_CIPHER_CTX_copy(ctx.get(), keyed) != 1 ||
        EVP_CipherInit_ex2(ctx.get(), nullptr, nullptr, iv, encrypt ? 1 : 0, nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1)
        return nullptr;
    return ctx;
}

// Contexts of one keyed direction for reuse: a call takes one (a copy of
// the keyed context when none is spare), sets its vector and gives it back.
class ContextPool {
public:
    explicit ContextPool(CipherCtx keyed) : m_keyed(std::move(keyed)) {}
    bool Ready() const { return m_keyed != nullptr; }

    CipherCtx Take(const unsigned char* iv, bool encrypt)
    {
        CipherCtx ctx;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_spare.empty()) {
                ctx = std::move(m_spare.back());
                m_spare.pop_back();
            }
        }
        if (!ctx)
            return ContextWithIv(m_keyed.get(), iv, encrypt);
        if (EVP_CipherInit_ex2(ctx.get(), nullptr, nullptr, iv, encrypt ? 1 : 0, nullptr) != 1)
            return nullptr;
        return ctx;
    }

    void Give(CipherCtx ctx)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (ctx && m_spare.size() < kSpareContexts)
            m_spare.push_back(std::move(ctx));
    }

private:
    static constexpr size_t kSpareContexts = 8;
    CipherCtx m_keyed;
    std::mutex m_mutex;
    std::vector<CipherCtx> m_spare;
};

} // namespace

bool Crypto::SetKeySet(const unsigned char key[kKeySetLength])
{
    if (key == nullptr) {
        QS_LOG_ERROR(s_log, L"SetKeySet: No key set given.");
        return false;
    }
    CipherState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.inUse) {
        QS_LOG_ERROR(s_log, L"SetKeySet: The cipher is already in use; the key set stays as it is.");
        return false;
    }
    std::memcpy(s.key, key, kKeySetLength);
    s.keyApplied = true;
    return true;
}

void Crypto::ResetForTests()
{
    CipherStates& states = States();
    std::lock_guard<std::mutex> lock(states.mutex);
    states.all.push_back(std::make_unique<CipherState>());
    states.current.store(states.all.back().get());
}

Crypto::RandomSource Crypto::SetRandomSource(RandomSource source)
{
    const RandomSource previous = g_randomSource.exchange(source != nullptr ? source : &RAND_bytes);
    ForgetRandomBytes();
    return previous;
}

struct Crypto::KeySchedule::Contexts {
    ContextPool encrypt;
    ContextPool decrypt;
};

Crypto::KeySchedule::KeySchedule(const KeySet& keys)
    : m_contexts(new Contexts{ContextPool(KeyedContext(keys.bytes, true)),
                              ContextPool(KeyedContext(keys.bytes, false))})
{
    if (!Ready())
        QS_LOG_ERROR(s_log, L"KeySchedule: Failed to prepare the DES-EDE3-CBC key schedules.");
}

Crypto::KeySchedule::~KeySchedule()
{
    delete m_contexts;
}

bool Crypto::KeySchedule::Ready() const
{
    return m_contexts->encrypt.Ready() && m_contexts->decrypt.Ready();
}

namespace {

// The keyed context of one direction: the process-wide schedule, or one made
// for this call from keys (holder keeps it alive).
const EVP_CIPHER_CTX* Keyed(const Crypto::KeySet* keys, bool encrypt, CipherCtx& holder)
{
    if (keys == nullptr) {
        const CipherState* s = Schedules();
        if (s == nullptr)
            return nullptr;
        return encrypt ? s->encrypt.get() : s->decrypt.get();
    }
    holder = KeyedContext(keys->bytes, encrypt);
    if (!holder)
        QS_LOG_ERROR(s_log, L"Keyed: Failed to prepare the DES-EDE3-CBC key schedule.");
    return holder.get();
}

// A context of one direction set to the vector iv: from the pool when there
// is one, else keyed by keys or the process-wide schedule. Null on failure.
CipherCtx ContextFor(const Crypto::KeySet* keys, ContextPool* pool, const unsigned char* iv, bool encrypt)
{
    if (pool != nullptr)
        return pool->Take(iv, encrypt);
    CipherCtx holder;
    const EVP_CIPHER_CTX* keyed = Keyed(keys, encrypt, holder);
    return keyed != nullptr ? ContextWithIv(keyed, iv, encrypt) : nullptr;
}

bool EncryptWith(const Crypto::KeySet* keys, const unsigned char* in, int inLen, unsigned char* out,
                 int outLen, ContextPool* pool = nullptr)
{
    const int64_t needed = (static_cast<int64_t>(inLen) + 7) / kBlock * kBlock + kBlock;
    if (in == nullptr || out == nullptr || inLen < 1 || outLen < needed) {
        QS_LOG_ERROR(s_log,
                     L"EncryptBuffer: Invalid buffer size. inlen - " << inLen << L" outlen - " << outLen);
        return false;
    }

    unsigned char iv[kBlock];
    const bool drawn = pool != nullptr ? t_vectors.Take(iv) : g_randomSource.load()(iv, kBlock) == 1;
    if (!drawn) {
        QS_LOG_ERROR(s_log, L"EncryptBuffer: RAND_bytes failed.");
        return false;
    }

    CipherCtx ctx = ContextFor(keys, pool, iv, true);
    if (!ctx) {
        QS_LOG_ERROR(s_log, L"EncryptBuffer: Failed to set up the cipher.");
        return false;
    }

    std::memcpy(out, iv, kBlock);
    const int whole = inLen / kBlock * kBlock;
    const int rest = inLen - whole;
    int written = 0;
    bool ok = true;
    if (whole > 0)
        ok = EVP_EncryptUpdate(ctx.get(), out + kBlock, &written, in, whole) == 1 && written == whole;
    if (ok && rest > 0) {
        unsigned char last[kBlock] = {};
        std::memcpy(last, in + whole, rest);
        ok = EVP_EncryptUpdate(ctx.get(), out + kBlock + whole, &written, last, kBlock) == 1 &&
             written == kBlock;
        OPENSSL_cleanse(last, sizeof last);
    }
    if (ok) {
        unsigned char tail[kBlock];
        ok = EVP_EncryptFinal_ex(ctx.get(), tail, &written) == 1 && written == 0;
    }
    if (!ok) {
        QS_LOG_ERROR(s_log, L"EncryptBuffer: DES-EDE3-CBC encryption failed.");
        return false;
    }
    if (pool != nullptr)
        pool->Give(std::move(ctx));
    return true;
}

bool DecryptWith(const Crypto::KeySet* keys, const unsigned char* in, int inLen, unsigned char* out,
                 int outLen, ContextPool* pool = nullptr)
{
    if (in == nullptr || out == nullptr || inLen < 2 * kBlock || inLen % kBlock != 0 ||
        outLen < inLen - kBlock) {
        QS_LOG_ERROR(s_log,
                     L"DecryptBuffer: Invalid buffer size. inlen - " << inLen << L" outlen - " << outLen);
        return false;
    }

    CipherCtx ctx = ContextFor(keys, pool, in, false);
    if (!ctx) {
        QS_LOG_ERROR(s_log, L"DecryptBuffer: Failed to set up the cipher.");
        return false;
    }

    const int length = inLen - kBlock;
    int written = 0;
    unsigned char tail[kBlock];
    bool ok = EVP_DecryptUpdate(ctx.get(), out, &written, in + kBlock, length) == 1 && written == length;
    ok = ok && EVP_DecryptFinal_ex(ctx.get(), tail, &written) == 1 && written == 0;
    if (!ok) {
        OPENSSL_cleanse(out, static_cast<size_t>(length));
        QS_LOG_ERROR(s_log, L"DecryptBuffer: DES-EDE3-CBC decryption failed.");
        return false;
    }
    if (pool != nullptr)
        pool->Give(std::move(ctx));
    return true;
}

bool EncryptText(const Crypto::KeySet* keys, const std::string& plain, std::string& cipher, bool raw)
{
    // The cipher text length must fit a signed 32-bit size.
    if (plain.size() > static_cast<size_t>(INT_MAX - 2 * kBlock)) {
        QS_LOG_ERROR(s_log, L"Encrypt: Encrypt failed");
        return false;
    }
    const int length = static_cast<int>(plain.size());
    const int size = ((length + kBlock) / kBlock) * kBlock + kBlock;
    std::vector<unsigned char> buffer(static_cast<size_t>(size), 0);

    if (!EncryptWith(keys, reinterpret_cast<const unsigned char*>(plain.c_str()), length + 1, buffer.data(),
                     size)) {
        QS_LOG_ERROR(s_log, L"Encrypt: Encrypt failed");
        return false;
    }
    const std::string bytes(reinterpret_cast<const char*>(buffer.data()), buffer.size());
    cipher = raw ? bytes : StringUtils::toHexString(bytes, false);
    return true;
}

bool DecryptText(const Crypto::KeySet* keys, const std::string& cipher, std::string& plain, bool raw)
{
    if (cipher.size() >= static_cast<size_t>(INT_MAX)) {
        QS_LOG_ERROR(s_log, L"Decrypt: DecryptBuffer failed");
        return false;
    }
    const int length = static_cast<int>(cipher.size());
    const int n = raw ? length : length / 2;
    // Raw cipher bytes are read where they are; only the hex form is converted.
    const unsigned char* in = reinterpret_cast<const unsigned char*>(cipher.data());
    std::vector<unsigned char> buffer;
    if (!raw) {
        buffer.assign(static_cast<size_t>(n) + 1, 0);
        if (!Crypto::ConvertStringToByte(cipher.data(), length, buffer.data(), n + 1)) {
            QS_LOG_ERROR(s_log, L"Decrypt: ConvertStringToByte failed");
            return false;
        }
        in = buffer.data();
    }

    if (n - 6 <= 0) {
        QS_LOG_ERROR(s_log, L"Decrypt: Decode Buffer size is 0");
        return false;
    }

    // n - 8 deciphered bytes and two zero bytes: always terminated. The text
    // ends at its first zero byte; what follows it is wiped.
    std::string result(static_cast<size_t>(n - 6), '\0');
    if (!DecryptWith(keys, in, n, reinterpret_cast<unsigned char*>(&result[0]), n - 6)) {
        QS_LOG_ERROR(s_log, L"Decrypt: DecryptBuffer failed");
        return false;
    }
    const size_t end = std::strlen(result.c_str());
    OPENSSL_cleanse(&result[end], result.size() - end);
    result.resize(end);
    plain = std::move(result);
    return true;
}

} // namespace

bool Crypto::EncryptBuffer(const unsigned char* in, int inLen, unsigned char* out, int outLen)
{
    return EncryptWith(nullptr, in, inLen, out, outLen);
}

bool Crypto::EncryptBuffer(const KeySet& keys, const unsigned char* in, int inLen, unsigned char* out,
                           int outLen)
{
    return EncryptWith(&keys, in, inLen, out, outLen);
}

bool Crypto::EncryptBuffer(const KeySchedule& keys, const unsigned char* in, int inLen, unsigned char* out,
                           int outLen)
{
    if (!keys.Ready())
        return false;
    return EncryptWith(nullptr, in, inLen, out, outLen, &keys.m_contexts->encrypt);
}

bool Crypto::DecryptBuffer(const KeySchedule& keys, const unsigned char* in, int inLen, unsigned char* out,
                           int outLen)
{
    if (!keys.Ready())
        return false;
    return DecryptWith(nullptr, in, inLen, out, outLen, &keys.m_contexts->decrypt);
}

bool Crypto::DecryptBuffer(const unsigned char* in, int inLen, unsigned char* out, int outLen)
{
    return DecryptWith(nullptr, in, inLen, out, outLen);
}

bool Crypto::DecryptBuffer(const KeySet& keys, const unsigned char* in, int inLen, unsigned char* out,
                           int outLen)
{
    return DecryptWith(&keys, in, inLen, out, outLen);
}

bool Crypto::Encrypt(const std::string& plain, std::string& cipher, bool raw)
{
    return EncryptText(nullptr, plain, cipher, raw);
}

bool Crypto::Encrypt(const KeySet& keys, const std::string& plain, std::string& cipher, bool raw)
{
    return EncryptText(&keys, plain, cipher, raw);
}

bool Crypto::Decrypt(const std::string& cipher, std::string& plain, bool raw)
{
    return DecryptText(nullptr, cipher, plain, raw);
}

bool Crypto::Decrypt(const KeySet& keys, const std::string& cipher, std::string& plain, bool raw)
{
    return DecryptText(&keys, cipher, plain, raw);
}

bool Crypto::DecryptInPlace(std::string& data)
{
    const size_t size = data.size();
    if (size >= static_cast<size_t>(INT_MAX) || size < 2 * kBlock || size % kBlock != 0) {
        QS_LOG_ERROR(s_log, L"DecryptBuffer: Invalid buffer size. inlen - " << size);
        QS_LOG_ERROR(s_log, L"Decrypt: DecryptBuffer failed");
        data.clear();
        return false;
    }
    auto* bytes = reinterpret_cast<unsigned char*>(&data[0]);
    // The context takes the vector first; the cipher text then moves to the
    // front and is deciphered onto itself.
    CipherCtx ctx = ContextFor(nullptr, nullptr, bytes, false);
    const int length = static_cast<int>(size) - kBlock;
    std::memmove(bytes, bytes + kBlock, static_cast<size_t>(length));
    int written = 0;
    unsigned char tail[kBlock];
    bool ok = ctx && EVP_DecryptUpdate(ctx.get(), bytes, &written, bytes, length) == 1 && written == length;
    ok = ok && EVP_DecryptFinal_ex(ctx.get(), tail, &written) == 1 && written == 0;
    if (!ok) {
        OPENSSL_cleanse(bytes, size);
        data.clear();
        QS_LOG_ERROR(s_log, L"DecryptBuffer: DES-EDE3-CBC decryption failed.");
        QS_LOG_ERROR(s_log, L"Decrypt: DecryptBuffer failed");
        return false;
    }
    // The text ends at its first zero byte; what follows it is wiped.
    const size_t end = ::strnlen(data.data(), static_cast<size_t>(length));
    OPENSSL_cleanse(bytes + end, size - end);
    data.resize(end);
    return true;
}

bool Crypto::ConvertStringToByte(const char* hex, int hexLen, unsigned char* out, int outLen)
{
    if (hex == nullptr || out == nullptr || hexLen <= 1 || hexLen / 2 >= outLen) {
        QS_LOG_ERROR(s_log, L"ConvertStringToByte: Invalid buffer size. inlen - " << hexLen << L" outlen - "
                                                                                  << outLen);
        return false;
    }
    int j = 0;
    for (int i = 0; i < hexLen; i += 2, ++j) {
        const char pair[3] = {hex[i], i + 1 < hexLen ? hex[i + 1] : '\0', '\0'};
        out[j] = static_cast<unsigned char>(std::strtol(pair, nullptr, 16) & 0xff);
    }
    out[hexLen / 2] = 0;
    return true;
}

bool Crypto::CalculateMD5Sum(const std::string& data, std::string& digest)
{
    digest.clear();
    if (data.empty()) {
        QS_LOG_ERROR(s_log, L"CalculateMD5Sum: Input data is empty.");
        return false;
    }
    MdCtx ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) {
        QS_LOG_ERROR(s_log, L"CalculateMD5Sum: Failed to initialize MD5 Context. error - " << errno);
        return false;
    }
    if (EVP_DigestUpdate(ctx.get(), data.data(), data.size()) != 1) {
        QS_LOG_ERROR(s_log, L"CalculateMD5Sum: Error during MD5 Update - " << errno);
        return false;
    }
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int mdLen = 0;
    if (EVP_DigestFinal_ex(ctx.get(), md, &mdLen) != 1) {
        QS_LOG_ERROR(s_log, L"CalculateMD5Sum: Error during MD5 Final - " << errno);
        return false;
    }
    digest = StringUtils::toHexString(std::string(reinterpret_cast<const char*>(md), mdLen), false);
    return true;
}

bool Crypto::CalculateSHA256Sum(const std::string& path, std::string& digest)
{
    digest.clear();
    std::unique_ptr<std::FILE, FileClose> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        QS_LOG_ERROR(s_log, L"CalculateSHA256Sum: Failed to open input file. Error - " << errno);
        return false;
    }
    MdCtx ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
        QS_LOG_ERROR(s_log, L"CalculateSHA256Sum: Failed to initialize SHA256 Context. error - " << errno);
        return false;
    }
    std::vector<unsigned char> chunk(kReadChunk);
    size_t got = 0;
    while ((got = std::fread(chunk.data(), 1, chunk.size(), file.get())) > 0) {
        if (EVP_DigestUpdate(ctx.get(), chunk.data(), got) != 1) {
            QS_LOG_ERROR(s_log, L"CalculateSHA256Sum: Error during SHA256 Update - " << errno);
            return false;
        }
    }
    // A digest of a partly read file would pass for the file's own.
    if (std::ferror(file.get())) {
        QS_LOG_ERROR(s_log, L"CalculateSHA256Sum: Error reading input file. Error - " << errno);
        return false;
    }
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int mdLen = 0;
    if (EVP_DigestFinal_ex(ctx.get(), md, &mdLen) != 1) {
        QS_LOG_ERROR(s_log, L"CalculateSHA256Sum: Error during SHA256 Final - " << errno);
        return false;
    }
    digest = StringUtils::toHexString(std::string(reinterpret_cast<const char*>(md), mdLen), false);
    return true;
}

std::string Crypto::CalculateDataSHA256Sum(const std::string& data)
{
    if (data.empty()) {
        QS_LOG_ERROR(s_log, L"CalculateDataSHA256Sum: Data is empty.");
        return std::string();
    }
    MdCtx ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
        QS_LOG_ERROR(s_log,
                     L"CalculateDataSHA256Sum: Failed to initialize SHA256 Context. error - " << errno);
        return std::string();
    }
    if (EVP_DigestUpdate(ctx.get(), data.data(), data.size()) != 1) {
        QS_LOG_ERROR(s_log, L"CalculateDataSHA256Sum: Error during SHA256 Update - " << errno);
        return std::string();
    }
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int mdLen = 0;
    if (EVP_DigestFinal_ex(ctx.get(), md, &mdLen) != 1) {
        QS_LOG_ERROR(s_log, L"CalculateDataSHA256Sum: Error during SHA256 Final - " << errno);
        return std::string();
    }
    return StringUtils::toHexString(std::string(reinterpret_cast<const char*>(md), mdLen), false);
}

} // namespace VELMAR_COMMON
