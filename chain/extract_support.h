// What the extractors of the test chain share: the tool a setting names, a
// scratch directory of their own, the archive's bytes, the paths members
// land on, what was written, and the outcome's reason.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "chain/extract_programs.h"
#include "chain/extractor.h"

constexpr int support_path_capacity = 4096;

// The last part of a path: the name a tool is told by.
const char* support_last_part(const char* path);

// The absolute path of the program its setting names (its default when
// unset); false, with a line for the sysop naming the setting, when it is
// no executable file or is one of the adapters themselves.
bool support_tool(extract_tool tool, char* path);

// support_tool, with the outcome failed as not installed when it is not
// there.
bool support_find_tool(extract_tool tool, char* path, extract_outcome* outcome);

// A directory of its own under $TMPDIR, removed with all it holds when it
// goes out of scope, on every way out.
struct scratch_dir {
    char path[support_path_capacity] = {};
    bool made = false;
    scratch_dir();
    ~scratch_dir();
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;
};

// A file's bytes, mapped read-only for as long as it is in scope.
struct mapped_file {
    const unsigned char* data = nullptr;
    size_t size = 0;
    bool ok = false;
    explicit mapped_file(const char* path);
    ~mapped_file();
    mapped_file(const mapped_file&) = delete;
    mapped_file& operator=(const mapped_file&) = delete;
};

// Writes bytes [from, to) of data to a new file at path.
bool support_write_slice(const char* path, const unsigned char* data, uint64_t from, uint64_t to);

// True when no character of the absolute path can reach a tool as more
// than a name: letters, digits and . _ - / alone.
bool support_plain_name(const char* path);

// The path a member name lands on as the extractors write it, compared the
// way a DOS caller's extractor would find it: backslash and slash both
// separate, empty and "." parts dropped, a leading "/" dropped, ASCII case
// folded. A ".." part sets *climbs and is dropped, as unzip does.
std::string support_path_key(const std::string& name, bool* climbs);

// One member as it lands.
struct landing {
    std::string key;   // support_path_key of its name, under any prefix
    std::string name;  // as the archive spells it
    bool directory;
};

// Finds two members that land on one path, at least one of them no
// directory; false when there are none.
bool support_same_path(const std::vector<landing>& members, std::string* first,
                       std::string* second);

// Counts the regular files under dir and their bytes, links not followed.
void support_count_written(const char* dir, uint64_t* files, uint64_t* bytes);

// The outcome as it is before anything was tried.
void support_outcome_start(extract_outcome* outcome);

// Sets the reason the outcome is not complete, unless one is set already:
// the first reason found is the one told.
void support_fail(extract_outcome* outcome, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// The setting's value as the sysop wrote it, for a reason; the number when
// the setting is unset or no number.
std::string support_cap_text(const char* variable, uint64_t fallback);

// Checks what was written under dest against what the records declare:
// a cap passed, or less or more than declared, makes it not complete.
void support_check_written(const char* dest, uint64_t declared_files, uint64_t declared_bytes,
                           const extract_budget& budget, extract_outcome* outcome);
