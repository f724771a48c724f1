// DORINFO1.DEF and EXITINFO.BBS: the BBS's word on the caller, the line and
// the minutes, read at session start; EXITINFO.BBS written back at the end.
#include "door/drop_files.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "door/door_control.h"
#include "host/dos.h"
#include "host/dos/cp437.h"

drop_file_state drop_files{};

void drop_files_reset() {
    drop_files = drop_file_state{};
}

namespace {

// fgets-sized line buffers: 254 characters (79 for line 6) and the NUL.
constexpr int dorinfo_line_capacity = 255;
constexpr int dorinfo_line6_capacity = 80;
constexpr int dorinfo_lines = 12;
constexpr int dorinfo_name_capacity = 13;

// A rate no modem uses: a line-speed number too large for the field is kept
// as this, so session start refuses it instead of running at a wrapped rate.
constexpr uint16_t line_speed_out_of_range = 0xFFFF;

constexpr uint8_t avatar_bit = 0x02;  // of user_attribute2

const char message_dorinfo_missing[] =
    "Critical Error [door]: Door caller information file missing.\n";
const char message_dorinfo_invalid[] =
    "Critical Error [door]: Invalid door caller information file\n";

constexpr int door32_lines = 11;
constexpr int door32_message_capacity = 160;

char join_path_buffer[join_path_capacity];
char door32_message[door32_message_capacity];

// ---- The EXITINFO.BBS layout ----------------------------------------------

enum field_kind : uint8_t {
    field_number,  // little-endian integer of 1, 2 or 4 bytes
    field_bytes,   // block copied as it is
    field_string,  // length byte and characters; size is the maximum + 1
};

struct exitinfo_field {
    int offset;  // in its part of the file
    int size;    // bytes in the file, per entry
    int count;   // entries one after the other (the menu stack)
    field_kind kind;
    void* field;   // in door_control, of size * count bytes
    bool written;  // goes back at session end
};

// One table row; a field whose door_control member does not take the bytes
// the file gives it stops the build.
template <typename T>
consteval exitinfo_field field(int offset, int size, field_kind kind, T& member, int count = 1,
                               bool written = true) {
    if (static_cast<int>(sizeof(T)) != size * count) throw "field size differs from the file's";
    if (kind == field_number && size != 1 && size != 2 && size != 4) throw "no such number size";
    return exitinfo_field{offset, size, count, kind, &member, written};
}

constexpr door_control_block& dc = door_control;

// The 476-byte record.
constexpr exitinfo_field record_fields[] = {
    field(0, 2, field_number, dc.baud_rate, 1, false),  // the file keeps its own
    field(2, 4, field_number, dc.system_calls),
    field(6, 36, field_string, dc.system_last_caller),
    field(170, 9, field_string, dc.timelog_start_date),
    field(179, 62, field_bytes, dc.timelog_busy),
    field(241, 36, field_string, dc.user_name),
    field(277, 26, field_string, dc.user_location),
    field(303, 16, field_string, dc.user_password),
    field(319, 13, field_string, dc.user_data_phone),
    field(332, 13, field_string, dc.user_voice_phone),
    field(345, 6, field_string, dc.user_last_time),
    field(351, 9, field_string, dc.user_last_date),
    field(360, 1, field_number, dc.user_attribute),
    field(365, 2, field_number, dc.user_credit),
    field(367, 2, field_number, dc.user_pending),
    field(369, 2, field_number, dc.user_messages_posted),
    field(371, 2, field_number, dc.user_last_read),
    field(373, 2, field_number, dc.security_level),
    field(375, 2, field_number, dc.user_calls),
    field(377, 2, field_number, dc.user_uploads),
    field(379, 2, field_number, dc.user_downloads),
    field(381, 2, field_number, dc.user_upload_kbytes),
    field(383, 2, field_number, dc.user_download_kbytes),
    field(385, 2, field_number, dc.user_today_kbytes),
    field(387, 2, field_number, dc.user_elapsed),
    field(389, 2, field_number, dc.user_screen_length),
    // The user record's second attribute byte, right after its
    // last-password-change byte at 391: bit 0 hot keys, bit 1 AVATAR.
    field(392, 1, field_number, dc.user_attribute2),
    field(399, 1, field_number, dc.event_status),
    field(400, 6, field_string, dc.event_start_time),
    field(406, 3, field_bytes, dc.event_errorlevel_days_forced),
    field(409, 9, field_string, dc.event_last_date),
    field(418, 2, field_bytes, dc.mail_entered),
    field(420, 6, field_string, dc.login_time),
    field(426, 9, field_string, dc.login_date),
    field(435, 2, field_number, dc.time_left),
    field(453, 6, field_string, dc.creation_time),
    field(459, 16, field_string, dc.logon_password),
    field(475, 1, field_number, dc.user_wants_chat),
};

// The 1017-byte extension, offsets from its start (byte 476 of the file).
constexpr exitinfo_field extension_fields[] = {
    field(0, 2, field_number, dc.deducted_time),
    field(2, 9, field_string, dc.menu_stack, menu_stack_entries),
    field(452, 1, field_number, dc.menu_stack_pointer),
    field(453, 36, field_string, dc.user_handle),
    field(489, 81, field_string, dc.user_comment),
    field(570, 9, field_string, dc.user_first_date),
    field(579, 25, field_bytes, dc.user_combined_info),
    field(604, 9, field_string, dc.user_birth_date),
    field(613, 9, field_string, dc.user_subscription_date),
    field(622, 1, field_number, dc.user_screen_width),
    field(706, 1, field_number, dc.error_free_connect),
    field(707, 1, field_number, dc.sysop_next),
    field(708, 1, field_number, dc.emsi_session),
    field(709, 41, field_string, dc.emsi_crtdef),
    field(750, 41, field_string, dc.emsi_protocols),
    field(791, 41, field_string, dc.emsi_capabilities),
    field(832, 41, field_string, dc.emsi_requests),
    field(873, 41, field_string, dc.emsi_software),
    field(914, 3, field_bytes, dc.exit_hold_bytes),
};

// Rows in file order, none overlapping another, all inside the part.
template <size_t rows>
consteval bool fits(const exitinfo_field (&fields)[rows], int part_size) {
    int end = 0;
    for (const exitinfo_field& f : fields) {
        if (f.offset < end) return false;
        end = f.offset + f.size * f.count;
    }
    return end <= part_size;
}
static_assert(fits(record_fields, exitinfo_record_size));
static_assert(fits(extension_fields, exitinfo_extension_size));

// A number of the file into a door_control integer of the same size.
void number_from_image(void* field, const uint8_t* bytes, int size) {
    uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = value << 8 | bytes[i];
    if (size == 1) {
        uint8_t v = static_cast<uint8_t>(value);
        std::memcpy(field, &v, 1);
    } else if (size == 2) {
        uint16_t v = static_cast<uint16_t>(value);
        std::memcpy(field, &v, 2);
    } else {
        std::memcpy(field, &value, 4);
    }
}

// A door_control integer into a little-endian number of the file.
void number_to_image(uint8_t* bytes, const void* field, int size) {
    uint32_t value = 0;
    if (size == 1) {
        uint8_t v;
        std::memcpy(&v, field, 1);
        value = v;
    } else if (size == 2) {
        uint16_t v;
        std::memcpy(&v, field, 2);
        value = v;
    } else {
        std::memcpy(&value, field, 4);
    }
    for (int i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Every field of a part from its image into door_control.
void fields_from_image(const exitinfo_field* fields, int rows, const uint8_t* image) {
    for (int r = 0; r < rows; ++r) {
        const exitinfo_field& f = fields[r];
        for (int e = 0; e < f.count; ++e) {
            const uint8_t* bytes = image + f.offset + e * f.size;
            uint8_t* field = static_cast<uint8_t*>(f.field) + e * f.size;
            switch (f.kind) {
                case field_number:
                    number_from_image(field, bytes, f.size);
                    break;
                case field_bytes:
                    std::memcpy(field, bytes, static_cast<size_t>(f.size));
                    break;
                case field_string:
                    counted_to_string(reinterpret_cast<char*>(field), bytes, f.size - 1);
                    break;
            }
        }
    }
}

// Every field of a part marked written from door_control into its image.
void fields_to_image(const exitinfo_field* fields, int rows, uint8_t* image) {
    for (int r = 0; r < rows; ++r) {
        const exitinfo_field& f = fields[r];
        if (!f.written) continue;
        for (int e = 0; e < f.count; ++e) {
            uint8_t* bytes = image + f.offset + e * f.size;
            const uint8_t* field = static_cast<const uint8_t*>(f.field) + e * f.size;
            switch (f.kind) {
                case field_number:
                    number_to_image(bytes, field, f.size);
                    break;
                case field_bytes:
                    std::memcpy(bytes, field, static_cast<size_t>(f.size));
                    break;
                case field_string:
                    string_to_counted(bytes, f.size - 1, reinterpret_cast<const char*>(field));
                    break;
            }
        }
    }
}

constexpr int record_rows = sizeof record_fields / sizeof record_fields[0];
constexpr int extension_rows = sizeof extension_fields / sizeof extension_fields[0];

// ---- DORINFO1.DEF ---------------------------------------------------------

// Prints a failure of the drop files for the sysop and ends the process.
[[noreturn]] void drop_file_failure(const char* message) {
    dos_write_stdout(message);
    dos_write_stdout("\n");
    dos_exit(0);
}

// One line as fgets reads it from a DOS text file: up to and including the
// newline, at most capacity - 1 characters, the CR of CR LF dropped before
// it is counted. False when the file has ended before the line, or a read
// failed.
bool read_line(std::FILE* file, char* line, int capacity) {
    std::memset(line, 0, static_cast<size_t>(capacity));
    int used = 0;
    while (used < capacity - 1) {
        int c = std::getc(file);
        if (c == EOF) break;
        if (c == '\r') {
            int next = std::getc(file);
            if (next == '\n')
                c = '\n';
            else if (next != EOF)
                std::ungetc(next, file);
        }
        line[used++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    if (std::ferror(file)) return false;
    return used > 0;
}

// Past the blanks, tabs and other white space that scanf would skip.
const char* skip_white_space(const char* p) {
    while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p))) ++p;
    return p;
}

// Line 5: the first unsigned number, as "%u" takes it (white space, a sign,
// digits). No number leaves the field alone; one that is negative or does
// not fit 16 bits becomes a rate that session start refuses.
void read_line_speed(const char* line, uint16_t* baud_rate) {
    const char* p = skip_white_space(line);
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    if (!std::isdigit(static_cast<unsigned char>(*p))) return;
    uint32_t value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
        value = value * 10 + static_cast<uint32_t>(*p - '0');
        if (value > 0xFFFF) value = 0x10000;  // saturated: stays out of range
    }
    if (negative && value != 0) value = 0x10000;
    *baud_rate = value > 0xFFFF ? line_speed_out_of_range : static_cast<uint16_t>(value);
}

// The minutes line of either file: a decimal number after white space and a
// sign; no number is 0. One beyond what the record holds is held at its end,
// not wrapped: a BBS that writes 99999 for unlimited time means hours, and 0
// or less must stay the time-up it is.
int16_t read_minutes(const char* line) {
    const char* p = skip_white_space(line);
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    int32_t value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
        value = value * 10 + (*p - '0');
        if (value > INT16_MAX) value = INT16_MAX + 1;  // past the end, and held there
    }
    if (negative) return static_cast<int16_t>(-value);  // -32768 at the most
    return value > INT16_MAX ? INT16_MAX : static_cast<int16_t>(value);
}

