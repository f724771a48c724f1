// The door's record of each test: its state made into the shared facts,
// appended to TORMALI.JSONL in the node directory.
#include "app/test_record.h"

#include <cstdio>

#include "app/app_state.h"
#include "app/kept_test.h"
#include "chain/digest_job.h"
#include "chain/record_file.h"
#include "chain/record_time.h"
#include "chain/test_facts.h"
#include "chain/tool_report.h"
#include "door/door_control.h"
#include "host/dos.h"

namespace {

constexpr char record_file_name[] = "TORMALI.JSONL";
// The environment variable that names the report to the adapters.
constexpr char report_variable[] = "TORMALI_REPORT";
constexpr char record_failure[] = "\n*** PANIC *** Can't write TORMALI.JSONL!\n";

// A code page 437 text of the door takes three bytes a character as UTF-8.
static_assert(sizeof door_control.user_name * 3 <= test_caller_capacity);
static_assert(sizeof app.file_name * 3 <= test_archive_capacity);

test_facts facts;

// The record names the program that ran, as for its own two.
const char* const extractor_names[] = {"pkunzip", "arj", "unpack"};
static_assert(sizeof extractor_names / sizeof extractor_names[0] == archive_unpack + 1);

// Appends the line in one write, so records of nodes sharing the file
// never interleave; false when it could not be written whole.
bool append_record(const test_facts& f) {
    char host_path[dos_host_path_capacity];
    if (!dos_resolve_path(record_file_name, host_path, sizeof host_path)) return false;
    std::FILE* file = record_file_open(host_path);
    if (file == nullptr) return false;
    std::setvbuf(file, nullptr, _IONBF, 0);
    bool written = put_test_record(f, file);
    if (std::fclose(file) != 0) written = false;
    return written;
}

}  // namespace

void start_test_record(archive_kind kind) {
    dos_report_start(report_variable);
    facts.extractor = extractor_names[kind];
    facts.digested = false;
    // The archive is hashed while its extractor runs.
    const int handle = dos_open_read_handle(app.archive_path);
    if (handle >= 0)
        digest_job_start(handle);
    else
        digest_job_reset();
}

int test_record_digest_wake() {
    return digest_job_wake_fd();
}

bool test_record_digest_done() {
    return digest_job_done();
}

void test_record_reset() {
    digest_job_reset();
    facts.digested = false;
}

const test_facts& test_record_digested() {
    if (!facts.digested) facts.digested = digest_job_wait(&facts.size, facts.sha256);
    return facts;
}

void add_test_reason(const char* reason) {
    char line[tool_report_line_length + 1];
    std::snprintf(line, sizeof line, "reason=%s\n", reason);
    dos_report_add(line);
}

void write_test_record(archive_kind kind, int16_t extract_result, bool scanned,
                       int16_t scan_result) {
    std::FILE* report = dos_report_open();
    read_tool_report(report, &facts.report);
    if (report != nullptr) std::fclose(report);
    dos_report_end();

    // The record's clock is the wide one: the DOS services' wraps in 2038.
    if (!record_local_time(dos_calendar_seconds(), facts.time, sizeof facts.time))
        facts.time[0] = '\0';
    facts.node = door_control.node_number;
    dos_name_to_utf8(door_control.user_name, facts.caller, sizeof facts.caller);
    dos_text_to_utf8(app.file_name, facts.archive, sizeof facts.archive);
    facts.extractor = extractor_names[kind];
    facts.extract_result = extract_result;
    facts.scanned = scanned;
    facts.scan_result = scan_result;
    kept_test_record(&facts);

    if (!append_record(facts)) dos_write_stdout(record_failure);
}

void keep_test_verdict() {
    kept_test_keep(facts);
}
