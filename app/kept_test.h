// The door's use of kept verdicts: looked up once the archive is hashed
// (the extractor runs meanwhile), replayed in place of the tools, kept
// after a real test.
#pragma once
#include <cstdint>

#include "chain/test_facts.h"

// Starts asking whether verdicts can be kept, beside the door's work until
// kept_test_wait; nothing else may run a child program meanwhile.
void kept_test_start();

// Waits for what kept_test_start asked.
void kept_test_wait();

// Looks up the verdict kept for the archive the facts were digested from,
// opened by their extractor, once a test; true when it is served in place
// of the tools.
bool kept_test_find(const test_facts& digested);

// While the extractor runs: true once the archive's hash is known and a
// verdict kept for it is served, so the extractor is no longer needed.
bool kept_test_found_early();

// True once kept_test_find served a verdict; then the results below stand
// for what the tools would answer.
bool kept_test_served();
int16_t kept_test_extract_result();
int16_t kept_test_scan_result();

// Back to the program-load state, stopping an asking still going on.
void kept_test_reset();

// For the record of the test: puts the served verdict into the facts.
void kept_test_record(test_facts* facts);

// Keeps the verdict of the real test the facts describe (a served one is
// kept already).
void kept_test_keep(const test_facts& facts);
