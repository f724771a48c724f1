#include "app/formats.h"

#include <cstdio>
#include <cstring>

#include "host/dos.h"

namespace {

// Columns a line may fill: the 80th would wrap the cursor on its own.
constexpr int screen_line_width = 79;
constexpr char refusal_start[] = "\n\r This version of TORMALI tests only ";
constexpr char refusal_end[] = " files.";
constexpr char line_break[] = "\n\r ";
// Every extension at its longest, its dot, the separators between them,
// the start and end, and one line break.
static_assert(sizeof refusal_start + format_capacity * (extension_length + 1) +
                  (format_capacity - 1) * 4 + sizeof refusal_end + sizeof line_break <
              format_refusal_capacity);

// A word of the sysop's as the console line shows it: cut, and printable.
constexpr int shown_word_length = 24;
constexpr int console_line_capacity = 160;

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool is_letter_or_digit(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// One word of length bytes, as the sysop's console may show it.
void shown_word(const char* word, int length, char (&out)[shown_word_length + 4]) {
    const int kept = length > shown_word_length ? shown_word_length : length;
    for (int i = 0; i < kept; ++i) {
        const unsigned char c = static_cast<unsigned char>(word[i]);
        out[i] = c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    }
    std::snprintf(out + kept, sizeof out - static_cast<size_t>(kept), "%s",
                  kept < length ? "..." : "");
}

// Takes one word into list, or tells the sysop why it is left out.
void take_word(const char* word, int length, format_list* list) {
    char line[console_line_capacity];
    char shown[shown_word_length + 4];
    shown_word(word, length, shown);
    bool plain = length >= 1 && length <= extension_length;
    for (int i = 0; plain && i < length; ++i) plain = is_letter_or_digit(word[i]);
    if (!plain) {
        std::snprintf(line, sizeof line,
                      "\n%s: \"%s\" is no extension of 1 to 3 letters or digits; left out.\n",
                      formats_setting, shown);
        dos_write_stdout(line);
        return;
    }
    char extension[extension_length + 1];
    for (int i = 0; i < length; ++i)
        extension[i] =
            word[i] >= 'a' && word[i] <= 'z' ? static_cast<char>(word[i] - 'a' + 'A') : word[i];
    extension[length] = '\0';
    for (int i = 0; i < list->count; ++i)
        if (std::strcmp(list->extensions[i], extension) == 0) return;  // changes nothing
    if (list->count == format_capacity) {
        std::snprintf(line, sizeof line,
                      "\n%s: .%s left out: a caller may test %d extensions at most.\n",
                      formats_setting, extension, format_capacity);
        dos_write_stdout(line);
        return;
    }
    std::memcpy(list->extensions[list->count++], extension, sizeof extension);
}

// Adds text to line at *used, counting the column it reaches.
void append(char (&line)[format_refusal_capacity], int* used, int* column, const char* text) {
    const int length = static_cast<int>(std::strlen(text));
    if (*used + length >= format_refusal_capacity) return;
    std::memcpy(line + *used, text, static_cast<size_t>(length) + 1);
    *used += length;
    const char* after_break = std::strrchr(text, '\r');
    *column =
        after_break != nullptr ? static_cast<int>(std::strlen(after_break + 1)) : *column + length;
}

}  // namespace

void parse_formats(const char* value, format_list* list) {
    list->count = 0;
    const char* p = value;
    for (;;) {
        while (*p != '\0' && is_blank(*p)) ++p;
        if (*p == '\0') break;
        const char* start = p;
        while (*p != '\0' && !is_blank(*p)) ++p;
        take_word(start, static_cast<int>(p - start), list);
    }
    if (list->count > 0) return;
    char line[console_line_capacity];
    std::snprintf(line, sizeof line, "\n%s names no extension; the door tests %s.\n", formats_setting,
                  default_formats);
    dos_write_stdout(line);
    parse_formats(default_formats, list);
}

bool format_enabled(const char* extension) {
    for (int i = 0; i < app.formats.count; ++i)
        if (std::strcmp(app.formats.extensions[i], extension) == 0) return true;
    return false;
}

void format_refusal_line(const format_list& list, char (&line)[format_refusal_capacity]) {
    int used = 0;
    int column = 0;
    line[0] = '\0';
    append(line, &used, &column, refusal_start);
    for (int i = 0; i < list.count; ++i) {
        char item[extension_length + sizeof refusal_end + 2];
        std::snprintf(item, sizeof item, ".%s%s", list.extensions[i],
                      i == list.count - 1 ? refusal_end : "");
        if (i > 0) {
            // "," between, " or" before the last, each then a blank or the
            // line break; the item keeps room for the separator after it.
            const char* separator = i == list.count - 1 ? " or" : ",";
            const int room_after = i + 1 == list.count - 1 ? 3 : i + 1 < list.count ? 1 : 0;
            append(line, &used, &column, separator);
            const int width = 1 + static_cast<int>(std::strlen(item)) + room_after;
            append(line, &used, &column, column + width > screen_line_width ? line_break : " ");
        }
        append(line, &used, &column, item);
    }
}
