// What the tool adapters tell the door about a test, as KEY=VALUE lines in
// the report file it names to them: why an archive is not known to be
// clean, the engine that scanned, its signature database, the daemon that
// was asked, the viruses.
#pragma once
#include <cstdio>
#include <string>

constexpr int tool_report_value_length = 255;
constexpr int tool_report_reason_capacity = 16;
constexpr int tool_report_virus_capacity = 32;
// Most bytes read of a report, and of one line; the rest is left unread.
constexpr long tool_report_read_limit = 64 * 1024;
constexpr int tool_report_line_length = 511;

struct tool_report {
    char engine[tool_report_value_length + 1];    // empty when not told
    char database[tool_report_value_length + 1];  // empty when not told
    std::string daemon;  // the clamd's socket path or host:port; empty: none
    int reason_count;
    char reasons[tool_report_reason_capacity][tool_report_value_length + 1];
    int virus_count;
    char viruses[tool_report_virus_capacity][tool_report_value_length + 1];
};

// Reads a report into *report, cleared first; a null file is an empty
// report. Keys reason and virus are kept once each value, in order, up to
// the capacities; engine, database and daemon by their last line. Unknown keys,
// lines without '=' or with a NUL, and empty values are passed over; a
// value too long is cut at a character's start. Values stay as the
// adapters wrote them: UTF-8, or bytes.
void read_tool_report(std::FILE* file, tool_report* report);
