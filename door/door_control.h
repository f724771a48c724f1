// The session record shared by the application and the session layer,
// and the few records of session state held beside it.
#pragma once
#include <cstdint>

// Capacities of the text fields (characters; each array holds one more).
constexpr int drop_file_dir_length = 59;
constexpr int menu_stack_entries = 50;

struct door_control_block {
    char drop_file_dir[drop_file_dir_length + 1];
    int8_t port_number;
    uint16_t baud_rate;
    uint32_t system_calls;
    char system_last_caller[35 + 1];
    char timelog_start_date[8 + 1];
    uint8_t timelog_busy[62];
    char user_name[35 + 1];
    char user_location[25 + 1];
    char user_password[15 + 1];
    char user_data_phone[12 + 1];
    char user_voice_phone[12 + 1];
    char user_last_time[5 + 1];
    char user_last_date[8 + 1];
    uint8_t user_attribute;
    uint16_t user_credit;
    uint16_t user_pending;
    uint16_t user_messages_posted;
    uint16_t user_last_read;
    uint16_t security_level;
    uint16_t user_calls;
    uint16_t user_uploads;
    uint16_t user_downloads;
    uint16_t user_upload_kbytes;
    uint16_t user_download_kbytes;
    uint16_t user_today_kbytes;
    uint16_t user_elapsed;
    uint16_t user_screen_length;
    uint8_t user_attribute2;
    uint8_t event_status;
    char event_start_time[5 + 1];
    uint8_t event_errorlevel_days_forced[3];  // event_errorlevel, event_days, event_forced
    char event_last_date[8 + 1];
    uint8_t mail_entered[2];  // netmail_entered, echomail_entered
    char login_time[5 + 1];
    char login_date[8 + 1];
    int16_t time_left;
    char creation_time[5 + 1];
    char logon_password[15 + 1];
    uint8_t user_wants_chat;
    uint8_t user_ansi;
    uint16_t deducted_time;
    char menu_stack[menu_stack_entries][8 + 1];
    uint8_t menu_stack_pointer;
    char user_handle[35 + 1];
    char user_comment[80 + 1];
    char user_first_date[8 + 1];
    uint8_t user_combined_info[25];
    char user_birth_date[8 + 1];
    char user_subscription_date[8 + 1];
    uint8_t user_screen_width;
    uint8_t error_free_connect;
    uint8_t sysop_next;
    uint8_t emsi_session;
    char emsi_crtdef[40 + 1];
    char emsi_protocols[40 + 1];
    char emsi_capabilities[40 + 1];
    char emsi_requests[40 + 1];
    char emsi_software[40 + 1];
    uint8_t exit_hold_bytes[3];
    uint8_t exitinfo_read;
    uint8_t exitinfo_ext_read;
    uint16_t inactivity_timeout;
    uint8_t caller_keyboard_on;
    uint8_t user_avatar;
    uint16_t key_hang_up;
    uint16_t key_drop_to_bbs;
    uint16_t key_sysop_next;
    uint16_t key_lock_out;
    uint16_t key_caller_keyboard;
    uint16_t key_more_time;
    uint16_t key_less_time;
    int16_t session_minutes;
    // From DOOR32.SYS, when it was the drop file read.
    uint8_t door32_read;
    uint8_t comm_type;     // 0 local, 1 serial line, 2 telnet
    int32_t comm_handle;   // the descriptor of the caller's connection
    uint16_t node_number;  // 0 when not known
};

extern door_control_block door_control;

// ---- Held beside the record ----------------------------------------------

// DOOR32.SYS comm types.
constexpr uint8_t comm_type_local = 0;
constexpr uint8_t comm_type_serial = 1;
constexpr uint8_t comm_type_telnet = 2;

constexpr int exitinfo_record_size = 476;
constexpr int exitinfo_extension_size = 1017;

// Drop files as read at session start, for the write-back at the end.
struct drop_file_state {
    char drop_file_dir_in_use[drop_file_dir_length + 1];
    uint8_t exitinfo_record[exitinfo_record_size];
    uint8_t exitinfo_extension[exitinfo_extension_size];
};
extern drop_file_state drop_files;

// Session start has run; never cleared.
extern uint8_t session_started;

constexpr int warning_buffer_size = 80;

struct poll_state {
    uint8_t poll_busy;
    uint8_t inactivity_warned;
    uint32_t last_activity_tick;
    uint32_t minute_tick;
    char warning_buffer[warning_buffer_size];
};
extern poll_state door_poll_state;

constexpr int printf_buffer_size = 255;       // 254 characters and the NUL
constexpr int ansi_sequence_capacity = 16;    // longest built is 12 bytes
constexpr uint8_t attribute_unknown = 255;

struct output_state {
    uint8_t current_attribute;  // 255 (unknown) at program load
    char printf_buffer[printf_buffer_size];
};
extern output_state door_output_state;

constexpr int key_buffer_size = 64;

struct key_ring {
    uint8_t key_buffer[key_buffer_size];
    int16_t key_buffer_head;
    int16_t key_buffer_tail;
};
extern key_ring door_keys;

// ---- Back to program load --------------------------------------------------

// Puts every record of the session layer back as the program loads it.
void door_reset();

// Each module's own part of that, beside its records.
void door_control_reset();  // the session record and session_started
void drop_files_reset();
void door_poll_reset();
void door_output_reset();
void door_keys_reset();
void door_exit_work_reset();
void door_status_line_reset();
