/*
 * Implements certificate, identity, access list and trust calls over a per-user folder of PEM and
 * JSON files, with OpenSSL doing the parsing and chain building. The import functions write
 * numbered item files; SecItemCopyMatching reads them back as identities, and the file path an
 * identity or key carries leads to the access list stored beside the item. Edits made through ACL
 * handles stay in memory until SecKeychainItemSetAccess writes them out. SecTrustEvaluate has to
 * run before the chain getters have anything to return. Functions that consult Injected can be
 * made to fail on demand through KeychainFailCall.
 */
#include "platform/Keychain/Keychain.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <json/reader.h>
#include <json/writer.h>
#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

#include "platform/CoreFoundation/CFDate.h"
#include "platform/CoreFoundation/CFInternal.h"
#include "platform/CoreFoundation/CFNumber.h"
#include "platform/Posix/Posix.h"
#include "platform/Settings/Settings.h"
#include "platform/TrustStore/TrustStore.h"

using qs_platform::cf::Owned;

namespace {

// The value under key as an object reference (null when missing).
inline CFTypeRef DictGet(CFDictionaryRef dict, const void* key)
{
    // The reference is borrowed from the dictionary, so callers must not release it.
    return static_cast<CFTypeRef>(CFDictionaryGetValue(dict, key));
}

// Type ids of the objects made here, counting up from the first, so kKindTrust is 0x5ec0007. As
// trusts them before an unchecked cast, so each kind needs a value of its own.
enum : CFTypeID {
    kKindCertificate = 0x5ec0001,
    kKindIdentity,
    kKindKey,
    kKindAccess,
    kKindACL,
    kKindTrustedApplication,
    kKindTrust,
};

// One mebibyte, 1048576 bytes: the read limit for items, trust marks and access lists alike.
constexpr size_t kItemFileCap = 1 << 20;

void Diagnose(const std::string& message)
{
    qs_platform::cf::Diagnose("Keychain: " + message);
}

// Gives the DER encoding of the certificate, or an empty string when OpenSSL cannot encode it.
std::string DerOf(X509* cert)
{
    // A null pointer makes i2d_X509 allocate the buffer itself, which is why it is released with
    // OPENSSL_free below.
    unsigned char* out = nullptr;
    const int n = i2d_X509(cert, &out);
    if (n <= 0)
        return std::string();
    std::string der(reinterpret_cast<char*>(out), size_t(n));
    OPENSSL_free(out);
    return der;
}

// Shares its X509 with other holders and encodes the DER once, on construction. Equality and hash
// both use those bytes, so two objects parsed separately from the same certificate are equal and
// hash alike.
struct Certificate : QSSecCertificate {
    explicit Certificate(std::shared_ptr<X509> x) : cert(std::move(x)), der(DerOf(cert.get())) {}
    bool Equals(const QSCFObject& other) const override
    {
        // The cast is unchecked: other must be a Certificate too.
        return der == static_cast<const Certificate&>(other).der;
    }
    CFHashCode Hash() const override { return std::hash<std::string>()(der); }
    // Declared before der because the constructor encodes der from this member, and members are
    // initialised in order of declaration.
    std::shared_ptr<X509> cert;
    std::string der;
};

// Pairs a certificate with the path of its item file. The private key is not held here;
// SecItemCopyMatching loads it just long enough to check that it fits the certificate.
struct Identity : QSSecIdentity {
    Identity(std::shared_ptr<X509> x, std::string p) : cert(std::move(x)), path(std::move(p)) {}
    std::shared_ptr<X509> cert;
    std::string path;
};

// Refers to a private key by the path of its item file and holds no key material.
struct Key : QSSecKey {
    explicit Key(std::string p) : path(std::move(p)) {}
    std::string path;
};

// One entry of an access list. The id tells entries of one Access apart in memory and is not saved
// to the file.
struct AclEntry {
    long id = 0;
    std::vector<std::string> authorizations;
    // Tells "no application list" from "an empty list". When false, SecACLCopyContents returns a
    // null list; when true with no applications, it returns an empty array.
    bool hasApplications = false;
    std::vector<std::string> applications;
    std::string description;
    unsigned prompt = 0;
};

// The members are mutable because this code reaches an Access through const pointers. The lock
// guards both the entries and nextId.
struct Access : QSSecAccess {
    mutable std::mutex lock;
    mutable std::vector<AclEntry> acls;
    // Counts up and is not wound back on removal, so a handle to a removed entry cannot match one
    // added later.
    mutable long nextId = 1;
};

// A handle to one entry of an Access. It names the entry by id and not by address, since the
// vector may move its elements, and it retains the Access so that the lookup stays possible for as
// long as the handle lives.
struct ACL : QSSecACL {
    ACL(const Access* a, long i) : access(a), id(i) { CFRetain(access); }
    ~ACL() override { CFRelease(access); }
    const Access* access;
    long id;
};

// An application is known by its path alone.
struct TrustedApplication : QSSecTrustedApplication {
    explicit TrustedApplication(std::string p) : path(std::move(p)) {}
    std::string path;
};

// The first certificate is the one to be judged; the rest are merely offered for building its
// chain. The list has at least one element, which SecTrustCreateWithCertificates ensures.
struct Trust : QSSecTrust {
    std::vector<std::shared_ptr<X509>> certificates;
    // Holds one reference to each object. Empty until SecTrustEvaluate fills it, and replaced on
    // each later evaluation.
    mutable std::vector<CFTypeRef> chain; // Certificate objects
    ~Trust() override
    {
        for (CFTypeRef c : chain)
            CFRelease(c);
    }
};

// A checked downcast: null both for a null reference and for an object of another kind, so callers
// reject the two with one test.
template <typename T> const T* As(CFTypeRef ref, CFTypeID kind)
{
    return ref && CFGetTypeID(ref) == kind ? static_cast<const T*>(ref) : nullptr;
}

// A failure waiting to be injected: skip calls go through first, then one call gets status.
struct Failure {
    OSStatus status;
    int skip;
};
std::mutex g_failLock;
// Keyed by the name a function passes to Injected; guarded by g_failLock.
std::map<std::string, Failure> g_failures;

// The injected status of this call of the function, else 0.
OSStatus Injected(const char* function)
{
    std::lock_guard<std::mutex> lock(g_failLock);
    auto it = g_failures.find(function);
    if (it == g_failures.end())
        return errSecSuccess;
    // With skip 2, the first two calls succeed and count it down to 0, the third gets the status,
    // and the fourth succeeds again because the entry is gone.
    if (it->second.skip > 0) {
        --it->second.skip;
        return errSecSuccess;
    }
    const OSStatus status = it->second.status;
    // Erasing the entry makes the failure fire once; status was copied out beforehand because this
    // invalidates the iterator.
    g_failures.erase(it);
    return status;
}

// Names the effective user, not the real one, to agree with the owner check in KeychainFolder.
// Without a passwd entry the numeric id serves instead, so user 1000 gets the folder "1000".
std::string UserName()
{
    struct passwd pw {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(geteuid(), &pw, buffer, sizeof buffer, &found) == 0 && found)
        return found->pw_name;
    return std::to_string(geteuid());
}

// A null string becomes an empty one, which lets callers pass optional text straight through.
std::string Str(CFStringRef s)
{
    return s ? qs_platform::cf::StringUtf8(s) : std::string();
}

// Falls back to an empty string when the text cannot be converted, so that one odd name in a
// certificate does not put a null into an array. The caller owns the result.
CFStringRef NewString(const std::string& utf8)
{
    CFStringRef s = qs_platform::cf::MakeStringFromUtf8(utf8);
    return s ? s : qs_platform::cf::MakeStringFromUtf8("");
}

// Reads a certificate and, when key is given, a private key from the text that follows it. A
// missing key is no error here: *key is left as it was and the caller decides whether that
// matters.
std::shared_ptr<X509> ReadCertPem(const std::string& pem, std::shared_ptr<EVP_PKEY>* key)
{
    // The BIO reads the bytes of pem in place, so pem must stay unchanged while it is in use.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), int(pem.size())), BIO_free);
    if (!bio)
        return nullptr;
    std::shared_ptr<X509> cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr), X509_free);
    if (!cert || !key)
        return cert;
    EVP_PKEY* k = PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr);
    if (k)
        key->reset(k, EVP_PKEY_free);
    return cert;
}

