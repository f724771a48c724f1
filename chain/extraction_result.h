// What an extractor's result alone says of the work directory it leaves,
// for the door and tormali-check alike: any result but 0 means the scan of
// what is there cannot be clean by itself. The extractors of the chain mark
// the directory themselves; this covers one that could not (not started,
// stopped, or gone before it could).
#pragma once
#include <cstddef>

// Results as the door counts them: -1 not started, 256 and up an end by a
// signal, 0-255 the exit code.
constexpr int extraction_not_started = -1;
constexpr int extraction_signalled = 256;
constexpr int extraction_why_length = 63;

// For every result but 0: sets why to the reason and returns true.
bool extraction_failed(int result, char* why, size_t capacity);
