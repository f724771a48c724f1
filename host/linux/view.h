// The local view: the 80x25 local screen drawn on the sysop's terminal, or
// written out as a plain transcript. Nothing outside host/linux includes
// this.
#pragma once
#include <cstdint>

#include "host/console.h"
#include "host/screen.h"

// ---- Renderer (pure): what the terminal shows -> what it should show -----

// The colours the terminal's next characters get (its SGR state).
struct view_pen {
    uint8_t attribute;  // a PC text attribute
    bool known;         // false: whatever the terminal had before us
};

// Most bytes one render can give: every cell with a cursor move, a colour
// change and a three-byte glyph, then the cursor placed and the bell.
constexpr int view_move_bytes = 8;     // ESC [ 25 ; 80 H
constexpr int view_colour_bytes = 12;  // ESC [ 0 ; 5 ; 97 ; 47 m
constexpr int view_glyph_bytes = 3;    // every code page 437 glyph is in the BMP
constexpr int view_render_capacity =
    screen_rows * screen_columns * (view_move_bytes + view_colour_bytes + view_glyph_bytes) +
    view_move_bytes + 1;

// Bytes that turn a terminal showing old (null: nothing known of it) into
// one showing now: only changed cells drawn, the cursor left where now has
// it, a bell for any BEL written since old. pen is what the terminal
// uses on entry and is left as it uses on return. out must hold
// view_render_capacity bytes; answers the count written.
int view_render(const screen_model* old, const screen_model& now, view_pen& pen, char* out);

// The sysop's status lines as the view shows them.
struct view_status {
    char text[console_status_lines][console_status_length + 1];
};
// Colours of the status lines: black on grey, like no text of the door's.
constexpr uint8_t view_status_attribute = 0x70;
// The first screen row the status lines take, one row each: the two rows
// below the session's window.
constexpr int view_status_first_row = screen_rows - console_status_lines + 1;

// Puts each status line into shown on its row, where that row is blank in
// shown (nothing of the door's or a tool's is there), as the sysop's
// terminal is to show it.
void view_overlay_status(const view_status& status, screen_model* shown);

// ---- The local side of the Linux host ----------------------------------

// Where the local screen goes, decided when first needed: standard output
// is a terminal, a file or pipe, or the caller's connection (or closed).
enum class view_mode : uint8_t { undecided, terminal, transcript, none };

// The mode as it stands now (decided on first use; none for good once
// standard output has been seen to be the caller's connection).
view_mode view_current_mode();
// True while the sysop's terminal shows the drawn view.
bool view_drawing();
// True when text for the local console may go to standard error, which is
// not the caller's connection.
bool view_stderr_is_local();
// Writes bytes to standard output (1) or standard error (2) as they are.
void view_write(int fd, const char* bytes, int length);

// Told by the console operations, so the view follows the screen model.
void view_note_put(const screen_model& before, uint8_t c);
void view_note_moved(int row_before);
void view_note_cleared();
// Told by console_set_status: a status line to show from the next frame.
void view_note_status(int line, const char* text);

// Text for the local console, as DOS writes it (LF as CR LF, TAB to the
// next stop of eight): door text in code page 437, or a child program's
// output in the host's UTF-8.
enum class local_text : uint8_t { door, child };
void view_local_write(const char* bytes, int length, local_text kind);

// At process end: the last frame or the last line written, the terminal
// given back. Later calls do nothing.
void view_finish();

// For tests: standard output and error as out_fd and err_fd, the view back
// to its state at load.
void view_use_fds(int out_fd, int err_fd);
