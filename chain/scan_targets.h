// What the scan looks at: the targets of the door's "scan /nomem DIR/*.*",
// and every file below them at any depth, walked here so that no client's
// own depth limit passes over a file without a word.
#pragma once
#include <string>
#include <vector>

// Reads the DOS command line: switches (/nomem, -x) are passed over unless
// a "/..." names something on disk, "DIR/*.*" and "DIR*.*" mean DIR, and a
// relative target is made absolute from cwd. False, with why, when a target
// is not there or none is given.
bool targets_parse(const std::vector<std::string>& args, const std::string& cwd,
                   std::vector<std::string>* targets, std::string* why);

struct walked_file {
    size_t target;         // the index of its target
    std::string relative;  // its path below the target ("" for a target that is a file)
    std::string path;      // its full path
};

struct walk_outcome {
    std::vector<walked_file> files;  // every regular file, in name order
    // Whatever no scan can vouch for: a link or a special file (an
    // extraction's walk leaves none), a directory that cannot be read. The
    // relative path and what it is.
    std::vector<std::string> unscannable;
};

// Walks the targets without following any link.
void targets_walk(const std::vector<std::string>& targets, walk_outcome* outcome);

// True when a target holds an extractor's mark of an archive it could not
// unpack completely, at its top: a member named so deeper down is just a
// member.
bool targets_marked(const std::vector<std::string>& targets);

// The name a path below target shows on the console: relative, its
// control bytes made visible, so no server path and no terminal control
// reaches it.
std::string targets_shown(const std::string& relative);
