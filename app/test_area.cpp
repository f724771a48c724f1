/*
 * Keeps at most one temporary directory and points TMPDIR at it meanwhile. Making one first drops
 * an area still held, then saves the present TMPDIR; removing puts that back. A non-empty
 * area.path is the sign that an area is held.
 */
#include "app/test_area.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "chain/owned_area.h"

namespace {

constexpr char area_kind[] = "tormali-door";
constexpr char tmpdir_variable[] = "TMPDIR";

struct test_area_state {
    char path[owned_area_path_capacity];         // empty while there is none
    char door_tmpdir[owned_area_path_capacity];  // the door's own TMPDIR, while the area stands in
    bool had_tmpdir;
    bool removed_at_exit;  // the process end removes it too
};
test_area_state area = {{}, {}, false, false};

// The door's own TMPDIR when it names an absolute directory, else /tmp.
const char* base_directory() {
    // While an area is held, TMPDIR names the area itself, so the saved value is used instead.
    const char* directory = area.path[0] == '\0' ? std::getenv(tmpdir_variable)
                            : area.had_tmpdir    ? area.door_tmpdir
                                                 : nullptr;
    return directory != nullptr && directory[0] == '/' ? directory : "/tmp";
}

void remove_area_at_exit() {
    test_area_remove();
}

}  // namespace

const char* test_area_base() {
    return base_directory();
}

int test_area_make() {
    test_area_remove();
    const char* own = std::getenv(tmpdir_variable);
    area.had_tmpdir = own != nullptr;
    if (own != nullptr) {
        const int length = std::snprintf(area.door_tmpdir, sizeof area.door_tmpdir, "%s", own);
        // A cut copy would later be restored as another path, so this stops before TMPDIR is
        // changed.
        if (length < 0 || length >= static_cast<int>(sizeof area.door_tmpdir)) return ENAMETOOLONG;
    }
    if (!owned_area_make(base_directory(), area_kind, area.path)) return errno;
    if (setenv(tmpdir_variable, area.path, 1) != 0) {
        // Saved first, as the removal may overwrite errno.
        const int error = errno;
        test_area_remove();
        return error;
    }
    // Registered once; if atexit fails, the flag stays false and the next make tries again.
    if (!area.removed_at_exit) area.removed_at_exit = std::atexit(remove_area_at_exit) == 0;
    return 0;
}

void test_area_remove() {
    // A repeated call, such as the one at exit, leaves TMPDIR alone.
    if (area.path[0] == '\0') return;
    if (area.had_tmpdir)
        setenv(tmpdir_variable, area.door_tmpdir, 1);
    else
        unsetenv(tmpdir_variable);
    owned_area_remove(area.path);
    area.path[0] = '\0';
}

void test_area_sweep() {
    owned_area_sweep(base_directory(), area_kind);
}
