// The running program's own file, as Linux's /proc tells it.
#include <unistd.h>

#include "host/host_hooks.h"

bool host_program_file(char* out, int capacity) {
    if (capacity < 2) return false;
    const ssize_t length = readlink("/proc/self/exe", out, static_cast<size_t>(capacity - 1));
    if (length <= 0) return false;
    out[length] = '\0';
    return true;
}
