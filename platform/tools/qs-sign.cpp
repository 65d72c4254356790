// Signs code for the build: writes the detached signature of each file or
// folder beside it (see platform/CodeSignature).
//
//   qs-sign --cert <identity.pem> --key <key.pem> [--chain <issuers.pem>] <path>...
#include <cstdio>
#include <string>
#include <vector>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include "platform/CodeSignature/CodeSignature.h"

namespace {

int Usage()
{
    std::fprintf(stderr, "Usage: qs-sign --cert <pem> --key <pem> [--chain <pem>] <path>...\n");
    return 2;
}

// Collects certificates in file order until PEM_read_X509 returns null, at the end of the file or
// at a block it cannot parse. A file that does not open gives an empty vector. The caller owns the
// results and must X509_free each.
std::vector<X509*> ReadCerts(const std::string& path)
{
    std::vector<X509*> certs;
    if (FILE* f = std::fopen(path.c_str(), "r")) {
        while (X509* c = PEM_read_X509(f, nullptr, nullptr, nullptr))
            certs.push_back(c);
        std::fclose(f);
    }
    return certs;
}

} // namespace

int main(int argc, char** argv)
{
    std::string certPath, keyPath, chainPath;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // A flag that comes last has no value, so it falls through to the usage error below; a
        // repeated flag keeps its last value.
        if ((a == "--cert" || a == "--key" || a == "--chain") && i + 1 < argc) {
            (a == "--cert" ? certPath : a == "--key" ? keyPath : chainPath) = argv[++i];
        } else if (!a.empty() && a[0] == '-') {
            return Usage();
        } else {
            paths.push_back(a);
        }
    }
    if (certPath.empty() || keyPath.empty() || paths.empty())
        return Usage();

    std::vector<X509*> certs = ReadCerts(certPath);
    EVP_PKEY* key = nullptr;
    if (FILE* f = std::fopen(keyPath.c_str(), "r")) {
        // With no callback given, OpenSSL asks for the passphrase on the terminal if the key is
        // encrypted.
        key = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
        std::fclose(f);
    }
    if (certs.empty() || key == nullptr) {
        std::fprintf(stderr, "qs-sign: cannot read the identity %s / %s\n", certPath.c_str(),
                     keyPath.c_str());
        return 1;
    }
    // The first certificate is the signer's; three in the file leave two for the chain. The check
    // above keeps begin() + 1 valid.
    std::vector<X509*> chain(certs.begin() + 1, certs.end());
    std::vector<X509*> extra = chainPath.empty() ? std::vector<X509*>() : ReadCerts(chainPath);
    chain.insert(chain.end(), extra.begin(), extra.end());

    // A path that fails sets the exit status to 1, but the remaining paths are still signed.
    int rc = 0;
    for (const std::string& path : paths) {
        std::string error;
        if (!qs_platform::SignCode(path, certs[0], key, chain, &error)) {
            std::fprintf(stderr, "qs-sign: %s: %s\n", path.c_str(), error.c_str());
            rc = 1;
        }
    }
    EVP_PKEY_free(key);
    // chain only borrows pointers from certs and extra, so freeing it too would free them twice.
    for (X509* c : certs)
        X509_free(c);
    for (X509* c : extra)
        X509_free(c);
    return rc;
}