// number is the part of the name before the dash, and it sets the item's place in the keychain.
struct ItemFile {
    long number = 0;
    std::string name;
};

// Item files of the folder whose names end with suffix, in keychain order.
std::vector<ItemFile> ListItems(const std::string& folder, const std::string& suffix)
{
    std::vector<ItemFile> items;
    DIR* dir = opendir(folder.c_str());
    // A folder that cannot be opened counts as one without items.
    if (!dir)
        return items;
    while (struct dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        const size_t dash = name.find('-');
        // The text from the first dash on must equal the suffix exactly. "00000003-cert.pem"
        // yields "-cert.pem" and matches; "00000003-identity.acl.json" yields "-identity.acl.json"
        // and is not taken for an identity.
        if (dash == std::string::npos || name.substr(dash) != suffix)
            continue;
        ItemFile item;
        // The part before the dash must be a number, which keeps files of other origin out of the
        // list.
        if (!qs_posix::ParseNumber(std::string_view(name).substr(0, dash), item.number))
            continue;
        item.name = name;
        items.push_back(item);
    }
    closedir(dir);
    // readdir promises no order. Sorting by value and not by text keeps 100000000 after 99999999
    // once the numbers outgrow their eight digits.
    std::sort(items.begin(), items.end(),
              [](const ItemFile& a, const ItemFile& b) { return a.number < b.number; });
    return items;
}

// Folds each outcome other than Ok into false, so callers cannot tell a missing file from one over
// the size limit.
bool ReadItem(const std::string& path, std::string& out)
{
    return qs_posix::ReadFileBounded(path, kItemFileCap, out, true) == qs_posix::ReadStatus::Ok;
}

// Files that cannot be read or decoded are passed over silently, so one damaged item does not hide
// the others.
std::vector<std::shared_ptr<X509>> KeychainCertificates(const std::string& folder, const std::string& suffix)
{
    std::vector<std::shared_ptr<X509>> out;
    for (const ItemFile& item : ListItems(folder, suffix)) {
        std::string pem;
        if (!ReadItem(folder + "/" + item.name, pem))
            continue;
        if (auto cert = ReadCertPem(pem, nullptr))
            out.push_back(cert);
    }
    return out;
}

// Two lowercase digits for each byte, high half first: 0xa7 becomes "a7".
std::string Hex(const unsigned char* p, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

// Names the mark after the certificate's SHA-256 digest, 64 hex digits. Each certificate thus has
// one fixed name: marking it twice rewrites the same file, and removing the mark needs no search.
std::string TrustMarkPath(const std::string& folder, X509* cert)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    X509_digest(cert, EVP_sha256(), md, &n);
    return folder + "/trust-" + Hex(md, n) + ".pem";
}

// Collects the certificates marked as trusted by the user. They come in directory order, which is
// unspecified; SecTrustEvaluate uses them as a set of anchors.
std::vector<std::shared_ptr<X509>> MarkedCertificates(const std::string& folder)
{
    std::vector<std::shared_ptr<X509>> out;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return out;
    while (struct dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.rfind("trust-", 0) != 0)
            continue;
        std::string pem;
        if (!ReadItem(folder + "/" + name, pem))
            continue;
        auto cert = ReadCertPem(pem, nullptr);
        // A mark counts only for the certificate its name was made from.
        if (cert && TrustMarkPath(folder, cert.get()) == folder + "/" + name)
            out.push_back(cert);
    }
    closedir(dir);
    return out;
}

// One more than the highest number in use, or 1 for an empty folder. Gaps are not refilled: items
// 1, 2 and 5 give 6, so a new item sorts last.
long NextNumber(const std::string& folder)
{
    long next = 1;
    // Identities and bare certificates share one number sequence, so both kinds have to be looked
    // at.
    for (const char* suffix : {"-identity.pem", "-cert.pem"}) {
        for (const ItemFile& item : ListItems(folder, suffix))
            next = std::max(next, item.number + 1);
    }
    return next;
}

// Pads with zeros to eight digits, so 7 becomes "00000007"; longer numbers are written in full.
std::string NumberText(long n)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%08ld", n);
    return buffer;
}

// Swaps the last four characters for the new ending: "00000003-identity.pem" leads to
// "00000003-identity.acl.json". The path must therefore end in ".pem", as the item paths built in
// AddIdentity do.
std::string AclPath(const std::string& itemPath)
{
    return itemPath.substr(0, itemPath.size() - 4) + ".acl.json";
}

// ---- property records ----

void Put(CFMutableDictionaryRef dict, CFStringRef key, CFTypeRef value)
{
    // Takes over the caller's reference: the dictionary retains the value, then ours is dropped. A
    // null value adds no entry, which is how the record makers below leave a property out.
    if (value) {
        CFDictionarySetValue(dict, key, value);
        CFRelease(value);
    }
}

CFMutableDictionaryRef NewDict()
{
    // These callbacks make the dictionary retain its keys and values; without them the release in
    // Put would leave dangling entries.
    return CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                     &kCFTypeDictionaryValueCallBacks);
}

// Builds one property record and takes over the reference to value, so callers must not release it
// afterwards. The type is borrowed, and an empty label adds no label entry. The caller owns the
// record.
CFDictionaryRef Record(CFStringRef type, CFTypeRef value, const std::string& label = std::string())
{
    CFMutableDictionaryRef r = NewDict();
    CFDictionarySetValue(r, kSecPropertyKeyType, type);
    if (!label.empty())
        Put(r, kSecPropertyKeyLabel, NewString(label));
    Put(r, kSecPropertyKeyValue, value);
    return r;
}

std::string OidText(const ASN1_OBJECT* obj)
{
    char buffer[128];
    const int n = OBJ_obj2txt(buffer, sizeof buffer, obj, 1);
    return n > 0 && size_t(n) < sizeof buffer ? std::string(buffer, size_t(n)) : std::string();
}

// Converts whichever ASN.1 string type the certificate uses to UTF-8. The length comes from
// OpenSSL, so a zero byte inside the text does not end it early.
std::string AsnText(const ASN1_STRING* s)
{
    unsigned char* utf8 = nullptr;
    const int n = ASN1_STRING_to_UTF8(&utf8, s);
    if (n < 0)
        return std::string();
    std::string out(reinterpret_cast<char*>(utf8), size_t(n));
    OPENSSL_free(utf8);
    return out;
}

