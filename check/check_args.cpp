/*
 * Turns the command line into check_args and prints the help. Options and operands may be mixed,
 * and the parser stops at the first word it cannot accept. Rules that involve several options are
 * tested only after the last word, so the order of the options does not matter to them. The help's
 * text and JSON forms share the same usage string and option table.
 */
#include "check/check_args.h"

#include <cstdio>

#include <nlohmann/json.hpp>

namespace {

constexpr int node_limit = 65535;

// A node number as the drop files give one: 1 to 65535.
bool parse_node(const std::string& text, int* node) {
    // Five digits at most keep the value below 100000, so the sum cannot overflow an int. Refusing
    // a leading zero rules out 0 itself as well as forms such as 007.
    if (text.empty() || text.size() > 5 || text[0] == '0') return false;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    // Five digits can still be too many: 65535 passes and 65536 is refused.
    if (value > node_limit) return false;
    *node = value;
    return true;
}

// A number of jobs: 1 to the limit.
bool parse_jobs(const std::string& text, int* jobs) {
    // As zero is refused here, a jobs value of 0 in check_args can only mean that no -j was given.
    if (text.empty() || text.size() > 3 || text[0] == '0') return false;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value > check_jobs_limit) return false;
    *jobs = value;
    return true;
}

struct option_help {
    const char* option;
    const char* meaning;
};

// The options, for --help in either form.
const option_help options[] = {
    {"--json", "one JSON object a line for each file (the record's), and a sweep's summary last"},
    {"--node N", "the BBS's node number (1 to 65535) for the record"},
    {"-r", "sweep: test every regular file under the directories, links not followed"},
    {"-j N", "with -r: N tests at a time (1 to 256; default: one per core)"},
    {"--", "every word after it is a file or directory, even one beginning with -"},
    {"--help", "this help"},
};

}  // namespace

void check_help(bool json, std::FILE* out) {
    if (json) {
        nlohmann::json help = {{"usage", nlohmann::json::array()}, {"options", nlohmann::json::array()}};
        std::string usage = check_usage;
        for (size_t at = 0; at < usage.size();) {
            const size_t end = usage.find('\n', at);
            // Each usage line must end in a newline. Without one, find would return npos, end + 1
            // would wrap to 0 and the loop would begin again.
            std::string line = usage.substr(at, end - at);
            // Cuts what stands before the program's name: "usage: " on the first line, the
            // indentation on the second.
            line.erase(0, line.find("tormali-check"));
            help["usage"].push_back(line);
            at = end + 1;
        }
        // The library reads a braced list of pairs that begin with strings as an object, so each
        // option becomes one object with two keys.
        for (const option_help& o : options) help["options"].push_back({{"option", o.option}, {"meaning", o.meaning}});
        std::fprintf(out, "%s\n", help.dump().c_str());
        return;
    }
    std::fputs(check_usage, out);
    for (const option_help& o : options) std::fprintf(out, "  %-10s %s\n", o.option, o.meaning);
}

bool check_args_parse(int argc, char** argv, check_args* args, std::string* why) {
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        // An empty word and a lone "-" count as operands, not as options.
        if (options_done || word.empty() || word[0] != '-' || word == "-") {
            args->archives.push_back(word);
        } else if (word == "--") {
            options_done = true;
        } else if (word == "--json") {
            args->json = true;
        } else if (word == "--help") {
            args->help = true;
        } else if (word == "-r") {
            args->sweep = true;
        } else if (word == "-j" || (word.starts_with("-j") && word.size() > 2)) {
            std::string value;
            if (word == "-j") {
                if (i + 1 == argc) {
                    *why = "-j needs a number of jobs";
                    return false;
                }
                // The next word is taken whatever it looks like, so "-j -r" fails as a bad number
                // and does not turn on the sweep.
                value = argv[++i];
            } else {
                value = word.substr(2);
            }
            if (!parse_jobs(value, &args->jobs)) {
                *why = "not a number of jobs (1 to " + std::to_string(check_jobs_limit) + "): " + value;
                return false;
            }
        } else if (word == "--node" || word.starts_with("--node=")) {
            std::string value;
            if (word == "--node") {
                if (i + 1 == argc) {
                    *why = "--node needs a node number";
                    return false;
                }
                value = argv[++i];
            } else {
                // Skips the seven characters of "--node="; with nothing after them the value is
                // empty, which parse_node refuses.
                value = word.substr(7);
            }
            if (!parse_node(value, &args->node)) {
                *why = "not a node number (1 to 65535): " + value;
                return false;
            }
        } else {
            *why = "unknown option: " + word;
            return false;
        }
    }
    // Help needs no operands, so it skips the checks below; a bad word anywhere on the line has
    // already failed.
    if (args->help) return true;
    if (args->jobs != 0 && !args->sweep) {
        *why = "-j is for a sweep (-r)";
        return false;
    }
    if (args->archives.empty()) {
        *why = args->sweep ? "no directory given" : "no archive given";
        return false;
    }
    return true;
}
