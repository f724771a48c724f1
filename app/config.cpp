#include "app/config.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "app/app_state.h"
#include "door/door.h"
#include "door/door_control.h"
#include "host/dos.h"

namespace {

constexpr char config_file_name[] = "TORMALI.CFG";

// A word is kept as far as it fits and counted to its end, so that an
// overlong one is refused rather than cut: a cut work directory could
// name another directory, whose files would then be deleted. A work
// directory at its limit still fits with its trailing backslash.
constexpr int config_word_capacity = drop_file_dir_length + 1;
static_assert(config_word_capacity > work_directory_length + 1);

// White space as the C library's formatted read skips it.
bool is_blank(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Next character that is not white space, or EOF.
int skip_blanks(std::FILE* file) {
    int c = std::fgetc(file);
    while (c != EOF && is_blank(c)) c = std::fgetc(file);
    return c;
}

// Reads one word after any white space into word (NUL-terminated) and
// answers its whole length, which may be more than was kept; -1 at the
// end of the file.
int read_word(std::FILE* file, char* word, int capacity) {
    int c = skip_blanks(file);
    if (c == EOF) return -1;
    int length = 0;
    while (c != EOF && !is_blank(c)) {
        if (length < capacity - 1) word[length] = static_cast<char>(c);
        ++length;
        c = std::fgetc(file);
    }
    word[length < capacity - 1 ? length : capacity - 1] = '\0';
    if (c != EOF) std::ungetc(c, file);
    return length;
}

// Reads a decimal integer after any white space, with an optional sign,
// into value; false when no digit comes. Values beyond the 16-bit range
// are held at its ends, so that no large number wraps round to 1.
bool read_number(std::FILE* file, int16_t* value) {
    int c = skip_blanks(file);
    bool negative = false;
    if (c == '+' || c == '-') {
        negative = c == '-';
        c = std::fgetc(file);
    }
    if (c < '0' || c > '9') return false;
    int32_t magnitude = 0;
    while (c >= '0' && c <= '9') {
        if (magnitude <= INT16_MAX + 1) magnitude = magnitude * 10 + (c - '0');
        c = std::fgetc(file);
    }
    if (negative) magnitude = -magnitude;
    if (magnitude > INT16_MAX) magnitude = INT16_MAX;
    if (magnitude < INT16_MIN) magnitude = INT16_MIN;
    *value = static_cast<int16_t>(magnitude);
    return true;
}

// The sysop's line and the caller's message, then the end of the run.
[[noreturn]] void config_failure() {
    dos_write_stdout("\n*** PANIC *** Can't open config file!\n");
    door_printf("\n\r*** PANIC *** An error has occurred!  Please tell the sysop.\n\r");
    door_exit(1, 0);
}

// A trailing separator ends the directory, not a name: one is taken off.
void drop_trailing_separator(char* directory, int* length) {
    if (*length > 0 && (directory[*length - 1] == '\\' || directory[*length - 1] == '/'))
        directory[--*length] = '\0';
}

}  // namespace

void read_config() {
    std::FILE* file = dos_open(config_file_name, dos_read_text);
    if (file == nullptr) config_failure();

    // Three items as "%s %s %d" reads them: a word, a word and a decimal
    // integer; items that are missing keep their start values.
    char drop_word[config_word_capacity] = "";
    char work_word[config_word_capacity] = "";
    int16_t log_switch = 0;
    int drop_length = read_word(file, drop_word, sizeof drop_word);
    int work_length = drop_length < 0 ? -1 : read_word(file, work_word, sizeof work_word);
    if (work_length >= 0) read_number(file, &log_switch);
    // A file that opens but cannot be read (a directory, a failing disk)
    // is no configuration, not an empty one.
    const bool unreadable = std::ferror(file) != 0;
    std::fclose(file);
    if (unreadable) config_failure();

    if (drop_length < 0) drop_length = 0;
    if (work_length < 0) work_length = 0;
    // Only a word kept whole has its own last character to look at.
    if (work_length < config_word_capacity) drop_trailing_separator(work_word, &work_length);
    if (drop_length > drop_file_dir_length || work_length > work_directory_length) config_failure();

    std::memcpy(door_control.drop_file_dir, drop_word, static_cast<size_t>(drop_length) + 1);
    std::memcpy(app.work_directory, work_word, static_cast<size_t>(work_length) + 1);
    app.log_enabled = log_switch;
}