// The twelve lines of an open DORINFO1.DEF into door_control; ends the
// process when the file is short.
void read_dorinfo(std::FILE* file) {

    char line[dorinfo_line_capacity];
    for (int number = 1; number <= dorinfo_lines; ++number) {
        int capacity = number == 6 ? dorinfo_line6_capacity : dorinfo_line_capacity;
        if (!read_line(file, line, capacity)) {
            std::fclose(file);
            drop_file_failure(message_dorinfo_invalid);
        }
        switch (number) {
            case 4:  // "COM2": the digit names the port, COM1 being 0
                door_control.port_number = static_cast<int8_t>(line[3] - '1');
                break;
            case 5:
                read_line_speed(line, &door_control.baud_rate);
                break;
            case 10:  // graphics mode: 0 is plain ASCII, anything else ANSI
                door_control.user_ansi = line[0] == '0' ? 0 : 1;
                break;
            case 12:
                door_control.time_left = read_minutes(line);
                break;
            default:
                break;
        }
    }
    door_control.session_minutes = door_control.time_left;
    std::fclose(file);
}

// ---- DOOR32.SYS ----------------------------------------------------------

// A decimal number after white space; false when the line holds none.
// Saturates rather than wraps, so a number too large stays too large.
bool read_number(const char* line, uint32_t* value) {
    const char* p = skip_white_space(line);
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    uint64_t n = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
        n = n * 10 + static_cast<uint64_t>(*p - '0');
        if (n > UINT32_MAX) n = UINT32_MAX;
    }
    *value = static_cast<uint32_t>(n);
    return true;
}

