#include "app/virus_scan.h"

#include <cstdio>

#include "app/app_state.h"
#include "app/kept_test.h"
#include "app/result_table.h"
#include "app/test_log.h"
#include "app/test_record.h"
#include "app/work_directory.h"
#include "chain/extraction_result.h"
#include "door/door.h"
#include "host/dos.h"

namespace {

// clang-format off
// The verdicts after an extraction on the ZIP test's path; the word "ZIP"
// is the extension under test. An unlisted result is not logged.
constexpr result_row zip_verdicts[] = {
    {-1, -1,
     {{12, no_colour, "\n\rAn error has occurred!  Please tell your sysop that there\n\r"},
      {no_colour, no_colour, "not enough RAM available to run SCAN.\n\r"}},
     next_log},
    {0, 0,
     {{10, no_colour, "\n\r SCAN "},
      {12, no_colour, "has detected "},
      {142, no_colour, "NO "},
      {1, 12, "viruses in this ", fill_extension, " file!\n\r"}},
     next_log},
    {1, 1,
     {{138, no_colour, "    *** W A R N I N G !!! ***\n\r"},
      {1, 13, "\n\r SCAN has detected one or more viruses in this ", fill_extension, " file!\n\r"},
      {no_colour, no_colour, " Do NOT download this file!  Please notify your sysop!\n\r"}},
     next_log},
    {2, 2,
     {{12, no_colour, "\n\r An error has occurred while running SCAN!\n\r"}},
     next_log},
    {INT16_MIN, INT16_MAX,
     {{12, no_colour, "\n\r Unknown error in Scan!  Please notify your sysop.\n\r"}},
     next_no_log},
};

// The verdicts after an ARJ extraction: no blank line before the virus
// text, and every result is logged.
constexpr result_row arj_verdicts[] = {
    {-1, -1,
     {{12, no_colour, "\n\rAn error has occurred!  Please tell your sysop that there\n\r"},
      {no_colour, no_colour, "not enough RAM available to run SCAN.\n\r"}},
     next_log},
    {0, 0,
     {{10, no_colour, "\n\r SCAN "},
      {12, no_colour, "has detected "},
      {142, no_colour, "NO "},
      {1, 12, "viruses in this ARJ file!\n\r"}},
     next_log},
    {1, 1,
     {{138, no_colour, "    *** W A R N I N G !!! ***\n\r"},
      {1, 13, " SCAN has detected one or more viruses in this ARJ file!\n\r"},
      {no_colour, no_colour, " Do NOT download this file!  Please notify your sysop!\n\r"}},
     next_log},
    {2, 2,
     {{12, no_colour, "\n\r An error has occurred while running SCAN!\n\r"}},
     next_log},
    {INT16_MIN, INT16_MAX,
     {{12, no_colour, "\n\r Unknown error in Scan!  Please notify your sysop.\n\r"}},
     next_log},
};
// clang-format on

constexpr int zip_verdict_count = sizeof zip_verdicts / sizeof zip_verdicts[0];
constexpr int arj_verdict_count = sizeof arj_verdicts / sizeof arj_verdicts[0];

// The name as stored; the host ignores the trailing blank, as DOS does.
constexpr char scan_program[] = "scan ";
constexpr int scan_target_length = 58;

}  // namespace

void scan_and_show_verdict(archive_kind kind, int16_t extract_result) {
    char target[scan_target_length + 1];
    std::snprintf(target, sizeof target, "%s\\*.*", app.work_directory);
    // Any failure of the extractor leaves the scan unable to read clean,
    // even one that could not mark the directory itself (not started,
    // stopped, or gone before it could); only one that never ran its own
    // chain says nothing of why, so the reason is the door's then.
    char why[extraction_why_length + 1];
    if (extraction_failed(extract_result, why, sizeof why)) {
        mark_extraction_incomplete();
        if (extract_result == extraction_not_started || extract_result >= extraction_signalled)
            add_test_reason(why);
    }

    door_set_attrib(12);
    door_printf("\n\r Scanning ");
    door_set_attrib(14);
    door_printf("%s ", app.file_name);
    door_set_attrib(12);
    door_printf("for viruses...");
    dos_write_stdout("\n\n");

    const char* const arguments[] = {"/nomem", target};
    const int16_t scan_result = kept_test_served() ? kept_test_scan_result()
                                                   : to_result(run_and_wait(scan_program, arguments, 2));
    // Recorded before the verdict, which a hang-up may cut short.
    write_test_record(kind, extract_result, true, scan_result);
    const result_row& row = kind == archive_arj
                                ? find_result_row(arj_verdicts, arj_verdict_count, scan_result)
                                : find_result_row(zip_verdicts, zip_verdict_count, scan_result);
    show_result_row(row, {app.extension, "SCAN"});
    keep_test_verdict();
    if (row.next == next_log && app.log_enabled == 1) write_test_log(extract_result, scan_result);
}
