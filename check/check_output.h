// What tormali-check prints for each archive on standard output.
#pragma once
#include <string>
#include <vector>

#include "chain/test_facts.h"
#include "check/check_settings.h"

// A name or reason as it may reach the terminal: its control bytes made
// visible (chain/visible_name.h), so that none can make a line of its own
// or act on the screen.
std::string check_shown(const std::string& text);

// A test's reasons for not checked: the adapters', else its codes.
std::vector<std::string> check_reasons(const test_facts& facts);

// The viruses a test found, as the scanner named them.
std::vector<std::string> check_viruses(const test_facts& facts);

// One line, its LF included: "ARCHIVE: clean", "ARCHIVE: virus NAME, NAME"
// or "ARCHIVE: not checked: REASON; REASON", every name and reason shown
// by check_shown.
std::string check_output_line(const test_facts& facts);

// Appends the test's record to the file the settings give, in one write,
// so calls and doors sharing the file never interleave lines; no setting
// is the state directory's file, an empty one no record. A record that
// cannot be written (a link or no plain file in its place too) is a line
// on standard error.
void check_record_append(const check_settings& settings, const test_facts& facts);
