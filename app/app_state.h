// The application's settings and the names of the file under test, each
// written once per run.
#pragma once
#include <cstdint>

constexpr int work_directory_length = 54;
constexpr int file_area_length = 60;  // the argument and one backslash
constexpr int file_area_argument_length = file_area_length - 1;
constexpr int file_name_length = 12;
constexpr int archive_path_length = 72;
// Most extensions a caller may be let test: the refusal names each of
// them, on two lines of the screen at most.
constexpr int format_capacity = 12;
constexpr int extension_length = 3;

// The extensions a caller may test, upper case, in the sysop's order.
struct format_list {
    int count;
    char extensions[format_capacity][extension_length + 1];
};

struct app_state {
    char work_directory[work_directory_length + 1];
    int16_t log_enabled;
    char file_area[file_area_length + 1];
    char file_name[file_name_length + 1];
    char archive_path[archive_path_length + 1];
    format_list formats;
    char extension[extension_length + 1];  // of the archive under test
    int32_t tool_time_cap;                 // seconds each tool may run
};

extern app_state app;

// Puts every record of the application back to its program-load value:
// the settings and names above, and the work directory given up.
void app_reset();
