/*
 * Reads one scanner answer into a kind and a name, and folds such answers into a tally. Parsing
 * accepts only the exact forms it knows and falls through to error for all else, so an unfamiliar
 * text cannot pass as ok. The tally's flags are only ever set, so a later ok never hides an
 * earlier finding.
 */
#include "chain/scan_answer.h"

#include <algorithm>

namespace {

constexpr std::string_view found_suffix = " FOUND";
constexpr std::string_view not_scanned_prefixes[] = {"Heuristics.Encrypted.",
                                                     "Heuristics.Limits.Exceeded."};

// True when text begins with start.
bool starts_with(std::string_view text, std::string_view start) {
    return text.substr(0, start.size()) == start;
}

}  // namespace

scan_answer answer_parse(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const size_t colon = line.rfind(": ");
    const std::string_view answer = colon == std::string_view::npos ? line : line.substr(colon + 2);
    // clamscan's word for a file of no bytes, which holds nothing to find.
    if (answer == "OK" || answer == "Empty file") return {answer_kind::ok, ""};
    // Strictly longer than the suffix, so " FOUND" with no name before it ends as an error.
    if (answer.size() > found_suffix.size() &&
        answer.substr(answer.size() - found_suffix.size()) == found_suffix) {
        const std::string_view name = answer.substr(0, answer.size() - found_suffix.size());
        // A name with a blank in it is not taken as a finding: "x: two words FOUND" becomes an
        // error.
        if (name.find_first_of(" \t") == std::string_view::npos) {
            for (std::string_view prefix : not_scanned_prefixes)
                if (starts_with(name, prefix)) return {answer_kind::unscanned, std::string(name)};
            return {answer_kind::virus, std::string(name)};
        }
    }
    return {answer_kind::error, ""};
}

bool answer_split_id(std::string_view reply, unsigned* id, std::string_view* text) {
    size_t at = 0;
    unsigned value = 0;
    // At most nine digits, so the value stays within 999999999 and cannot overflow; a tenth digit
    // fails the ": " test below. "12: stream: OK" gives 12 and "stream: OK".
    while (at < reply.size() && at < 9 && reply[at] >= '0' && reply[at] <= '9')
        value = value * 10 + static_cast<unsigned>(reply[at++] - '0');
    if (at == 0 || reply.substr(at, 2) != ": ") return false;
    *id = value;
    *text = reply.substr(at + 2);
    return true;
}

void tally_add(answer_tally* tally, const scan_answer& answer, std::string_view text) {
    ++tally->files;
    switch (answer.kind) {
        case answer_kind::ok:
            break;
        case answer_kind::virus:
            tally->virus = true;
            if (std::find(tally->viruses.begin(), tally->viruses.end(), answer.name) ==
                tally->viruses.end())
                tally->viruses.push_back(answer.name);
            break;
        case answer_kind::unscanned:
            tally->unscanned = true;
            break;
        case answer_kind::error:
            // Tested before the flag is set, so later errors leave the first text in place.
            if (!tally->error) tally->first_error = std::string(text);
            tally->error = true;
            break;
    }
}
