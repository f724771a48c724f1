#include "chain/kept_verdict.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <thread>

#include "chain/file_digest.h"
#include "chain/runner.h"
#include "chain/settings.h"

namespace {

// The settings that change what a test finds (kept_settings less the
// switch, its last).
constexpr int keyed_count = kept_settings_count - 1;
static_assert(kept_settings_count <= settings_read_capacity);

constexpr char entry_header[] = "tormali-kept 1\n";
constexpr char entry_prefix[] = "kept.";
constexpr int entry_name_length = sizeof entry_prefix - 1 + sha256_hex_length;
// A temporary entry: its final name, '.', the writer's pid, a count and a clock.
constexpr int temporary_name_length = entry_name_length + 64;
constexpr int cache_path_capacity = setting_value_length + 32;
constexpr int temporary_tries = 8;

// The settings with their values, the signature key and the versions,
// one line each; a lookup adds the extractor and the archive's SHA-256.
constexpr int material_capacity =
    (settings_read_capacity + 4) * (setting_value_length + 80) + kept_signature_key_length;

// The sh that asks the scanner for its key with the adapters' own settings
// and their own way of finding the chain's programs. $1: the adapters'
// directory. Only the key reaches descriptor 3, this program's file.
constexpr char key_script[] =
    "adapter_name=scan adapter_dir=$1 adapter_self=$1/scan\n"
    "exec 3>&1 1>&2\n"
    ". \"$adapter_dir/adapter-lib.sh\" && adapter_load_config || exit 2\n"
    "adapter_chain_program tormali-scan || exit 2\n"
    "exec \"$adapter_chain\" --database >&3 3>&-\n";

struct kept_record {
    std::mutex lock;
    std::thread* worker;  // never destroyed: an exit while it runs must not abort
    bool started;
    bool usable;
    int cache_fd;  // the private cache directory, opened once checked
    int material_length;
    char material[material_capacity];
    bool given;  // the settings below were read by the program itself
    setting settings[kept_settings_count];
};
kept_record kept = {{}, nullptr, false, false, -1, 0, {}, false, {}};
// Set when the program ends, or forgets, before the key came: the asking
// is stopped rather than waited for.
std::atomic<bool> abandoned{false};
constexpr int abandon_check_ms = 50;

// Entries are read and written through this buffer.
char entry_buffer[kept_entry_capacity + 1];

// Appends the texts to the material; false when they do not fit.
bool add_material(std::initializer_list<const char*> texts) {
    for (const char* text : texts) {
        const size_t length = std::strlen(text);
        if (length >= static_cast<size_t>(material_capacity - kept.material_length)) return false;
        std::memcpy(kept.material + kept.material_length, text, length + 1);
        kept.material_length += static_cast<int>(length);
    }
    return true;
}

// Makes the directory when missing, with no access for anyone else, as
// `mkdir -p` under umask 077 would.
bool make_private_directories(char* path) {
    for (char* slash = path + 1;; ++slash) {
        const bool last = *slash == '\0';
        if (!last && *slash != '/') continue;
        *slash = '\0';
        const bool made = mkdir(path, 0700) == 0 || errno == EEXIST;
        if (!last) *slash = '/';
        if (!made) return false;
        if (last) return true;
    }
}

// Opens the user's private cache, made when missing; -1 when there is
// none, or it is a link, not this user's own, or open to anyone else.
int open_cache() {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    char path[cache_path_capacity];
    int length = -1;
    if (xdg != nullptr && xdg[0] == '/')
        length = std::snprintf(path, sizeof path, "%s/tormali", xdg);
    else if (home != nullptr && home[0] == '/')
        length = std::snprintf(path, sizeof path, "%s/.cache/tormali", home);
    if (length < 0 || length >= static_cast<int>(sizeof path)) return -1;
    if (!make_private_directories(path)) return -1;
    const int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_uid != geteuid() || (st.st_mode & 07777) != 0700) {
        close(fd);
        return -1;
    }
    return fd;
}

