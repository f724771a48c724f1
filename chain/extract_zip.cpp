// Unpacking a ZIP archive with unzip. Its records are read from its bytes
// first: a password, a split set, a member hidden from the central
// directory or two members landing on one path make it not complete, and
// declared totals past the budget refuse it before a byte is written.
// After unzip, what was written must add up to what the records declare.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "chain/extract_kinds.h"
#include "chain/extract_support.h"
#include "chain/runner.h"
#include "chain/zip_records.h"

namespace {

// unzip's codes: a warning only, and a full disk (or the size cap).
constexpr int unzip_warning = 1;
constexpr int unzip_disk_full = 50;
// Longest line of unzip's output looked at.
constexpr int output_line_capacity = 1024;

// unzip's warning of the bytes before an archive, and the line after it.
const char* const bytes_before_lines[] = {
    "extra bytes at beginning or within zipfile",
    "(attempting to process anyway)",
};

// True when the line says nothing but that bytes lie before the archive.
bool is_bytes_before_line(const char* line) {
    for (const char* known : bytes_before_lines)
        if (std::strstr(line, known) != nullptr) return true;
    for (const char* p = line; *p != '\0'; ++p)
        if (*p != ' ' && *p != '\n' && *p != '\r') return false;
    return true;
}

// What unzip's output held, and it copied to the console.
struct unzip_words {
    bool only_bytes_before;  // every line was the warning of bytes before the archive
    bool multi_part;         // it named the archive one part of a split set
};

// Copies unzip's output, held in the file fd, to this program's standard
// error, reading it.
unzip_words show_output(int fd) {
    unzip_words words = {true, false};
    const int copy = dup(fd);
    FILE* file = copy >= 0 && lseek(copy, 0, SEEK_SET) == 0 ? fdopen(copy, "r") : nullptr;
    if (file == nullptr) {
        if (copy >= 0) close(copy);
        return words;
    }
    char line[output_line_capacity];
    while (std::fgets(line, sizeof line, file) != nullptr) {
        std::fputs(line, stderr);
        if (!is_bytes_before_line(line)) words.only_bytes_before = false;
        if (std::strstr(line, "multi-part archive") != nullptr) words.multi_part = true;
    }
    std::fclose(file);
    return words;
}

// The reasons the records give before unzip runs; false when the archive
// is refused without being unpacked.
bool judge_records(const zip_records& records, const extract_budget& budget,
                   extract_outcome* outcome) {
    if (!records.found)
        support_fail(outcome,
                     "it has no central directory that can be read: damaged, cut short or one "
                     "part of a split archive");
    if (records.split)
        support_fail(outcome,
                     "it is one part of a split ZIP archive; its other parts are not unpacked");
    if (records.encrypted) support_fail(outcome, "it is locked with a password");
    if (records.damaged)
        support_fail(outcome,
                     "its central directory is damaged: it lists fewer members than it "
                     "says it holds");
    if (records.unlisted_local)
        support_fail(outcome, "a member at byte %llu is missing from its central directory",
                     static_cast<unsigned long long>(records.unlisted_offset));
    if (records.listed_without_local)
        support_fail(outcome, "its central directory lists %s where no member lies",
                     records.listed_name.c_str());
    std::vector<landing> landings;
    bool climbs = false;
    for (const zip_member& m : records.members)
        landings.push_back({support_path_key(m.name, &climbs), m.name, m.directory});
    if (climbs) support_fail(outcome, "a name in it leads out of the directory");
    std::string first;
    std::string second;
    if (support_same_path(landings, &first, &second))
        support_fail(outcome, "two members land on one path: %s and %s", first.c_str(),
                     second.c_str());
    if (records.bytes > budget.bytes_left) {
        outcome->over_cap = true;
        outcome->refused = true;
        std::snprintf(outcome->why, sizeof outcome->why,
                      "it holds %llu bytes, more than the size cap of %s allows",
                      static_cast<unsigned long long>(records.bytes),
                      support_cap_text("TORMALI_SIZE_CAP", budget.bytes_left).c_str());
        return false;
    }
    const uint64_t files = records.files + records.links;
    if (files > budget.files_left) {
        outcome->over_cap = true;
        outcome->refused = true;
        std::snprintf(outcome->why, sizeof outcome->why,
                      "it holds %llu files, more than the file cap of %s allows",
                      static_cast<unsigned long long>(files),
                      support_cap_text("TORMALI_FILE_CAP", budget.files_left).c_str());
        return false;
    }
    return true;
}

// The reason unzip's own result gives.
void judge_run(const run_result& run, const unzip_words& words, bool bytes_before,
               const extract_budget& budget, extract_outcome* outcome) {
    if (run.timed_out)
        support_fail(outcome, "unpacking it stopped at the time cap of %s seconds",
                     support_cap_text("TORMALI_TIME_CAP", 0).c_str());
    if (run.stopped) support_fail(outcome, "unpacking it was stopped");
    if (run.status == 0) return;
    // Bytes before the archive (a program before a self-extracting one)
    // draw a warning, and still every member is unpacked.
    if (run.status == unzip_warning && bytes_before && words.only_bytes_before) return;
    if (words.multi_part)
        support_fail(outcome,
                     "it is one part of a split ZIP archive; its other parts are not unpacked");
    if (run.status == unzip_disk_full) {
        outcome->over_cap = true;
        support_fail(outcome,
                     "it unpacks to more than the size cap of %s allows, or the disk is full",
                     support_cap_text("TORMALI_SIZE_CAP", budget.bytes_left).c_str());
    }
    if (run.status == run_not_started) support_fail(outcome, "unzip could not be started");
    support_fail(outcome, "unzip could not unpack all of it (exit %d): damaged or cut short",
                 run.status);
}

}  // namespace

