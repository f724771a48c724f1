/*
 * Gives each fuzz process one private directory to exchange files with the door, and turns a
 * broken property into an abort.
 */
#include "tests/fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

std::string scratch_directory;

void remove_scratch_directory() {
    // The error_code overload reports failure without throwing; an exception escaping an exit
    // handler would terminate the process.
    std::error_code ignored;
    std::filesystem::remove_all(scratch_directory, ignored);
}

}  // namespace

void fuzz_failure(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: property failed: %s\n", file, line, condition);
    std::abort();
}

void fuzz_enter_scratch_directory() {
    // A non-empty name marks the work as done, so repeated inputs share one directory and one exit
    // handler.
    if (!scratch_directory.empty()) return;
    char name[] = "/tmp/tormali-fuzz-XXXXXX";
    if (mkdtemp(name) == nullptr || chdir(name) != 0)
        fuzz_failure("scratch directory", __FILE__, __LINE__);
    scratch_directory = name;
    std::atexit(remove_scratch_directory);
}

void fuzz_write_file(const char* name, const std::string& bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << bytes;
    FUZZ_CHECK(out.good());
}

std::string fuzz_read_file(const char* name) {
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}