// Lists the name's attributes in certificate order, each labelled with its dotted identifier. A
// repeated attribute gets an item for each occurrence.
CFDictionaryRef NameSection(X509_NAME* name)
{
    CFMutableArrayRef items = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
        X509_NAME_ENTRY* e = X509_NAME_get_entry(name, i);
        CFDictionaryRef item = Record(kSecPropertyTypeString, NewString(AsnText(X509_NAME_ENTRY_get_data(e))),
                                      OidText(X509_NAME_ENTRY_get_object(e)));
        CFArrayAppendValue(items, item);
        CFRelease(item);
    }
    // Record takes over items, so there is no release here.
    return Record(kSecPropertyTypeSection, items);
}

// Gives an array because a subject may carry several common names; it is empty when there is none.
CFDictionaryRef CommonNames(X509_NAME* name)
{
    CFMutableArrayRef values = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    // The search starts after the index passed in, hence -1 to include entry 0. With common names
    // at entries 1 and 3, i becomes 1, then 3, then -1, which ends the loop.
    for (int i = -1; (i = X509_NAME_get_index_by_NID(name, NID_commonName, i)) >= 0;) {
        CFStringRef s = NewString(AsnText(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, i))));
        CFArrayAppendValue(values, s);
        CFRelease(s);
    }
    return Record(kSecPropertyTypeArray, values);
}

// Gives a time as seconds since the start of 2001 in UTC, or null when it is absent or cannot be
// parsed; Put then leaves the property out.
CFDictionaryRef TimeRecord(const ASN1_TIME* t)
{
    struct tm tm {};
    if (!t || ASN1_TIME_to_tm(t, &tm) != 1)
        return nullptr;
    // timegm reads the fields as UTC, where mktime would shift them by the local zone. Midnight on
    // 2 January 2001 is 978393600 in Unix time; less 978307200 that gives 86400, one day.
    const double at = double(timegm(&tm)) - kCFAbsoluteTimeIntervalSince1970;
    return Record(kSecPropertyTypeNumber, CFNumberCreate(nullptr, kCFNumberFloat64Type, &at));
}

// Lists DNS names, email addresses and other-names holding UTF-8 text. Further kinds, such as IP
// addresses, are passed over, so a certificate with nothing else gives an empty section and not
// null.
CFDictionaryRef AltNames(X509* cert)
{
    GENERAL_NAMES* names =
        static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
    // Null covers an extension that is absent and one that cannot be decoded.
    if (!names)
        return nullptr;
    CFMutableArrayRef items = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
        const GENERAL_NAME* g = sk_GENERAL_NAME_value(names, i);
        CFDictionaryRef item = nullptr;
        if (g->type == GEN_DNS) {
            item = Record(kSecPropertyTypeString, NewString(AsnText(g->d.dNSName)), "DNS Name");
        } else if (g->type == GEN_EMAIL) {
            item = Record(kSecPropertyTypeString, NewString(AsnText(g->d.rfc822Name)), "Email Address");
        } else if (g->type == GEN_OTHERNAME && g->d.otherName->value->type == V_ASN1_UTF8STRING) {
            // The type test in the condition is what makes it valid to read the utf8string member
            // of the union. The label is the other-name's own type identifier.
            item = Record(kSecPropertyTypeString, NewString(AsnText(g->d.otherName->value->value.utf8string)),
                          OidText(g->d.otherName->type_id));
        }
        if (item) {
            CFArrayAppendValue(items, item);
            CFRelease(item);
        }
    }
    // names is a decoded copy that we own; the records hold their own strings by now.
    GENERAL_NAMES_free(names);
    return Record(kSecPropertyTypeSection, items);
}

CFDictionaryRef KeyAlgorithm(X509* cert)
{
    ASN1_OBJECT* algorithm = nullptr;
    X509_ALGOR* params = nullptr;
    // The get0 call lends pointers into the certificate, so neither algorithm nor params is freed
    // here.
    if (!X509_PUBKEY_get0_param(&algorithm, nullptr, nullptr, &params, X509_get_X509_PUBKEY(cert)))
        return nullptr;
    CFMutableArrayRef items = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    CFDictionaryRef item = Record(kSecPropertyTypeString, NewString(OidText(algorithm)), "Algorithm");
    CFArrayAppendValue(items, item);
    CFRelease(item);
    int ptype = V_ASN1_UNDEF;
    const void* pval = nullptr;
    X509_ALGOR_get0(nullptr, &ptype, &pval, params);
    // Holds the parameters as DER. A named curve is an object identifier and has to be encoded
    // again, a sequence is already kept in encoded form, and a NULL is written out by hand. Absent
    // parameters leave it empty, and the item is then omitted.
    std::string bytes;
    if (ptype == V_ASN1_OBJECT) {
        unsigned char* out = nullptr;
        const int n = i2d_ASN1_OBJECT(static_cast<const ASN1_OBJECT*>(pval), &out);
        if (n > 0)
            bytes.assign(reinterpret_cast<char*>(out), size_t(n));
        OPENSSL_free(out);
    } else if (ptype == V_ASN1_SEQUENCE) {
        const ASN1_STRING* s = static_cast<const ASN1_STRING*>(pval);
        bytes.assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)), size_t(ASN1_STRING_length(s)));
    } else if (ptype == V_ASN1_NULL) {
        // The explicit length is needed because the second byte is zero; as a plain C string this
        // would end after the first byte.
        bytes.assign("\x05\x00", 2);
    }
    if (!bytes.empty()) {
        item = Record(kSecPropertyTypeData, qs_platform::cf::MakeData(bytes), "Parameters");
        CFArrayAppendValue(items, item);
        CFRelease(item);
    }
    return Record(kSecPropertyTypeSection, items);
}

// The size is in bits, for example 2048 for an RSA key or 256 for one on P-256. The result is null
// when OpenSSL cannot decode the key.
CFDictionaryRef KeySize(X509* cert)
{
    EVP_PKEY* key = X509_get0_pubkey(cert);
    if (!key)
        return nullptr;
    const int bits = EVP_PKEY_get_bits(key);
    return Record(kSecPropertyTypeNumber, CFNumberCreate(nullptr, kCFNumberIntType, &bits));
}

// No key list means that each property is wanted; an empty list means that none is.
bool Wanted(CFArrayRef keys, CFStringRef oid)
{
    if (!keys)
        return true;
    for (CFIndex i = 0; i < CFArrayGetCount(keys); ++i) {
        if (CFEqual(CFArrayGetValueAtIndex(keys, i), oid))
            return true;
    }
    return false;
}

// ---- access lists as JSON ----

bool StringList(const Json::Value& v, std::vector<std::string>& out)
{
    // A missing member reads as a JSON null, which is not an array, so it fails here as well.
    // After a failure out may hold the strings read so far, and the caller has to discard it.
    if (!v.isArray())
        return false;
    for (const Json::Value& s : v) {
        if (!s.isString())
            return false;
        out.push_back(s.asString());
    }
    return true;
}

} // namespace

