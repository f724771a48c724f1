// TORMALI.JSONL: the sysop's record of each test, one JSON object a line,
// whether or not the log is on.
#pragma once
#include <cstdint>

#include "app/virus_scan.h"
#include "chain/test_facts.h"

// Makes the report the adapters append to during the test, just before its
// extractor runs, and starts hashing the archive, once for the record and
// the kept verdicts, beside the extractor.
void start_test_record(archive_kind kind);

// A descriptor that turns readable once the hash is done (-1: none is
// made), and whether it is.
int test_record_digest_wake();
bool test_record_digest_done();

// Waits for the hash; answers the facts so far.
const test_facts& test_record_digested();

// Back to the program-load state, waiting for a hash still made.
void test_record_reset();

// Adds a reason of the door's own why the archive is not known to be clean
// to the report, for the scan and the record to see.
void add_test_reason(const char* reason);

// Reads and removes the report, then appends the test's record: the
// extractor's result and, when the scan ran (scanned), the scanner's.
// Tells the sysop on the local console when the record cannot be written.
void write_test_record(archive_kind kind, int16_t extract_result, bool scanned,
                       int16_t scan_result);

// Keeps the verdict of the test just recorded for the next test of the
// same archive, once the caller has seen it: the caller never waits for it.
void keep_test_verdict();