// A file of this program's own, gone from the directory at once.
int scratch_file() {
    const char* tmp = std::getenv("TMPDIR");
    int fd = open(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC,
                  0600);
    if (fd < 0) fd = open("/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    return fd;
}

// Asks the scanner for its signature key; true with the key when it
// answered 0 with one plain line, the signatures settled.
bool ask_signature_key(const char* adapter_dir, char (&key)[kept_signature_key_length + 1]) {
    const int out = scratch_file();
    if (out < 0) return false;
    const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const char* argv[] = {"/bin/sh", "-c", key_script, "kept", adapter_dir, nullptr};
    run_result result;
    const run_watch watch = {[] { return abandoned.load(); }, nullptr, abandon_check_ms};
    chain_run(argv, {chain_now() + kept_key_seconds, 0}, -1, out, quiet, &result, &watch);
    if (quiet >= 0) close(quiet);
    char line[kept_signature_key_length + 2];
    const ssize_t got = result.status == 0 ? pread(out, line, sizeof line, 0) : -1;
    close(out);
    if (got <= 0) return false;
    int length = 0;
    while (length < got && line[length] != '\n') {
        const unsigned char c = static_cast<unsigned char>(line[length]);
        if (c < 0x20 || c == 0x7F || length == kept_signature_key_length) return false;
        key[length++] = static_cast<char>(c);
    }
    key[length] = '\0';
    return length > 0;
}

// What kept_start runs beside the caller: the settings, the cache, the key.
void find_out(const char* adapter_dir) {
    setting* settings = kept.settings;
    if (!kept.given) {
        for (int i = 0; i < kept_settings_count; ++i) settings[i] = {kept_settings[i], false, ""};
        char why[settings_why_length + 1];
        if (!settings_read(adapter_dir, settings, kept_settings_count, true, why)) return;
    }
    if (strcasecmp(settings[keyed_count].value, "off") == 0) return;
    kept.cache_fd = open_cache();
    if (kept.cache_fd < 0) return;
    char key[kept_signature_key_length + 1];
    if (!ask_signature_key(adapter_dir, key)) return;

    kept.material_length = 0;
    char versions[64];
    std::snprintf(versions, sizeof versions, "%s rules %d", TORMALI_VERSION, kept_rules_version);
    bool fits = add_material({"tormali ", versions, "\nsignatures=", key, "\n"});
    for (int i = 0; fits && i < keyed_count; ++i)
        fits = settings[i].set ? add_material({settings[i].name, "=", settings[i].value, "\n"})
                               : add_material({settings[i].name, " unset\n"});
    kept.usable = fits;
}

// The entry's name for an archive and extractor; false when it cannot be
// made.
bool entry_name(const char* sha256, const char* extractor, char (&name)[entry_name_length + 1],
                char (&key)[sha256_hex_length + 1]) {
    const int saved = kept.material_length;
    const bool fits = add_material({"extractor=", extractor, "\narchive=", sha256, "\n"});
    if (fits) digest_bytes(kept.material, static_cast<size_t>(kept.material_length), key);
    kept.material_length = saved;
    if (!fits) return false;
    std::snprintf(name, sizeof name, "%s%s", entry_prefix, key);
    return true;
}

// Reads the entry into entry_buffer; its length, or -1 when it is not
// this user's plain file, only theirs to write, of one name and a sane size.
long read_entry(const char* name) {
    const int fd = openat(kept.cache_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    long length = -1;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
        (st.st_mode & 022) == 0 && st.st_nlink == 1 && st.st_size > 0 &&
        st.st_size <= kept_entry_capacity) {
        length = 0;
        while (length < st.st_size) {
            const ssize_t got = read(fd, entry_buffer + length, static_cast<size_t>(kept_entry_capacity - length));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            length += got;
        }
        if (length != st.st_size) length = -1;
    }
    close(fd);
    return length;
}

// The value of the line "name=value" that starts at or after from, up to
// the LF; null when the next line is another.
const char* line_value(const char* from, const char* name, char* value, size_t capacity) {
    const size_t name_length = std::strlen(name);
    if (std::strncmp(from, name, name_length) != 0 || from[name_length] != '=') return nullptr;
    const char* start = from + name_length + 1;
    const char* end = std::strchr(start, '\n');
    if (end == nullptr || static_cast<size_t>(end - start) >= capacity) return nullptr;
    std::memcpy(value, start, static_cast<size_t>(end - start));
    value[end - start] = '\0';
    return end + 1;
}

// A whole number within low and high.
bool parse_number(const char* text, long low, long high, int16_t* out) {
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || n < low || n > high) return false;
    *out = static_cast<int16_t>(n);
    return true;
}

