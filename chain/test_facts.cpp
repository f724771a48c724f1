// The record is for the sysop's tools, not the caller: std::string and the
// JSON library are kept to this file; its callers hand it fixed records.
#include "chain/test_facts.h"

#include <nlohmann/json.hpp>
#include <string>

#include "chain/json_text.h"

namespace {

constexpr int reason_capacity = 64;

// A program's result for a sysop: "scanner exit 2", "extractor not started".
void describe_result(const char* program, int16_t result, char* out, int capacity) {
    // The order matters: -1 is caught before the range tests, and 256 and above before the plain
    // exit codes, so 2 gives "scanner exit 2" and 256 or more "scanner ended by a signal".
    if (result == -1)
        std::snprintf(out, static_cast<size_t>(capacity), "%s not started", program);
    else if (result >= 256)
        std::snprintf(out, static_cast<size_t>(capacity), "%s ended by a signal", program);
    else
        std::snprintf(out, static_cast<size_t>(capacity), "%s exit %d", program, result);
}

// Null for a text not given.
nlohmann::ordered_json text_or_null(const char* text) {
    if (text == nullptr || text[0] == '\0') return nullptr;
    return text;
}

std::string record_line(const test_facts& f) {
    const bool extracted = f.extractor != nullptr;
    // An ordered_json keeps keys as they are inserted, so the order of the statements below is the
    // order of the fields in the line.
    nlohmann::ordered_json record;
    record["time"] = text_or_null(f.time);
    // A default-made ordered_json is null; both arms are wrapped because ?: needs one type for
    // them.
    record["node"] = f.node != 0 ? nlohmann::ordered_json(f.node) : nlohmann::ordered_json();
    json_text_put(record, "caller", f.caller);
    json_text_put(record, "archive", f.archive);
    // Null rather than 0 without a digest, so an empty file's size stays distinct from an unknown
    // one.
    record["size"] = f.digested ? nlohmann::ordered_json(f.size) : nlohmann::ordered_json();
    record["sha256"] = f.digested ? nlohmann::ordered_json(f.sha256) : nlohmann::ordered_json();
    record["extractor"] = text_or_null(f.extractor);
    record["extractor_exit"] =
        extracted ? nlohmann::ordered_json(f.extract_result) : nlohmann::ordered_json();
    record["scanner_exit"] =
        f.scanned ? nlohmann::ordered_json(f.scan_result) : nlohmann::ordered_json();
    const test_verdict verdict = verdict_of(f);
    record["verdict"] = verdict == verdict_clean   ? "clean"
                        : verdict == verdict_virus ? "virus"
                                                   : "not checked";
    record["kept"] = f.kept;
    record["kept_since"] = f.kept ? text_or_null(f.kept_since) : nlohmann::ordered_json();
    json_text_put(record, "engine", f.report.engine);
    json_text_put(record, "database", f.report.database);
    json_text_put(record, "daemon", f.report.daemon.c_str());
    const char* names[tool_report_virus_capacity];
    for (int i = 0; i < f.report.virus_count; ++i) names[i] = f.report.viruses[i];
    json_text_put_list(record, "viruses", names, f.report.virus_count);
    // Only a test not checked gets the key "why"; reasons reported beside a clean or virus verdict
    // are left out of the record.
    if (verdict == verdict_not_checked) {
        // Declared outside the inner if because reasons[0] may point into it until the list is put
        // into the record.
        char fallback[reason_capacity];
        const char* reasons[tool_report_reason_capacity];
        int count = f.report.reason_count;
        for (int i = 0; i < count; ++i) reasons[i] = f.report.reasons[i];
        if (count == 0) {
            fallback_reason(f, fallback, sizeof fallback);
            reasons[count++] = fallback;
        }
        json_text_put_list(record, "why", reasons, count);
    }
    // Indent -1 keeps the record on one line, and the replace handler substitutes invalid UTF-8
    // where the default one would throw.
    return record.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace

test_verdict verdict_of(const test_facts& facts) {
    if (!facts.scanned) return verdict_not_checked;
    if (facts.scan_result == 0) return verdict_clean;
    if (facts.scan_result == 1) return verdict_virus;
    return verdict_not_checked;
}

void fallback_reason(const test_facts& facts, char* out, int capacity) {
    // A scan that ran is the one blamed, even when the extractor failed before it.
    if (facts.scanned) {
        describe_result("scanner", facts.scan_result, out, capacity);
    } else if (facts.extractor == nullptr) {
        std::snprintf(out, static_cast<size_t>(capacity), "no extractor run");
    } else {
        // Sixteen bytes short of the caller's buffer in record_line: at most 47 characters, then
        // the 9 of ", no scan", make 56 and fit in 64.
        char extraction[reason_capacity - 16];
        describe_result("extractor", facts.extract_result, extraction, sizeof extraction);
        std::snprintf(out, static_cast<size_t>(capacity), "%s, no scan", extraction);
    }
}

void add_test_reason(test_facts* facts, const char* reason) {
    tool_report& report = facts->report;
    // With the list full the new reason is dropped and the earlier ones stay.
    if (report.reason_count >= tool_report_reason_capacity) return;
    std::snprintf(report.reasons[report.reason_count++], sizeof report.reasons[0], "%s", reason);
}

bool put_test_record(const test_facts& facts, std::FILE* file) {
    const std::string line = record_line(facts);
    // True means the stream took every byte; buffered data can still fail at a later flush or
    // close.
    return std::fwrite(line.data(), 1, line.size(), file) == line.size();
}
