// The caller's file name, typed as arbitrary keys: one the door keeps is a
// plain 8.3 name in capitals inside the file area, whole in the archive's
// path, and a name it goes on to test never climbs out of the area.
#include <cstring>
#include <string>

#include "app/app_state.h"
#include "app/file_name.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/test_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_enter_scratch_directory();
    fuzz_write_file("DORINFO1.DEF",
                    "B\r\nJ\r\nS\r\nCOM2\r\n2400 BAUD\r\n0\r\nJ\r\nC\r\nT\r\n1\r\n9\r\n60\r\n");
    reset_program_state();
    app_reset();
    app = app_state{};
    const std::string area = std::string(file_area_argument_length, 'A') + "\\";
    std::memcpy(app.file_area, area.c_str(), area.size() + 1);
    size_t next = 0;
    fake_host.on_idle = [&] {
        fake_host.caller_sends.push_back(next < size ? static_cast<char>(data[next++]) : '\r');
    };
    try {
        ask_file_name();
    } catch (const process_exit& end) {
        FUZZ_CHECK(end.code == 1 || end.code == 10);
        return 0;
    }
    const std::string name = app.file_name;
    FUZZ_CHECK(!name.empty() && name.size() <= file_name_length);
    for (char c : name) FUZZ_CHECK(c >= 33 && c <= 127 && !(c >= 'a' && c <= 'z'));
    FUZZ_CHECK(name.find_first_of("?*") == std::string::npos);
    const size_t dot = name.find('.');
    FUZZ_CHECK(dot == std::string::npos ? name.size() <= 8 : dot <= 8 && name.size() - dot <= 4);
    FUZZ_CHECK(app.archive_path == area + name);

    if (name.find(".ZIP") == std::string::npos && name.find(".ARJ") == std::string::npos) return 0;
    const std::string path = "\\" + name + "\\";
    FUZZ_CHECK(path.find("\\..\\") == std::string::npos && path.find("/../") == std::string::npos &&
               path.find("\\../") == std::string::npos && path.find("/..\\") == std::string::npos);
    return 0;
}
