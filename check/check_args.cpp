#include "check/check_args.h"

namespace {

constexpr int node_limit = 65535;

// A node number as the drop files give one: 1 to 65535.
bool parse_node(const std::string& text, int* node) {
    if (text.empty() || text.size() > 5 || text[0] == '0') return false;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value > node_limit) return false;
    *node = value;
    return true;
}

}  // namespace

bool check_args_parse(int argc, char** argv, check_args* args, std::string* why) {
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (options_done || word.empty() || word[0] != '-' || word == "-") {
            args->archives.push_back(word);
        } else if (word == "--") {
            options_done = true;
        } else if (word == "--json") {
            args->json = true;
        } else if (word == "--help") {
            args->help = true;
        } else if (word == "--node" || word.starts_with("--node=")) {
            std::string value;
            if (word == "--node") {
                if (i + 1 == argc) {
                    *why = "--node needs a node number";
                    return false;
                }
                value = argv[++i];
            } else {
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
    if (args->archives.empty() && !args->help) {
        *why = "no archive given";
        return false;
    }
    return true;
}
