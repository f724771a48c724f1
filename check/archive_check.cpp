#include "check/archive_check.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "chain/extraction_result.h"
#include "chain/kept_verdict.h"
#include "chain/mark.h"
#include "chain/record_time.h"
#include "chain/tool_report.h"
#include "chain/unpack_archive.h"
#include "check/archive_file.h"
#include "check/archive_type.h"
#include "check/private_dir.h"
#include "check/stop_signal.h"
#include "check/tool_run.h"

namespace {

void copy_text(const std::string& text, char* out, size_t capacity) {
    std::snprintf(out, capacity, "%s", text.c_str());
}

// The facts before anything is known but the archive's name.
void start_facts(const check_context& context, const std::string& path, test_facts* facts) {
    *facts = test_facts{};
    if (!record_local_time(std::time(nullptr), facts->time, sizeof facts->time))
        facts->time[0] = '\0';
    facts->node = context.node;
    copy_text(path, facts->archive, sizeof facts->archive);
    read_tool_report(nullptr, &facts->report);
}

// Ends the program when a stop was asked for, its directory removed.
void stop_if_asked(private_dir* dir) {
    if (stop_signal_number() == 0) return;
    private_dir_remove(dir);
    stop_signal_die();
}

// True when the work directory holds an adapter's mark at its top.
bool has_incomplete_mark(const std::string& work) {
    DIR* listing = opendir(work.c_str());
    if (listing == nullptr) return false;
    bool found = false;
    while (dirent* entry = readdir(listing))
        if (std::strncmp(entry->d_name, mark_prefix,
                         sizeof mark_prefix - 1) == 0)
            found = true;
    closedir(listing);
    return found;
}

// An extractor that failed without saying so by the mark (it did not
// start, or a signal ended it) must not leave a scan that reads as clean:
// the reason goes into the report, which the scan reads, and the mark is
// made for it, as the adapters make theirs.
void mark_incomplete(const private_dir& dir, int result) {
    char why[extraction_why_length + 1];
    if (!extraction_failed(result, why, sizeof why) || has_incomplete_mark(dir.work)) return;
    const int fd = open(dir.report.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd >= 0) {
        dprintf(fd, "reason=%s\n", why);
        close(fd);
    }
    std::string mark = dir.work + "/" + mark_prefix + "XXXXXX";
    if (mkdtemp(mark.data()) == nullptr)
        std::fprintf(stderr, "tormali-check: cannot mark %s: %s\n", dir.work.c_str(), std::strerror(errno));
}

// Reads what the adapters reported, from this program's own descriptor.
void read_report(const private_dir& dir, tool_report* report) {
    const int copy = dup(dir.report_fd);
    std::FILE* file = copy >= 0 && lseek(copy, 0, SEEK_SET) == 0 ? fdopen(copy, "rb") : nullptr;
    if (file == nullptr && copy >= 0) close(copy);
    read_tool_report(file, report);
    if (file != nullptr) std::fclose(file);
}

// The archive's path as the adapters get it: absolute, so that no name
// can reach them as a switch.
std::string absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char* cwd = getcwd(nullptr, 0);
    const std::string out = cwd != nullptr ? std::string(cwd) + "/" + path : path;
    std::free(cwd);
    return out;
}

// The extractor adapter's work, done here as the adapter would hand it to
// the chain: the same call, with this program's settings in the
// environment, the adapter's own path for the chain to refuse as a tool,
// and no shell or program between. Answers the adapter's exit status; a
// stop request leaves it to the caller's check.
int extract(const check_context& context, const char* adapter, const std::string& path,
            const private_dir& dir, const std::vector<std::string>& settings) {
    for (const std::string& setting : settings) {
        const size_t equals = setting.find('=');
        setenv(setting.substr(0, equals).c_str(), setting.c_str() + equals + 1, 1);
    }
    setenv("TORMALI_ADAPTER", (context.adapter_dir + "/" + adapter).c_str(), 1);
    const int code = unpack_archive(adapter, absolute(path).c_str(), dir.work.c_str());
    unsetenv("TORMALI_ADAPTER");
    // The chain's own output goes to standard error as the adapters' does.
    std::fflush(stderr);
    return code == unpack_stopped ? tool_signalled : code;
}

check_status status_of(const test_facts& facts) {
    switch (verdict_of(facts)) {
        case verdict_clean: return check_clean;
        case verdict_virus: return check_virus;
        default: return check_not_checked;
    }
}

}  // namespace

check_status archive_check(const check_context& context, const std::string& path,
                           test_facts* facts) {
    start_facts(context, path, facts);
    // The signature key is asked for while the archive is hashed.
    if (context.failure.empty()) kept_start(context.adapter_dir.c_str());
    archive_file file;
    std::string why;
    if (!archive_file_read(path, &file, &why)) {
        add_test_reason(facts, why.c_str());
        kept_usable();  // nothing of the asking outlives the program
        return check_refused;
    }
    facts->digested = true;
    facts->size = file.size;
    std::memcpy(facts->sha256, file.sha256, sizeof facts->sha256);
    const archive_type type = archive_type_of(file.hits, file.hit_count);
    const bool zip = type != archive_type::arj;
    facts->extractor = type == archive_type::zip   ? "pkunzip"
                       : type == archive_type::arj ? "arj"
                                                   : "unpack";
    facts->extract_result = tool_not_started;
    if (!context.failure.empty()) {
        add_test_reason(facts, context.failure.c_str());
        return check_not_checked;
    }

    kept_verdict kept;
    if (kept_find(facts->sha256, facts->extractor, &kept)) {
        kept_apply(kept, facts);
        return status_of(*facts);
    }

    private_dir dir;
    if (!private_dir_make(context.base, &dir, &why)) {
        add_test_reason(facts, why.c_str());
        return check_not_checked;
    }
    stop_if_asked(&dir);
    const std::vector<std::string> settings = {"TORMALI_REPORT=" + dir.report, "TMPDIR=" + dir.tmp};
    bool stopped = false;
    facts->extract_result = static_cast<int16_t>(extract(context, facts->extractor, path, dir, settings));
    stop_if_asked(&dir);

    // As in the door: after arj's other results nothing worth scanning was
    // unpacked, and the test ends before the scan.
    const bool scan = zip || (facts->extract_result >= tool_not_started && facts->extract_result <= 4);
    if (scan) {
        mark_incomplete(dir, facts->extract_result);
        facts->scan_result = static_cast<int16_t>(tool_run(
            context.adapter_dir + "/scan", {"/nomem", dir.work + "/*.*"}, settings, &stopped));
        facts->scanned = true;
        stop_if_asked(&dir);
    }
    read_report(dir, &facts->report);
    private_dir_remove(&dir);
    kept_keep(*facts);
    return status_of(*facts);
}