// Each base constructor stamps its object with the kind that As later compares.
QSSecCertificate::QSSecCertificate() : QSCFObject(kKindCertificate) {}
QSSecIdentity::QSSecIdentity() : QSCFObject(kKindIdentity) {}
QSSecKey::QSSecKey() : QSCFObject(kKindKey) {}
QSSecAccess::QSSecAccess() : QSCFObject(kKindAccess) {}
QSSecACL::QSSecACL() : QSCFObject(kKindACL) {}
QSSecTrustedApplication::QSSecTrustedApplication() : QSCFObject(kKindTrustedApplication) {}
QSSecTrust::QSSecTrust() : QSCFObject(kKindTrust) {}

CFTypeID SecCertificateGetTypeID()
{
    return kKindCertificate;
}
CFTypeID SecIdentityGetTypeID()
{
    return kKindIdentity;
}

SecCertificateRef SecCertificateCreateWithData(CFAllocatorRef, CFDataRef der)
{
    if (!der)
        return nullptr;
    const unsigned char* p = CFDataGetBytePtr(der);
    const long n = CFDataGetLength(der);
    std::shared_ptr<X509> cert(d2i_X509(nullptr, &p, n), X509_free);
    // d2i_X509 moves p past what it has read. If 890 of 900 bytes form the certificate, p stops 10
    // short of the end and the data is refused, so nothing may trail the certificate.
    if (!cert || p != CFDataGetBytePtr(der) + n)
        return nullptr;
    return new Certificate(cert);
}

// Hands out a new data object made from the DER kept since construction, with no fresh encoding.
CFDataRef SecCertificateCopyData(SecCertificateRef certificate)
{
    const Certificate* c = As<Certificate>(certificate, kKindCertificate);
    return c ? qs_platform::cf::MakeData(c->der) : nullptr;
}

// Uses the first common name as the summary, and the whole subject on one line when there is none.
CFStringRef SecCertificateCopySubjectSummary(SecCertificateRef certificate)
{
    const Certificate* c = As<Certificate>(certificate, kKindCertificate);
    if (!c)
        return nullptr;
    X509_NAME* name = X509_get_subject_name(c->cert.get());
    const int i = X509_NAME_get_index_by_NID(name, NID_commonName, -1);
    if (i >= 0)
        return NewString(AsnText(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, i))));
    char buffer[512];
    // Given a buffer, X509_NAME_oneline cuts longer subjects to fit and ends them with a zero.
    X509_NAME_oneline(name, buffer, sizeof buffer);
    return NewString(buffer);
}

// Returns a dictionary of property records keyed by identifier. A property the certificate lacks
// is simply missing from it; the call itself fails just for a reference that is not a certificate.
CFDictionaryRef SecCertificateCopyValues(SecCertificateRef certificate, CFArrayRef keys, CFErrorRef* error)
{
    const Certificate* c = As<Certificate>(certificate, kKindCertificate);
    if (!c) {
        if (error)
            *error = CFErrorCreate(nullptr, CFSTR("NSOSStatusErrorDomain"), errSecParam, nullptr);
        return nullptr;
    }
    X509* x = c->cert.get();
    CFMutableDictionaryRef values = NewDict();
    // make runs only for a wanted property, so the others cost no decoding. Put takes over the
    // record it returns, or skips a null one.
    auto add = [&](CFStringRef oid, auto make) {
        if (Wanted(keys, oid))
            Put(values, oid, make());
    };
    add(kSecOIDX509V1ValidityNotAfter, [&] { return TimeRecord(X509_get0_notAfter(x)); });
    add(kSecOIDX509V1ValidityNotBefore, [&] { return TimeRecord(X509_get0_notBefore(x)); });
    add(kSecOIDX509V1IssuerName, [&] { return NameSection(X509_get_issuer_name(x)); });
    add(kSecOIDX509V1SubjectName, [&] { return NameSection(X509_get_subject_name(x)); });
    add(kSecOIDCommonName, [&] { return CommonNames(X509_get_subject_name(x)); });
    add(kSecOIDSubjectAltName, [&] { return AltNames(x); });
    add(kSecOIDX509V1SubjectPublicKeyAlgorithm, [&] { return KeyAlgorithm(x); });
    add(kSecOIDX509V1SubjectPublicKeySize, [&] { return KeySize(x); });
    return values;
}

// Answers queries for identities only and reads nothing but the class from the query. The result
// is an array of each intact identity in keychain order, owned by the caller.
OSStatus SecItemCopyMatching(CFDictionaryRef query, CFTypeRef* result)
{
    // Cleared ahead of the checks so that each failure leaves null behind.
    if (result)
        *result = nullptr;
    if (!query || !result || !CFEqual(DictGet(query, kSecClass), kSecClassIdentity))
        return errSecParam;
    if (OSStatus s = Injected("SecItemCopyMatching"))
        return s;
    // A folder that cannot be used is reported like an empty keychain.
    const std::string folder = qs_platform::KeychainFolder();
    if (folder.empty())
        return errSecItemNotFound;
    CFMutableArrayRef identities = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    for (const ItemFile& item : ListItems(folder, "-identity.pem")) {
        const std::string path = folder + "/" + item.name;
        std::string pem;
        std::shared_ptr<EVP_PKEY> key;
        std::shared_ptr<X509> cert;
        if (ReadItem(path, pem))
            cert = ReadCertPem(pem, &key);
        // The text contains the private key, so it is wiped before the string frees its memory.
        // This comes ahead of the checks so that a skipped item is wiped too.
        OPENSSL_cleanse(pem.data(), pem.size());
        // One damaged item is logged and skipped, and the rest of the keychain stays usable. The
        // loaded key is dropped at the end of each pass; the identity keeps the path alone.
        if (!cert || !key || X509_check_private_key(cert.get(), key.get()) != 1) {
            Diagnose("damaged identity item " + item.name + " skipped");
            continue;
        }
        CFTypeRef identity = new Identity(cert, path);
        CFArrayAppendValue(identities, identity);
        // The array has retained the identity, so the reference from new is given up.
        CFRelease(identity);
    }
    // A caller that gets success can therefore count on at least one identity.
    if (CFArrayGetCount(identities) == 0) {
        CFRelease(identities);
        return errSecItemNotFound;
    }
    *result = identities;
    return errSecSuccess;
}

// Gives a new object that the caller owns and that shares the identity's X509.
OSStatus SecIdentityCopyCertificate(SecIdentityRef identity, SecCertificateRef* certificate)
{
    const Identity* id = As<Identity>(identity, kKindIdentity);
    if (!id || !certificate)
        return errSecParam;
    *certificate = nullptr;
    // The out value is already null at this point, so an injected failure leaves nothing to
    // release.
    if (OSStatus s = Injected("SecIdentityCopyCertificate"))
        return s;
    *certificate = new Certificate(id->cert);
    return errSecSuccess;
}

// Passes on the path without opening the file, so success does not show that the item still
// exists.
OSStatus SecIdentityCopyPrivateKey(SecIdentityRef identity, SecKeyRef* key)
{
    const Identity* id = As<Identity>(identity, kKindIdentity);
    if (!id || !key)
        return errSecParam;
    *key = nullptr;
    if (OSStatus s = Injected("SecIdentityCopyPrivateKey"))
        return s;
    *key = new Key(id->path);
    return errSecSuccess;
}

