// What one answer of the scanner says about one file, and the tally of a
// scan's answers: the rule of which answers are clean, in one place for
// clamd's replies and clamscan's lines alike.
#pragma once
#include <string>
#include <string_view>
#include <vector>

enum class answer_kind {
    ok,         // went through the signatures, nothing found
    virus,      // a signature named something
    unscanned,  // encrypted, or past a scan limit: not looked into
    error,      // anything else: never clean
};

struct scan_answer {
    answer_kind kind;
    std::string name;  // the finding's name, for virus and unscanned
};

// Reads an answer "WHAT: ANSWER" (clamscan's "PATH: ANSWER", clamd's
// "fd[5]: ANSWER" or "stream: ANSWER"): the answer is the text after the
// last ": ", so no file name can stand in for one. "OK" (and clamscan's
// "Empty file") is clean; "NAME
// FOUND" a virus, or unscanned for Heuristics.Encrypted.* and
// Heuristics.Limits.Exceeded.*; every other text is an error.
scan_answer answer_parse(std::string_view line);

// Splits a reply of a clamd session, "ID: TEXT", into its id and text;
// false when it does not start so.
bool answer_split_id(std::string_view reply, unsigned* id, std::string_view* text);

// The answers of one scan added up.
struct answer_tally {
    int files = 0;
    bool virus = false;
    bool unscanned = false;
    bool error = false;
    std::string first_error;           // the first error's text
    std::vector<std::string> viruses;  // each name once, in order
};

// Adds one file's answer; text is what the scanner said, for the first
// error's line.
void tally_add(answer_tally* tally, const scan_answer& answer, std::string_view text);
