// The private directory of one archive's test: made by mkdtemp, holding
// the work directory the archive is unpacked into and scanned, the
// adapters' own scratch space and their report. Nothing of it is shared
// with another call or with a door. Its name carries this run's pid and
// start time (chain/owned_area.h), so what a killed run left is removed by
// the next one.
#pragma once
#include <string>

struct private_dir {
    std::string top;     // BASE/tormali-check.PID.START.XXXXXX, mode 0700
    std::string work;    // top/work: unpacked into, then scanned
    std::string tmp;     // top itself: the adapters' TMPDIR
    std::string report;  // top/report: the adapters' TORMALI_REPORT
    int report_fd = -1;  // this program's descriptor of the report
};

// Removes the private directories under base that runs no longer running
// left (killed with SIGKILL, or the machine stopped under them); answers
// how many went.
int private_dir_sweep(const std::string& base);

// Makes the directory under base; false with a reason for the sysop.
bool private_dir_make(const std::string& base, private_dir* dir, std::string* why);

// Removes it with everything in it (links are never followed). The one
// being made or in use is known to the stop, which removes it too.
void private_dir_remove(private_dir* dir);

// Removes the directory in use, if any: for the way out on a stop.
void private_dir_remove_current();
