/*
 * Sends messages to standard error and KEY=VALUE lines to the file named by TORMALI_REPORT. An
 * incompleteness reason takes both ways: it is flattened to one line, checked against the reasons
 * remembered in the shared state, counted, said and then appended. Plain records go to the file
 * alone and leave the count untouched, so only reasons decide whether the run counts as
 * incomplete.
 */
#include "chain/report.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "chain/visible_name.h"

namespace {

constexpr int name_length = 31;
// Reasons kept to pass over repeats; past that each is still reported.
constexpr int remembered_capacity = 16;

struct report_state {
    char name[name_length + 1] = "unpack";
    int count = 0;
    char remembered[remembered_capacity][report_text_length + 1] = {};
};

report_state state;

// A value on one line: control characters become '?'.
void one_line(const char* text, char* out, size_t capacity) {
    size_t at = 0;
    for (; text[at] != '\0' && at + 1 < capacity; ++at) {
        // Unsigned, so that bytes from 0x80 up do not compare as negative and turn into '?'.
        const unsigned char c = static_cast<unsigned char>(text[at]);
        out[at] = c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
    }
    out[at] = '\0';
}

bool seen_before(const char* line) {
    const int kept = state.count < remembered_capacity ? state.count : remembered_capacity;
    for (int i = 0; i < kept; ++i)
        if (std::strcmp(state.remembered[i], line) == 0) return true;
    return false;
}

// Appends "KEY=TEXT" to the door's report file, in one write.
void append_to_report(const char* key, const char* line) {
    const char* path = std::getenv("TORMALI_REPORT");
    if (path == nullptr || path[0] == '\0') return;
    // 511 characters of text, "database=", the newline and the NUL make 522 bytes, exactly this
    // size.
    char record[report_text_length + sizeof "database=\n"];
    const int length = std::snprintf(record, sizeof record, "%s=%s\n", key, line);
    if (length < 0 || length >= static_cast<int>(sizeof record)) return;
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    bool written = false;
    if (fd >= 0) {
        written = write(fd, record, static_cast<size_t>(length)) == length;
        close(fd);
    }
    // Said on the console only: report_incomplete would append again and come back here.
    if (!written) report_say("a line could not be written to the door's report");
}

}  // namespace

void report_set_name(const char* name) {
    std::snprintf(state.name, sizeof state.name, "%s", name);
}

void report_say(const char* text) {
    // The sysop's console draws code page 437: a name's control bytes, and
    // every byte above ASCII, shown as text.
    char line[(report_text_length + sizeof "not known to be clean: ") * visible_name_growth];
    visible_name(text, false, line, sizeof line);
    std::fprintf(stderr, "%s: %s\n", state.name, line);
}

void report_incomplete(const char* why) {
    char line[report_text_length + 1];
    one_line(why, line, sizeof line);
    // Compared after flattening and cutting, so texts that differ only past 511 characters count
    // as one reason.
    if (seen_before(line)) return;
    if (state.count < remembered_capacity)
        std::snprintf(state.remembered[state.count], sizeof state.remembered[0], "%s", line);
    // Goes on past 16, where nothing more is remembered; seen_before therefore limits its loop
    // itself.
    ++state.count;
    char said[report_text_length + sizeof "not known to be clean: "];
    std::snprintf(said, sizeof said, "not known to be clean: %s", line);
    report_say(said);
    append_to_report("reason", line);
}

bool report_any_incomplete() {
    return state.count > 0;
}

void report_reset() {
    state = report_state{};
}

void report_record(const char* key, const char* value) {
    char line[report_text_length + 1];
    one_line(value, line, sizeof line);
    append_to_report(key, line);
}
