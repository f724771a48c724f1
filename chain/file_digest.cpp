#include "chain/file_digest.h"

#include <nettle/sha2.h>

#include <cstdio>

namespace {

// Archives are read through this one buffer, however large they are.
constexpr int digest_buffer_size = 64 * 1024;
unsigned char digest_buffer[digest_buffer_size];

// Feeds the whole file to the digest; answers the bytes read, or -1.
int64_t feed_file(std::FILE* file, sha256_ctx* context) {
    int64_t total = 0;
    for (;;) {
        const size_t got = std::fread(digest_buffer, 1, sizeof digest_buffer, file);
        if (got > 0) sha256_update(context, got, digest_buffer);
        total += static_cast<int64_t>(got);
        if (got < sizeof digest_buffer) return std::ferror(file) ? -1 : total;
    }
}

}  // namespace

bool digest_file(std::FILE* file, uint64_t* size, char* sha256_hex) {
    sha256_ctx context;
    sha256_init(&context);
    const int64_t total = feed_file(file, &context);
    if (total < 0) return false;
    unsigned char digest[SHA256_DIGEST_SIZE];
    sha256_digest(&context, sizeof digest, digest);
    static_assert(SHA256_DIGEST_SIZE * 2 == sha256_hex_length);

    static const char hex[] = "0123456789abcdef";
    for (unsigned int i = 0; i < SHA256_DIGEST_SIZE; ++i) {
        sha256_hex[2 * i] = hex[digest[i] >> 4];
        sha256_hex[2 * i + 1] = hex[digest[i] & 0x0F];
    }
    sha256_hex[sha256_hex_length] = '\0';
    *size = static_cast<uint64_t>(total);
    return true;
}
