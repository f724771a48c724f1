#include "app/work_directory.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "app/adapter_settings.h"
#include "app/app_state.h"
#include "app/test_area.h"
#include "chain/mark.h"
#include "chain/tool_report.h"
#include "app/wait_seconds.h"
#include "door/door.h"
#include "host/bios.h"
#include "host/dos.h"
#include "host/idle.h"

work_directory_state work_directory_held = work_directory_at_load;

void work_directory_reset() {
    dos_lock_close(work_directory_held.lock_handle);
    work_directory_held = work_directory_at_load;
}

namespace {

// A test on another node runs its extractor and its scanner, each held to
// the tools' time cap, and takes some seconds of its own around them
// (texts, pauses, emptying the directory): one that holds the directory
// longer has gone wrong.
constexpr int32_t tools_in_a_test = 2;
constexpr int32_t door_steps_seconds = 30;

// Seconds a test waits for another node's test to give the directory up.
int32_t lock_wait_seconds() {
    const int32_t cap = app.tool_time_cap > 0 ? app.tool_time_cap : default_tool_time_cap;
    return tools_in_a_test * cap + door_steps_seconds;
}

// True once now has reached target on the calendar clock.
bool reached(int32_t now, int32_t target) {
    return static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(target)) >= 0;
}

// The caller's set-up message and, for the sysop, the reason on one line
// (the parts that are not null, then the system's text for error when it
// is not 0); then the end of the run.
[[noreturn]] void set_up_failure(const char* first, const char* second, const char* third,
                                 int error) {
    door_printf("\n\rError in set-up.  Please notify your sysop!");
    dos_write_stderr("\n\n");
    for (const char* part : {first, second, third})
        if (part != nullptr) dos_write_stderr(part);
    if (error != 0) {
        dos_write_stderr(": ");
        dos_write_stderr(dos_error_text(error));
    }
    dos_write_stderr("\n");
    wait_seconds(5);
    door_exit(1, 0);
}

// The work directory, named, and what is wrong with it.
[[noreturn]] void work_directory_failure(const char* what, int error = 0) {
    set_up_failure("Work directory ", app.work_directory, what, error);
}

// Refused: the directory is not the door's to empty.
[[noreturn]] void refused(const char* why, int error = 0) {
    char what[128];
    std::snprintf(what, sizeof what, " refused: %s", why);
    work_directory_failure(what, error);
}

// Makes the directory when it is missing; answers whether it did.
bool create_when_missing() {
    const bool named = app.work_directory[0] != '\0';
    dos_find_data found;
    if (named && dos_find_first(app.work_directory, dos_attr_directory, &found) == 0) return false;
    dos_write_stdout("\nWork directory does not exist.  Attempting to create...");
    const int error = named ? dos_make_directory(app.work_directory) : ENOENT;
    if (error != 0) set_up_failure("Error creating work directory", nullptr, nullptr, error);
    dos_write_stdout("Success!\n\n");
    return true;
}

// Emptying the work directory must never reach what the door stands on.
void refuse_what_holds_the_door() {
    const char* const drop_dir = door_control.drop_file_dir;
    if (dos_directory_holds(app.work_directory, "."))
        refused("it is or holds the current directory");
    if (dos_directory_holds(app.work_directory, drop_dir))
        refused("it is or holds the drop file directory");
    if (dos_directory_holds(app.work_directory, app.file_area))
        refused("it is or holds the file area");
    if (dos_directory_holds_program(app.work_directory))
        refused("it holds the door's own program");
}

// The mark's DOS path: the work directory's own, its last separator
// dropped, with the suffix.
constexpr int mark_path_length = work_directory_length + sizeof work_mark_suffix;

void mark_path(char (&mark)[mark_path_length + 1]) {
    std::snprintf(mark, sizeof mark, "%s", app.work_directory);
    size_t length = std::strlen(mark);
    while (length > 1 && (mark[length - 1] == '\\' || mark[length - 1] == '/')) mark[--length] = '\0';
    std::snprintf(mark + length, sizeof mark - length, "%s", work_mark_suffix);
}

// True when the directory holds the mark an earlier door kept inside it
// (a plain file): it is the door's, whatever a cut-short test left there.
bool marked_inside_by_an_earlier_door() {
    char old_mark[work_directory_length + 1 + sizeof work_old_mark_name];
    std::snprintf(old_mark, sizeof old_mark, "%s\\%s", app.work_directory, work_old_mark_name);
    int handle = -1;
    if (dos_lock_open(old_mark, false, &handle) != 0) return false;
    dos_lock_close(handle);
    return true;
}

