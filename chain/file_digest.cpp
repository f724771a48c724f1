#include "chain/file_digest.h"

#include <nettle/sha2.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Archives are read through a buffer of this size, however large they are;
// each digest has its own, so two may run on two threads.
constexpr size_t digest_buffer_size = 64 * 1024;

// The digest in lower-case hex.
void put_hex(sha256_ctx* context, char* sha256_hex) {
    unsigned char digest[SHA256_DIGEST_SIZE];
    sha256_digest(context, sizeof digest, digest);
    static_assert(SHA256_DIGEST_SIZE * 2 == sha256_hex_length);
    static const char hex[] = "0123456789abcdef";
    for (unsigned int i = 0; i < SHA256_DIGEST_SIZE; ++i) {
        sha256_hex[2 * i] = hex[digest[i] >> 4];
        sha256_hex[2 * i + 1] = hex[digest[i] & 0x0F];
    }
    sha256_hex[sha256_hex_length] = '\0';
}

}  // namespace

bool digest_descriptor(int fd, uint64_t* size, char* sha256_hex) {
    sha256_ctx context;
    sha256_init(&context);
    unsigned char buffer[digest_buffer_size];
    uint64_t total = 0;
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) break;
        sha256_update(&context, static_cast<size_t>(got), buffer);
        total += static_cast<uint64_t>(got);
    }
    put_hex(&context, sha256_hex);
    *size = total;
    return true;
}

void digest_bytes(const void* data, size_t length, char* sha256_hex) {
    sha256_ctx context;
    sha256_init(&context);
    sha256_update(&context, length, static_cast<const uint8_t*>(data));
    put_hex(&context, sha256_hex);
}
