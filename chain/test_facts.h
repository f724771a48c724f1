// What one test found, as plain facts, and the JSON line of the sysop's
// record made from them. Shared by the door and tormali-check, so both
// write the same record.
#pragma once
#include <cstdint>
#include <cstdio>

#include "chain/file_digest.h"
#include "chain/tool_report.h"

constexpr int test_time_capacity = 32;
constexpr int test_caller_capacity = 256;
constexpr int test_archive_capacity = 4096;

struct test_facts {
    char time[test_time_capacity];  // empty when the clock could not be read
    int32_t node;                   // 0: no node number known
    char caller[test_caller_capacity];    // UTF-8; empty when not known
    char archive[test_archive_capacity];  // as the caller or sysop named it
    bool digested;
    uint64_t size;
    char sha256[sha256_hex_length + 1];
    const char* extractor;  // "pkunzip" or "arj"; null when none was picked
    int16_t extract_result;
    bool scanned;
    int16_t scan_result;
    tool_report report;
    bool kept;                            // the verdict was served from a kept one
    char kept_since[test_time_capacity];  // then: the time of the test it was kept from
};

enum test_verdict : uint8_t { verdict_clean, verdict_virus, verdict_not_checked };

// Clean and virus come from the scanner's own answer alone; everything
// else leaves the archive not checked.
test_verdict verdict_of(const test_facts& facts);

// The record's one reason when the adapters gave none for a test not
// checked: its codes ("scanner exit 2", "extractor exit 6, no scan").
void fallback_reason(const test_facts& facts, char* out, int capacity);

// Adds a reason of the program's own after the adapters' ones.
void add_test_reason(test_facts* facts, const char* reason);

// Writes the record's JSON line, its LF included, in one write; false when
// it could not be written whole. A text that is no UTF-8 is kept as
// chain/json_text.h says: readable, and its bytes beside it.
bool put_test_record(const test_facts& facts, std::FILE* file);
