// The compressed streams: the tool of each reads the archive from its
// descriptor, positioned at the stream's start, and writes one file. It is
// never handed a file name, so it is never asked to keep or remove one.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "chain/extract_kinds.h"
#include "chain/extract_support.h"
#include "chain/runner.h"

namespace {

struct stream_tool {
    archive_format format;
    const char* variable;
    const char* default_path;
};

// Each format's own tool: every one of them takes -d -c.
constexpr stream_tool stream_tools[] = {
    {archive_format::gzip, "TORMALI_GZIP", "/usr/bin/gzip"},
    {archive_format::bzip2, "TORMALI_BZIP2", "/usr/bin/bzip2"},
    {archive_format::xz, "TORMALI_XZ", "/usr/bin/xz"},
    {archive_format::lzip, "TORMALI_LZIP", "/usr/bin/lzip"},
    {archive_format::compress, "TORMALI_COMPRESS", "/usr/bin/compress"},
    {archive_format::zstd, "TORMALI_ZSTD", "/usr/bin/zstd"},
    {archive_format::lz4, "TORMALI_LZ4", "/usr/bin/lz4"},
    {archive_format::lzop, "TORMALI_LZOP", "/usr/bin/lzop"},
};

// The name of the one file written: the archive's own with its last
// extension cut, or "data" where that leaves nothing usable.
std::string stream_output_name(const char* archive) {
    const char* slash = std::strrchr(archive, '/');
    std::string name = slash != nullptr ? slash + 1 : archive;
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.resize(dot);
    if (name.empty() || name == "." || name == "..") name = "data";
    return name;
}

// The last part of a path.
const char* last_part(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

}  // namespace

void extract_stream(archive_format format, const char* archive, uint64_t offset, const char*,
                    const char* dest, const extract_budget& budget, extract_outcome* outcome) {
    support_outcome_start(outcome);
    const stream_tool* tool = nullptr;
    for (const stream_tool& each : stream_tools)
        if (each.format == format) tool = &each;
    char tool_path[support_path_capacity];
    if (tool == nullptr) {
        support_fail(outcome, "no extractor is known for %s", format_info_of(format).name);
        return;
    }
    if (!support_tool(tool->variable, tool->default_path, tool_path)) {
        support_fail(outcome, "%s is not installed (%s)", last_part(tool->default_path),
                     tool->variable);
        return;
    }
    if (budget.files_left < 1) {
        outcome->over_cap = true;
        support_fail(outcome, "it unpacks to more files than the file cap of %s allows",
                     support_cap_text("TORMALI_FILE_CAP", budget.files_left).c_str());
        return;
    }
    const int input = open(archive, O_RDONLY | O_CLOEXEC);
    if (input < 0 || lseek(input, static_cast<off_t>(offset), SEEK_SET) < 0) {
        if (input >= 0) close(input);
        support_fail(outcome, "it could not be read");
        return;
    }
    const std::string out_path = std::string(dest) + "/" + stream_output_name(archive);
    const int output =
        open(out_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (output < 0) {
        close(input);
        support_fail(outcome, "its file could not be made in the directory");
        return;
    }
    const char* tool_name = last_part(tool_path);
    const char* argv[] = {tool_path, "-d", "-c", nullptr};
    // 0 would mean no cap at all.
    const run_limits limits{budget.deadline, budget.bytes_left > 0 ? budget.bytes_left : 1};
    run_result result{};
    chain_run(argv, limits, input, output, -1, &result);
    close(input);
    struct stat written;
    const bool measured = fstat(output, &written) == 0;
    close(output);
    outcome->tool_status = result.status;
    const uint64_t size = measured ? static_cast<uint64_t>(written.st_size) : 0;
    if (result.timed_out) {
        outcome->timed_out = true;
        support_fail(outcome, "%s was stopped at the time cap", tool_name);
    } else if (result.stopped) {
        support_fail(outcome, "%s was stopped", tool_name);
    } else if (!measured) {
        support_fail(outcome, "what %s wrote cannot be measured", tool_name);
    } else if (size >= limits.file_size_cap && (result.status != 0 || size > budget.bytes_left)) {
        outcome->over_cap = true;
        support_fail(outcome, "it unpacks to more than the size cap of %s allows",
                     support_cap_text("TORMALI_SIZE_CAP", budget.bytes_left).c_str());
    } else if (result.status != 0) {
        support_fail(outcome, "%s failed (%s %d): the stream is damaged or not read completely",
                     tool_name, result.status < 256 ? "exit code" : "result", result.status);
    }
    outcome->complete = outcome->why[0] == '\0';
}
