/*
 * Groundwork for unpacking an archive with an outside tool: finding the program, lending scratch
 * space and the archive's bytes, and judging what was written. A caller starts the outcome first,
 * since each later check reports through support_fail, which keeps the first reason it is given.
 * Member names are reduced to keys by support_path_key, and support_same_path compares those keys
 * for collisions. After the tool has run, support_check_written walks the destination and sets the
 * totals against the budget and the declared figures. The walk's totals are variables of the whole
 * file, so two counts must not run at once.
 */
#include "chain/extract_support.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "chain/report.h"
#include "chain/runner.h"

namespace {

// Descriptors nftw may hold open at once.
constexpr int walk_fd_limit = 32;

// The totals of one count, for the nftw callback.
uint64_t counted_files = 0;
uint64_t counted_bytes = 0;

// Counts one regular file of a walk.
int count_one(const char*, const struct stat* st, int type, struct FTW*) {
    // With FTW_PHYS a symbolic link arrives as FTW_SL, so neither it nor its target is counted;
    // the second test drops FIFOs, sockets and device nodes, which nftw also reports as FTW_F.
    if (type == FTW_F && S_ISREG(st->st_mode)) {
        ++counted_files;
        counted_bytes += static_cast<uint64_t>(st->st_size);
    }
    return 0;
}

// Removes one entry of a walk, deepest first.
int remove_one(const char* path, const struct stat*, int type, struct FTW*) {
    if (type == FTW_DP || type == FTW_D)
        rmdir(path);
    else
        unlink(path);
    // Zero even when a removal failed: any other value would end the walk and leave the remaining
    // entries behind.
    return 0;
}

// True when the text is a whole decimal number.
bool is_number(const char* text) {
    // Null is accepted so that a getenv result can be passed straight in.
    if (text == nullptr || *text == '\0') return false;
    for (const char* p = text; *p != '\0'; ++p)
        if (*p < '0' || *p > '9') return false;
    return true;
}

}  // namespace

// True when path is one of the adapters beside the one that started this
// program (TORMALI_ADAPTER): a setting naming it would start the unpacker
// again from inside itself, for ever.
static bool is_an_adapter(const char* path) {
    const char* adapter = std::getenv("TORMALI_ADAPTER");
    char own[support_path_capacity];
    // With no adapter named, or one that does not resolve, there is nothing to compare with and
    // the path passes.
    if (adapter == nullptr || realpath(adapter, own) == nullptr) return false;
    const char* own_slash = std::strrchr(own, '/');
    const char* slash = std::strrchr(path, '/');
    // Both must lie in the same directory: equal lengths up to the last slash, then equal bytes.
    // "/opt/a/arj" and "/opt/a/unpack" both have it at 6 and share "/opt/a", so the name is looked
    // at next.
    if (own_slash == nullptr || slash == nullptr || own_slash - own != slash - path ||
        std::strncmp(own, path, static_cast<size_t>(slash - path)) != 0)
        return false;
    for (const char* name : {"pkunzip", "arj", "unpack", "scan", "tormali-unpack"})
        if (std::strcmp(slash + 1, name) == 0) return true;
    return false;
}

bool support_tool(extract_tool tool, char* path) {
    const char* variable = extract_program_of(tool).setting;
    const char* named = std::getenv(variable);
    if (named == nullptr || *named == '\0') named = extract_program_of(tool).default_path;
    struct stat st;
    char line[report_text_length + 1];
    // realpath fills the caller's buffer, which must hold support_path_capacity bytes. Links are
    // resolved before the adapter check, so a link that leads to an adapter is caught under its
    // real name.
    if (realpath(named, path) == nullptr || stat(path, &st) != 0 || !S_ISREG(st.st_mode) ||
        access(path, X_OK) != 0) {
        std::snprintf(line, sizeof line, "%s: cannot run \"%s\"; set the real tool's path in adapters.conf",
                      variable, named);
        report_say(line);
        return false;
    }
    if (is_an_adapter(path)) {
        std::snprintf(line, sizeof line, "%s: \"%s\" is one of the adapters; set the real tool's path",
                      variable, named);
        report_say(line);
        return false;
    }
    return true;
}

const char* support_last_part(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

bool support_find_tool(extract_tool tool, char* path, extract_outcome* outcome) {
    if (support_tool(tool, path)) return true;
    support_fail(outcome, "%s is not installed (%s)",
                 support_last_part(extract_program_of(tool).default_path),
                 extract_program_of(tool).setting);
    return false;
}

scratch_dir::scratch_dir() {
    const char* base = std::getenv("TMPDIR");
    if (base == nullptr || *base == '\0') base = "/tmp";
    const int length = std::snprintf(path, sizeof path, "%s/tormali-chain.XXXXXX", base);
    // A cut-off path must not reach mkdtemp, which replaces the six X's in place. The destructor
    // removes something only when made is set.
    made = length > 0 && length < static_cast<int>(sizeof path) && mkdtemp(path) != nullptr;
}

scratch_dir::~scratch_dir() {
    // FTW_DEPTH hands over a directory after its contents, so rmdir finds it empty; FTW_PHYS keeps
    // the walk from following a link out of the scratch directory.
    if (made) nftw(path, remove_one, walk_fd_limit, FTW_DEPTH | FTW_PHYS);
}

mapped_file::mapped_file(const char* path) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        size = static_cast<size_t>(st.st_size);
        // mmap refuses a length of zero, so an empty file is ok with data left null; callers must
        // go by size before reading.
        if (size == 0) {
            ok = true;
        } else {
            void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
            if (mapped != MAP_FAILED) {
                data = static_cast<const unsigned char*>(mapped);
                ok = true;
            }
        }
    }
    // The mapping outlives the descriptor.
    close(fd);
}

