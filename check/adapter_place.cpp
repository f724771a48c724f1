/*
 * Settles on a directory in which all the tool adapters can be executed, trying candidates in a
 * fixed order. A directory named in the environment is decisive: if it is incomplete, the search
 * fails and no other place is tried. Otherwise the candidates are reached from the running
 * executable's own location.
 */
#include "check/adapter_place.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace {

const char* const adapters[] = {"pkunzip", "arj", "unpack", "scan"};

// True when the directory holds the adapters, each runnable.
bool holds_adapters(const std::string& dir) {
    for (const char* name : adapters)
        if (access((dir + "/" + name).c_str(), X_OK) != 0) return false;
    return true;
}

// This program's own directory, links resolved.
std::string own_directory() {
    char path[4096];
    // readlink adds no terminating null, so the string below is built from the returned length.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return "";
    const std::string exe(path, static_cast<size_t>(length));
    return exe.substr(0, exe.rfind('/'));
}

bool same_directory(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    // Device and inode are compared, not the text, so two spellings of one directory match; a path
    // that cannot be read matches nothing.
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

}  // namespace

bool adapter_place_find(std::string* dir, std::string* why) {
    const char* named = std::getenv("TORMALI_TOOLS");
    if (named != nullptr && named[0] != '\0') {
        *dir = named;
        if (holds_adapters(*dir)) return true;
        *why = "TORMALI_TOOLS=" + *dir + " holds no pkunzip, arj, unpack and scan adapters";
        return false;
    }
    const std::string own = own_directory();
    if (!own.empty()) {
        *dir = own + "/../libexec/tormali";
        if (holds_adapters(*dir)) return true;
        if (same_directory(own, TORMALI_BUILD_DIR) && holds_adapters(TORMALI_SOURCE_TOOLS)) {
            *dir = TORMALI_SOURCE_TOOLS;
            return true;
        }
    }
    *why = "no adapters found: set TORMALI_TOOLS, or install them in " + own + "/../libexec/tormali";
    return false;
}
