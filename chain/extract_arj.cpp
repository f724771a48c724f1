// Unpacking an ARJ archive with arj. Its headers are read from its bytes
// first: a name climbing out of the directory or beginning with a dot
// (arj writes the first outside and loops for ever on the second) and
// declared totals past the budget refuse it before a byte is written. Every
// chapter is unpacked, a volume set only with all its volumes, and every
// ARJ that follows the end marker too; what was written must add up to what
// the headers declare.
#include <dirent.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "chain/arj_records.h"
#include "chain/extract_kinds.h"
#include "chain/extract_support.h"
#include "chain/runner.h"

namespace {

// arj's code of a full disk (or the size cap).
constexpr int arj_disk_full = 5;
// The volume numbers arj gives the later volumes: NAME.A01 .. NAME.A99.
constexpr int last_volume_number = 99;
// Most archives one file chains after each other's end markers.
constexpr int chained_capacity = 16;

// One archive unpacked: the file arj is handed and what its headers say.
struct arj_part {
    std::string path;
    std::vector<arj_records> volumes;  // the first, then its later volumes
    bool all_volumes;                  // arj is told to read the later ones (-v)
};

// The stem of the caller's archive ("SET" of "dir/SET.ARJ") and its directory.
void split_origin(const char* origin, std::string* dir, std::string* stem) {
    const std::string path = origin;
    const size_t slash = path.rfind('/');
    *dir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = base.rfind('.');
    *stem = dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
}

// Finds, beside the caller's archive, the later volume of the given
// number, its name's case whatever; empty when it is not there.
std::string find_volume(const std::string& dir, const std::string& stem, int number) {
    char wanted[support_path_capacity];
    std::snprintf(wanted, sizeof wanted, "%s.a%02d", stem.c_str(), number);
    std::string found;
    DIR* listing = opendir(dir.c_str());
    if (listing == nullptr) return found;
    while (const dirent* entry = readdir(listing)) {
        if (strcasecmp(entry->d_name, wanted) == 0) {
            found = dir + "/" + entry->d_name;
            break;
        }
    }
    closedir(listing);
    return found;
}

// Links the later volumes beside the first one's plain name in scratch, as
// arj looks for them, reading each one's headers; false, naming the first
// one missing, when the set is not all there.
bool link_volumes(const char* origin, const std::string& plain, arj_part* part,
                  std::string* missing) {
    std::string dir;
    std::string stem;
    split_origin(origin, &dir, &stem);
    const std::string plain_stem = plain.substr(0, plain.rfind('.'));
    for (int number = 1; number <= last_volume_number; ++number) {
        if (!part->volumes.back().continues) return true;
        char name[support_path_capacity];
        std::snprintf(name, sizeof name, "%s.A%02d", stem.c_str(), number);
        *missing = name;
        const std::string volume = find_volume(dir, stem, number);
        char absolute[support_path_capacity];
        if (volume.empty() || realpath(volume.c_str(), absolute) == nullptr) return false;
        char extension[8];
        std::snprintf(extension, sizeof extension, ".a%02d", number);
        if (symlink(absolute, (plain_stem + extension).c_str()) != 0) return false;
        mapped_file bytes(absolute);
        arj_records records;
        if (!bytes.ok) return false;
        arj_read_records(bytes.data, bytes.size, arj_find_archive(bytes.data, bytes.size, 0),
                         &records);
        if (!records.found) return false;
        part->volumes.push_back(records);
    }
    return !part->volumes.back().continues;
}

// The reasons a volume of a set gives, and the later volumes linked when
// the caller's archive is the first; false when arj cannot be given them.
void judge_volumes(const char* origin, arj_part* part, extract_outcome* outcome) {
    const arj_records& first = part->volumes.front();
    if (!first.volume) return;
    if (first.later) {
        support_fail(outcome, "it is a later volume of a multi-volume ARJ archive, not the first");
        return;
    }
    if (origin == nullptr) {
        support_fail(outcome, "it is one volume of a multi-volume ARJ archive");
        return;
    }
    std::string missing;
    if (link_volumes(origin, part->path, part, &missing)) {
        part->all_volumes = true;
        return;
    }
    // What the first volume holds is still unpacked, so that a virus in it
    // is found.
    part->volumes.resize(1);
    support_fail(outcome,
                 "the later volumes of the multi-volume archive are not all beside it (%s)",
                 missing.c_str());
}

// Where a member lands: under its chapter's directory in a chapter archive
// (arj's -jb* writes chapter 1 to 001/ ...).
std::string landing_name(const arj_records& archive, const arj_member& m) {
    if (archive.last_chapter == 0) return m.name;
    char chapter[8];
    std::snprintf(chapter, sizeof chapter, "%03u/", static_cast<unsigned>(m.first_chapter));
    return chapter + m.name;
}

// The first part of a name, past any leading separators, begins with a dot.
bool begins_with_dot(const std::string& name) {
    size_t at = 0;
    while (at < name.size() && (name[at] == '/' || name[at] == '\\')) ++at;
    return at < name.size() && name[at] == '.';
}

// The reasons the headers give before arj runs; false when the archive is
// refused without being unpacked.
bool judge_headers(const std::vector<arj_part>& parts, const extract_budget& budget,
                   uint64_t* files, uint64_t* bytes, extract_outcome* outcome) {
    std::vector<landing> landings;
    bool climbs = false;
    bool dot = false;
    *files = 0;
    *bytes = 0;
    for (const arj_part& part : parts) {
        for (const arj_records& volume : part.volumes) {
            if (volume.damaged) support_fail(outcome, "its headers are damaged or cut short");
            if (volume.garbled) support_fail(outcome, "it is locked with a password");
            *files += volume.files;
            *bytes += volume.bytes;
            for (const arj_member& m : volume.members) {
                if (begins_with_dot(m.name)) dot = true;
                const std::string name = landing_name(volume, m);
                std::string key = support_path_key(name, &climbs);
                if (m.continued) continue;
                landings.push_back({key, m.name, m.type == arj_type_directory});
            }
        }
    }
    if (climbs || dot) {
        outcome->refused = true;
        std::snprintf(outcome->why, sizeof outcome->why, "a name in it %s",
                      climbs ? "leads out of the directory" : "begins with a dot");
        return false;
    }
    std::string first;
    std::string second;
    if (support_same_path(landings, &first, &second))
        support_fail(outcome, "two members land on one path: %s and %s", first.c_str(),
                     second.c_str());
    if (*bytes > budget.bytes_left) {
        outcome->over_cap = true;
        outcome->refused = true;
        std::snprintf(outcome->why, sizeof outcome->why,
                      "it holds %llu bytes, more than the size cap of %s allows",
                      static_cast<unsigned long long>(*bytes),
                      support_cap_text("TORMALI_SIZE_CAP", budget.bytes_left).c_str());
        return false;
    }
    if (*files > budget.files_left) {
        outcome->over_cap = true;
        outcome->refused = true;
        std::snprintf(outcome->why, sizeof outcome->why,
                      "it holds %llu files, more than the file cap of %s allows",
                      static_cast<unsigned long long>(*files),
                      support_cap_text("TORMALI_FILE_CAP", budget.files_left).c_str());
        return false;
    }
    return true;
}

// Runs arj x on one part into dest; the reason its result gives.
void unpack_part(const char* tool, const arj_part& part, const char* dest,
                 const extract_budget& budget, extract_outcome* outcome) {
    const std::string target = std::string(dest) + "/";
    // -+: ignore the ARJ_SW switches of the sysop's environment. -hbnrsh:
    // normal, read-only, system and hidden files only, never the links,
    // FIFOs and devices an archive describes. -jb*: every chapter.
    std::vector<const char*> argv = {tool, "x", "-+", "-y", "-i", "-hbnrsh"};
    if (part.all_volumes) argv.push_back("-v");
    if (part.volumes.front().last_chapter > 0) argv.push_back("-jb*");
    argv.push_back(part.path.c_str());
    argv.push_back(target.c_str());
    argv.push_back(nullptr);
    const run_limits limits = {budget.deadline, budget.bytes_left > 0 ? budget.bytes_left : 1};
    run_result run;
    chain_run(argv.data(), limits, -1, -1, -1, &run);
    if (outcome->tool_status == run_not_started || outcome->tool_status == 0)
        outcome->tool_status = run.status;
    if (run.timed_out) {
        outcome->timed_out = true;
        support_fail(outcome, "unpacking it stopped at the time cap of %s seconds",
                     support_cap_text("TORMALI_TIME_CAP", 0).c_str());
    }
    if (run.stopped) support_fail(outcome, "unpacking it was stopped");
    if (run.status == 0) return;
    if (run.status == arj_disk_full) {
        outcome->over_cap = true;
        support_fail(outcome,
                     "it unpacks to more than the size cap of %s allows, or the disk is full",
                     support_cap_text("TORMALI_SIZE_CAP", budget.bytes_left).c_str());
    }
    if (run.status == run_not_started) support_fail(outcome, "arj could not be started");
    support_fail(outcome, "arj could not unpack all of it (exit %d): damaged or cut short",
                 run.status);
}

// True when arj can be handed the name as it is: plain, and ending in
// ".arj", so that arj adds no extension of its own.
bool is_plain_arj_name(const char* path) {
    const size_t length = std::strlen(path);
    return support_plain_name(path) && length > 4 && strcasecmp(path + length - 4, ".arj") == 0;
}

}  // namespace

