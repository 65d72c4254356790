#include "platform/CodeSignature/CodeSignature.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <utility>

#include "platform/CodeSignature/CodeManifest.h"
#include "platform/CodeSignature/CodeSigningSettings.h"
#include "platform/Posix/Posix.h"

namespace qs_platform {

namespace {

constexpr std::size_t kMaxSignatureSize = 4u << 20;
const char kSignatureSuffix[] = ".sig";

template <typename T, void (*F)(T*)> struct Deleter {
    void operator()(T* p) const { F(p); }
};
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using CmsPtr = std::unique_ptr<CMS_ContentInfo, Deleter<CMS_ContentInfo, CMS_ContentInfo_free>>;
using StorePtr = std::unique_ptr<X509_STORE, Deleter<X509_STORE, X509_STORE_free>>;
using StoreCtxPtr = std::unique_ptr<X509_STORE_CTX, Deleter<X509_STORE_CTX, X509_STORE_CTX_free>>;

void FreeCertStack(STACK_OF(X509) * s)
{
    sk_X509_pop_free(s, X509_free);
}
void FreeStackOnly(STACK_OF(X509) * s)
{
    sk_X509_free(s);
}
using CertStackPtr = std::unique_ptr<STACK_OF(X509), Deleter<STACK_OF(X509), FreeCertStack>>;
using CertRefsPtr = std::unique_ptr<STACK_OF(X509), Deleter<STACK_OF(X509), FreeStackOnly>>;

std::string OpenSslError()
{
    std::string text;
    while (unsigned long e = ERR_get_error()) {
        char buf[256] = {};
        ERR_error_string_n(e, buf, sizeof buf);
        if (!text.empty())
            text += "; ";
        text += buf;
    }
    return text;
}

std::string Hex(const unsigned char* data, size_t len, bool upper)
{
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < len; ++i) {
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 0xf]);
    }
    return out;
}

// The code opened: its descriptor, resolved path and kind.
struct OpenedCode {
    qs_posix::UniqueFd fd;
    std::string path;
    bool isFolder = false;
};

// Kind and resolved path of the code open in code->fd.
CodeStatus DescribeCode(OpenedCode* code, const std::string& path, std::string* detail)
{
    struct stat st {};
    if (::fstat(code->fd.Get(), &st) != 0) {
        *detail = path + ": " + std::strerror(errno);
        return CodeStatus::IoError;
    }
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        *detail = path + ": neither a file nor a folder";
        return CodeStatus::BadResource;
    }
    code->isFolder = S_ISDIR(st.st_mode);
    char link[4096];
    const std::string self = "/proc/self/fd/" + std::to_string(code->fd.Get());
    ssize_t len = ::readlink(self.c_str(), link, sizeof link - 1);
    if (len <= 0) {
        *detail = path + ": cannot resolve: " + std::strerror(errno);
        return CodeStatus::IoError;
    }
    code->path.assign(link, static_cast<size_t>(len));
    static const std::string deleted = " (deleted)";
    if (code->path.size() > deleted.size() &&
        code->path.compare(code->path.size() - deleted.size(), deleted.size(), deleted) == 0) {
        *detail = path + ": the file has been removed";
        return CodeStatus::NotFound;
    }
    return CodeStatus::Valid;
}

CodeStatus OpenCode(const std::string& path, OpenedCode* code, std::string* detail)
{
    code->fd.Reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!code->fd) {
        *detail = path + ": " + std::strerror(errno);
        return errno == ENOENT || errno == ENOTDIR ? CodeStatus::NotFound : CodeStatus::IoError;
    }
    return DescribeCode(code, path, detail);
}

constexpr int kContentReadBlock = 1 << 16;