// Loads the access list stored beside the key's item into a new Access that the caller owns. It is
// a copy: changes reach the file through SecKeychainItemSetAccess.
OSStatus SecKeychainItemCopyAccess(SecKeychainItemRef item, SecAccessRef* access)
{
    const Key* key = As<Key>(item, kKindKey);
    if (!key || !access)
        return errSecParam;
    *access = nullptr;
    if (OSStatus s = Injected("SecKeychainItemCopyAccess"))
        return s;
    std::string text;
    const qs_posix::ReadStatus read = qs_posix::ReadFileBounded(AclPath(key->path), kItemFileCap, text, true);
    // An item without a list file has an access with no entries, which is not an error.
    if (read == qs_posix::ReadStatus::NotFound) {
        *access = new Access();
        return errSecSuccess;
    }
    // A file that exists but cannot be read gives errSecIO, while unusable JSON gives
    // errSecInvalidACL from the parser. Neither is treated as an empty list.
    const OSStatus status =
        read == qs_posix::ReadStatus::Ok ? qs_platform::KeychainAccessCreateFromJSON(text, access) : errSecIO;
    if (status != errSecSuccess)
        Diagnose("damaged access list " + AclPath(key->path));
    return status;
}

// Writes the whole access as the key's new list file, in the form that
// KeychainAccessCreateFromJSON reads. Entry ids are left out, since loading numbers the entries
// afresh.
OSStatus SecKeychainItemSetAccess(SecKeychainItemRef item, SecAccessRef access)
{
    const Key* key = As<Key>(item, kKindKey);
    const Access* a = As<Access>(access, kKindAccess);
    if (!key || !a)
        return errSecParam;
    if (OSStatus s = Injected("SecKeychainItemSetAccess"))
        return s;
    Json::Value root(Json::objectValue);
    // Set even when there are no entries, because the reader refuses a file whose "acls" is not an
    // array.
    root["acls"] = Json::Value(Json::arrayValue);
    {
        // Held just while the entries are copied to JSON; the file is written after the lock is
        // released.
        std::lock_guard<std::mutex> lock(a->lock);
        for (const AclEntry& e : a->acls) {
            Json::Value v(Json::objectValue);
            v["authorizations"] = Json::Value(Json::arrayValue);
            for (const std::string& s : e.authorizations)
                v["authorizations"].append(s);
            // The presence of this member is what carries hasApplications through the file: an
            // empty array and a missing member read back differently.
            if (e.hasApplications) {
                v["applications"] = Json::Value(Json::arrayValue);
                for (const std::string& s : e.applications)
                    v["applications"].append(s);
            }
            v["description"] = e.description;
            v["prompt"] = e.prompt;
            root["acls"].append(v);
        }
    }
    Json::StreamWriterBuilder writer;
    writer["indentation"] = " ";
    if (!qs_posix::WriteFileAtomic(AclPath(key->path), Json::writeString(writer, root) + "\n"))
        return errSecIO;
    return errSecSuccess;
}

namespace {
// Kept apart from the public functions and without an Injected call of its own, so
// SecAccessCopyACLList does not use up a failure set for SecAccessCopyMatchingACLList.
CFArrayRef MatchingLists(SecAccessRef access, CFTypeRef authorizationTag);
}

OSStatus SecAccessCopyACLList(SecAccessRef access, CFArrayRef* aclList)
{
    if (!aclList)
        return errSecParam;
    *aclList = nullptr;
    if (OSStatus s = Injected("SecAccessCopyACLList"))
        return s;
    *aclList = MatchingLists(access, kSecACLAuthorizationAny);
    // The tag is not null here, so a null list means that access was not an Access.
    return *aclList ? errSecSuccess : errSecParam;
}

CFArrayRef SecAccessCopyMatchingACLList(SecAccessRef access, CFTypeRef authorizationTag)
{
    // There is no status to return, so an injected failure appears as a null list.
    return Injected("SecAccessCopyMatchingACLList") ? nullptr : MatchingLists(access, authorizationTag);
}

namespace {
CFArrayRef MatchingLists(SecAccessRef access, CFTypeRef authorizationTag)
{
    const Access* a = As<Access>(access, kKindAccess);
    if (!a || !authorizationTag)
        return nullptr;
    const std::string tag = Str(static_cast<CFStringRef>(authorizationTag));
    // Under the Any tag each entry matches, including one with no authorizations.
    const bool any = tag == Str(kSecACLAuthorizationAny);
    CFMutableArrayRef out = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    // ACL's constructor retains the Access but does not lock it, so handles can be made under this
    // non-recursive mutex.
    std::lock_guard<std::mutex> lock(a->lock);
    for (const AclEntry& e : a->acls) {
        if (any ||
            std::find(e.authorizations.begin(), e.authorizations.end(), tag) != e.authorizations.end()) {
            CFTypeRef acl = new ACL(a, e.id);
            CFArrayAppendValue(out, acl);
            CFRelease(acl);
        }
    }
    return out;
}
} // namespace

namespace {
// The entry of the ACL in its access (lock held); null when it was removed.
AclEntry* EntryOf(const ACL* acl)
{
    // The caller must hold the lock for as long as it uses the pointer, since adding or removing
    // entries can move or destroy the element.
    for (AclEntry& e : acl->access->acls) {
        if (e.id == acl->id)
            return &e;
    }
    return nullptr;
}

CFArrayRef StringArray(const std::vector<std::string>& texts)
{
    CFMutableArrayRef out = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    for (const std::string& t : texts) {
        CFStringRef s = NewString(t);
        CFArrayAppendValue(out, s);
        CFRelease(s);
    }
    return out;
}
} // namespace

// Copies the entry's contents into objects that the caller owns. The application list stays null
// for an entry without one, and callers have to tell that from an empty array.
OSStatus SecACLCopyContents(SecACLRef acl, CFArrayRef* applicationList, CFStringRef* description,
                            SecKeychainPromptSelector* promptSelector)
{
    const ACL* l = As<ACL>(acl, kKindACL);
    if (!l || !applicationList || !description || !promptSelector)
        return errSecParam;
    *applicationList = nullptr;
    *description = nullptr;
    if (OSStatus s = Injected("SecACLCopyContents"))
        return s;
    std::lock_guard<std::mutex> lock(l->access->lock);
    const AclEntry* e = EntryOf(l);
    // The entry may have been removed through another handle since this one was made.
    if (!e)
        return errSecInvalidACL;
    if (e->hasApplications) {
        CFMutableArrayRef apps = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
        for (const std::string& path : e->applications) {
            CFTypeRef app = new TrustedApplication(path);
            CFArrayAppendValue(apps, app);
            CFRelease(app);
        }
        *applicationList = apps;
    }
    *description = NewString(e->description);
    *promptSelector = SecKeychainPromptSelector(e->prompt);
    return errSecSuccess;
}

// Null stands both for a reference that is not an ACL and for an entry already removed; an entry
// without authorizations gives an empty array.
CFArrayRef SecACLCopyAuthorizations(SecACLRef acl)
{
    const ACL* l = As<ACL>(acl, kKindACL);
    if (!l)
        return nullptr;
    std::lock_guard<std::mutex> lock(l->access->lock);
    const AclEntry* e = EntryOf(l);
    return e ? StringArray(e->authorizations) : nullptr;
}