void extract_zip(archive_format, const char* archive, uint64_t offset, const char*,
                 const char* dest, const extract_budget& budget, extract_outcome* outcome) {
    support_outcome_start(outcome);
    char tool[support_path_capacity];
    if (!support_tool(extract_tool::unzip, tool)) {
        support_fail(outcome, "unzip cannot be run");
        return;
    }
    mapped_file file(archive);
    if (!file.ok) {
        support_fail(outcome, "it cannot be read");
        return;
    }
    zip_records records;
    zip_read_records(file.data, file.size, &records);
    // unzip opens the archive whose end record is last in the file; another
    // one asked for before it gets a copy of its own bytes.
    std::string path = archive;
    // Made only for that copy: most archives are unpacked where they lie.
    std::optional<scratch_dir> scratch;
    if (records.found && offset < records.first_local && offset < file.size &&
        file.size - offset >= 4 && std::memcmp(file.data + offset, "PK\3\4", 4) == 0) {
        scratch.emplace();
        if (!scratch->made) {
            support_fail(outcome, "no scratch directory could be made");
            return;
        }
        path = std::string(scratch->path) + "/archive.zip";
        if (!support_write_slice(path.c_str(), file.data, offset, records.first_local)) {
            support_fail(outcome, "no copy of it could be made to unpack");
            return;
        }
        zip_read_records(file.data + offset, records.first_local - offset, &records);
    }
    if (!judge_records(records, budget, outcome)) return;

    // unzip takes default switches from these; a run must mean the same
    // whatever the sysop's environment holds.
    for (const char* name : {"UNZIP", "UNZIPOPT", "ZIPINFO", "ZIPINFOOPT"}) unsetenv(name);
    // Its output is read back from memory: no file to make and remove.
    const int output_fd = memfd_create("tormali-unzip-output", MFD_CLOEXEC);
    if (output_fd < 0) {
        support_fail(outcome, "no scratch file could be made");
        return;
    }
    // -o: never ask before overwriting; -P "": never ask for a password.
    const char* argv[] = {tool, "-qq", "-o", "-P", "", path.c_str(), "-d", dest, nullptr};
    const run_limits limits = {budget.deadline, budget.bytes_left > 0 ? budget.bytes_left : 1};
    run_result run;
    chain_run(argv, limits, -1, output_fd, output_fd, &run);
    outcome->tool_status = run.status;
    outcome->timed_out = run.timed_out;
    const unzip_words words = show_output(output_fd);
    close(output_fd);
    judge_run(run, words, records.start > 0 || records.first_local > 0, budget, outcome);
    if (records.found) support_check_written(dest, records.files, records.bytes, budget, outcome);
    outcome->complete = outcome->why[0] == '\0';
}
