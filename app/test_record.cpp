// The record is for the sysop's tools, not the caller: std::string and the
// JSON library are kept to this file; the door hands it fixed records.
#include "app/test_record.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "app/app_state.h"
#include "app/file_digest.h"
#include "app/tool_report.h"
#include "door/door_control.h"
#include "host/dos.h"

namespace {

constexpr char record_file_name[] = "TORMALI.JSONL";
// The environment variable that names the report to the adapters.
constexpr char report_variable[] = "TORMALI_REPORT";
constexpr char record_failure[] = "\n*** PANIC *** Can't write TORMALI.JSONL!\n";

// Room for a code page 437 text of the door as UTF-8 (three bytes at most
// a character).
constexpr int utf8_caller_capacity = sizeof door_control.user_name * 3;
constexpr int utf8_file_name_capacity = sizeof app.file_name * 3;
constexpr int time_capacity = 32;
constexpr int reason_capacity = 64;

// What one record says, gathered before it is written.
struct test_facts {
    char time[time_capacity];  // empty when the clock could not be read
    int32_t node;              // 0: the drop files gave no node number
    char caller[utf8_caller_capacity];
    char archive[utf8_file_name_capacity];
    bool digested;
    uint64_t size;
    char sha256[sha256_hex_length + 1];
    const char* extractor;
    int16_t extract_result;
    bool scanned;
    int16_t scan_result;
    tool_report report;
};
test_facts facts;

// A program's result for a sysop: "scanner exit 2", "extractor not started".
void describe_result(const char* program, int16_t result, char* out, int capacity) {
    if (result == -1)
        std::snprintf(out, static_cast<size_t>(capacity), "%s not started", program);
    else if (result >= 256)
        std::snprintf(out, static_cast<size_t>(capacity), "%s ended by a signal", program);
    else
        std::snprintf(out, static_cast<size_t>(capacity), "%s exit %d", program, result);
}

// Clean and virus come from the scanner's own answer alone; everything
// else leaves the archive not checked.
bool checked(const test_facts& f) {
    return f.scanned && (f.scan_result == 0 || f.scan_result == 1);
}

// Null for a text the door was not given.
nlohmann::ordered_json text_or_null(const char* text) {
    if (text[0] == '\0') return nullptr;
    return text;
}

// The record's JSON line, its LF included. Bytes that are no UTF-8 (an
// adapter's report may hold any) become U+FFFD rather than stop it.
std::string record_line(const test_facts& f) {
    nlohmann::ordered_json record;
    record["time"] = text_or_null(f.time);
    record["node"] = f.node != 0 ? nlohmann::ordered_json(f.node) : nlohmann::ordered_json();
    record["caller"] = text_or_null(f.caller);
    record["archive"] = f.archive;
    record["size"] = f.digested ? nlohmann::ordered_json(f.size) : nlohmann::ordered_json();
    record["sha256"] = f.digested ? nlohmann::ordered_json(f.sha256) : nlohmann::ordered_json();
    record["extractor"] = f.extractor;
    record["extractor_exit"] = f.extract_result;
    record["scanner_exit"] =
        f.scanned ? nlohmann::ordered_json(f.scan_result) : nlohmann::ordered_json();
    record["verdict"] = !checked(f) ? "not checked" : f.scan_result == 0 ? "clean" : "virus";
    record["engine"] = text_or_null(f.report.engine);
    record["database"] = text_or_null(f.report.database);
    record["viruses"] = nlohmann::ordered_json::array();
    for (int i = 0; i < f.report.virus_count; ++i) record["viruses"].push_back(f.report.viruses[i]);
    if (!checked(f)) {
        nlohmann::ordered_json& why = record["why"] = nlohmann::ordered_json::array();
        for (int i = 0; i < f.report.reason_count; ++i) why.push_back(f.report.reasons[i]);
        if (f.report.reason_count == 0) {
            // The adapters said nothing: the codes are all the sysop has.
            char reason[reason_capacity];
            if (f.scanned) {
                describe_result("scanner", f.scan_result, reason, sizeof reason);
            } else {
                char extraction[reason_capacity - 16];
                describe_result("extractor", f.extract_result, extraction, sizeof extraction);
                std::snprintf(reason, sizeof reason, "%s, no scan", extraction);
            }
            why.push_back(reason);
        }
    }
    return record.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

// Appends the line in one write, so records of nodes sharing the file
// never interleave; false when it could not be written whole.
bool append_record(const std::string& line) {
    std::FILE* file = dos_open(record_file_name, dos_append_binary);
    if (file == nullptr) return false;
    std::setvbuf(file, nullptr, _IONBF, 0);
    bool written = std::fwrite(line.data(), 1, line.size(), file) == line.size();
    if (std::fclose(file) != 0) written = false;
    return written;
}

}  // namespace

void start_test_record() {
    dos_report_start(report_variable);
}

void write_test_record(archive_kind kind, int16_t extract_result, bool scanned,
                       int16_t scan_result) {
    std::FILE* report = dos_report_open();
    read_tool_report(report, &facts.report);
    if (report != nullptr) std::fclose(report);
    dos_report_end();

    if (!dos_format_local_time(dos_time_seconds(), facts.time, sizeof facts.time))
        facts.time[0] = '\0';
    facts.node = door_control.node_number;
    dos_text_to_utf8(door_control.user_name, facts.caller, sizeof facts.caller);
    dos_text_to_utf8(app.file_name, facts.archive, sizeof facts.archive);
    facts.digested = digest_file(app.archive_path, &facts.size, facts.sha256);
    facts.extractor = kind == archive_zip ? "pkunzip" : "arj";
    facts.extract_result = extract_result;
    facts.scanned = scanned;
    facts.scan_result = scan_result;

    if (!append_record(record_line(facts))) dos_write_stdout(record_failure);
}