// Opens the mark of a directory that is the door's own, or marks one that
// is empty (just made, or handed over) or that an earlier door marked
// inside; refuses any other. Answers the mark's handle.
int open_own_mark(bool created) {
    char mark[mark_path_length + 1];
    mark_path(mark);
    int handle = -1;
    int error = dos_lock_open(mark, false, &handle);
    if (error == 0) return handle;
    if (error != ENOENT) refused("its mark beside it is not a plain file", error);
    // Another node's door may be marking it at this moment: its mark comes
    // before anything else it puts there.
    const bool adopted = created || marked_inside_by_an_earlier_door();
    const int emptiness = adopted ? 0 : dos_directory_is_empty(app.work_directory, nullptr);
    if (emptiness == ENOTEMPTY) {
        if (dos_lock_open(mark, false, &handle) == 0) return handle;
        refused("it holds files the door did not put there (empty it to hand it over)");
    }
    if (emptiness == ENOTDIR) refused("it is not a directory");
    if (emptiness != 0) refused("it cannot be read", emptiness);
    error = dos_lock_open(mark, true, &handle);
    if (error != 0) refused("it cannot be marked as the door's beside it", error);
    return handle;
}

// Takes the lock, waiting while another node's test holds it; the caller
// is watched meanwhile, and has been told to stand by.
void take_lock(int handle) {
    const int32_t give_up = dos_time_seconds() + lock_wait_seconds();
    int error;
    while ((error = dos_lock_try(handle)) == EWOULDBLOCK) {
        if (reached(dos_time_seconds(), give_up)) {
            dos_lock_close(handle);
            work_directory_failure(" busy: another test did not give it up in time");
        }
        door_poll_waiting();
        // The lock is tried again every tick; the poll's own timers lie
        // much further off.
        host_wake_by(tick_count() + 1);
        host_idle();
    }
    if (error != 0) {
        dos_lock_close(handle);
        work_directory_failure(" cannot be locked", error);
    }
    work_directory_held.lock_handle = handle;
}

void release_lock() {
    test_area_remove();
    dos_lock_close(work_directory_held.lock_handle);
    work_directory_held.lock_handle = -1;
    door_at_exit(nullptr);
}

// A session that ends in the middle of a test (carrier lost, a hot key,
// a stop signal, time up) leaves nothing of its caller, as far as the time
// the door has left allows; what stays is emptied before the next test.
void empty_on_the_way_out(int32_t budget_ms) {
    if (work_directory_held.lock_handle < 0) return;
    const int error = dos_empty_directory(app.work_directory, nullptr, budget_ms);
    if (error != 0) {
        dos_write_stderr("\n\nWork directory left for the next test to empty: ");
        dos_write_stderr(dos_error_text(error));
        dos_write_stderr("\n");
    }
    release_lock();
}

}  // namespace

void prepare_work_directory() {
    const bool created = create_when_missing();
    refuse_what_holds_the_door();
    take_lock(open_own_mark(created));
    door_at_exit(empty_on_the_way_out);
    // A session that ended during a test may have left that caller's
    // files; a test never scans with anything but its own.
    const int error = dos_empty_directory(app.work_directory);
    if (error != 0) work_directory_failure(" cannot be emptied", error);
    const int area_error = test_area_make();
    if (area_error != 0)
        set_up_failure("Scratch directory under ", test_area_base(), " cannot be made", area_error);
}

void empty_work_directory() {
    // Files of every kind and subdirectories go, links are removed and never
    // followed: whatever stays would lie within the next caller's scan.
    if (work_directory_held.lock_handle < 0) return;
    const int error = dos_empty_directory(app.work_directory);
    if (error != 0) {
        dos_write_stderr("\n\nWork directory not emptied after the test: ");
        dos_write_stderr(dos_error_text(error));
        dos_write_stderr("\n");
    }
    release_lock();
}

void mark_extraction_incomplete() {
    // The extractors' own mark: a directory of this name at the top of the
    // work directory is what the scanner looks for.
    char mark[work_directory_length + sizeof mark_prefix + sizeof "door"];
    std::snprintf(mark, sizeof mark, "%s\\%sdoor", app.work_directory, mark_prefix);
    const int error = dos_make_directory(mark);
    if (error != 0 && error != EEXIST) {
        dos_write_stderr("\n\nCannot mark the work directory as unpacked incompletely: ");
        dos_write_stderr(dos_error_text(error));
        dos_write_stderr("\n");
    }
}
