// The notes the scan keeps about daemons in the user's private cache: a
// daemon that passed the canaries is trusted for a minute without them, one
// that did not answer is passed over for a minute. A note counts only when
// everything about it is as this program writes it.
#pragma once
#include <string>

// Seconds a note counts.
constexpr int notes_seconds = 60;

// The kernel's boot and the seconds since, which a note is dated by: the
// wall clock may be set back, this clock may not.
struct note_clock {
    std::string boot;
    long seconds;
};
note_clock notes_clock();

// Finds the private cache, $XDG_RUNTIME_DIR/tormali, else ~/.cache/tormali,
// made mode 0700 when missing. False, and no notes at all, when there is
// none, or it is a link, not the user's own, or open to anyone else.
bool notes_open_cache(std::string* dir);

// A short digest of text, 16 hex digits of its FNV-1a hash: the file name
// of a note about a key (the note holds the key itself, so keys of one
// name only replace each other's notes), and what a database's files come
// to (a change detector: no one chooses those files to collide).
std::string notes_digest(const std::string& text);

// The file of the note of kind ("trusted", "down") about key in cache.
std::string notes_path(const std::string& cache, const char* kind, const std::string& key);

// The text of a note about key written at now.
std::string notes_text(const std::string& key, const note_clock& now);

// True when the note is a plain file of the user's own, holds key, was
// written in this boot less than notes_seconds ago, and is newer than the
// unix socket at socket_path (when one is given and there): a socket made
// since means the daemon was started anew, and may be set differently.
bool notes_fresh(const std::string& cache, const char* kind, const std::string& key,
                 const std::string& socket_path, const note_clock& now);

// Writes the note (whole, by a rename), or takes it away.
void notes_write(const std::string& cache, const char* kind, const std::string& key,
                 const note_clock& now);
void notes_remove(const std::string& cache, const char* kind, const std::string& key);
