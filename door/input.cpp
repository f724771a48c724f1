// Keys from the caller and the local keyboard: the ring the poll fills, and
// the two reading calls of the application.
#include "door/door.h"
#include "host/idle.h"
#include "host/pc_keys.h"

namespace {

// The ring index after i.
int16_t next_index(int16_t i) {
    return static_cast<int16_t>(i + 1 == key_buffer_size ? 0 : i + 1);
}

}  // namespace

key_ring door_keys{};

void door_keys_reset() {
    door_keys = key_ring{};
}

// Queues a key; a full ring (63 keys, one slot always free) drops it.
void key_buffer_put(uint8_t key) {
    const int16_t next = next_index(door_keys.key_buffer_head);
    if (next == door_keys.key_buffer_tail) return;
    door_keys.key_buffer[door_keys.key_buffer_head] = key;
    door_keys.key_buffer_head = next;
}

// The oldest queued key, or 0 when there is none.
uint8_t key_buffer_get() {
    if (door_keys.key_buffer_head == door_keys.key_buffer_tail) return 0;
    const uint8_t key = door_keys.key_buffer[door_keys.key_buffer_tail];
    door_keys.key_buffer_tail = next_index(door_keys.key_buffer_tail);
    return key;
}

// One key from either side; with wait, polls until a non-zero key comes.
uint8_t door_get_key(int wait) {
    if (!session_started) door_init();
    for (;;) {
        door_poll();
        // A NUL from the line is queued like any byte and reads as no key;
        // the keys behind it are there already, so only an empty ring waits.
        const bool queued = door_keys.key_buffer_head != door_keys.key_buffer_tail;
        const uint8_t key = key_buffer_get();
        if (key != 0 || !wait) return key;
        // Nothing yet: let the host run others until a key may be there.
        if (!queued) host_idle();
    }
}

// An edited line of at most max_length characters from min_char..max_char,
// echoed as typed, ended by carriage return (not stored).
void door_input_line(char* buffer, int max_length, uint8_t min_char, uint8_t max_char) {
    int length = 0;
    if (!session_started) door_init();
    for (;;) {
        const uint8_t key = door_get_key(1);
        if (key == c0_cr) {
            buffer[length] = '\0';
            door_puts("\n\r");
            return;
        }
        if (key == c0_bs && length > 0) {
            door_puts("\b \b");
            --length;
            continue;
        }
        if (key < min_char || key > max_char || length >= max_length) continue;
        const char echo[2] = {static_cast<char>(key), '\0'};
        door_puts(echo);
        buffer[length++] = static_cast<char>(key);
    }
}