void extract_arj(archive_format, const char* archive, uint64_t offset, const char* origin,
                 const char* dest, const extract_budget& budget, extract_outcome* outcome) {
    support_outcome_start(outcome);
    char tool[support_path_capacity];
    if (!support_tool(extract_tool::arj, tool)) {
        support_fail(outcome, "arj cannot be run");
        return;
    }
    // Made only when a part needs a name of its own: a copy of its bytes,
    // the later volumes beside it, or a name that is not plain.
    std::optional<scratch_dir> scratch;
    mapped_file file(archive);
    char absolute[support_path_capacity];
    if (!file.ok || realpath(archive, absolute) == nullptr) {
        support_fail(outcome, "it cannot be read");
        return;
    }
    // arj opens the first archive in a file and stops at its end marker:
    // one further in, and each one after an end marker, gets a copy of its
    // own bytes.
    std::vector<arj_part> parts;
    uint64_t at = arj_find_archive(file.data, file.size, offset);
    while (at < file.size) {
        if (static_cast<int>(parts.size()) == chained_capacity) {
            support_fail(outcome, "more ARJ archives follow each other in it than are unpacked");
            break;
        }
        arj_part part;
        part.all_volumes = false;
        arj_records records;
        arj_read_records(file.data, file.size, at, &records);
        const bool first_in_file = at == arj_find_archive(file.data, file.size, 0);
        if (first_in_file && !records.volume && is_plain_arj_name(archive)) {
            part.path = archive;
        } else {
            if (!scratch) scratch.emplace();
            if (!scratch->made) {
                support_fail(outcome, "no scratch directory could be made");
                return;
            }
            part.path = std::string(scratch->path) + "/archive" + std::to_string(parts.size()) + ".arj";
            const char* name = part.path.c_str();
            const bool linked = first_in_file ? symlink(absolute, name) == 0
                                              : support_write_slice(name, file.data, at, file.size);
            if (!linked) {
                support_fail(outcome, "no copy of it could be made to unpack");
                return;
            }
        }
        part.volumes.push_back(records);
        if (parts.empty()) judge_volumes(origin, &part, outcome);
        parts.push_back(part);
        if (!records.found) break;
        at = arj_find_archive(file.data, file.size, records.end);
    }
    if (parts.empty()) {
        support_fail(outcome, "it is no ARJ archive, or a damaged one");
        return;
    }
    uint64_t files = 0;
    uint64_t bytes = 0;
    if (!judge_headers(parts, budget, &files, &bytes, outcome)) return;
    for (const arj_part& part : parts) unpack_part(tool, part, dest, budget, outcome);
    support_check_written(dest, files, bytes, budget, outcome);
    outcome->complete = outcome->why[0] == '\0';
}