OSStatus SecACLUpdateAuthorizations(SecACLRef acl, CFArrayRef authorizations)
{
    const ACL* l = As<ACL>(acl, kKindACL);
    if (!l || !authorizations)
        return errSecParam;
    if (OSStatus s = Injected("SecACLUpdateAuthorizations"))
        return s;
    std::lock_guard<std::mutex> lock(l->access->lock);
    AclEntry* e = EntryOf(l);
    if (!e)
        return errSecInvalidACL;
    e->authorizations.clear();
    for (CFIndex i = 0; i < CFArrayGetCount(authorizations); ++i) {
        CFTypeRef v = CFArrayGetValueAtIndex(authorizations, i);
        if (!v || CFGetTypeID(v) != CFStringGetTypeID())
            return errSecParam;
        e->authorizations.push_back(Str(static_cast<CFStringRef>(v)));
    }
    return errSecSuccess;
}

// Removes the entry but not the handle, which the caller still has to release. Other handles to
// the same entry then get errSecInvalidACL.
OSStatus SecACLRemove(SecACLRef acl)
{
    const ACL* l = As<ACL>(acl, kKindACL);
    if (!l)
        return errSecParam;
    if (OSStatus s = Injected("SecACLRemove"))
        return s;
    std::lock_guard<std::mutex> lock(l->access->lock);
    auto& acls = l->access->acls;
    const auto it = std::find_if(acls.begin(), acls.end(), [&](const AclEntry& e) { return e.id == l->id; });
    if (it == acls.end())
        return errSecInvalidACL;
    acls.erase(it);
    return errSecSuccess;
}

OSStatus SecACLCreateWithSimpleContents(SecAccessRef access, CFArrayRef applicationList,
                                        CFStringRef description, SecKeychainPromptSelector promptSelector,
                                        SecACLRef* newAcl)
{
    const Access* a = As<Access>(access, kKindAccess);
    if (!a || !newAcl)
        return errSecParam;
    *newAcl = nullptr;
    if (OSStatus s = Injected("SecACLCreateWithSimpleContents"))
        return s;
    // The entry is completed before the Access is touched, so an unsuitable application in the
    // list leaves the Access unchanged.
    AclEntry e;
    // A null list and an empty one are kept apart through hasApplications.
    if (applicationList) {
        e.hasApplications = true;
        for (CFIndex i = 0; i < CFArrayGetCount(applicationList); ++i) {
            const auto* app =
                As<TrustedApplication>(CFArrayGetValueAtIndex(applicationList, i), kKindTrustedApplication);
            if (!app)
                return errSecParam;
            e.applications.push_back(app->path);
        }
    }
    e.description = Str(description);
    e.prompt = promptSelector;
    // Taking the number and adding the entry under one lock keeps ids unique when several threads
    // add entries.
    std::lock_guard<std::mutex> lock(a->lock);
    e.id = a->nextId++;
    a->acls.push_back(e);
    *newAcl = new ACL(a, e.id);
    return errSecSuccess;
}

// Stores the path as given, without looking at the file it names.
OSStatus SecTrustedApplicationCreateFromPath(const char* path, SecTrustedApplicationRef* app)
{
    if (!path || !app)
        return errSecParam;
    *app = nullptr;
    if (OSStatus s = Injected("SecTrustedApplicationCreateFromPath"))
        return s;
    *app = new TrustedApplication(path);
    return errSecSuccess;
}

OSStatus SecTrustedApplicationCopyData(SecTrustedApplicationRef app, CFDataRef* data)
{
    // The data is the path with a closing zero byte, so "/bin/ls" gives eight bytes.
    const auto* a = As<TrustedApplication>(app, kKindTrustedApplication);
    if (!a || !data)
        return errSecParam;
    *data = qs_platform::cf::MakeData(a->path + std::string(1, '\0'));
    return errSecSuccess;
}

// The policy is a plain string object; SecTrustCreateWithCertificates ignores its policy argument.
SecPolicyRef SecPolicyCreateBasicX509()
{
    return NewString("basicX509");
}

// Accepts one certificate or an array of them, the first being the one to judge. Nothing is
// verified until SecTrustEvaluate.
OSStatus SecTrustCreateWithCertificates(CFTypeRef certificates, CFTypeRef, SecTrustRef* trust)
{
    if (!certificates || !trust)
        return errSecParam;
    *trust = nullptr;
    if (OSStatus s = Injected("SecTrustCreateWithCertificates"))
        return s;
    auto made = std::make_unique<Trust>();
    // False for anything that is not a certificate. The unique_ptr frees the half-built Trust on
    // the early returns.
    auto take = [&](CFTypeRef v) {
        const Certificate* c = As<Certificate>(v, kKindCertificate);
        if (c)
            made->certificates.push_back(c->cert);
        return c != nullptr;
    };
    if (CFGetTypeID(certificates) == CFArrayGetTypeID()) {
        const CFArrayRef array = static_cast<CFArrayRef>(certificates);
        for (CFIndex i = 0; i < CFArrayGetCount(array); ++i) {
            if (!take(CFArrayGetValueAtIndex(array, i)))
                return errSecParam;
        }
    } else if (!take(certificates)) {
        return errSecParam;
    }
    // An empty array ends here. SecTrustEvaluate depends on this, as it takes the first
    // certificate without a check.
    if (made->certificates.empty())
        return errSecParam;
    *trust = made.release();
    return errSecSuccess;
}

namespace {
using Stack = std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509)*)>;
void FreeStack(STACK_OF(X509) * s)
{
    // Drops the stack's reference to each certificate as well as the stack itself.
    sk_X509_pop_free(s, X509_free);
}
Stack MakeStack(const std::vector<std::shared_ptr<X509>>& certs)
{
    Stack s(sk_X509_new_null(), FreeStack);
    for (const auto& c : certs) {
        // FreeStack gives up one reference per certificate, so the stack needs its own; the shared
        // pointers keep theirs.
        X509_up_ref(c.get());
        sk_X509_push(s.get(), c.get());
    }
    return s;
}

// Verifies leaf against the store (or, when anchors is given, only those
// anchors, any of them may end the chain); the chain built.
bool Verify(X509* leaf, const Stack& untrusted, const std::vector<std::shared_ptr<X509>>* anchors,
            std::vector<std::shared_ptr<X509>>& chain)
{
    X509_STORE* store = anchors ? X509_STORE_new() : qs_platform::TrustStoreShared();
    if (!store)
        return false;
    // Frees the store in both cases, so TrustStoreShared has to hand over a reference that belongs
    // to the caller.
    std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> storeOwner(store, X509_STORE_free);
    std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> ctx(X509_STORE_CTX_new(),
                                                                        X509_STORE_CTX_free);
    // The context borrows this stack, so it is declared outside the if block to last through
    // X509_verify_cert.
    Stack trusted(nullptr, FreeStack);
    if (!ctx || X509_STORE_CTX_init(ctx.get(), store, leaf, untrusted.get()) != 1)
        return false;
    if (anchors) {
        trusted = MakeStack(*anchors);
        X509_STORE_CTX_set0_trusted_stack(ctx.get(), trusted.get());
        // Without this flag a chain has to end at a self-signed certificate, and a marked
        // intermediate or leaf could not serve as an anchor.
        X509_STORE_CTX_set_flags(ctx.get(), X509_V_FLAG_PARTIAL_CHAIN);
    }
    const bool ok = X509_verify_cert(ctx.get()) == 1;
    chain.clear();
    // The chain is copied after a failed check too, as far as OpenSSL got. The get1 call gives a
    // reference to each certificate and the shared pointers take those over, so sk_X509_free may
    // free just the container; FreeStack would release them twice.
    if (STACK_OF(X509)* built = X509_STORE_CTX_get1_chain(ctx.get())) {
        for (int i = 0; i < sk_X509_num(built); ++i)
            chain.emplace_back(sk_X509_value(built, i), X509_free);
        sk_X509_free(built);
    }
    return ok;
}
} // namespace

