// What tormali-check prints for each archive on standard output.
#pragma once
#include <cstdio>

#include "chain/test_facts.h"
#include "check/check_settings.h"

// One line: "ARCHIVE: clean", "ARCHIVE: virus NAME, NAME" or
// "ARCHIVE: not checked: REASON; REASON". Control characters in the
// archive's name and the reasons are shown as '?', so no name can make a
// line of its own.
void check_output_line(const test_facts& facts, std::FILE* out);

// Appends the test's record to the file the settings give, in one write,
// so calls and doors sharing the file never interleave lines; no setting
// is the state directory's file, an empty one no record. A record that
// cannot be written (a link or no plain file in its place too) is a line
// on standard error.
void check_record_append(const check_settings& settings, const test_facts& facts);
