// What tormali-check prints for each archive on standard output.
#pragma once
#include <cstdio>

#include "chain/test_facts.h"

// One line: "ARCHIVE: clean", "ARCHIVE: virus NAME, NAME" or
// "ARCHIVE: not checked: REASON; REASON". Control characters in the
// archive's name and the reasons are shown as '?', so no name can make a
// line of its own.
void check_output_line(const test_facts& facts, std::FILE* out);
