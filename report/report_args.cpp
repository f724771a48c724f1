/*
 * Walks the command line once and sorts each word into a file name, an option or an error,
 * stopping at the first error with a message in why. What was stored before the error stays in
 * args, so args is meaningful only after a true result.
 */
#include "report/report_args.h"

#include <initializer_list>

namespace {

// A calendar date as the records write it: YYYY-MM-DD, month 01-12, day 01-31.
bool is_date(const std::string& text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    for (const size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u})
        if (text[i] < '0' || text[i] > '9') return false;
    const int month = (text[5] - '0') * 10 + (text[6] - '0');
    const int day = (text[8] - '0') * 10 + (text[9] - '0');
    return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

}  // namespace

bool report_args_parse(int argc, char** argv, report_args* args, std::string* why) {
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        // After -- each word is a file, which allows names that begin with a hyphen. An empty word
        // and a lone hyphen are files as well.
        if (options_done || word.empty() || word[0] != '-' || word == "-") {
            args->files.push_back(word);
        } else if (word == "--") {
            options_done = true;
        } else if (word == "--help") {
            args->help = true;
        } else if (word == "--since" || word.starts_with("--since=")) {
            std::string value;
            if (word == "--since") {
                if (i + 1 == argc) {
                    *why = "--since needs a date (YYYY-MM-DD)";
                    return false;
                }
                // Takes the next word whatever it is, so "--since --help" is refused as a date.
                value = argv[++i];
            } else {
                // Skips the 8 characters of "--since="; an empty rest is refused by is_date.
                value = word.substr(8);
            }
            if (!is_date(value)) {
                *why = "not a date (YYYY-MM-DD): " + value;
                return false;
            }
            args->since = value;
        } else {
            *why = "unknown option: " + word;
            return false;
        }
    }
    return true;
}