mapped_file::~mapped_file() {
    if (data != nullptr) munmap(const_cast<unsigned char*>(data), size);
}

bool support_write_slice(const char* path, const unsigned char* data, uint64_t from, uint64_t to) {
    // O_EXCL makes this fail when the path already exists, so nothing is overwritten. The caller
    // guarantees that data reaches to the end of the range.
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = true;
    while (ok && from < to) {
        // write may take fewer bytes than asked, so from moves on by what was taken until it meets
        // to.
        const ssize_t wrote = write(fd, data + from, static_cast<size_t>(to - from));
        if (wrote <= 0) ok = false;
        from += static_cast<uint64_t>(wrote > 0 ? wrote : 0);
    }
    // close comes first in the test so that it runs after a failed write too; its own error also
    // counts as failure.
    return close(fd) == 0 && ok;
}

bool support_plain_name(const char* path) {
    // A leading slash also means that the name cannot be read as a switch.
    if (path[0] != '/') return false;
    for (const char* p = path; *p != '\0'; ++p) {
        const char c = *p;
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '.' || c == '_' || c == '-' || c == '/';
        if (!plain) return false;
    }
    return true;
}

// "\Docs//./..\A.TXT" gives "docs/a.txt" and sets *climbs. The flag is never cleared here, so the
// caller sets it to false beforehand.
std::string support_path_key(const std::string& name, bool* climbs) {
    std::string key;
    size_t at = 0;
    while (at <= name.size()) {
        size_t end = at;
        while (end < name.size() && name[end] != '/' && name[end] != '\\') ++end;
        const std::string part = name.substr(at, end - at);
        if (part == "..") {
            *climbs = true;
        } else if (!part.empty() && part != ".") {
            if (!key.empty()) key += '/';
            for (char c : part)
                key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        }
        at = end + 1;
    }
    return key;
}

bool support_same_path(const std::vector<landing>& members, std::string* first,
                       std::string* second) {
    std::vector<size_t> order(members.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Sorting indices leaves members untouched and brings equal keys side by side. Being stable,
    // it keeps archive order among equals, so *first is the earlier member.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return members[a].key < members[b].key; });
    for (size_t i = 1; i < order.size(); ++i) {
        const landing& a = members[order[i - 1]];
        const landing& b = members[order[i]];
        // A directory listed twice is harmless. In a run of equal keys holding a file, that file
        // has a neighbour with the same key, so comparing neighbours is enough.
        if (a.key == b.key && !(a.directory && b.directory)) {
            *first = a.name;
            *second = b.name;
            return true;
        }
    }
    return false;
}

void support_count_written(const char* dir, uint64_t* files, uint64_t* bytes) {
    // nftw passes no argument of the caller's to its callback, hence the shared totals, cleared
    // before each walk.
    counted_files = 0;
    counted_bytes = 0;
    nftw(dir, count_one, walk_fd_limit, FTW_PHYS);
    *files = counted_files;
    *bytes = counted_bytes;
}

void support_outcome_start(extract_outcome* outcome) {
    outcome->tool_status = run_not_started;
    outcome->complete = false;
    outcome->why[0] = '\0';
    outcome->over_cap = false;
    outcome->timed_out = false;
}

void support_fail(extract_outcome* outcome, const char* format, ...) {
    // An empty why means no failure so far, which is why support_outcome_start must have run
    // before this.
    if (outcome->why[0] != '\0') return;
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(outcome->why, sizeof outcome->why, format, arguments);
    va_end(arguments);
}

std::string support_cap_text(const char* variable, uint64_t fallback) {
    const char* value = std::getenv(variable);
    // A value such as "5G" is not all digits, so the fallback is shown instead.
    if (is_number(value)) return value;
    return std::to_string(fallback);
}

void support_check_written(const char* dest, uint64_t declared_files, uint64_t declared_bytes,
                           const extract_budget& budget, extract_outcome* outcome) {
    uint64_t files = 0;
    uint64_t bytes = 0;
    support_count_written(dest, &files, &bytes);
    // The caps are tested before the declared totals so that a passed cap is the reason told;
    // over_cap is set even when an earlier reason stands.
    if (bytes > budget.bytes_left) {
        outcome->over_cap = true;
        support_fail(outcome, "it unpacks to more than the size cap of %s allows",
                     support_cap_text("TORMALI_SIZE_CAP", budget.bytes_left).c_str());
    }
    if (files > budget.files_left) {
        outcome->over_cap = true;
        support_fail(outcome, "it unpacks to more files than the file cap of %s allows",
                     support_cap_text("TORMALI_FILE_CAP", budget.files_left).c_str());
    }
    // With 3 files and 100 bytes declared but 2 files and 150 bytes written, this test and the
    // next both hold, and the shortfall is what gets told.
    if (files < declared_files || bytes < declared_bytes)
        support_fail(outcome,
                     "less was written (%llu files, %llu bytes) than it holds (%llu files, %llu "
                     "bytes): a write failed, the disk is full or a member was overwritten",
                     static_cast<unsigned long long>(files), static_cast<unsigned long long>(bytes),
                     static_cast<unsigned long long>(declared_files),
                     static_cast<unsigned long long>(declared_bytes));
    if (files > declared_files || bytes > declared_bytes)
        support_fail(outcome,
                     "more was written (%llu files, %llu bytes) than its headers declare (%llu "
                     "files, %llu bytes)",
                     static_cast<unsigned long long>(files), static_cast<unsigned long long>(bytes),
                     static_cast<unsigned long long>(declared_files),
                     static_cast<unsigned long long>(declared_bytes));
}
