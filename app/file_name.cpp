#include "app/file_name.h"

#include <cstdio>
#include <cstring>

#include "app/app_state.h"
#include "app/wait_seconds.h"
#include "door/door.h"

namespace {

constexpr int most_before_dot = 8;
constexpr int most_after_dot = 3;
constexpr uint8_t lowest_name_char = 33;  // the blank and control keys are not taken
constexpr uint8_t highest_name_char = 127;

// a to z become A to Z; nothing else changes, whatever the locale.
void upper_case(char* text) {
    for (char* p = text; *p != '\0'; ++p)
        if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
}

// A refusal of the name: its message, the pause, the end of the run.
[[noreturn]] void refuse_name(const char* message, int16_t errorlevel) {
    door_printf("%s", message);
    wait_seconds(5);
    door_exit(errorlevel, 0);
}

}  // namespace

void ask_file_name() {
    door_set_attrib(11);
    door_printf("\n\r Please enter the name of the file you want to test: ");
    door_set_attrib(13);
    door_input_line(app.file_name, file_name_length, lowest_name_char, highest_name_char);
    door_set_attrib(11);

    if (app.file_name[0] == '\0') door_exit(1, 0);
    upper_case(app.file_name);

    const int length = static_cast<int>(std::strlen(app.file_name));
    const int before_dot = static_cast<int>(std::strcspn(app.file_name, "."));
    if (before_dot > most_before_dot)
        refuse_name("\n\r Invalid filename! - too many characters before the '.'\n\r", 10);
    // Further dots count as characters after the first; -1 without a dot.
    if (length - before_dot - 1 > most_after_dot)
        refuse_name("\n\r Invalid filename! - too many characters after the '.'\n\r", 10);
    if (std::strpbrk(app.file_name, "?*") != nullptr) {
        door_set_attrib(12);
        refuse_name("\n\r Sorry, TORMALI does not accept wildcards.\n\r", 1);
    }

    std::snprintf(app.archive_path, sizeof app.archive_path, "%s%s", app.file_area, app.file_name);
}
