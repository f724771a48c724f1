// tormali-check's command line: [--json] [--node N] [--] ARCHIVE...
#pragma once
#include <string>
#include <vector>

struct check_args {
    bool json = false;
    int node = 0;  // 0: none given
    bool help = false;
    std::vector<std::string> archives;
};

// Parses the words after the program's name; false with a message for a
// usage error.
bool check_args_parse(int argc, char** argv, check_args* args, std::string* why);

constexpr char check_usage[] = "usage: tormali-check [--json] [--node N] [--] ARCHIVE...\n";