// Checks an entry of length bytes against its checksum and key and takes
// its verdict; false for anything else.
bool take_entry(long length, const char* key, kept_verdict* verdict) {
    entry_buffer[length] = '\0';
    if (std::memchr(entry_buffer, '\0', static_cast<size_t>(length)) != nullptr) return false;
    if (length < 2 || entry_buffer[length - 1] != '\n') return false;
    // The last line is the checksum of every byte before it.
    const char* last = static_cast<const char*>(
        memrchr(entry_buffer, '\n', static_cast<size_t>(length - 1)));
    if (last == nullptr) return false;
    ++last;
    char sum[sha256_hex_length + 1];
    char expected[sha256_hex_length + 2];
    if (line_value(last, "sum", expected, sizeof expected) == nullptr) return false;
    digest_bytes(entry_buffer, static_cast<size_t>(last - entry_buffer), sum);
    if (std::strcmp(sum, expected) != 0) return false;

    if (std::strncmp(entry_buffer, entry_header, sizeof entry_header - 1) != 0) return false;
    const char* p = entry_buffer + sizeof entry_header - 1;
    char value[tool_report_value_length + 2];
    if ((p = line_value(p, "key", value, sizeof value)) == nullptr || std::strcmp(value, key) != 0)
        return false;
    if ((p = line_value(p, "since", verdict->since, sizeof verdict->since)) == nullptr) return false;
    if ((p = line_value(p, "extract", value, sizeof value)) == nullptr ||
        !parse_number(value, run_not_started, INT16_MAX, &verdict->extract_result))
        return false;
    if ((p = line_value(p, "scan", value, sizeof value)) == nullptr ||
        !parse_number(value, 0, 1, &verdict->scan_result))
        return false;
    // The rest is the scan's report lines, read as the adapters' report is.
    std::FILE* report = fmemopen(const_cast<char*>(p), static_cast<size_t>(last - p), "rb");
    if (report == nullptr && last != p) return false;
    read_tool_report(report, &verdict->report);
    if (report != nullptr) std::fclose(report);
    return verdict->report.reason_count == 0;
}

// Appends "name=value\n" to the entry being made; false when it does not
// fit or the value would make more than one line.
bool add_line(long* used, const char* name, const char* value) {
    if (std::strchr(value, '\n') != nullptr) return false;
    const long room = kept_entry_capacity - *used;
    const int wrote = std::snprintf(entry_buffer + *used, static_cast<size_t>(room), "%s=%s\n", name, value);
    if (wrote < 0 || wrote >= room) return false;
    *used += wrote;
    return true;
}

// The entry's bytes for a test; its length, or -1 when it cannot be made.
long make_entry(const test_facts& facts, const char* key) {
    long used = sizeof entry_header - 1;
    std::memcpy(entry_buffer, entry_header, static_cast<size_t>(used));
    char extract[16];
    char scan[16];
    std::snprintf(extract, sizeof extract, "%d", facts.extract_result);
    std::snprintf(scan, sizeof scan, "%d", facts.scan_result);
    bool fits = add_line(&used, "key", key) && add_line(&used, "since", facts.time) &&
                add_line(&used, "extract", extract) && add_line(&used, "scan", scan);
    if (fits && facts.report.engine[0] != '\0') fits = add_line(&used, "engine", facts.report.engine);
    if (fits && facts.report.database[0] != '\0')
        fits = add_line(&used, "database", facts.report.database);
    if (fits && !facts.report.daemon.empty())
        fits = add_line(&used, "daemon", facts.report.daemon.c_str());
    for (int i = 0; fits && i < facts.report.virus_count; ++i)
        fits = add_line(&used, "virus", facts.report.viruses[i]);
    if (!fits) return -1;
    char sum[sha256_hex_length + 1];
    digest_bytes(entry_buffer, static_cast<size_t>(used), sum);
    if (!add_line(&used, "sum", sum)) return -1;
    return used;
}

