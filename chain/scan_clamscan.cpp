/*
 * Runs clamscan over the targets as a child process and sorts what it printed into answers, engine
 * version and error lines. Both outputs go to memory files that are read back once chain_run has
 * returned, and the scan's temporary directory is made before the run and removed after it. The
 * database line is put together from the engine version of such a run and the database's own
 * header; clamscan is started again only when no engine version was had.
 */
#include "chain/scan_clamscan.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "chain/owned_area.h"
#include "chain/runner.h"

namespace {

// Most bytes read of one output of clamscan; past that, its lines are cut.
constexpr size_t output_capacity = 16 * 1024 * 1024;
// The bytes of a database file's header that hold its version.
constexpr size_t vdb_header_length = 512;
// What clamscan prints between its answers and its summary.
constexpr const char* summary_heading = "----------- SCAN SUMMARY -----------";

// The lines of what the file at fd holds, empty ones left out.
std::vector<std::string> lines_of(int fd) {
    std::vector<std::string> lines;
    std::string text;
    // The child wrote through the same open file, so the offset stands at the end of its output
    // and must go back first.
    lseek(fd, 0, SEEK_SET);
    char buffer[65536];
    ssize_t n;
    // The cap is tested before a read, so the text can pass it by less than one buffer. A read
    // error ends the loop as the end of the file does, keeping what came before.
    while (text.size() < output_capacity && (n = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        // An empty line has end equal to at; a last line without a newline is still kept.
        if (end > at) lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// The version fields of an official database file's header, or false.
bool vdb_fields(const std::string& path, std::string* version, std::string* date) {
    std::ifstream in(path, std::ios::binary);
    char header[vdb_header_length + 1] = {};
    in.read(header, vdb_header_length);
    // Only the bytes really read, as the file may be shorter than a header.
    const std::string text(header, static_cast<size_t>(in.gcount()));
    if (text.rfind("ClamAV-VDB:", 0) != 0) return false;
    // The length of "ClamAV-VDB:". The date runs from here to the next colon and the version from
    // there to the one after: "ClamAV-VDB:DATE:123:" gives DATE and 123.
    const size_t date_at = 11;
    const size_t version_at = text.find(':', date_at);
    if (version_at == std::string::npos) return false;
    const size_t end = text.find(':', version_at + 1);
    if (end == std::string::npos) return false;
    *date = text.substr(date_at, version_at - date_at);
    *version = text.substr(version_at + 1, end - version_at - 1);
    return !version->empty();
}

// The header's version of database/NAME.cvd or .cld (the newer, .cld, first).
bool part_version(const std::string& database, const char* name, std::string* version,
                  std::string* date) {
    // The .cvd is tried only when the .cld cannot be read or its header does not parse.
    for (const char* ext : {".cld", ".cvd"})
        if (vdb_fields(database + "/" + name + ext, version, date)) return true;
    return false;
}

// Splits clamscan's output into the answers and the summary after them,
// which tells the engine's version without a process of its own. The last
// summary heading is clamscan's: a file name can imitate one only before
// it, where it is one more line that is no answer.
void take_output(const std::vector<std::string>& lines, clamscan_result* result) {
    // Without a heading, as when clamscan was stopped early, every line counts as an answer and
    // the engine stays empty.
    size_t summary = lines.size();
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i] == summary_heading) summary = i;
    result->answers.assign(lines.begin(), lines.begin() + static_cast<long>(summary));
    const std::string engine_key = "Engine version: ";
    for (size_t i = summary; i < lines.size(); ++i)
        if (lines[i].rfind(engine_key, 0) == 0) result->engine = lines[i].substr(engine_key.size());
}

}  // namespace

std::string clamscan_find_program(const char* name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    size_t at = 0;
    // "<=" so that an empty last entry gets its turn too; stepping past the final end leaves the
    // loop.
    while (at <= dirs.size()) {
        size_t end = dirs.find(':', at);
        if (end == std::string::npos) end = dirs.size();
        // An empty entry means the current directory. The path it gives, like that of any relative
        // entry, fails the '/' test below, since chain_run takes only an absolute program path.
        const std::string dir = end > at ? dirs.substr(at, end - at) : ".";
        const std::string full = dir + "/" + name;
        struct stat st;
        if (full[0] == '/' && stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            access(full.c_str(), X_OK) == 0)
            return full;
        at = end + 1;
    }
    return "";
}

void clamscan_run(const std::vector<std::string>& targets, const clamscan_settings& settings,
                  clamscan_result* result) {
    *result = clamscan_result{};
    // When clamscan is missing or has no temporary directory, the result keeps its defaults and
    // the cause stands in said.
    const std::string program = clamscan_find_program("clamscan");
    if (program.empty()) {
        result->said.push_back("clamscan is not installed");
        return;
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string temp =
        std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/tormali-scan.XXXXXX";
    // mkdtemp writes the final name over the X's in temp itself, so the arguments that use it are
    // built after this.
    if (mkdtemp(temp.data()) == nullptr) {
        result->said.push_back(std::string("cannot make a temporary directory for clamscan: ") +
                               std::strerror(errno));
        return;
    }
    std::vector<std::string> args = {
        program,
        "-r",
        "--database=" + settings.database,
        "--tempdir=" + temp,
        "--alert-encrypted=yes",
        "--alert-exceeds-max=yes",
        "--max-filesize=" + std::to_string(settings.size_cap),
        "--max-scansize=" + std::to_string(settings.size_cap),
        "--max-dir-recursion=" + std::to_string(settings.depth_cap + 2),
        "--"};
    // The "--" before them keeps a target that begins with a dash from being read as an option.
    args.insert(args.end(), targets.begin(), targets.end());
    std::vector<const char*> argv;
    // These pointers reach into the strings of args, which must not change or go away until
    // chain_run has returned.
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    // Files rather than pipes: nobody reads while clamscan runs, and a full pipe would block it
    // until the deadline.
    const int out = memfd_create("tormali-clamscan-out", MFD_CLOEXEC);
    const int err = memfd_create("tormali-clamscan-err", MFD_CLOEXEC);
    if (out >= 0 && err >= 0) {
        run_result run{};
        // The 0 sets no file size cap on the child; the size settings reach clamscan through its
        // options alone.
        chain_run(argv.data(), {settings.deadline, 0}, -1, out, err, &run);
        result->started = run.status != run_not_started;
        result->status = run.status;
        result->timed_out = run.timed_out;
        result->stopped = run.stopped;
        take_output(lines_of(out), result);
        result->said = lines_of(err);
    } else {
        result->said.push_back("cannot make a file for clamscan's output");
    }
    if (out >= 0) close(out);
    if (err >= 0) close(err);
    // Reached whether or not clamscan ran, and needed after a stopped run too, when clamscan may
    // have left files behind.
    owned_area_remove(temp.c_str());
}

std::string clamscan_database_line(const std::string& database, const std::string& engine,
                                   double deadline) {
    std::string daily, date;
    const bool headers = part_version(database, "daily", &daily, &date);
    // With engine 1.2.3 and a daily header of version 123 this gives "ClamAV 1.2.3/123/DATE", and
    // without a header just "ClamAV 1.2.3".
    if (!engine.empty()) return "ClamAV " + engine + (headers ? "/" + daily + "/" + date : "");
    const std::string program = clamscan_find_program("clamscan");
    if (program.empty()) return "";
    const std::string db = "--database=" + database;
    const char* argv[] = {program.c_str(), "--version", db.c_str(), nullptr};
    const int out = memfd_create("tormali-clamscan-version", MFD_CLOEXEC);
    if (out < 0) return "";
    run_result run{};
    // If this fails, the -1 makes chain_run leave the child's errors on this program's standard
    // error, and the query still goes ahead.
    const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
    chain_run(argv, {deadline, 0}, -1, out, quiet, &run);
    if (quiet >= 0) close(quiet);
    const std::vector<std::string> lines = lines_of(out);
    close(out);
    // Only a run that exited with 0 is believed; a timeout, a signal or no output gives an empty
    // line.
    return run.status == 0 && !lines.empty() ? lines[0] : "";
}
