// One file's test as tormali-check answers it, alone or as a job of a
// sweep: the test, its record, and what goes to standard output.
#pragma once
#include <string>
#include <vector>

#include "check/archive_check.h"
#include "check/check_settings.h"

struct check_answer {
    check_status status = check_clean;
    std::string output;                // the line or JSON object, its LF included
    std::vector<std::string> viruses;  // as the scanner named them
    std::vector<std::string> reasons;  // when not clean and no virus
};

// Tests the file at path, appends its record where the settings say, and
// fills in the answer; as archive_check on a stop.
void check_one(const check_context& context, const check_settings& settings, bool json,
               const std::string& path, check_answer* answer);
