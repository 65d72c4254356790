// links: Tavio OpenSSL::Crypto
// The VPN client's string cipher: encryptedString plus plainString of a
// 16-byte text against one DES-EDE3-CBC encryption and decryption of the
// same bytes with fresh OpenSSL contexts (the limit: within 1.5 times).
#include <benchmark/benchmark.h>

#include <openssl/evp.h>

#include <string>

#include "Tavio/common/utils/KNCrypto.h"

void WriteLogMessage(int level, const char* text)
{
    benchmark::DoNotOptimize(level);
    benchmark::DoNotOptimize(text);
}

namespace {

const std::string kText = "sixteen byte txt";

void BM_EncryptedAndPlainString(benchmark::State& state)
{
    for (auto _ : state) {
        const std::optional<std::string> cipher = Tavio::encryptedString(kText);
        const std::optional<std::string> plain = Tavio::plainString(*cipher);
        if (plain != kText) {
            state.SkipWithError("round trip changed the text");
            break;
        }
        benchmark::DoNotOptimize(plain);
    }
}
BENCHMARK(BM_EncryptedAndPlainString);

// The bare cipher: the 16 bytes and their zero fill (24 bytes), once each way.
void BM_FreshContextsEncryptDecrypt(benchmark::State& state)
{
    const unsigned char key[24] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                   13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
    const unsigned char iv[8] = {8, 7, 6, 5, 4, 3, 2, 1};
    unsigned char in[24] = {};
    kText.copy(reinterpret_cast<char*>(in), kText.size());
    unsigned char cipher[32];
    unsigned char plain[32];
    for (auto _ : state) {
        int n = 0;
        EVP_CIPHER_CTX* enc = EVP_CIPHER_CTX_new();
        EVP_EncryptInit_ex2(enc, EVP_des_ede3_cbc(), key, iv, nullptr);
        EVP_CIPHER_CTX_set_padding(enc, 0);
        EVP_EncryptUpdate(enc, cipher, &n, in, sizeof in);
        EVP_EncryptFinal_ex(enc, cipher + n, &n);
        EVP_CIPHER_CTX_free(enc);
        EVP_CIPHER_CTX* dec = EVP_CIPHER_CTX_new();
        EVP_DecryptInit_ex2(dec, EVP_des_ede3_cbc(), key, iv, nullptr);
        EVP_CIPHER_CTX_set_padding(dec, 0);
        EVP_DecryptUpdate(dec, plain, &n, cipher, sizeof in);
        EVP_DecryptFinal_ex(dec, plain + n, &n);
        EVP_CIPHER_CTX_free(dec);
        benchmark::DoNotOptimize(plain);
    }
}
BENCHMARK(BM_FreshContextsEncryptDecrypt);

} // namespace
