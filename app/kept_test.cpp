/*
 * Remembers the answer of a single lookup per test, so that the polling while the extractor runs,
 * the check after it and the recording at the end all agree. A served verdict supplies both tool
 * results; without one, the real test's facts are handed on to be kept.
 */
#include "app/kept_test.h"

#include "app/adapter_place.h"
#include "app/adapter_settings.h"
#include "app/test_record.h"
#include "chain/kept_verdict.h"
#include "host/dos.h"

namespace {

struct kept_test_record_state {
    bool looked;  // looked up once for this test
    bool served;
    kept_verdict verdict;
};
kept_test_record_state kept_test_state;

}  // namespace

void kept_test_reset() {
    kept_reset();
    kept_test_state.looked = kept_test_state.served = false;
}

void kept_test_start() {
    // A door tests one archive; a fresh start forgets an earlier test's.
    kept_test_reset();
    char directory[dos_host_path_capacity];
    if (find_adapter_directory(directory, sizeof directory))
        kept_start(directory, adapter_settings_for_kept());
}

void kept_test_wait() {
    kept_usable();
}

bool kept_test_find(const test_facts& digested) {
    if (kept_test_state.looked) return kept_test_state.served;
    // Set before the lookup, so that a miss is final too and is not looked up again.
    kept_test_state.looked = true;
    kept_test_state.served = digested.digested && digested.extractor != nullptr &&
                             kept_find(digested.sha256, digested.extractor, &kept_test_state.verdict);
    return kept_test_state.served;
}

bool kept_test_found_early() {
    // Until the digest is done this answers false without calling kept_test_find, which would
    // spend the one lookup on unfinished facts.
    return kept_test_state.looked ? kept_test_state.served
                                  : test_record_digest_done() && kept_test_find(test_record_digested());
}

bool kept_test_served() {
    return kept_test_state.served;
}

// Meaningful only once a verdict was served: a reset clears the flags, not the verdict.
int16_t kept_test_extract_result() {
    return kept_test_state.verdict.extract_result;
}

int16_t kept_test_scan_result() {
    return kept_test_state.verdict.scan_result;
}

void kept_test_record(test_facts* facts) {
    facts->kept = false;
    facts->kept_since[0] = '\0';
    if (kept_test_state.served) kept_apply(kept_test_state.verdict, facts);
}

void kept_test_keep(const test_facts& facts) {
    if (!kept_test_state.served) kept_keep(facts);
}
