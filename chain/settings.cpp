#include "chain/settings.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "chain/runner.h"

namespace {

// The file is the sysop's sh: one that has not finished by then is stopped,
// well inside the two seconds a door stopped by the BBS has.
constexpr int reader_seconds = 1;
constexpr int setting_name_length = 64;
constexpr int read_chunk = 4096;
// More than every value asked for could print: a longer output is cut.
constexpr uint64_t reader_output_cap = settings_read_capacity * (setting_value_length + 2) + 1;

// The loader, with its own and the file's output sent to standard error,
// so that nothing but the values reaches descriptor 3.
constexpr char reader_start[] =
    "adapter_name=$1 adapter_dir=$2 adapter_self=$2/$1\n"
    "exec 3>&1 1>&2\n"
    ". \"$adapter_dir/adapter-lib.sh\" && adapter_load_config || exit 1\n";
// Or, for every exported variable at once: the environment the loader
// leaves, NUL after each entry (exec: no process more than sh's).
constexpr char reader_all[] = "exec /usr/bin/env -0 >&3\n";
// More than any environment of settings could be: a longer output is cut,
// and refused.
constexpr uint64_t exported_output_cap = 256 * 1024;
// Then, per name (checked to be a plain variable name), its value with
// "=" before it when set, so that set-but-empty and unset differ, and a
// NUL after it.
constexpr char reader_line[] = "printf '%%s%%s\\0' \"${%s+=}\" \"${%s-}\" >&3\n";
constexpr int reader_capacity =
    sizeof reader_start + settings_read_capacity * (sizeof reader_line + 2 * setting_name_length);
char reader[reader_capacity];

// The values the file gives, before the environment's win.
setting from_file[settings_read_capacity];

// Capitals, digits and '_', not starting with a digit: nothing sh could
// take for more than a variable's name.
bool is_variable_name(const char* name) {
    const size_t length = std::strlen(name);
    if (length == 0 || length > static_cast<size_t>(setting_name_length)) return false;
    if (name[0] >= '0' && name[0] <= '9') return false;
    for (const char* p = name; *p != '\0'; ++p)
        if (!((*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') || *p == '_')) return false;
    return true;
}

// The loader followed by one printf line per setting; false when a name
// is none.
bool make_reader(const setting* settings, int count) {
    int used = std::snprintf(reader, sizeof reader, "%s", reader_start);
    for (int i = 0; i < count; ++i) {
        if (!is_variable_name(settings[i].name) || used >= static_cast<int>(sizeof reader))
            return false;
        used += std::snprintf(reader + used, sizeof reader - static_cast<size_t>(used), reader_line,
                              settings[i].name, settings[i].name);
    }
    return used < static_cast<int>(sizeof reader);
}

// Takes the printed fields into from_file as they come.
struct field_reader {
    int field = 0;          // the setting the next byte belongs to
    int length = -1;        // bytes of its value so far; -1 before its first byte
    bool too_long = false;  // a value, or more fields than asked for
};

void take_bytes(field_reader* r, const char* bytes, size_t size, int count) {
    for (size_t i = 0; i < size; ++i) {
        if (r->field >= count) {
            r->too_long = true;
            return;
        }
        setting& s = from_file[r->field];
        const char c = bytes[i];
        if (r->length < 0) {
            r->length = 0;
            s.set = c == '=';
            if (s.set) continue;
        }
        if (c == '\0') {
            s.value[r->length] = '\0';
            ++r->field;
            r->length = -1;
        } else if (r->length < setting_value_length) {
            s.value[r->length++] = c;
        } else {
            r->too_long = true;
        }
    }
}

// Takes in all the reader left in the file fd.
void read_fields(int fd, int count, field_reader* r) {
    char chunk[read_chunk];
    if (lseek(fd, 0, SEEK_SET) != 0) return;
    for (;;) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return;
        take_bytes(r, chunk, static_cast<size_t>(got), count);
    }
}

// A file of this program's own, gone from the directory at once, for the
// reader's output: no pipe that a long value could fill while it waits.
int scratch_file() {
    const char* tmp = std::getenv("TMPDIR");
    for (const char* base : {tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp", "/tmp"}) {
        int fd = open(base, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0) return fd;
        char name[setting_value_length + sizeof "/tormali-settings.XXXXXX"];
        std::snprintf(name, sizeof name, "%s/tormali-settings.XXXXXX", base);
        fd = mkostemp(name, O_CLOEXEC);
        if (fd >= 0) {
            unlink(name);
            return fd;
        }
    }
    return -1;
}

// Runs the reader script through the chain's runner: a process group of
// its own, no descriptor of this program's but its standard error, its
// output into a scratch file whose descriptor it answers, -1 with why
// when it could not be run at all.
int run_reader(const char* script, uint64_t output_cap, const char* adapter_dir, bool quiet,
               run_result* result, char (&why)[settings_why_length + 1]) {
    const int out = scratch_file();
    const int quiet_fd = quiet ? open("/dev/null", O_WRONLY | O_CLOEXEC) : -1;
    if (out < 0) {
        std::snprintf(why, sizeof why, "no scratch file for the adapters' loader: %s",
                      std::strerror(errno));
        if (quiet_fd >= 0) close(quiet_fd);
        return -1;
    }
    const char* argv[] = {"/bin/sh",   "-c",   script, "settings", program_invocation_short_name,
                          adapter_dir, nullptr};
    const run_limits limits = {chain_now() + reader_seconds, output_cap};
    chain_run(argv, limits, -1, out, quiet_fd, result);
    if (quiet_fd >= 0) close(quiet_fd);
    return out;
}

// What the reader's end says, false with why unless it read the file.
bool reader_ran(const run_result& result, char (&why)[settings_why_length + 1]) {
    if (result.status == run_not_started) {
        std::snprintf(why, sizeof why, "sh could not be started");
        return false;
    }
    if (result.timed_out) {
        std::snprintf(why, sizeof why, "reading adapters.conf took more than %d seconds",
                      reader_seconds);
        return false;
    }
    if (result.status != 0) {
        std::snprintf(why, sizeof why, "the adapters' loader refused adapters.conf");
        return false;
    }
    return true;
}

// Runs the reader of the values asked for; false with why when the
// values could not be had.
bool read_file(const char* adapter_dir, int count, bool quiet,
               char (&why)[settings_why_length + 1]) {
    run_result result;
    const int out = run_reader(reader, reader_output_cap, adapter_dir, quiet, &result, why);
    if (out < 0) return false;
    field_reader fields;
    read_fields(out, count, &fields);
    close(out);
    if (!reader_ran(result, why)) return false;
    if (fields.too_long || fields.field != count) {
        std::snprintf(why, sizeof why, "a value in adapters.conf is longer than %d bytes",
                      setting_value_length);
        return false;
    }
    return true;
}

// True when adapter_dir holds the loader; false with why.
bool has_loader(const char* adapter_dir, char (&why)[settings_why_length + 1]) {
    char loader[setting_value_length + 1];
    const int length = std::snprintf(loader, sizeof loader, "%s/adapter-lib.sh", adapter_dir);
    if (length < 0 || length >= static_cast<int>(sizeof loader) || access(loader, R_OK) != 0) {
        std::snprintf(why, sizeof why, "no adapter-lib.sh to read adapters.conf with in %.200s",
                      adapter_dir);
        return false;
    }
    return true;
}

// The whole of what the reader left in the file fd, at most cap bytes.
std::string read_all(int fd, uint64_t cap) {
    std::string text;
    char chunk[read_chunk];
    if (lseek(fd, 0, SEEK_SET) != 0) return text;
    while (text.size() < cap) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        text.append(chunk, static_cast<size_t>(got));
    }
    return text;
}

// The prefix of the names settings_take_exported has put into the
// environment, every one the file sets: what is not there now is set
// nowhere. Empty until it has.
std::string taken_prefix;

// True when every setting asked for is one of those.
bool all_taken(const setting* settings, int count) {
    if (taken_prefix.empty()) return false;
    for (int i = 0; i < count; ++i)
        if (std::strncmp(settings[i].name, taken_prefix.c_str(), taken_prefix.size()) != 0) return false;
    return true;
}

}  // namespace

bool settings_take_exported(const char* adapter_dir, const char* prefix, bool quiet,
                            char (&why)[settings_why_length + 1]) {
    why[0] = '\0';
    if (!has_loader(adapter_dir, why)) return false;
    static char script[sizeof reader_start + sizeof reader_all];
    std::snprintf(script, sizeof script, "%s%s", reader_start, reader_all);
    run_result result;
    const int out = run_reader(script, exported_output_cap, adapter_dir, quiet, &result, why);
    if (out < 0) return false;
    const std::string text = read_all(out, exported_output_cap);
    close(out);
    if (!reader_ran(result, why)) return false;
    if (text.size() >= exported_output_cap) {
        std::snprintf(why, sizeof why, "adapters.conf leaves more than %llu bytes of settings",
                      static_cast<unsigned long long>(exported_output_cap));
        return false;
    }
    const size_t prefix_length = std::strlen(prefix);
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\0', at);
        if (end == std::string::npos) end = text.size();
        const std::string entry = text.substr(at, end - at);
        at = end + 1;
        const size_t equals = entry.find('=');
        if (equals == std::string::npos || entry.compare(0, prefix_length, prefix) != 0) continue;
        const std::string name = entry.substr(0, equals);
        // The environment wins, as for every setting.
        if (std::getenv(name.c_str()) != nullptr) continue;
        if (entry.size() - equals - 1 > static_cast<size_t>(setting_value_length)) {
            std::snprintf(why, sizeof why, "a value in adapters.conf is longer than %d bytes",
                          setting_value_length);
            return false;
        }
        setenv(name.c_str(), entry.c_str() + equals + 1, 1);
    }
    if (prefix_length > 0) taken_prefix = prefix;
    return true;
}

bool settings_read(const char* adapter_dir, setting* settings, int count, bool quiet,
                   char (&why)[settings_why_length + 1]) {
    why[0] = '\0';
    if (count < 0 || count > settings_read_capacity || !make_reader(settings, count)) {
        std::snprintf(why, sizeof why, "settings asked for that are no variables");
        return false;
    }
    bool all_in_environment = true;
    for (int i = 0; i < count; ++i) {
        setting& s = settings[i];
        const char* value = std::getenv(s.name);
        s.set = value != nullptr;
        s.value[0] = '\0';
        if (value == nullptr) {
            all_in_environment = false;
        } else if (std::strlen(value) > static_cast<size_t>(setting_value_length)) {
            std::snprintf(why, sizeof why, "%s in the environment is longer than %d bytes", s.name,
                          setting_value_length);
            return false;
        } else {
            std::memcpy(s.value, value, std::strlen(value) + 1);
        }
    }
    if (all_in_environment || all_taken(settings, count))
        return true;

    if (!has_loader(adapter_dir, why) || !read_file(adapter_dir, count, quiet, why)) return false;
    for (int i = 0; i < count; ++i) {
        if (settings[i].set) continue;
        settings[i].set = from_file[i].set;
        std::memcpy(settings[i].value, from_file[i].value, sizeof settings[i].value);
    }
    return true;
}

void settings_forget() {
    taken_prefix.clear();
}