uint16_t at_most_16_bits(uint32_t value) {
    return value > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(value);
}

// A name line into a text field: without its line end, cut to the field;
// a name in UTF-8 between two characters, so that it stays UTF-8.
void read_name(const char* line, char* field, int capacity) {
    char whole[dorinfo_line_capacity];
    int length = 0;
    for (const char* p = line; *p != '\0' && *p != '\n' && *p != '\r' && length < dorinfo_line_capacity - 1; ++p)
        whole[length++] = *p;
    whole[length] = '\0';
    int used = length < capacity - 1 ? length : capacity - 1;
    if (used < length && text_is_utf8(whole)) used = utf8_cut(whole, used);
    std::memcpy(field, whole, static_cast<size_t>(used));
    field[used] = '\0';
}

// Line 10, the caller's emulation: 0 plain, 2 AVATAR (which the callers'
// terminals pair with ANSI), anything else (1 ANSI, 3 RIP, 4) ANSI.
void read_emulation(const char* line) {
    uint32_t emulation = 1;
    read_number(line, &emulation);
    door_control.user_ansi = emulation == 0 ? 0 : 1;
    if (emulation == 2) door_control.user_avatar = 1;
}

// The eleven lines of an open DOOR32.SYS into door_control; ends the
// process, naming the line, when one is missing or says what the door
// cannot use.
void read_door32(std::FILE* file) {
    char line[dorinfo_line_capacity];
    uint32_t value = 0;
    for (int number = 1; number <= door32_lines; ++number) {
        if (!read_line(file, line, dorinfo_line_capacity)) {
            std::fclose(file);
            door32_refusal(number, "missing");
        }
        switch (number) {
            case 1:
                if (!read_number(line, &value) || value > comm_type_telnet) {
                    std::fclose(file);
                    door32_refusal(number, "comm type not 0, 1 or 2");
                }
                door_control.comm_type = static_cast<uint8_t>(value);
                break;
            case 2:  // a handle that is no number can be no open one
                door_control.comm_handle =
                    read_number(line, &value) && value <= INT32_MAX ? static_cast<int32_t>(value) : -1;
                break;
            case 3:
                // The comm type, not the rate, says whether the caller is
                // remote: a remote rate of 0 or none is one no modem uses.
                if (!read_number(line, &value) || value == 0) value = line_speed_out_of_range;
                door_control.baud_rate =
                    door_control.comm_type == comm_type_local ? 0 : at_most_16_bits(value);
                break;
            case 6:
                read_name(line, door_control.user_name, sizeof door_control.user_name);
                break;
            case 7:
                read_name(line, door_control.user_handle, sizeof door_control.user_handle);
                break;
            case 8:
                if (read_number(line, &value)) door_control.security_level = at_most_16_bits(value);
                break;
            case 9:
                door_control.time_left = read_minutes(line);
                break;
            case 10:
                read_emulation(line);
                break;
            case 11:
                if (read_number(line, &value)) door_control.node_number = at_most_16_bits(value);
                break;
            default:  // 4 the BBS software, 5 the user record number
                break;
        }
    }
    door_control.session_minutes = door_control.time_left;
    door_control.port_number = 0;  // the handle is COM1's, so DOOR_COM1 may override it
    door_control.door32_read = 1;
    std::fclose(file);
}

