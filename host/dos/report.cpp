// The file child programs append their report to, made private for one
// test and removed after it.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/dos.h"

namespace {

struct report_state {
    char path[dos_host_path_capacity];  // empty when there is none
    int fd;                             // the door's own descriptor of it, or -1
    const char* variable;               // what names it to the children, or null
    bool removed_at_exit;               // the process end removes it too
};
report_state report = {{}, -1, nullptr, false};

// Where the report is made: $TMPDIR when it names an absolute directory.
const char* report_directory() {
    const char* directory = std::getenv("TMPDIR");
    return directory != nullptr && directory[0] == '/' ? directory : "/tmp";
}

void remove_report_at_exit() {
    dos_report_end();
}

}  // namespace

bool dos_report_start(const char* variable) {
    dos_report_end();
    // A name the door did not make is never handed on: an inherited one
    // would have the children write wherever it points.
    unsetenv(variable);
    const int length = std::snprintf(report.path, sizeof report.path, "%s/tormali-report.XXXXXX",
                                     report_directory());
    if (length < 0 || length >= static_cast<int>(sizeof report.path)) {
        report.path[0] = '\0';
        return false;
    }
    // mkostemp makes it 0600, and no child inherits the door's descriptor.
    report.fd = mkostemp(report.path, O_CLOEXEC);
    if (report.fd < 0) {
        report.path[0] = '\0';
        return false;
    }
    if (setenv(variable, report.path, 1) != 0) {
        dos_report_end();
        return false;
    }
    report.variable = variable;
    if (!report.removed_at_exit) report.removed_at_exit = std::atexit(remove_report_at_exit) == 0;
    return true;
}

std::FILE* dos_report_open() {
    if (report.fd < 0) return nullptr;
    // The door's descriptor reads the file it made, even when a child has
    // put a pipe or a link in its place under the name since.
    const int copy = fcntl(report.fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return nullptr;
    if (lseek(copy, 0, SEEK_SET) != 0) {
        close(copy);
        return nullptr;
    }
    std::FILE* file = fdopen(copy, "rb");
    if (file == nullptr) close(copy);
    return file;
}

bool dos_report_add(const char* line) {
    if (report.fd < 0) return false;
    if (lseek(report.fd, 0, SEEK_END) < 0) return false;
    const size_t length = std::strlen(line);
    size_t done = 0;
    while (done < length) {
        const ssize_t n = write(report.fd, line + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

void dos_report_end() {
    if (report.variable != nullptr) unsetenv(report.variable);
    report.variable = nullptr;
    if (report.fd >= 0) close(report.fd);
    report.fd = -1;
    if (report.path[0] != '\0') unlink(report.path);
    report.path[0] = '\0';
}
