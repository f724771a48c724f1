#include "app/test_log.h"

#include <cstdio>

#include "app/app_state.h"
#include "chain/record_file.h"
#include "host/dos.h"

namespace {

constexpr char log_file_name[] = "TORMALI.LOG";
// 71 characters from 2000 on, the line end and room for an odd clock.
constexpr int log_line_capacity = 96;

const char* const month_names[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                     "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

struct status_text {
    int16_t lowest;
    int16_t highest;
    const char* text;
};

// The last row of each table holds every other result. Both tables serve
// ZIP and ARJ tests alike.
constexpr status_text extraction_status[] = {
    {-1, -1, "Not enough free RAM."},
    {0, 0, "No errors in file..."},
    {1, 4, "Errors in file..."},
    {INT16_MIN, INT16_MAX, "Unknown errors..."},
};
constexpr status_text scan_status[] = {
    {-1, -1, " SCAN not performed.."},
    {0, 0, " No viruses found...."},
    {1, 1, " => VIRUS in file. <="},
    {2, 2, " Problem with SCAN..."},
    {INT16_MIN, INT16_MAX, " Error writing log..."},
};

template <size_t count>
const char* status_for(const status_text (&table)[count], int16_t result) {
    for (const status_text& row : table)
        if (result >= row.lowest && result <= row.highest) return row.text;
    return table[count - 1].text;
}

// Opens the log as every record file of the sysop's is opened.
std::FILE* open_log() {
    char host_path[dos_host_path_capacity];
    if (!dos_resolve_path(log_file_name, host_path, sizeof host_path)) return nullptr;
    return record_file_open(host_path);
}

}  // namespace

void write_test_log(int16_t extract_result, int16_t scan_result) {
    std::FILE* log = open_log();
    if (log == nullptr) {
        dos_write_stdout("\n*** PANIC *** Can't open log file!\n");
        return;
    }
    dos_date today;
    dos_get_date(&today);
    const char* month =
        today.month >= 1 && today.month <= 12 ? month_names[today.month - 1] : "???";

    char line[log_line_capacity];
    std::snprintf(line, sizeof line, "%2d-%s-%d  %-14s  %-20s  %-21s\n", today.day, month,
                  today.year - 1900, app.file_name, status_for(extraction_status, extract_result),
                  status_for(scan_status, scan_result));
    dos_write_text(log, line);
    // A full disk shows at the write or only at the close, which writes
    // what the library still holds.
    const bool written = std::ferror(log) == 0;
    if (std::fclose(log) != 0 || !written)
        dos_write_stdout("\n*** PANIC *** Can't write log file!\n");
}
