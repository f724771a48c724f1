// The DOS services the door uses, over the host's own file system and
// processes. Paths are DOS-style: backslash and slash both separate
// components, and each component is found on disk without regard to case.
#pragma once
#include <cstdint>
#include <cstdio>

// Longest host path a DOS name resolves to, NUL included.
constexpr int dos_host_path_capacity = 4096;

// Resolves a DOS-style path to the host path that names it on disk: each
// existing component spelled as found (case ignored), separators made '/'.
// Components that do not exist are kept as given. False when the result
// would not fit.
bool dos_resolve_path(const char* dos_path, char* host_path, int capacity);

// ---- Files ---------------------------------------------------------------

enum dos_open_mode : uint8_t {
    dos_read_text,       // read; a reader of text drops the CR of CR LF itself
    dos_read_binary,     // read
    dos_update_binary,   // write in place: no create, no truncate (r+b)
    dos_append_text,     // append, created when missing; see dos_write_text
    dos_append_binary,   // append, created when missing; bytes go out as written
};

// Opens a file by a DOS-style path; null when it cannot be opened (errno set).
// Sharing is always deny-none on this host.
std::FILE* dos_open(const char* dos_path, dos_open_mode mode);
// Opens a file by a DOS-style path for reading through a handle of its own
// (a descriptor, closed with close); -1 when it cannot be opened (errno set).
int dos_open_read_handle(const char* dos_path);

// Writes text to a file opened in a text mode: each LF goes out as CR LF.
void dos_write_text(std::FILE* file, const char* text);

// ---- Directory search ----------------------------------------------------

enum : uint8_t {
    dos_attr_read_only = 0x01,
    dos_attr_hidden = 0x02,
    dos_attr_system = 0x04,
    dos_attr_volume = 0x08,
    dos_attr_directory = 0x10,
    dos_attr_archive = 0x20,
};

constexpr int dos_name_capacity = 13;  // 8.3 name and its NUL
// Longest name of one host directory entry, NUL included.
constexpr int dos_host_name_capacity = 256;

// One search, as DOS keeps it in the disk transfer area.
struct dos_find_data {
    char name[dos_name_capacity];  // the entry's name as found on disk
    uint8_t attrib;                // its DOS attributes
    uint32_t size;                 // its size in bytes (low 32 bits)
    // Search state of the host; not for the caller.
    char directory[dos_host_path_capacity];
    char pattern[dos_host_path_capacity];
    uint8_t mask;
    long position;                           // entries returned so far
    char last_name[dos_host_name_capacity];  // the last one, in full
};

// Find first: 0 when an entry matches pattern (wildcards * and ? in the last
// component, case ignored) and mask, under DOS rules: ordinary files always;
// directories only with dos_attr_directory, hidden (dot files) and system
// files only when asked; a file the door may not write counts as read-only.
// A symbolic link to a file counts as that file. One to a directory counts
// as that directory when the pattern is its plain name, and as a system file
// in a wildcard search, so no walk descends through it; one to nothing is a
// system file.
// Entries come in byte order of their names, and "." and ".." never. A
// wildcard search passes over names longer than 12 characters, which no
// 8.3 name can hold; a plain name finds its entry whatever its length, and
// then name is left empty rather than cut, so it never names another file.
// Otherwise the errno: ENOENT when nothing matches.
int dos_find_first(const char* pattern, uint8_t attrib_mask, dos_find_data* found);
// Find next: 0 while another entry matches, else the errno (ENOENT at the
// end). Deleting the entry just found, or any other, never makes it skip one.
int dos_find_next(dos_find_data* found);

// ---- Directories and files -----------------------------------------------

// Creates one directory (its last component only). 0, or the errno.
int dos_make_directory(const char* dos_path);
// Deletes one file. 0, or the errno.
int dos_delete_file(const char* dos_path);
// The system's text for an error number.
const char* dos_error_text(int error);
// Removes everything inside a directory: files of every attribute,
// subdirectories with their contents, symbolic links (never followed). The
// directory itself stays, and so does the entry kept_name directly inside
// it when one is given; nothing outside it is touched. With budget_ms at 0
// or above, it stops once that many milliseconds have gone by and answers
// ETIMEDOUT if anything is left. 0, or the first errno; an empty path names
// nothing and answers ENOENT.
int dos_empty_directory(const char* dos_path, const char* kept_name = nullptr,
                        int32_t budget_ms = -1);
// 0 when the directory holds nothing but, at most, the entry except_name
// (hidden entries and names of any length count); ENOTEMPTY when it holds
// more; otherwise the errno that kept it from being read.
int dos_directory_is_empty(const char* dos_path, const char* except_name);
// True when path exists and is the directory, or lies anywhere below it;
// both are taken as the system finds them, links followed.
bool dos_directory_holds(const char* dos_directory, const char* dos_path);
// The same for the program file of this process.
bool dos_directory_holds_program(const char* dos_directory);