// The verdict is in *result: an untrusted certificate still returns errSecSuccess. The store is
// tried first, then the user's marks, and the chain found is kept in the Trust for the getters
// below.
OSStatus SecTrustEvaluate(SecTrustRef trust, SecTrustResultType* result)
{
    const Trust* t = As<Trust>(trust, kKindTrust);
    if (!t || !result)
        return errSecParam;
    *result = kSecTrustResultInvalid;
    if (OSStatus s = Injected("SecTrustEvaluate"))
        return s;
    const std::string folder = qs_platform::KeychainFolder();
    // Leaves out the first certificate, the one being judged. With a single certificate the range
    // is empty.
    std::vector<std::shared_ptr<X509>> candidates(t->certificates.begin() + 1, t->certificates.end());
    std::vector<std::shared_ptr<X509>> marked;
    if (!folder.empty()) {
        // Certificates from the keychain are just candidates for links in the chain. Lying in the
        // keychain confers no trust; that takes a mark or the store.
        for (const char* suffix : {"-cert.pem", "-identity.pem"}) {
            auto more = KeychainCertificates(folder, suffix);
            candidates.insert(candidates.end(), more.begin(), more.end());
        }
        marked = MarkedCertificates(folder);
    }
    const Stack untrusted = MakeStack(candidates);
    std::vector<std::shared_ptr<X509>> chain;
    std::vector<std::shared_ptr<X509>> markedChain;
    X509* leaf = t->certificates.front().get();
    // Unspecified means that the store vouches for the chain, Proceed that a user mark was needed.
    // The second attempt fills markedChain, so when both fail, chain still holds what the first
    // one built.
    if (Verify(leaf, untrusted, nullptr, chain)) {
        *result = kSecTrustResultUnspecified;
    } else if (!marked.empty() && Verify(leaf, untrusted, &marked, markedChain)) {
        *result = kSecTrustResultProceed;
        chain = markedChain;
    } else {
        *result = kSecTrustResultRecoverableTrustFailure;
    }
    // Drops the chain of an earlier evaluation. Pointers obtained from
    // SecTrustGetCertificateAtIndex without a retain are invalid from here on.
    for (CFTypeRef c : t->chain)
        CFRelease(c);
    t->chain.clear();
    for (const auto& c : chain)
        t->chain.push_back(new Certificate(c));
    return errSecSuccess;
}

// Counts the certificates in the evaluated chain, not those given at creation, so it is 0 until
// SecTrustEvaluate has run.
CFIndex SecTrustGetCertificateCount(SecTrustRef trust)
{
    const Trust* t = As<Trust>(trust, kKindTrust);
    return t ? CFIndex(t->chain.size()) : 0;
}

// Index 0 is the judged certificate and each following one issued the one before. The reference is
// borrowed from the Trust and must not be released by the caller.
SecCertificateRef SecTrustGetCertificateAtIndex(SecTrustRef trust, CFIndex index)
{
    const Trust* t = As<Trust>(trust, kKindTrust);
    if (!t || index < 0 || size_t(index) >= t->chain.size())
        return nullptr;
    return static_cast<SecCertificateRef>(t->chain[size_t(index)]);
}

// The caller owns the text. A status without a case here gives null, for which callers need a
// fallback.
CFStringRef SecCopyErrorMessageString(OSStatus status, void*)
{
    switch (status) {
    case errSecSuccess:
        return NewString("No error.");
    case errSecParam:
        return NewString("One or more parameters passed to a function were not valid.");
    case errSecAllocate:
        return NewString("Failed to allocate memory.");
    case errSecIO:
        return NewString("I/O error.");
    case errSecItemNotFound:
        return NewString("The specified item could not be found in the keychain.");
    case errSecDecode:
        return NewString("Unable to decode the provided data.");
    case errSecAuthFailed:
        return NewString("The user name or passphrase you entered is not correct.");
    case errSecInvalidACL:
        return NewString("The access control list is not in standard (simple) form.");
    case errSecNoAccessForItem:
        return NewString("The specified item has no access control.");
    default:
        return nullptr;
    }
}

namespace qs_platform {

// Gives the user's keychain folder, creating it when needed, or an empty string when it cannot be
// made or fails the checks. Callers have to test for the empty string before building a path from
// it.
std::string KeychainFolder()
{
    const std::string folder = qs_settings::RootedPath("/Library/Keychains") + "/" + UserName();
    if (!qs_posix::CreateFolders(folder, 0700))
        return std::string();
    struct stat st {};
    // lstat does not follow a link, so a symbolic link in place of the folder is refused. The mode
    // must grant nothing to group or others: 0700 & 077 is 0 and passes, 0750 & 077 is 050 and
    // does not.
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & 077) != 0) {
        Diagnose("keychain folder " + folder + " is not a private folder of this user");
        return std::string();
    }
    return folder;
}

namespace {
// Stores a certificate, with its key when there is one, as the next numbered item. With a key it
// also writes the first access list; without one, trustedApps has no effect.
OSStatus AddIdentity(X509* cert, EVP_PKEY* key, const std::vector<std::string>& trustedApps)
{
    const std::string folder = KeychainFolder();
    if (folder.empty())
        return errSecIO;
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1)
        return errSecAllocate;
    // ReadCertPem looks for the key behind the certificate, so the two have to be written in this
    // order.
    if (key && PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return errSecAllocate;
    char* data = nullptr;
    // data points into the BIO's own buffer and is not freed here; pem takes a copy.
    const long n = BIO_get_mem_data(bio.get(), &data);
    std::string pem(data, size_t(n));
    const std::string path =
        folder + "/" + NumberText(NextNumber(folder)) + (key ? "-identity.pem" : "-cert.pem");
    const bool written = qs_posix::WriteFileAtomic(path, pem);
    // The wipe comes before the test of written, so a failed write does not leave the key's text
    // in pem.
    OPENSSL_cleanse(pem.data(), pem.size());
    (void)BIO_reset(bio.get());
    if (!written)
        return errSecIO;
    if (!key)
        return errSecSuccess;
    // The new key's lists: decrypt and sign for the named applications, and
    // the owner's list for changes.
    Json::Value root(Json::objectValue);
    Json::Value use(Json::objectValue);
    use["authorizations"].append(Str(kSecACLAuthorizationDecrypt));
    use["authorizations"].append(Str(kSecACLAuthorizationSign));
    // Set explicitly so that an empty trustedApps is stored as an empty list. The owner entry
    // below gets no such member and reads back with a null application list.
    use["applications"] = Json::Value(Json::arrayValue);
    for (const std::string& app : trustedApps)
        use["applications"].append(app);
    Json::Value owner(Json::objectValue);
    owner["authorizations"].append(Str(kSecACLAuthorizationChangeACL));
    // Starts out empty because X509_NAME_get_text_by_NID leaves the buffer alone when there is no
    // common name. Longer names are cut to 255 bytes.
    char name[256] = "";
    X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, name, sizeof name);
    use["description"] = owner["description"] = name;
    use["prompt"] = owner["prompt"] = 0;
    root["acls"].append(use);
    root["acls"].append(owner);
    Json::StreamWriterBuilder writer;
    writer["indentation"] = " ";
    return qs_posix::WriteFileAtomic(AclPath(path), Json::writeString(writer, root) + "\n") ? errSecSuccess
                                                                                            : errSecIO;
}
} // namespace

