// The compressed streams: the tool of each reads the archive from its
// descriptor, positioned at the stream's start, and writes one file. It is
// never handed a file name, so it is never asked to keep or remove one.
//
// Bytes after the stream: in a file that is the stream (it starts there)
// they are something the tool passed over, an archive appended perhaps, so
// the stream is not complete. In a larger file (a program's packed data)
// they are that file's own, which is scanned as it is and looked through
// for archives by itself, and the stream is complete once decompressed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "chain/extract_kinds.h"
#include "chain/extract_support.h"
#include "chain/runner.h"

namespace {

struct stream_tool {
    archive_format format;
    extract_tool program;
    // A switch that makes the tool stop at the end of the first stream
    // rather than read what follows as more of it (null: none needed).
    const char* embedded_switch;
};

// Each format's own tool: every one of them takes -d -c. gzip, bzip2 and
// lzop say on standard error when bytes follow the stream; lzip does with
// -a; xz with --single-stream stops at the stream's end, and without it
// fails on what follows, as zstd, lz4 and compress do.
constexpr stream_tool stream_tools[] = {
    {archive_format::gzip, extract_tool::gzip, nullptr},
    {archive_format::bzip2, extract_tool::bzip2, nullptr},
    {archive_format::xz, extract_tool::xz, "--single-stream"},
    {archive_format::lzip, extract_tool::lzip, nullptr},
    {archive_format::compress, extract_tool::compress, nullptr},
    {archive_format::zstd, extract_tool::zstd, nullptr},
    {archive_format::lz4, extract_tool::lz4, nullptr},
    {archive_format::lzop, extract_tool::lzop, nullptr},
};

// What the tools say of bytes after the stream.
const char* const trailing_words[] = {"trailing garbage", "Trailing data"};

// The tool's standard error, kept in a file of this program's own: shown
// on the console as it is, and looked at for word of trailing bytes.
struct tool_words {
    int fd = -1;
    bool trailing = false;

    tool_words() {
        const char* base = std::getenv("TMPDIR");
        fd = open(base != nullptr && base[0] == '/' ? base : "/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC,
                  0600);
    }
    ~tool_words() {
        if (fd >= 0) close(fd);
    }
    // Copies what the tool said to the console and reads it.
    void show() {
        if (fd < 0 || lseek(fd, 0, SEEK_SET) != 0) return;
        char text[words_capacity + 1];
        const ssize_t got = read(fd, text, words_capacity);
        if (got <= 0) return;
        text[got] = '\0';
        std::fwrite(text, 1, static_cast<size_t>(got), stderr);
        for (const char* words : trailing_words)
            if (std::strstr(text, words) != nullptr) trailing = true;
    }
    static constexpr int words_capacity = 4096;
};

// The exit code of gzip, lzop and lzip that goes with the word of
// trailing bytes: a warning, the stream itself read whole.
constexpr int trailing_warning = 2;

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
    if (!support_find_tool(tool->program, tool_path, outcome)) return;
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
    const char* tool_name = support_last_part(tool_path);
    const bool embedded = offset > 0;
    const char* argv[] = {tool_path, "-d", "-c", nullptr, nullptr};
    if (format == archive_format::lzip) argv[3] = "-a";
    if (embedded && tool->embedded_switch != nullptr) argv[3] = tool->embedded_switch;
    // 0 would mean no cap at all.
    const run_limits limits{budget.deadline, budget.bytes_left > 0 ? budget.bytes_left : 1};
    run_result result{};
    tool_words words;
    if (words.fd < 0) {
        close(input);
        close(output);
        support_fail(outcome, "no scratch file could be made for what %s says", tool_name);
        return;
    }
    chain_run(argv, limits, input, output, words.fd, &result);
    words.show();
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
    } else if (words.trailing && !embedded) {
        support_fail(outcome, "bytes follow its compressed stream that %s did not read", tool_name);
    } else if (result.status != 0 && !(words.trailing && result.status <= trailing_warning)) {
        support_fail(outcome, "%s failed (%s %d): the stream is damaged or not read completely",
                     tool_name, result.status < 256 ? "exit code" : "result", result.status);
    }
    outcome->complete = outcome->why[0] == '\0';
}
