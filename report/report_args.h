// tormali-report's command line: [--since DATE] [--] [FILE...]
#pragma once
#include <string>
#include <vector>

struct report_args {
    std::string since;  // YYYY-MM-DD; empty: every record
    bool help = false;
    std::vector<std::string> files;  // none: the node's TORMALI.JSONL
};

// Parses the words after the program's name; false with a message for a
// usage error.
bool report_args_parse(int argc, char** argv, report_args* args, std::string* why);

constexpr char report_usage[] = "usage: tormali-report [--since YYYY-MM-DD] [--] [FILE...]\n";
// The record read when no file is named: the door's, in the node directory.
constexpr char report_default_file[] = "TORMALI.JSONL";
