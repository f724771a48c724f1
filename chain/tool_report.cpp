#include "chain/tool_report.h"

#include <cstring>

namespace {

// One line of the report, cut at tool_report_line_length bytes.
struct report_line {
    char text[tool_report_line_length + 1];
    int length;
    bool has_nul;
};

// Reads the next line (its LF, and a CR before it, dropped) within the
// bytes still allowed; false at the end.
bool next_line(std::FILE* file, long* allowed, report_line* line) {
    line->length = 0;
    line->has_nul = false;
    bool any = false;
    while (*allowed > 0) {
        const int c = std::getc(file);
        if (c == EOF) break;
        --*allowed;
        any = true;
        if (c == '\n') break;
        if (c == '\0') line->has_nul = true;
        if (line->length < tool_report_line_length)
            line->text[line->length++] = static_cast<char>(c);
    }
    if (line->length > 0 && line->text[line->length - 1] == '\r') --line->length;
    line->text[line->length] = '\0';
    return any;
}

// Copies value into a field of tool_report_value_length, cut before a
// UTF-8 continuation byte rather than inside a character.
void copy_value(const char* value, char* field) {
    int length = static_cast<int>(std::strlen(value));
    if (length > tool_report_value_length) {
        length = tool_report_value_length;
        while (length > 0 && (static_cast<unsigned char>(value[length]) & 0xC0) == 0x80) --length;
    }
    std::memcpy(field, value, static_cast<size_t>(length));
    field[length] = '\0';
}

// Adds value to a list of names unless it is there already or the list is full.
void add_once(const char* value, char (*list)[tool_report_value_length + 1], int capacity,
              int* count) {
    char cut[tool_report_value_length + 1];
    copy_value(value, cut);
    for (int i = 0; i < *count; ++i)
        if (std::strcmp(list[i], cut) == 0) return;
    if (*count < capacity) std::memcpy(list[(*count)++], cut, sizeof cut);
}

void take_line(const report_line& line, tool_report* report) {
    if (line.has_nul) return;
    const char* equals = std::strchr(line.text, '=');
    if (equals == nullptr || equals[1] == '\0') return;
    const char* value = equals + 1;
    const size_t key_length = static_cast<size_t>(equals - line.text);
    auto is_key = [&](const char* key) {
        return std::strlen(key) == key_length && std::strncmp(line.text, key, key_length) == 0;
    };
    if (is_key("reason"))
        add_once(value, report->reasons, tool_report_reason_capacity, &report->reason_count);
    else if (is_key("virus"))
        add_once(value, report->viruses, tool_report_virus_capacity, &report->virus_count);
    else if (is_key("engine"))
        copy_value(value, report->engine);
    else if (is_key("database"))
        copy_value(value, report->database);
    else if (is_key("daemon")) {
        char cut[tool_report_value_length + 1];
        copy_value(value, cut);
        report->daemon = cut;
    }
}

}  // namespace

void read_tool_report(std::FILE* file, tool_report* report) {
    report->engine[0] = '\0';
    report->database[0] = '\0';
    report->daemon.clear();
    report->reason_count = 0;
    report->virus_count = 0;
    if (file == nullptr) return;
    static report_line line;
    long allowed = tool_report_read_limit;
    while (next_line(file, &allowed, &line)) take_line(line, report);
}