// Writes the entry under a temporary name of this writer's own and renames
// it into place, so that a reader sees the old entry or the new one whole,
// however many write it at once.
void write_entry(const char* name, long length) {
    char temporary[temporary_name_length + 1];
    int fd = -1;
    for (int i = 0; fd < 0 && i < temporary_tries; ++i) {
        std::snprintf(temporary, sizeof temporary, "%s.%ld.%d.%.0f", name, static_cast<long>(getpid()), i,
                      chain_now() * 1e9);
        fd = openat(kept.cache_fd, temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    0600);
        if (fd < 0 && errno != EEXIST) return;
    }
    if (fd < 0) return;
    long written = 0;
    while (written < length) {
        const ssize_t put = write(fd, entry_buffer + written, static_cast<size_t>(length - written));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) break;
        written += put;
    }
    const bool whole = written == length && fchmod(fd, 0600) == 0;
    if (close(fd) != 0 || !whole || renameat(kept.cache_fd, temporary, kept.cache_fd, name) != 0)
        unlinkat(kept.cache_fd, temporary, 0);
}

}  // namespace

void kept_start(const char* adapter_dir, const setting* settings) {
    std::lock_guard<std::mutex> guard(kept.lock);
    if (kept.started) return;
    kept.started = true;
    kept.given = settings != nullptr;
    for (int i = 0; kept.given && i < kept_settings_count; ++i) kept.settings[i] = settings[i];
    // A program that ends before it waited still ends the asking first.
    static const bool wait_at_exit = std::atexit([] {
        abandoned = true;
        kept_usable();
    }) == 0;
    (void)wait_at_exit;
    kept.usable = false;
    // The directory is copied for the worker: the caller's may not outlive it.
    char* directory = strdup(adapter_dir);
    if (directory == nullptr) return;
    // The worker takes no signal: a stop must reach the thread that waits
    // for the caller, whose wait it cuts short.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    kept.worker = new std::thread([directory] {
        find_out(directory);
        std::free(directory);
    });
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

bool kept_usable() {
    std::lock_guard<std::mutex> guard(kept.lock);
    if (kept.worker != nullptr) {
        kept.worker->join();
        delete kept.worker;
        kept.worker = nullptr;
    }
    return kept.usable;
}

bool kept_find(const char* sha256, const char* extractor, kept_verdict* verdict) {
    if (!kept_usable()) return false;
    std::lock_guard<std::mutex> guard(kept.lock);
    char name[entry_name_length + 1];
    char key[sha256_hex_length + 1];
    if (!entry_name(sha256, extractor, name, key)) return false;
    const long length = read_entry(name);
    return length > 0 && take_entry(length, key, verdict);
}

void kept_apply(const kept_verdict& verdict, test_facts* facts) {
    facts->extract_result = verdict.extract_result;
    facts->scanned = true;
    facts->scan_result = verdict.scan_result;
    std::memcpy(facts->report.engine, verdict.report.engine, sizeof facts->report.engine);
    std::memcpy(facts->report.database, verdict.report.database, sizeof facts->report.database);
    facts->report.daemon = verdict.report.daemon;
    facts->report.virus_count = verdict.report.virus_count;
    std::memcpy(facts->report.viruses, verdict.report.viruses, sizeof facts->report.viruses);
    // The door starts its extractor before the verdict is found, and stops
    // it then: what that run said is not what the kept test found.
    facts->report.reason_count = 0;
    facts->kept = true;
    std::snprintf(facts->kept_since, sizeof facts->kept_since, "%s", verdict.since);
}

void kept_keep(const test_facts& facts) {
    if (facts.kept || !facts.digested || facts.extractor == nullptr) return;
    // Only the scanner's answer makes the verdict: a reason beside a clean
    // one (a clamd passed over for clamscan) changes nothing.
    if (verdict_of(facts) == verdict_not_checked) return;
    if (!kept_usable()) return;
    std::lock_guard<std::mutex> guard(kept.lock);
    char name[entry_name_length + 1];
    char key[sha256_hex_length + 1];
    if (!entry_name(facts.sha256, facts.extractor, name, key)) return;
    const long length = make_entry(facts, key);
    if (length > 0) write_entry(name, length);
}

void kept_reset() {
    abandoned = true;
    kept_usable();
    abandoned = false;
    std::lock_guard<std::mutex> guard(kept.lock);
    if (kept.cache_fd >= 0) close(kept.cache_fd);
    kept.cache_fd = -1;
    kept.started = false;
    kept.usable = false;
    kept.material_length = 0;
}