OSStatus KeychainImportPem(const std::string& pem, const std::vector<std::string>& trustedApps)
{
    std::shared_ptr<EVP_PKEY> key;
    std::shared_ptr<X509> cert = ReadCertPem(pem, &key);
    if (!cert) {
        // A key may come first.
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), int(pem.size())), BIO_free);
        EVP_PKEY* k = bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr;
        if (k) {
            key.reset(k, EVP_PKEY_free);
            cert.reset(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr), X509_free);
        }
    }
    // Input without a PEM certificate is tried as bare DER, which must span the whole input, as in
    // SecCertificateCreateWithData.
    if (!cert) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(pem.data());
        cert.reset(d2i_X509(nullptr, &p, long(pem.size())), X509_free);
        if (cert && p != reinterpret_cast<const unsigned char*>(pem.data()) + pem.size())
            cert.reset();
    }
    if (!cert)
        return errSecDecode;
    // A key must belong to the certificate, otherwise nothing is stored. A certificate without a
    // key is accepted and becomes a "-cert.pem" item.
    if (key && X509_check_private_key(cert.get(), key.get()) != 1)
        return errSecDecode;
    return AddIdentity(cert.get(), key.get(), trustedApps);
}

OSStatus KeychainImportPkcs12(const std::string& der, const std::string& password,
                              const std::vector<std::string>& trustedApps)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    std::unique_ptr<PKCS12, decltype(&PKCS12_free)> p12(d2i_PKCS12(nullptr, &p, long(der.size())),
                                                        PKCS12_free);
    if (!p12)
        return errSecDecode;
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    STACK_OF(X509)* ca = nullptr;
    // Each failure at this stage is reported as a wrong password, while data that is not PKCS #12
    // has already given errSecDecode.
    if (PKCS12_parse(p12.get(), password.c_str(), &key, &cert, &ca) != 1)
        return errSecAuthFailed;
    // PKCS12_parse hands over all three objects. Their owners are set up before the next check so
    // that its early return frees them. The extra certificates are freed without being imported.
    std::shared_ptr<EVP_PKEY> keyOwner(key, EVP_PKEY_free);
    std::shared_ptr<X509> certOwner(cert, X509_free);
    Stack caOwner(ca, FreeStack);
    // Unlike the PEM import, this one requires a key.
    if (!cert || !key || X509_check_private_key(cert, key) != 1)
        return errSecDecode;
    return AddIdentity(cert, key, trustedApps);
}

// Sets or removes the user's trust mark, a copy of the certificate under the name from
// TrustMarkPath. SecTrustEvaluate reads the marks anew on each call, so a change counts from the
// next evaluation.
OSStatus KeychainSetUserTrust(SecCertificateRef certificate, bool trusted)
{
    const Certificate* c = As<Certificate>(certificate, kKindCertificate);
    const std::string folder = KeychainFolder();
    if (!c)
        return errSecParam;
    if (folder.empty())
        return errSecIO;
    const std::string path = TrustMarkPath(folder, c->cert.get());
    // A mark that does not exist counts as removed, so clearing trust twice succeeds both times.
    if (!trusted)
        return unlink(path.c_str()) == 0 || errno == ENOENT ? errSecSuccess : errSecIO;
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    if (!bio || PEM_write_bio_X509(bio.get(), c->cert.get()) != 1)
        return errSecAllocate;
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio.get(), &data);
    return qs_posix::WriteFileAtomic(path, std::string(data, size_t(n))) ? errSecSuccess : errSecIO;
}

// Gives an empty string for null and for objects that are neither identity nor key.
std::string KeychainItemPath(CFTypeRef identityOrKey)
{
    if (const Identity* id = As<Identity>(identityOrKey, kKindIdentity))
        return id->path;
    if (const Key* key = As<Key>(identityOrKey, kKindKey))
        return key->path;
    return std::string();
}

// Builds a new Access from the JSON form of an access list. It is all or nothing: one malformed
// entry refuses the whole text, and *access stays null.
OSStatus KeychainAccessCreateFromJSON(const std::string& text, SecAccessRef* access)
{
    if (!access)
        return errSecParam;
    *access = nullptr;
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    // Bounds the parser's recursion. The format itself needs just a few levels: the root, its
    // list, an entry and that entry's string lists.
    builder["stackLimit"] = 20;
    Json::Value root;
    std::string errors;
    std::istringstream in(text);
    bool ok = false;
    try {
        // isObject has to come first, because looking up a member by name in another kind of value
        // throws.
        ok = Json::parseFromStream(builder, in, &root, &errors) && root.isObject() && root["acls"].isArray();
    } catch (const std::exception&) {
        ok = false; // nesting beyond the limit
    }
    auto made = std::make_unique<Access>();
    if (ok) {
        for (const Json::Value& v : root["acls"]) {
            AclEntry e;
            // Entries are numbered 1, 2, 3 in file order, and nextId goes on from there for
            // entries added later.
            e.id = made->nextId++;
            // The authorizations are required; description and prompt may be missing. A prompt up
            // to 65535 is accepted, and 65536 refuses the text.
            ok = v.isObject() && StringList(v["authorizations"], e.authorizations) &&
                 (v["description"].isNull() || v["description"].isString()) &&
                 (v["prompt"].isNull() || (v["prompt"].isUInt() && v["prompt"].asUInt() <= 0xffff));
            if (ok && v.isMember("applications")) {
                e.hasApplications = true;
                ok = StringList(v["applications"], e.applications);
            }
            if (!ok)
                break;
            // A missing description or prompt is a JSON null here, which converts to an empty
            // string or 0.
            e.description = v["description"].asString();
            e.prompt = v["prompt"].asUInt();
            made->acls.push_back(e);
        }
    }
    if (!ok)
        return errSecInvalidACL;
    *access = made.release();
    return errSecSuccess;
}

void KeychainFailCall(const std::string& function, OSStatus status, int skip)
{
    std::lock_guard<std::mutex> lock(g_failLock);
    // An empty name clears each pending failure. Otherwise the name must match the one passed to
    // Injected exactly, and a second request for a function replaces the first, its skip count
    // included.
    if (function.empty())
        g_failures.clear();
    else
        g_failures[function] = Failure{status, skip};
}

} // namespace qs_platform