// ---- Locks ---------------------------------------------------------------

// Opens a lock file by a DOS-style path, created (mode 0600) when create is
// set and it is missing. Only a plain file is taken: never a link or a
// directory. 0 and the handle in *handle, or the errno.
int dos_lock_open(const char* dos_path, bool create, int* handle);
// Takes the exclusive lock on an open lock file without waiting: 0, or
// EWOULDBLOCK while another process holds it.
int dos_lock_try(int handle);
// Gives the lock up and closes the file. The process end does the same.
void dos_lock_close(int handle);

// ---- Clock ---------------------------------------------------------------

struct dos_date {
    int16_t year;   // e.g. 1992
    uint8_t month;  // 1-12
    uint8_t day;    // 1-31
};
void dos_get_date(dos_date* date);
// Calendar clock: whole seconds since 1 January 1970.
int32_t dos_time_seconds();
// The same clock 64 bits wide, for the sysop's records: the one above wraps
// in January 2038.
int64_t dos_calendar_seconds();
// A sleep inside a pause of whole seconds: until the calendar second turns
// at most.
void dos_nap();

// ---- Text ----------------------------------------------------------------

// Writes the UTF-8 form of a code page 437 text to out, NUL-terminated,
// each byte as the glyph the PC shows for it. A character that would not
// fit is left out with all after it. Answers the bytes written. Room for
// three bytes a character always does.
int dos_text_to_utf8(const char* text, char* out, int capacity);
// A name from a drop file as UTF-8: one a BBS wrote in UTF-8 (text_is_utf8)
// as it is, cut only between characters; any other as dos_text_to_utf8
// has it. Answers the bytes written.
int dos_name_to_utf8(const char* name, char* out, int capacity);

// ---- Child programs ------------------------------------------------------

// Longest DOS command tail, before its carriage return.
constexpr int dos_command_tail_capacity = 126;

// Runs program (no directory, no extension; trailing blanks ignored), found
// in the current directory then along PATH as name, name.COM, name.EXE, with
// the arguments joined into a DOS command tail, and waits for it. Answers
// the exit code 0-255, 256 for an end by Ctrl-C (SIGINT), 512 for any other
// end by a signal, -1 when it could not be started or the tail would pass
// dos_command_tail_capacity. The child gets the tail split at blanks, each
// backslash made a slash and each path spelled as on disk; /dev/null as its
// input, the host's child output as its output, no other descriptor, and a
// process group of its own, which a stop of the door ends (SIGTERM, then
// SIGKILL a second later).
int run_and_wait(const char* program, const char* const* arguments, int count);
// What run_and_wait_until answers for a child it cut short.
constexpr int dos_cut_short = 1024;
// run_and_wait for a child whose work may turn out not to be needed: once
// wake_fd turns readable, and at every check after it, done_early is asked;
// when it answers true the child is stopped as dos_end_child stops it, and
// the answer is dos_cut_short.
int run_and_wait_until(const char* program, const char* const* arguments, int count, int wake_fd,
                       bool (*done_early)());
// Writes to host_path the file run_and_wait would run for the program (the
// current directory, then each PATH entry; the name, then .COM, then .EXE;
// case ignored); false when there is none or it would not fit capacity.
bool dos_find_program(const char* program, char* host_path, int capacity);
// Work the door does while a child runs, called at least every 50 ms
// between its checks (null: none). It may end the process; before it does,
// dos_end_child must have stopped the child.
void dos_set_child_watch(void (*watch)());
// Stops the child now running, if any: SIGTERM to its process group, SIGKILL
// to what is left a second later, then reaps it. For a way out of the door
// from inside the watch; run_and_wait then never returns. Answers the
// milliseconds the stop took (0 when no child ran).
int32_t dos_end_child();

// ---- The child programs' report -----------------------------------------

// Creates a private empty file (mode 0600) under $TMPDIR, or /tmp, and
// names it to the child programs run after this in the environment
// variable given (a name that lasts for the run). One report at a time: a
// report still there is ended first. False when none could be made; then
// the variable names nothing.
bool dos_report_start(const char* variable);
// The report as the children left it, open for reading from its start
// through the descriptor the door made it with, whatever name they gave it
// since; null when there is none. The caller closes it.
std::FILE* dos_report_open();
// Adds a line of the door's own to the report, after what the children
// wrote. False when there is no report or the line could not be written.
bool dos_report_add(const char* line);
// Stops naming the report to child programs and removes it. A report still
// there when the process ends is removed then.
void dos_report_end();

// ---- Standard handles and process end ------------------------------------

// Text for the local console only (the process's standard output / error).
void dos_write_stdout(const char* text);
void dos_write_stderr(const char* text);

// Ends the process with the exit code (its low byte reaches the parent).
[[noreturn]] void dos_exit(int code);
