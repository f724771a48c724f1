/*
 * Turns an extractor's result into a reason cut to fit the caller's buffer: 0 leaves why
 * untouched, 255 reads as an exit code, 256 as a signal.
 */
#include "chain/extraction_result.h"

#include <cstdio>

bool extraction_failed(int result, char* why, size_t capacity) {
    if (result == 0) return false;
    if (result == extraction_not_started)
        std::snprintf(why, capacity, "the extractor could not be started");
    else if (result >= extraction_signalled)
        std::snprintf(why, capacity, "the extractor was stopped by a signal");
    else
        std::snprintf(why, capacity, "the extractor failed (exit %d)", result);
    return true;
}
