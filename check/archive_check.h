// One archive's test, as the door runs it: the extractor its content asks
// for into a private work directory, the scan of that directory, and the
// directory removed again.
#pragma once
#include <string>

#include "chain/test_facts.h"

// What a test answers, and the program's exit status for it alone.
enum check_status : int {
    check_clean = 0,
    check_virus = 1,
    check_not_checked = 2,
    check_refused = 3,  // unreadable, or no regular file
};

struct check_context {
    std::string adapter_dir;
    std::string base;     // where the private directories are made
    std::string failure;  // when set: why nothing can be checked at all
    int node = 0;
};

// Tests the archive at path and fills in the facts of its record (the
// extractor left null when none was picked). On a stop the tools are
// ended, the private directory removed and the program ends by the signal.
check_status archive_check(const check_context& context, const std::string& path,
                           test_facts* facts);