// EXITINFO.BBS, when the BBS left one whole enough to use, into the images
// and door_control.
void read_exitinfo() {
    door_control.exitinfo_ext_read = 0;
    std::FILE* file =
        dos_open(join_path(drop_files.drop_file_dir_in_use, "exitinfo.bbs"), dos_read_binary);
    if (file == nullptr) {
        door_control.exitinfo_read = 0;
        return;
    }
    if (std::fread(drop_files.exitinfo_record, 1, exitinfo_record_size, file) !=
        exitinfo_record_size) {
        door_control.exitinfo_read = 0;
        std::fclose(file);
        return;
    }
    door_control.exitinfo_read = 1;
    fields_from_image(record_fields, record_rows, drop_files.exitinfo_record);
    // The record's bit adds AVATAR to what DOOR32.SYS may have said.
    door_control.user_avatar |= door_control.user_attribute2 & avatar_bit;

    if (std::fread(drop_files.exitinfo_extension, 1, exitinfo_extension_size, file) ==
        exitinfo_extension_size) {
        door_control.exitinfo_ext_read = 1;
        fields_from_image(extension_fields, extension_rows, drop_files.exitinfo_extension);
    } else {
        // A record without its extension cannot say the caller wants a chat.
        door_control.user_wants_chat = 0;
    }
    std::fclose(file);
}

