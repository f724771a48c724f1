// Kept verdicts: the clean or virus verdict of an archive already tested,
// served again while nothing that could change it has changed. Keyed by
// the archive's SHA-256, the extractor that opened it, the scanner's
// signature key (tormali-scan --database), the settings that change what
// a test finds, the project's version and kept_rules_version. Only clean
// and virus are kept. Entries live in the user's private cache,
// XDG_CACHE_HOME/tormali (else ~/.cache/tormali), shared by every node and
// tormali-check; TORMALI_CACHE=off turns them off.
#pragma once
#include <cstdint>

#include "chain/extract_programs.h"
#include "chain/settings.h"
#include "chain/test_facts.h"

// Bumped whenever a rule of the chain changes what a test of the same
// archive would answer, so that nothing kept under the old rules is served.
constexpr int kept_rules_version = 1;
// Longest signature key taken from the scanner; a longer one keys nothing.
constexpr int kept_signature_key_length = 255;
// Most bytes an entry may hold: one bigger than this is damaged.
constexpr long kept_entry_capacity = 64 * 1024;
// Seconds the scanner may take to name its signature key.
constexpr int kept_key_seconds = 5;

// The settings kept verdicts read: the ones that change what a test finds
// (the caps, the formats, the chain's unpacker and every program an
// extractor runs), then TORMALI_CACHE. A program that reads settings of
// its own asks for these in the same read and hands them to kept_start.
constexpr int kept_own_settings_count = 6;
constexpr int kept_settings_count = kept_own_settings_count + extract_program_count + 1;

struct kept_setting_names {
    const char* names[kept_settings_count];
};
constexpr kept_setting_names make_kept_setting_names() {
    kept_setting_names list{};
    const char* const own[kept_own_settings_count] = {"TORMALI_SIZE_CAP",  "TORMALI_TIME_CAP",
                                                      "TORMALI_DEPTH_CAP", "TORMALI_FILE_CAP",
                                                      "TORMALI_FORMATS",   "TORMALI_UNPACK"};
    int n = 0;
    for (const char* name : own) list.names[n++] = name;
    for (const extract_program& program : extract_programs) list.names[n++] = program.setting;
    list.names[n] = "TORMALI_CACHE";
    return list;
}
inline constexpr kept_setting_names kept_setting_list = make_kept_setting_names();
inline constexpr const char* const* kept_settings = kept_setting_list.names;

// What a real test found, as served again.
struct kept_verdict {
    int16_t extract_result;
    int16_t scan_result;
    char since[test_time_capacity];  // the time of the test it was kept from
    tool_report report;              // engine, database, daemon and viruses; no reasons
};

// Starts finding out, beside whatever the caller does next (hashing the
// archive), whether verdicts can be kept: the settings, then the signature
// key asked of the chain's tormali-scan beside the adapters in adapter_dir
// (found as the adapters find the chain's programs). settings, when not
// null, are the values of kept_settings in that order, read by the program
// with its own (settings_read): then no second read runs. Does nothing the
// second time.
void kept_start(const char* adapter_dir, const setting* settings = nullptr);

// Waits for what kept_start asked; true when verdicts may be looked up and
// kept: not turned off, a private cache, and a usable signature key.
bool kept_usable();

// Looks up the verdict kept for the archive of that SHA-256 opened by that
// extractor; false when none is kept, or the entry is not to be trusted.
bool kept_find(const char* sha256, const char* extractor, kept_verdict* verdict);

// Puts a kept verdict into the facts of a test, as the real test left them.
void kept_apply(const kept_verdict& verdict, test_facts* facts);

// Keeps the verdict of a real test when it is clean or virus, the archive
// was digested and an extractor ran; replaces whatever entry was there.
void kept_keep(const test_facts& facts);

// Forgets what kept_start found, stopping the asking if it still goes on,
// so that the next kept_start asks again. A program's end does the same.
void kept_reset();
