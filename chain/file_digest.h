// The size and SHA-256 of a file, for the sysop's record of a test.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int sha256_hex_length = 64;

// Reads an open file from where it stands to its end, with read() alone
// (safe on a thread of its own while the program ends); gives the bytes
// read and their SHA-256 in lower-case hex (sha256_hex_length characters
// and a NUL). False when it cannot be read.
bool digest_descriptor(int fd, uint64_t* size, char* sha256_hex);

// The SHA-256 of length bytes at data, in lower-case hex.
void digest_bytes(const void* data, size_t length, char* sha256_hex);