// The content the signature covers, as a readable BIO.
CodeStatus ContentBio(OpenedCode& code, BioPtr* bio, size_t* entries, std::string* detail)
{
    if (!code.isFolder) {
        if (::lseek(code.fd.Get(), 0, SEEK_SET) != 0) {
            *detail = code.path + ": " + std::strerror(errno);
            return CodeStatus::IoError;
        }
        // Read in large blocks: the signature check pulls 4 KiB at a time.
        BIO* file = BIO_new_fd(code.fd.Get(), BIO_NOCLOSE);
        BIO* buffer = file ? BIO_new(BIO_f_buffer()) : nullptr;
        if (buffer && BIO_set_read_buffer_size(buffer, kContentReadBlock) == 1) {
            bio->reset(BIO_push(buffer, file));
        } else {
            BIO_free(buffer);
            BIO_free(file);
        }
    } else {
        std::string manifest;
        std::string error;
        ManifestResult r = BuildFolderManifest(code.fd.Get(), &manifest, entries, &error);
        if (r != ManifestResult::Ok) {
            *detail = code.path + ": " + error;
            return r == ManifestResult::BadResource ? CodeStatus::BadResource : CodeStatus::IoError;
        }
        BIO* mem = BIO_new(BIO_s_mem());
        if (mem)
            BIO_set_mem_eof_return(mem, 0); // the end of the manifest reads as end of file
        if (mem && BIO_write(mem, manifest.data(), static_cast<int>(manifest.size())) !=
                       static_cast<int>(manifest.size())) {
            BIO_free(mem);
            mem = nullptr;
        }
        bio->reset(mem);
    }
    if (!*bio) {
        *detail = "out of memory";
        return CodeStatus::IoError;
    }
    return CodeStatus::Valid;
}

CodeStatus ReadSignature(const std::string& sigPath, CmsPtr* cms, size_t* size, std::string* detail)
{
    std::string der;
    switch (qs_posix::ReadFileBounded(sigPath, kMaxSignatureSize, der)) {
    case qs_posix::ReadStatus::Ok:
        break;
    case qs_posix::ReadStatus::NotFound:
        *detail = sigPath + ": " + std::strerror(ENOENT);
        return CodeStatus::Unsigned;
    case qs_posix::ReadStatus::Failed:
        *detail = sigPath + ": " + std::strerror(errno);
        return CodeStatus::IoError;
    case qs_posix::ReadStatus::NotRegular:
    case qs_posix::ReadStatus::TooLarge:
        der.clear();
        break;
    }
    if (der.empty()) {
        *detail = sigPath + ": not a signature file of a usable size";
        return CodeStatus::Malformed;
    }
    *size = der.size();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    cms->reset(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.size())));
    if (!*cms || p != reinterpret_cast<const unsigned char*>(der.data()) + der.size() ||
        OBJ_obj2nid(CMS_get0_type(cms->get())) != NID_pkcs7_signed || !CMS_is_detached(cms->get())) {
        *detail = sigPath + ": not a detached CMS signature " + OpenSslError();
        return CodeStatus::Malformed;
    }
    return CodeStatus::Valid;
}

CodeStatus LoadAnchors(const std::string& anchorFile, X509_STORE* store, std::string* detail)
{
    if (anchorFile.empty()) {
        *detail = "no pinned anchor is configured";
        return CodeStatus::NoAnchor;
    }
    BioPtr bio(BIO_new_file(anchorFile.c_str(), "r"));
    if (!bio) {
        *detail = "cannot read the pinned anchor " + anchorFile;
        ERR_clear_error();
        return CodeStatus::NoAnchor;
    }
    int count = 0;
    while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
        X509_STORE_add_cert(store, cert);
        X509_free(cert);
        ++count;
    }
    ERR_clear_error(); // the end of the file reads as an error
    if (count == 0) {
        *detail = "no certificate in the pinned anchor " + anchorFile;
        return CodeStatus::NoAnchor;
    }
    return CodeStatus::Valid;
}

std::string CommonName(X509* cert)
{
    X509_NAME* name = X509_get_subject_name(cert);
    int idx = X509_NAME_get_index_by_NID(name, NID_commonName, -1);
    if (idx >= 0) {
        ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, idx));
        unsigned char* utf8 = nullptr;
        int len = ASN1_STRING_to_UTF8(&utf8, data);
        if (len >= 0) {
            std::string cn(reinterpret_cast<char*>(utf8), static_cast<size_t>(len));
            OPENSSL_free(utf8);
            return cn;
        }
    }
    char buf[512] = {};
    X509_NAME_oneline(name, buf, sizeof buf);
    return buf;
}

