#include "chain/unpack_archive.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <ftw.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "chain/extractor.h"
#include "chain/file_copy.h"
#include "chain/format.h"
#include "chain/mark.h"
#include "chain/report.h"
#include "chain/runner.h"
#include "chain/walk.h"

namespace {

// What the door hears, per adapter.
struct adapter_codes {
    const char* name;
    archive_format asked;  // the format the door's extension asks for
    bool any_format;       // unpack: whatever the bytes hold
    int usage;             // a bad call or setting: nothing unpacked
    int missing;           // the archive is not there
    int damaged;           // not the format asked for, or not unpacked completely
    int over_cap;          // a cap, or the disk, stopped it
    int refused;           // refused before anything was written
    int no_scan_from;      // the door does not scan after this code and above; 0: always scans
    // The tool's own codes that pass as they are; any other failure is
    // damaged. unzip's 9, for a file that is there, is no ZIP archive.
    int own[10];
};

// unzip's codes are pkunzip's (1-3 errors, 4-8 memory, 9 not found, 50
// disk full, 51 unexpected end); arj's own 0-8 are arj's, 5 a full disk, 6
// an archive it cannot open: after those the door does not scan.
constexpr adapter_codes adapters[] = {
    {"pkunzip", archive_format::zip, false, 3, 9, 3, 50, 3, 0, {1, 2, 3, 4, 5, 6, 7, 8, 50, 51}},
    {"unpack", archive_format::zip, true, 3, 9, 3, 50, 3, 0, {1, 2, 3, 4, 5, 6, 7, 8, 50, 51}},
    {"arj", archive_format::arj, false, 7, 6, 2, 5, 6, 5, {1, 2, 3, 4, 5, 6, 7, 8}},
};

constexpr int cap_digits = 18;

struct unpack_settings {
    uint64_t size_cap = 209715200;
    uint64_t file_cap = 10000;
    uint64_t depth_cap = 12;
    uint64_t time_cap = 60;
};

// The codes of the adapter of this name; null for none.
const adapter_codes* adapter_named(const char* name) {
    for (const adapter_codes& codes : adapters)
        if (std::strcmp(codes.name, name) == 0) return &codes;
    return nullptr;
}

// Reads a whole number above zero from the environment variable name into
// *value, left as it is when unset; false when it is set to anything else.
bool read_count(const char* name, uint64_t* value) {
    const char* text = std::getenv(name);
    if (text == nullptr) return true;
    const size_t length = std::strlen(text);
    if (length == 0 || length > cap_digits || text[0] == '0') return false;
    for (size_t i = 0; i < length; ++i)
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    *value = std::strtoull(text, nullptr, 10);
    return true;
}

bool read_settings(unpack_settings* settings) {
    const struct {
        const char* name;
        uint64_t* value;
        const char* what;
    } counts[] = {
        {"TORMALI_SIZE_CAP", &settings->size_cap, "a number of bytes"},
        {"TORMALI_FILE_CAP", &settings->file_cap, "a number of files"},
        {"TORMALI_DEPTH_CAP", &settings->depth_cap, "a number of directory levels"},
        {"TORMALI_TIME_CAP", &settings->time_cap, "a number of seconds"},
    };
    for (const auto& count : counts) {
        if (read_count(count.name, count.value)) continue;
        char line[report_text_length + 1];
        std::snprintf(line, sizeof line, "%s is not %s: %s", count.name, count.what,
                      std::getenv(count.name));
        report_say(line);
        return false;
    }
    return true;
}

// The archive's plain name for its tools: a link inside the mark, which
// this run owns from the start to the end, so that no directory more is
// made and removed per test. Empty when there is none.
char plain_link[mark_path_length + 1];

void drop_plain_link() {
    if (plain_link[0] != '\0') unlink(plain_link);
    plain_link[0] = '\0';
}

// Ends the call on a stop request: the plain name goes, the extraction so
// far stays marked.
int stopped() {
    drop_plain_link();
    return unpack_stopped;
}

// The bytes and size of the directory tree at path, every level.
uint64_t tree_bytes;
uint64_t tree_files;

int count_entry(const char*, const struct stat* st, int type, FTW*) {
    if (type == FTW_F && S_ISREG(st->st_mode)) {
        tree_bytes += static_cast<uint64_t>(st->st_size);
        ++tree_files;
    }
    return 0;
}

void count_tree(const char* path) {
    tree_bytes = tree_files = 0;
    nftw(path, count_entry, 16, FTW_PHYS);
}

// Says why the caller's archive was not unpacked completely.
void archive_incomplete(archive_format format, const char* why) {
    char line[report_text_length + 1];
    std::snprintf(line, sizeof line, "the %s archive: %s", format_info_of(format).name, why);
    report_incomplete(line);
}

// The door's code for the outcome of the archive the adapter was asked for:
// the tool's own where it ran and said something the door knows (its 0
// too: what is missing is the mark's to tell), the adapter's where it did
// not get that far.
int door_code(const adapter_codes& codes, const extract_outcome& outcome) {
    if (outcome.complete) return 0;
    if (outcome.over_cap) return codes.over_cap;
    if (outcome.refused) return codes.refused;
    if (outcome.tool_status == run_not_started) return codes.usage;
    if (outcome.tool_status == 0) return 0;
    for (int own : codes.own)
        if (own != 0 && own == outcome.tool_status) return own;
    return codes.damaged;
}

struct unpack_run {
    const adapter_codes* codes;
    unpack_settings settings;
    const char* archive;  // as the door named it
    std::string dest;
    const char* mark;
    double deadline;
};

// Gives the archive a plain name in the mark: no character of the caller's
// file name can reach a tool as a switch or a pattern.
bool make_plain_name(const unpack_run& run, archive_format format) {
    char ext[16];
    format_extension(format, ext, sizeof ext);
    drop_plain_link();
    const int length = std::snprintf(plain_link, sizeof plain_link, "%s/unpacking.%s", run.mark, ext);
    if (length <= 0 || length >= static_cast<int>(sizeof plain_link) ||
        symlink(run.archive, plain_link) != 0) {
        plain_link[0] = '\0';
        return false;
    }
    return true;
}

// Unpacks one archive found in the caller's file into dir; true when it
// was unpacked completely.
bool unpack_hit(unpack_run* run, const format_hit& hit, const char* dir, extract_outcome* outcome) {
    *outcome = extract_outcome{};
    if (!make_plain_name(*run, hit.format)) {
        std::snprintf(outcome->why, sizeof outcome->why, "no scratch name could be made for it");
        archive_incomplete(hit.format, outcome->why);
        return false;
    }
    count_tree(run->dest.c_str());
    const unpack_settings& s = run->settings;
    extract_budget budget;
    budget.bytes_left = tree_bytes < s.size_cap ? s.size_cap - tree_bytes : 0;
    budget.files_left = tree_files < s.file_cap ? s.file_cap - tree_files : 0;
    budget.deadline = run->deadline;
    extract_archive(hit.format, plain_link, hit.offset, run->archive, dir, budget, outcome);
    // The extractor's own reason first; the headers' word where it saw
    // nothing wrong.
    if (!outcome->complete)
        archive_incomplete(hit.format, outcome->why[0] != '\0' ? outcome->why : "not unpacked completely");
    else if (hit.encrypted)
        archive_incomplete(hit.format, "it is locked with a password");
    else if (hit.volume && hit.format != archive_format::arj)
        // The ARJ extractor joins the later volumes beside the caller's
        // archive itself, and says so when they are not all there.
        archive_incomplete(hit.format, "it is one part of a split or multi-volume archive");
    else
        return true;
    return false;
}


// The caller's file itself, copied into a directory of its own for the
// scanner: a file that holds no archive, or one that holds more than its
// archives (a self-extracting archive's program, bytes before or after).
// Leaves that directory's path in whole; false when it could not be made.
bool keep_whole(const unpack_run& run, uint64_t size, char (&whole)[mark_path_length + 1]) {
    if (size > run.settings.size_cap) {
        report_incomplete("the file is larger than the size cap, and is not scanned as it is");
        return false;
    }
    const int length = std::snprintf(whole, sizeof whole, "%s/tormali-whole.XXXXXX", run.dest.c_str());
    if (length <= 0 || length >= static_cast<int>(sizeof whole) || mkdtemp(whole) == nullptr) {
        report_incomplete("the file could not be put in place for the scan");
        return false;
    }
    const char* base = std::strrchr(run.archive, '/') + 1;
    const std::string copy = std::string(whole) + "/" + (base[0] != '.' ? base : "file");
    if (!file_copy(run.archive, copy.c_str())) {
        report_incomplete("the file could not be put in place for the scan");
        return false;
    }
    return true;
}

// Moves every entry of the directory from up into the directory to, and
// removes from once it is empty. A name that is taken there already (the
// door's own files, the mark) is never replaced: that entry stays where it
// is, to be scanned there.
void move_up(const char* from, const char* to) {
    const int from_fd = open(from, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int to_fd = open(to, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    DIR* listing = from_fd >= 0 && to_fd >= 0 ? fdopendir(dup(from_fd)) : nullptr;
    if (listing != nullptr) {
        while (const dirent* entry = readdir(listing)) {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
                continue;
            renameat2(from_fd, entry->d_name, to_fd, entry->d_name, RENAME_NOREPLACE);
        }
        closedir(listing);
    }
    if (from_fd >= 0) close(from_fd);
    if (to_fd >= 0) close(to_fd);
    rmdir(from);
}

}  // namespace

bool unpack_adapter_known(const char* adapter) {
    return adapter_named(adapter) != nullptr;
}

int unpack_archive(const char* adapter, const char* archive_path, const char* dest_path) {
    const adapter_codes* codes = adapter_named(adapter);
    if (codes == nullptr) return unpack_unknown_adapter;
    // One call after another in the same program: nothing of the last one's
    // reasons or plain name carries over.
    report_reset();
    report_set_name(codes->name);
    plain_link[0] = '\0';

    unpack_run run{};
    run.codes = codes;
    if (!read_settings(&run.settings)) return codes->usage;
    run.deadline = chain_now() + static_cast<double>(run.settings.time_cap);

    const int dest_made = mkdir(dest_path, 0700);
    char dest[mark_path_length + 1];
    if ((dest_made != 0 && errno != EEXIST) || realpath(dest_path, dest) == nullptr) {
        report_say("cannot make the directory to unpack into");
        return codes->usage;
    }
    run.dest = dest;

    // Marked before anything is looked at: only a complete extraction takes
    // the mark away again.
    char mark[mark_path_length + 1];
    const char* mark_name = nullptr;
    if (!mark_make(dest, mark, &mark_name)) {
        report_incomplete("the work directory could not be marked as being unpacked");
        return codes->damaged;
    }
    char archive[mark_path_length + 1];
    if (realpath(archive_path, archive) == nullptr) {
        report_incomplete("the archive is not there");
        return codes->missing;
    }
    run.archive = archive;
    run.mark = mark;

    // Every archive in the file's bytes: one with another appended is
    // tested as both.
    format_hit hits[format_hit_capacity];
    int count = 0;
    bool more = false;
    // All the file holds is one archive: nothing more for the scanner.
    bool one_archive = false;
    const int fd = open(archive, O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0) close(fd);
        report_incomplete("the archive cannot be read");
        return codes->missing;
    }
    if (st.st_size > 0) {
        void* bytes = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (bytes != MAP_FAILED) {
            const auto* data = static_cast<const unsigned char*>(bytes);
            const size_t length = static_cast<size_t>(st.st_size);
            count = format_scan(data, length, hits, format_hit_capacity, &more);
            one_archive = count == 1 && format_fills_file(hits[0], data, length);
            munmap(bytes, static_cast<size_t>(st.st_size));
        } else {
            report_incomplete("the archive cannot be read");
        }
    }
    close(fd);
    if (more) report_incomplete("the archive holds more archives than can be followed");

    int primary = -1;
    for (int i = 0; i < count && primary < 0; ++i)
        if (codes->any_format || hits[i].format == codes->asked) primary = i;
    int code = 0;
    bool primary_refused = false;
    if (primary < 0 && !(count == 0 && codes->any_format)) {
        char why[report_text_length + 1];
        std::snprintf(why, sizeof why, "it is no %s archive, or a damaged one",
                      format_info_of(codes->asked).name);
        report_incomplete(why);
        code = codes->damaged;
    }
    for (int i = 0; i < count; ++i) {
        if (chain_stop_signal() != 0) return stopped();
        // Each archive is unpacked into an empty directory of its own, so
        // that its extractor counts only what it wrote. What the one asked
        // for holds is then moved up into the directory itself; any other
        // stays in its own beside it.
        std::string dir = std::string(dest) + "/tormali-nested.XXXXXX";
        if (mkdtemp(dir.data()) == nullptr) {
            archive_incomplete(hits[i].format, "no room to unpack it");
            continue;
        }
        extract_outcome outcome;
        const bool complete = unpack_hit(&run, hits[i], dir.c_str(), &outcome);
        if (i == primary) {
            code = complete ? 0 : door_code(*codes, outcome);
            primary_refused = outcome.refused;
            move_up(dir.c_str(), dest);
        }
    }
    drop_plain_link();
    if (chain_stop_signal() != 0) return stopped();

    // What the scanner sees of the file itself, once the extractors have
    // counted what they wrote: nothing more when it is one archive and
    // nothing else, else the whole of it.
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    char whole[mark_path_length + 1];
    const char* whole_name = nullptr;
    if ((count > 0 || codes->any_format) && !one_archive && keep_whole(run, size, whole))
        whole_name = std::strrchr(whole, '/') + 1;

    walk_caps caps;
    caps.size_cap = run.settings.size_cap;
    caps.file_cap = run.settings.file_cap;
    caps.depth_cap = static_cast<int>(run.settings.depth_cap);
    caps.deadline = run.deadline;
    caps.time_cap = static_cast<int>(run.settings.time_cap);
    walk_totals totals;
    const char* const own_entries[] = {mark_name, whole_name, nullptr};
    walk_extraction(dest, own_entries, caps, &totals);
    if (chain_stop_signal() != 0) return stopped();

    if (primary_refused && codes->no_scan_from != 0 && code >= codes->no_scan_from) {
        // Refused before anything was written, and the door does not scan
        // after this code: nothing is left for it either.
        mark_remove(mark);
    } else if (report_any_incomplete()) {
        char ext[16];
        format_extension(primary >= 0 ? hits[primary].format : codes->asked, ext, sizeof ext);
        mark_fill(mark, archive, ext, run.settings.size_cap);
    } else if (!mark_remove(mark)) {
        report_say("the mark of the extraction could not be taken away");
    }
    return code;
}
