#include "app/archive_test.h"

#include <cstdio>
#include <cstring>

#include "app/app_state.h"
#include "app/kept_test.h"
#include "app/result_table.h"
#include "app/test_record.h"
#include "app/virus_scan.h"
#include "app/wait_seconds.h"
#include "app/work_directory.h"
#include "door/door.h"
#include "host/dos.h"

namespace {

// clang-format off
// pkunzip's exit codes, and those of unpack, which speaks them for every
// other extension; the word "ZIP" is the extension under test. Whatever
// it says, the scan follows.
constexpr result_row zip_results[] = {
    {-1, -1,
     {{12, no_colour, "\n\rAn error has occurred!  Please tell your sysop that there\n\r"},
      {no_colour, no_colour, "not enough RAM available to run ", fill_program, ".\n\r"}},
     next_scan},
    {0, 0,
     {{12, no_colour, "\n\r No errors in ", fill_extension, " file...\n\r"}},
     next_scan},
    {1, 3,
     {{12, no_colour, "\n\r Warning - Error in ", fill_extension,
       " file.  Please notify your sysop.\n\r"}},
     next_scan},
    {4, 8,
     {{12, no_colour, "\n\r Not enough RAM free to unzip file!  Please notify your sysop.\n\r"}},
     next_scan},
    {9, 9,
     {{14, no_colour, "\n\r ", fill_file_name, " "},
      {12, no_colour, "not found!  Make sure you're in the correct file area.\n\r"}},
     next_scan},
    {50, 50,
     {{12, no_colour, "\n\r Not enough free drive space in the work directory to unzip file."},
      {no_colour, no_colour, "\n\r Please notify your sysop.\n\r"}},
     next_scan},
    {51, 51,
     {{12, no_colour, "\n\r Unexpected EOF in ", fill_extension, " file!"},
      {no_colour, no_colour, "\n\r Please notify your sysop.\n\r"}},
     next_scan},
    {INT16_MIN, INT16_MAX,
     {{12, no_colour, "\n\r Unknown error in Tormali!  Please notify your sysop.\n\r"}},
     next_scan},
};

// arj's exit codes. After the failures that leave nothing worth scanning
// the test ends at once.
constexpr result_row arj_results[] = {
    {-1, -1,
     {{12, no_colour, "\n\rAn error has occurred!  Please tell your sysop that there\n\r"},
      {no_colour, no_colour, "not enough RAM available to run ARJ.\n\r"}},
     next_scan},
    {0, 0,
     {{12, no_colour, "\n\r No errors in ARJ file...\n\r"}},
     next_scan},
    {1, 1,
     {{14, no_colour, "\n\r ", fill_file_name, " "},
      {12, no_colour, "has errors in the archive!  Please notify your sysop.\n\r"}},
     next_scan},
    {2, 4,
     {{12, no_colour, "\n\r Warning - Error in ARJ file.  Please notify your sysop.\n\r"}},
     next_scan},
    {5, 5,
     {{12, no_colour, "\n\r Not enough free drive space in the work directory to unzip file.\n\r"},
      {no_colour, no_colour, "\n\r Please notify your sysop.\n\r"}},
     next_return},
    {6, 7,
     {{12, no_colour, "\n\r Can't open archive (unknown reason).\n\r"}},
     next_return},
    {8, 8,
     {{12, no_colour, "\n\r Not enough RAM free to unarj file!  Please notify your sysop.\n\r"}},
     next_return},
    {INT16_MIN, INT16_MAX,
     {{12, no_colour, "\n\r Unknown error in Tormali!  Please notify your sysop.\n\r"}},
     next_return},
};
// clang-format on

constexpr int zip_result_count = sizeof zip_results / sizeof zip_results[0];
constexpr int arj_result_count = sizeof arj_results / sizeof arj_results[0];

// The extractor on the ZIP test's path: the program run, its name in the
// caller's messages, and the kind the verdict and the record go by.
struct zip_path_extractor {
    const char* program;  // as stored; the host ignores a trailing blank, as DOS does
    const char* shown;
    archive_kind kind;
};
constexpr zip_path_extractor pkunzip = {"pkunzip ", "PKUNZIP", archive_zip};
// Every extension enabled beside ZIP and ARJ: one adapter that knows
// the formats by their bytes.
constexpr zip_path_extractor unpack = {"unpack", "UNPACK", archive_unpack};

constexpr char arj_program[] = "arj";

// Where arj extracts to and what: the work directory with a backslash,
// then "*.*", in one string that reaches arj as two words.
constexpr int arj_target_length = 59;

// Runs the extractor while the archive is hashed; a verdict kept for the
// archive, looked up once the hash is known, stands in for it (and for the
// scan after it) and cuts it short.
int16_t extract_or_serve(archive_kind kind, const char* program, const char* const* arguments,
                         int count) {
    start_test_record(kind);
    const int status = run_and_wait_until(program, arguments, count, test_record_digest_wake(),
                                          kept_test_found_early);
    if (kept_test_find(test_record_digested())) return kept_test_extract_result();
    return to_result(status);
}

// The existence check and the announcement both tests start with; ends
// the run when the archive is not in the file area.
void start_archive_test() {
    dos_find_data found;
    if (dos_find_first(app.archive_path, 0, &found) != 0) {
        door_set_attrib(14);
        door_printf("\n %s", app.file_name);
        door_set_attrib(12);
        door_printf(" does not exist in this file area.");
        wait_seconds(6);
        door_exit(0, 0);
    }
    door_set_attrib(12);
    door_printf("\n\r Uncompressing ");
    door_set_attrib(14);
    door_printf("%s", app.file_name);
    door_set_attrib(12);
    door_printf("  -  Please stand by...");
    dos_write_stdout("\n\n");
}

}  // namespace

void test_zip_archive() {
    const zip_path_extractor& extractor = std::strcmp(app.extension, "ZIP") == 0 ? pkunzip : unpack;
    start_archive_test();
    prepare_work_directory();
    const char* const arguments[] = {"-q-", app.archive_path, app.work_directory};
    const int16_t extract_result = extract_or_serve(extractor.kind, extractor.program, arguments, 3);
    show_result_row(find_result_row(zip_results, zip_result_count, extract_result),
                    {app.extension, extractor.shown});
    scan_and_show_verdict(extractor.kind, extract_result);
}

void test_arj_archive() {
    start_archive_test();
    char target[arj_target_length + 1];
    std::snprintf(target, sizeof target, "%s\\ *.*", app.work_directory);
    prepare_work_directory();
    const char* const arguments[] = {"e", "-ja", app.archive_path, target};
    const int16_t extract_result = extract_or_serve(archive_arj, arj_program, arguments, 4);
    const result_row& row = find_result_row(arj_results, arj_result_count, extract_result);
    // Recorded before the message, which a hang-up may cut short.
    if (row.next == next_return) write_test_record(archive_arj, extract_result, false, 0);
    show_result_row(row, {app.extension, "ARJ"});
    if (row.next == next_return) return;
    scan_and_show_verdict(archive_arj, extract_result);
}