std::string NotAfterText(X509* cert)
{
    struct tm tm {};
    if (ASN1_TIME_to_tm(X509_get0_notAfter(cert), &tm) != 1)
        return "";
    char buf[64];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S +0000", &tm);
    return buf;
}

bool AllowsCodeSigning(X509* leaf)
{
    if ((X509_get_extension_flags(leaf) & EXFLAG_XKUSAGE) == 0)
        return false;
    if ((X509_get_extended_key_usage(leaf) & XKU_CODE_SIGN) == 0)
        return false;
    return (X509_get_key_usage(leaf) & KU_DIGITAL_SIGNATURE) != 0;
}

bool IsContentMismatch(unsigned long err)
{
    if (ERR_GET_LIB(err) != ERR_LIB_CMS)
        return false;
    const int reason = ERR_GET_REASON(err);
    return reason == CMS_R_CONTENT_VERIFY_ERROR || reason == CMS_R_VERIFICATION_FAILURE;
}

// The signer's chain up to a pinned anchor of store, with or without the
// dates; *ctx stays empty when the check could not be set up, and *untrusted
// says why a chain that could be checked failed.
bool VerifyChain(X509_STORE* store, X509* leaf, STACK_OF(X509) * shipped, bool checkTime, StoreCtxPtr* ctx,
                 std::string* untrusted)
{
    StoreCtxPtr made(X509_STORE_CTX_new());
    if (!made || X509_STORE_CTX_init(made.get(), store, leaf, shipped) != 1)
        return false;
    // The pinned certificate is the end of the chain even when it is not a root.
    X509_STORE_CTX_set_flags(made.get(), X509_V_FLAG_PARTIAL_CHAIN);
    if (!checkTime)
        X509_STORE_CTX_set_flags(made.get(), X509_V_FLAG_NO_CHECK_TIME);
    *ctx = std::move(made);
    if (X509_verify_cert(ctx->get()) == 1)
        return true;
    const int err = X509_STORE_CTX_get_error(ctx->get());
    *untrusted = std::string("signer not trusted: ") + X509_verify_cert_error_string(err);
    ERR_clear_error();
    return false;
}

