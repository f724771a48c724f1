#include "chain/file_digest.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstdio>

namespace {

// Archives are read through this one buffer, however large they are.
constexpr int digest_buffer_size = 64 * 1024;
unsigned char digest_buffer[digest_buffer_size];

// Feeds the whole file to the digest; answers the bytes read, or -1.
int64_t feed_file(std::FILE* file, EVP_MD_CTX* context) {
    int64_t total = 0;
    for (;;) {
        const size_t got = std::fread(digest_buffer, 1, sizeof digest_buffer, file);
        if (got > 0 && EVP_DigestUpdate(context, digest_buffer, got) != 1) return -1;
        total += static_cast<int64_t>(got);
        if (got < sizeof digest_buffer) return std::ferror(file) ? -1 : total;
    }
}

// OpenSSL set up for a digest alone: the system's openssl.cnf (engines,
// providers, TLS policy) has nothing to say about a SHA-256, and reading it
// cost every test more than hashing a small archive.
bool digest_ready() {
    static const bool ready = OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr) == 1;
    return ready;
}

}  // namespace

bool digest_file(std::FILE* file, uint64_t* size, char* sha256_hex) {
    EVP_MD_CTX* context = digest_ready() ? EVP_MD_CTX_new() : nullptr;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_length = 0;
    int64_t total = -1;
    if (context != nullptr && EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1) {
        total = feed_file(file, context);
        if (total >= 0 && EVP_DigestFinal_ex(context, digest, &digest_length) != 1) total = -1;
    }
    EVP_MD_CTX_free(context);
    if (total < 0 || digest_length * 2 != sha256_hex_length) return false;

    static const char hex[] = "0123456789abcdef";
    for (unsigned int i = 0; i < digest_length; ++i) {
        sha256_hex[2 * i] = hex[digest[i] >> 4];
        sha256_hex[2 * i + 1] = hex[digest[i] & 0x0F];
    }
    sha256_hex[sha256_hex_length] = '\0';
    *size = static_cast<uint64_t>(total);
    return true;
}
