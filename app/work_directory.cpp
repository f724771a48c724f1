#include "app/work_directory.h"

#include <cerrno>

#include "app/app_state.h"
#include "app/wait_seconds.h"
#include "door/door.h"
#include "host/dos.h"

void prepare_work_directory() {
    // An empty name never names a directory, and is not handed to the
    // system as if it did.
    const bool named = app.work_directory[0] != '\0';
    dos_find_data found;
    if (named && dos_find_first(app.work_directory, dos_attr_directory, &found) == 0) {
        // A session that ended during a test (carrier lost, a hot key, a
        // signal) left that caller's files here; they are not this test's.
        dos_empty_directory(app.work_directory);
        return;
    }

    dos_write_stdout("\nWork directory does not exist.  Attempting to create...");
    const int error = named ? dos_make_directory(app.work_directory) : ENOENT;
    if (error != 0) {
        door_printf("\n\rError in set-up.  Please notify your sysop!");
        dos_write_stderr("\n\nError creating work directory: ");
        dos_write_stderr(dos_error_text(error));
        dos_write_stderr("\n");
        wait_seconds(5);
        door_exit(1, 0);
    }
    dos_write_stdout("Success!\n\n");
}

void empty_work_directory() {
    // Files of every kind and subdirectories go, links are removed and never
    // followed: whatever stays would lie within the next caller's scan.
    if (app.work_directory[0] == '\0') return;
    dos_empty_directory(app.work_directory);
}