CodeStatus Check(OpenedCode& code, const std::string& anchorFile, const CodeCheckOptions& options,
                 CodeSigningInfo* info)
{
    ERR_clear_error();
    CodeStatus status = CodeStatus::Valid;
    info->path = code.path;
    info->isFolder = code.isFolder;
    info->signaturePath = code.path + kSignatureSuffix;

    CmsPtr cms;
    status = ReadSignature(info->signaturePath, &cms, &info->signatureSize, &info->detail);
    if (status != CodeStatus::Valid)
        return status;

    StorePtr store(X509_STORE_new());
    if (!store)
        return CodeStatus::IoError;
    if (options.anchored) {
        status = LoadAnchors(anchorFile, store.get(), &info->detail);
        if (status != CodeStatus::Valid)
            return status;
    }

    BioPtr content;
    status = ContentBio(code, &content, &info->sealedEntries, &info->detail);
    if (status != CodeStatus::Valid)
        return status;
    BIO* md = BIO_new(BIO_f_md());
    if (!md || BIO_set_md(md, EVP_sha256()) != 1) {
        BIO_free(md);
        return CodeStatus::IoError;
    }
    BioPtr digesting(BIO_push(md, content.release()));

    if (sk_CMS_SignerInfo_num(CMS_get0_SignerInfos(cms.get())) != 1) {
        info->detail = "the signature must have exactly one signer";
        return CodeStatus::Malformed;
    }
    // The signature over the content first; the signer's chain below.
    if (CMS_verify(cms.get(), nullptr, nullptr, digesting.get(), nullptr,
                   CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY) != 1) {
        const unsigned long err = ERR_peek_last_error();
        info->detail = "signature does not verify: " + OpenSslError();
        return IsContentMismatch(err) ? CodeStatus::Modified : CodeStatus::Malformed;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    int digestLen = BIO_gets(md, reinterpret_cast<char*>(digest), sizeof digest);
    if (digestLen > 0)
        info->contentDigest = Hex(digest, static_cast<size_t>(digestLen), false);

    CertRefsPtr signers(CMS_get0_signers(cms.get()));
    if (!signers || sk_X509_num(signers.get()) != 1) {
        info->detail = "the signature names no signer certificate";
        return CodeStatus::Malformed;
    }
    X509* leaf = sk_X509_value(signers.get(), 0);
    info->signer = CommonName(leaf);
    if (!options.anchored)
        return CodeStatus::Valid;
    CertStackPtr shipped(CMS_get1_certs(cms.get()));

    StoreCtxPtr ctx;
    std::string untrusted;
    if (!VerifyChain(store.get(), leaf, shipped.get(), options.checkTime, &ctx, &untrusted)) {
        if (!ctx)
            return CodeStatus::IoError;
        info->detail = untrusted;
        return CodeStatus::Untrusted;
    }
    if (!AllowsCodeSigning(leaf)) {
        info->detail = "the signer's certificate does not allow code signing";
        return CodeStatus::NotForCode;
    }
    if (options.reportChainNow && !options.checkTime) {
        StoreCtxPtr now;
        info->chainNow = VerifyChain(store.get(), leaf, shipped.get(), true, &now, &untrusted)
                             ? CodeStatus::Valid
                             : CodeStatus::Untrusted;
        if (!now)
            return CodeStatus::IoError;
        if (info->chainNow != CodeStatus::Valid)
            info->detail = untrusted;
    }
    CertStackPtr chain(X509_STORE_CTX_get1_chain(ctx.get()));
    for (int i = 0; chain && i < sk_X509_num(chain.get()); ++i) {
        X509* cert = sk_X509_value(chain.get(), i);
        info->authorities.push_back(CommonName(cert));
        unsigned char fp[EVP_MAX_MD_SIZE];
        unsigned int fpLen = 0;
        X509_digest(cert, EVP_sha256(), fp, &fpLen);
        info->fingerprints.push_back(Hex(fp, fpLen, true));
        info->notAfter.push_back(NotAfterText(cert));
    }
    return info->authorities.empty() ? CodeStatus::IoError : CodeStatus::Valid;
}

} // namespace

const char* CodeStatusText(CodeStatus status)
{
    switch (status) {
    case CodeStatus::Valid:
        return "valid";
    case CodeStatus::NotFound:
        return "no such file or folder";
    case CodeStatus::Unsigned:
        return "code object is not signed at all";
    case CodeStatus::Malformed:
        return "the signature is malformed";
    case CodeStatus::Modified:
        return "invalid signature (code or signature have been modified)";
    case CodeStatus::Untrusted:
        return "the signer is not trusted";
    case CodeStatus::NotForCode:
        return "the signer's certificate is not for code signing";
    case CodeStatus::NoAnchor:
        return "no trusted anchor is configured";
    case CodeStatus::BadResource:
        return "the code holds something that cannot be sealed";
    case CodeStatus::IoError:
        return "the code cannot be read";
    }
    return "unknown";
}