// The sysop is told on the local console; the caller sees nothing and the
// errorlevel stays.
void exitinfo_not_written(int error) {
    dos_write_stderr("\nEXITINFO.BBS could not be written back: ");
    dos_write_stderr(dos_error_text(error));
    dos_write_stderr("\n");
}

}  // namespace

const char* join_path(const char* directory, const char* name) {
    constexpr int room = join_path_capacity - 1;
    int used = 0;
    for (const char* p = directory; *p != '\0' && used < room; ++p) join_path_buffer[used++] = *p;
    if (used > 0 && join_path_buffer[used - 1] != '\\' && used < room)
        join_path_buffer[used++] = '\\';
    for (const char* p = name; *p != '\0' && used < room; ++p) join_path_buffer[used++] = *p;
    join_path_buffer[used] = '\0';
    return join_path_buffer;
}

void counted_to_string(char* destination, const unsigned char* source, int n) {
    int length = source[0];
    if (length > n) length = 0;
    std::memcpy(destination, source + 1, static_cast<size_t>(length));
    destination[length] = '\0';
}

void string_to_counted(unsigned char* destination, int n, const char* source) {
    // Never more than the field holds, however long the source.
    const size_t length = strnlen(source, static_cast<size_t>(n));
    destination[0] = static_cast<unsigned char>(length);
    std::memcpy(destination + 1, source, length);
}

void door32_refusal(int line, const char* why) {
    std::snprintf(door32_message, sizeof door32_message,
                  "%sDOOR32.SYS line %d: %s\n", message_dorinfo_invalid, line, why);
    drop_file_failure(door32_message);
}

void read_drop_files() {
    const char* directory =
        door_control.drop_file_dir[0] != '\0' ? door_control.drop_file_dir : ".\\";
    const size_t length = strnlen(directory, drop_file_dir_length);
    std::memcpy(drop_files.drop_file_dir_in_use, directory, length);
    drop_files.drop_file_dir_in_use[length] = '\0';
    // DORINFO1.DEF first, so a BBS that writes both runs the door as ever.
    char name[dorinfo_name_capacity];
    std::snprintf(name, sizeof name, "DORINFO%d.DEF", 1);
    std::FILE* file = dos_open(join_path(drop_files.drop_file_dir_in_use, name), dos_read_text);
    if (file != nullptr) {
        read_dorinfo(file);
    } else {
        file = dos_open(join_path(drop_files.drop_file_dir_in_use, "DOOR32.SYS"), dos_read_text);
        if (file == nullptr) drop_file_failure(message_dorinfo_missing);
        read_door32(file);
    }
    // With DOOR32.SYS the comm type says whether the caller is remote, and
    // the record's 16-bit rate (0 for many a telnet caller) must not undo it.
    const uint16_t door32_rate = door_control.baud_rate;
    read_exitinfo();
    if (door_control.door32_read) door_control.baud_rate = door32_rate;
}

void write_exitinfo() {
    if (!door_control.exitinfo_read) return;
    fields_to_image(record_fields, record_rows, drop_files.exitinfo_record);
    std::FILE* file =
        dos_open(join_path(drop_files.drop_file_dir_in_use, "exitinfo.bbs"), dos_update_binary);
    // A file the BBS took away is not made again; one that is there but
    // cannot be written is the sysop's to know of.
    if (file == nullptr) {
        if (errno != ENOENT) exitinfo_not_written(errno);
        return;
    }
    bool whole = std::fwrite(drop_files.exitinfo_record, 1, exitinfo_record_size, file) ==
                 static_cast<size_t>(exitinfo_record_size);
    if (door_control.exitinfo_ext_read) {
        fields_to_image(extension_fields, extension_rows, drop_files.exitinfo_extension);
        whole = std::fwrite(drop_files.exitinfo_extension, 1, exitinfo_extension_size, file) ==
                    static_cast<size_t>(exitinfo_extension_size) &&
                whole;
    }
    const int write_error = whole ? 0 : errno;
    // The close writes what the library still holds, and may fail at it.
    if (std::fclose(file) != 0 && whole) exitinfo_not_written(errno);
    if (!whole) exitinfo_not_written(write_error != 0 ? write_error : EIO);
}
