// tormali-check's command line:
//   tormali-check [--json] [--node N] [--] ARCHIVE...
//   tormali-check -r [-j N] [--json] [--node N] [--] DIRECTORY...
#pragma once
#include <string>
#include <vector>

// Most jobs a sweep runs at once.
constexpr int check_jobs_limit = 256;

struct check_args {
    bool json = false;
    int node = 0;  // 0: none given
    bool help = false;
    bool sweep = false;  // -r: the words are directories to sweep
    int jobs = 0;        // -j; 0: one per core
    std::vector<std::string> archives;
};

// Parses the words after the program's name; false with a message for a
// usage error.
bool check_args_parse(int argc, char** argv, check_args* args, std::string* why);

// The usage lines and the options, as text or as one JSON object.
void check_help(bool json, std::FILE* out);

constexpr char check_usage[] =
    "usage: tormali-check [--json] [--node N] [--] ARCHIVE...\n"
    "       tormali-check -r [-j N] [--json] [--node N] [--] DIRECTORY...\n";
