// Where tormali-check appends its record when no setting names a file: the
// user's state directory, never the directory the BBS happens to start it
// in.
#pragma once
#include <string>

// $XDG_STATE_HOME/tormali/TORMALI.JSONL, else ~/.local/state/tormali/...
// ($HOME, else the account's home directory), each missing directory on
// the way made 0700. False with a reason for the sysop when there is no
// home to put it in or a directory cannot be made.
bool record_place_default(std::string* path, std::string* why);
