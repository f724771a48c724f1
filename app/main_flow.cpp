#include "app/main_flow.h"

#include <cstdio>
#include <cstring>

#include "app/app_state.h"
#include "app/archive_test.h"
#include "app/config.h"
#include "app/file_name.h"
#include "app/adapter_settings.h"
#include "app/formats.h"
#include "app/kept_test.h"
#include "app/title_screen.h"
#include "app/wait_seconds.h"
#include "app/work_directory.h"
#include "door/door.h"
#include "host/dos.h"

namespace {

// The BBS gave no file area, or one too long to hold with its backslash:
// the door cannot know where to look.
[[noreturn]] void missing_file_area() {
    dos_write_stdout("\nYou must provide TORMALI with the file area!");
    dos_write_stdout("\nPlease read the docs for a full explanation.\n\n");
    door_printf("\n\rThere is an error in the door set-up.  Please notify your sysop!\n\r");
    door_exit(1, 0);
}

// The extension is all after the first dot: the name's check leaves at
// most three characters there. A name without a dot has none.
void take_extension() {
    const char* dot = std::strchr(app.file_name, '.');
    std::snprintf(app.extension, sizeof app.extension, "%s", dot != nullptr ? dot + 1 : "");
}

}  // namespace

void door_main_flow(int argument_count, const char* const* arguments) {
    // The configuration comes first, so that its failure is the one
    // reported when the argument is missing too.
    read_config();
    if (argument_count < 2 || std::strlen(arguments[1]) > file_area_argument_length)
        missing_file_area();
    std::snprintf(app.file_area, sizeof app.file_area, "%s\\", arguments[1]);

    door_init();
    show_title_screen();
    // While the caller reads the title: nothing of it waits for the file name.
    read_adapter_settings();
    // The signature key is asked for while the caller types the name; no
    // other child runs until it came.
    kept_test_start();
    ask_file_name();
    kept_test_wait();

    take_extension();
    if (!format_enabled(app.extension)) {
        char refusal[format_refusal_capacity];
        format_refusal_line(app.formats, refusal);
        door_set_attrib(9);
        door_printf("%s", refusal);
        door_printf("\n\r The file name you entered does NOT have one of these extensions.\n\r");
        wait_seconds(6);
        door_exit(0, 0);
    }
    if (std::strcmp(app.extension, "ARJ") == 0)
        test_arj_archive();
    else
        test_zip_archive();

    empty_work_directory();
    door_set_attrib(11);
    door_printf("\n\r                      <Press any key to return to the BBS>");
    door_get_key(1);
    door_exit(0, 0);
}
