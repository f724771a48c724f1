// Arbitrary DORINFO1.DEF (or DOOR32.SYS) and EXITINFO.BBS: the door reads
// them or fails with its message, and EXITINFO.BBS written back keeps its size and the
// BBS's line rate, and reads back to the same bytes when written again.
#include <algorithm>
#include <cstdio>
#include <string>

#include "door/door_control.h"
#include "door/drop_files.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/test_support.h"

namespace {

// Reads both files as session start does; false when the door ended.
bool read_both() {
    reset_program_state();
    try {
        read_drop_files();
    } catch (const process_exit& end) {
        FUZZ_CHECK(end.code == 0);
        FUZZ_CHECK(fake_host.stdout_text.rfind("Critical Error [door]: ", 0) == 0);
        return false;
    }
    return true;
}

}  // namespace

// The first two bytes give the length of the caller file, DORINFO1.DEF or,
// with the top bit of the second byte set, DOOR32.SYS; EXITINFO.BBS is the
// rest.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    fuzz_enter_scratch_directory();
    const std::string rest(reinterpret_cast<const char*>(data) + 2, size - 2);
    const bool door32 = (data[1] & 0x80) != 0;
    const size_t split = std::min<size_t>(data[0] | (data[1] & 0x7F) << 8, rest.size());
    const std::string exitinfo = rest.substr(split);
    std::remove("DORINFO1.DEF");  // the other caller file of an earlier input
    std::remove("DOOR32.SYS");
    fuzz_write_file(door32 ? "DOOR32.SYS" : "DORINFO1.DEF", rest.substr(0, split));
    fuzz_write_file("EXITINFO.BBS", exitinfo);

    if (!read_both()) return 0;
    FUZZ_CHECK(door_control.exitinfo_read == (exitinfo.size() >= exitinfo_record_size));
    write_exitinfo();
    const std::string written = fuzz_read_file("EXITINFO.BBS");
    FUZZ_CHECK(written.size() == exitinfo.size());
    FUZZ_CHECK(written.substr(0, 2) == exitinfo.substr(0, 2));

    FUZZ_CHECK(read_both());
    write_exitinfo();
    FUZZ_CHECK(fuzz_read_file("EXITINFO.BBS") == written);
    return 0;
}