std::string AnchorFileProblem(const std::string& anchorFile)
{
    if (anchorFile.empty())
        return "is not set";
    struct stat st {};
    if (::stat(anchorFile.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return "cannot be read: it is a folder";
    const int fd = ::open(anchorFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::string("cannot be read: ") + std::strerror(errno);
    ::close(fd);
    StorePtr store(X509_STORE_new());
    std::string detail;
    if (!store)
        return "cannot be read: out of memory";
    if (LoadAnchors(anchorFile, store.get(), &detail) != CodeStatus::Valid)
        return "holds no certificate";
    return "";
}

CodeStatus StaticCodeCheckValidity(const std::string& path, CodeSigningInfo* info)
{
    return StaticCodeCheckValidityWithAnchors(path, CodeSigningAnchorFile(), info);
}

CodeStatus StaticCodeCheckValidityWithAnchors(const std::string& path, const std::string& anchorFile,
                                              CodeSigningInfo* info)
{
    return StaticCodeCheckValidityWithOptions(path, anchorFile, CodeCheckOptions(), info);
}

namespace {

CodeStatus CheckOpened(OpenedCode& code, CodeStatus opened, const std::string& anchorFile,
                       const CodeCheckOptions& options, CodeSigningInfo* info)
{
    CodeSigningInfo local;
    CodeSigningInfo* out = info ? info : &local;
    const std::string detail = out->detail;
    *out = CodeSigningInfo();
    out->detail = detail;
    CodeStatus status = opened == CodeStatus::Valid ? Check(code, anchorFile, options, out) : opened;
    if (status != CodeStatus::Valid) {
        out->authorities.clear();
        out->fingerprints.clear();
        out->notAfter.clear();
    }
    return status;
}

} // namespace

CodeStatus StaticCodeCheckValidityWithOptions(const std::string& path, const std::string& anchorFile,
                                              const CodeCheckOptions& options, CodeSigningInfo* info)
{
    CodeSigningInfo local;
    CodeSigningInfo* out = info ? info : &local;
    out->detail.clear();
    OpenedCode code;
    const CodeStatus opened = OpenCode(path, &code, &out->detail);
    return CheckOpened(code, opened, anchorFile, options, out);
}

CodeStatus StaticCodeCheckValidityOfFile(int fd, const std::string& anchorFile,
                                         const CodeCheckOptions& options, CodeSigningInfo* info)
{
    CodeSigningInfo local;
    CodeSigningInfo* out = info ? info : &local;
    out->detail.clear();
    OpenedCode code;
    CodeStatus opened = CodeStatus::Valid;
    code.fd.Reset(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (!code.fd) {
        out->detail = std::string("descriptor ") + std::to_string(fd) + ": " + std::strerror(errno);
        opened = CodeStatus::IoError;
    } else {
        opened = DescribeCode(&code, "descriptor " + std::to_string(fd), &out->detail);
    }
    return CheckOpened(code, opened, anchorFile, options, out);
}

std::string CodeSignaturePath(const std::string& path)
{
    OpenedCode code;
    std::string detail;
    if (OpenCode(path, &code, &detail) != CodeStatus::Valid)
        return "";
    return CodeSignaturePathOfRealPath(code.path);
}

std::string CodeSignaturePathOfRealPath(const std::string& realPath)
{
    return realPath.empty() ? std::string() : realPath + kSignatureSuffix;
}

bool SignCode(const std::string& path, X509* signer, EVP_PKEY* key, const std::vector<X509*>& chain,
              std::string* error)
{
    std::string detail;
    auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        return false;
    };
    ERR_clear_error();
    OpenedCode code;
    if (OpenCode(path, &code, &detail) != CodeStatus::Valid)
        return fail(detail);
    BioPtr content;
    size_t entries = 0;
    if (ContentBio(code, &content, &entries, &detail) != CodeStatus::Valid)
        return fail(detail);

    CertRefsPtr certs(sk_X509_new_null());
    for (X509* c : chain)
        if (!certs || !sk_X509_push(certs.get(), c))
            return fail("out of memory");
    CmsPtr cms(CMS_sign(signer, key, certs.get(), content.get(), CMS_DETACHED | CMS_BINARY));
    if (!cms)
        return fail("signing failed: " + OpenSslError());

    const std::string sigPath = code.path + kSignatureSuffix;
    unsigned char* der = nullptr;
    int len = i2d_CMS_ContentInfo(cms.get(), &der);
    if (len <= 0)
        return fail("cannot encode the signature: " + OpenSslError());
    const bool written = qs_posix::WriteFileAtomic(
        sigPath, std::string_view(reinterpret_cast<const char*>(der), static_cast<size_t>(len)), {0644});
    const int saved = errno;
    OPENSSL_free(der);
    if (!written)
        return fail(sigPath + ": " + std::strerror(saved));
    return true;
}

} // namespace qs_platform
