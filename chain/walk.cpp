#include "chain/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "chain/extract_support.h"
#include "chain/extractor.h"
#include "chain/format.h"
#include "chain/report.h"
#include "chain/runner.h"

namespace {

// What the contents of a nested archive go into first: a directory beside
// it, made by mkdtemp after the archive was written, so no member can have
// taken its name.
constexpr char nested_template[] = "tormali-nested.XXXXXX";
// Longest extension of a plain name (format_extension).
constexpr int extension_capacity = 16;

// A file met in the walk, to be looked through for archives.
struct pending_file {
    std::string path;
    int depth;  // directory levels between the root and the file
};

struct walk_run {
    const walk_caps* caps;
    walk_totals* totals;
    size_t root_length;
    std::vector<pending_file> pending;
    bool over;  // a cap was passed: nothing more is unpacked
};

// A path as a reason names it: below the root.
const char* shown(const walk_run& run, const std::string& path) {
    return path.size() > run.root_length ? path.c_str() + run.root_length + 1 : path.c_str();
}

__attribute__((format(printf, 1, 2))) void incomplete(const char* text, ...) {
    char why[report_text_length + 1];
    va_list values;
    va_start(values, text);
    std::vsnprintf(why, sizeof why, text, values);
    va_end(values);
    report_incomplete(why);
}

bool out_of_time(const walk_run& run) {
    if (chain_now() < run.caps->deadline) return false;
    incomplete("the walk of the extraction stopped at the time cap of %d seconds",
               run.caps->time_cap);
    return true;
}

// Reports a cap passed by the totals; true when one was.
bool over_caps(walk_run* run) {
    if (run->over) return true;
    if (run->totals->files > run->caps->file_cap) {
        incomplete("it unpacks to more than the file cap of %llu files",
                   static_cast<unsigned long long>(run->caps->file_cap));
    } else if (run->totals->bytes > run->caps->size_cap) {
        incomplete("it unpacks to more than the size cap of %llu bytes",
                   static_cast<unsigned long long>(run->caps->size_cap));
    } else {
        return false;
    }
    run->over = true;
    return true;
}

bool is_listed(const char* name, const char* const* names) {
    for (; names != nullptr && *names != nullptr; ++names)
        if (std::strcmp(name, *names) == 0) return true;
    return false;
}

// Looks at everything below the directory dir, whose files lie depth levels
// below the root: removes what is neither a file nor a directory, makes
// what is left readable to the scanner, counts the files into the totals
// and queues them to be looked through. Stops at a cap.
void survey(walk_run* run, const std::string& dir, int depth, const char* const* skip_names) {
    const int dir_fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    DIR* listing = dir_fd >= 0 ? fdopendir(dir_fd) : nullptr;
    if (listing == nullptr) {
        if (dir_fd >= 0) close(dir_fd);
        incomplete("not every file of the extraction can be read (%s)", shown(*run, dir));
        return;
    }
    while (const dirent* entry = readdir(listing)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        if (is_listed(name, skip_names)) continue;
        const std::string path = dir + "/" + name;
        if (std::strchr(name, '\n') != nullptr)
            incomplete("a name in the archive holds a line break");
        struct stat st;
        if (fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            incomplete("not every file of the extraction can be read (%s)", shown(*run, path));
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            // The archive's own modes must not hide a file from the scanner.
            if ((st.st_mode & S_IRWXU) != S_IRWXU && fchmodat(dir_fd, name, st.st_mode | S_IRWXU, 0) != 0)
                incomplete("a directory of the extraction cannot be opened to the scanner (%s)",
                           shown(*run, path));
            if (depth + 1 > run->caps->depth_cap + 1) {
                incomplete("a member path lies deeper than %d directory levels",
                           run->caps->depth_cap);
                continue;
            }
            survey(run, path, depth + 1, nullptr);
        } else if (S_ISREG(st.st_mode)) {
            if ((st.st_mode & S_IRUSR) == 0 && fchmodat(dir_fd, name, st.st_mode | S_IRUSR | S_IWUSR, 0) != 0)
                incomplete("a file of the extraction cannot be opened to the scanner (%s)", shown(*run, path));
            ++run->totals->files;
            run->totals->bytes += static_cast<uint64_t>(st.st_size);
            if (depth > run->caps->depth_cap)
                incomplete("a member path lies deeper than %d directory levels",
                           run->caps->depth_cap);
            run->pending.push_back({path, depth});
        } else if (unlinkat(dir_fd, name, 0) != 0) {
            incomplete("a link or special file could not be removed (%s)", shown(*run, path));
        }
        if (over_caps(run)) break;
    }
    closedir(listing);
}

// Unpacks the archive found at hit in the file (size bytes; whole when it
// is all the file holds), and queues what it held.
void unpack_nested(walk_run* run, const pending_file& file, uint64_t size, const format_hit& hit,
                   bool whole) {
    const char* kind = format_info_of(hit.format).name;
    const char* name = shown(*run, file.path);
    if (file.depth + 1 > run->caps->depth_cap) {
        incomplete("nested %s %s would be unpacked deeper than %d directory levels", kind, name,
                   run->caps->depth_cap);
        return;
    }
    std::string dir = file.path.substr(0, file.path.rfind('/') + 1) + nested_template;
    if (mkdtemp(dir.data()) == nullptr) {
        incomplete("nested %s %s: no room to unpack it", kind, name);
        return;
    }
    // An archive that is all the file holds is replaced by what it unpacks
    // to, and its bytes leave the budget; anything more stays beside it
    // for the scanner (the program of a self-extracting archive).
    const walk_totals& totals = *run->totals;
    extract_budget budget;
    budget.bytes_left = run->caps->size_cap - totals.bytes + (whole ? size : 0);
    budget.files_left = run->caps->file_cap - totals.files + (whole ? 1 : 0);
    budget.deadline = run->caps->deadline;
    // A member's name is the archive's to choose: one that is not plain
    // reaches the tools as a link beside the directory, named after that
    // directory, which was made after every member was written. The
    // streams are read from a descriptor, their name given to no tool.
    std::string plain = file.path;
    const bool linked = hit.format < archive_format::gzip && !support_plain_name(file.path.c_str());
    if (linked) {
        char ext[extension_capacity];
        format_extension(hit.format, ext, sizeof ext);
        plain = dir + "." + ext;
        if (symlink(file.path.c_str(), plain.c_str()) != 0) {
            incomplete("nested %s %s: no plain name could be made for it", kind, name);
            return;
        }
    }
    extract_outcome outcome{};
    extract_archive(hit.format, plain.c_str(), hit.offset, nullptr, dir.c_str(), budget, &outcome);
    if (linked) unlink(plain.c_str());
    // The extractor's own reason first; the headers' word where it saw
    // nothing wrong.
    bool complete = false;
    if (!outcome.complete)
        incomplete("nested %s %s: %s", kind, name,
                   outcome.why[0] != '\0' ? outcome.why : "not unpacked completely");
    else if (hit.encrypted)
        incomplete("nested %s %s is locked with a password", kind, name);
    else if (hit.volume)
        incomplete("nested %s %s is one part of a split or multi-volume archive", kind, name);
    else
        complete = true;
    if (complete && whole) {
        if (unlink(file.path.c_str()) == 0 && rename(dir.c_str(), file.path.c_str()) == 0) {
            --run->totals->files;
            run->totals->bytes -= size;
            dir = file.path;
        } else {
            incomplete("nested %s %s could not be put in its place", kind, name);
        }
    }
    // What it did unpack is scanned in any case, cleared of links.
    survey(run, dir, file.depth + 1, nullptr);
}

// Looks through one file's bytes for archives and unpacks each one found.
void look_through(walk_run* run, const pending_file& file) {
    const int fd = open(file.path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0) close(fd);
        incomplete("not every file of the extraction can be read (%s)", shown(*run, file.path));
        return;
    }
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    if (size == 0) {
        close(fd);
        return;
    }
    void* bytes = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (bytes == MAP_FAILED) {
        incomplete("not every file of the extraction can be read (%s)", shown(*run, file.path));
        return;
    }
    format_hit hits[format_hit_capacity];
    bool more = false;
    const auto* data = static_cast<const unsigned char*>(bytes);
    const int count = format_scan(data, size, hits, format_hit_capacity, &more);
    const bool whole = count == 1 && format_fills_file(hits[0], data, size);
    munmap(bytes, size);
    if (more) incomplete("%s holds more archives than can be followed", shown(*run, file.path));
    for (int i = 0; i < count && !run->over; ++i) {
        if (chain_stop_signal() != 0 || out_of_time(*run)) {
            run->over = true;
            return;
        }
        unpack_nested(run, file, size, hits[i], whole);
    }
}

}  // namespace

void walk_extraction(const char* root, const char* const* skip_names, const walk_caps& caps,
                     walk_totals* totals) {
    *totals = walk_totals{};
    walk_run run{&caps, totals, std::strlen(root), {}, false};
    survey(&run, root, 0, skip_names);
    // Level by level: what a nested archive held is queued behind the files
    // of the level it lies in.
    for (size_t i = 0; i < run.pending.size() && !run.over; ++i) {
        if (chain_stop_signal() != 0 || out_of_time(run)) return;
        const pending_file file = run.pending[i];
        look_through(&run, file);
    }
}
