// The archives of many members that other Debian tools open: the listing
// read first (lsar's, or 7zz's own), members refused before anything is
// written when they are locked, climb out, are absolute, or are links the
// tool would make; then the tool, and what it wrote held to the listing.
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "chain/extract_kinds.h"
#include "chain/extract_listing.h"
#include "chain/extract_support.h"
#include "chain/runner.h"

namespace {

// Most bytes of a listing (or of a tool's complaints) read back.
constexpr size_t capture_capacity = 64u << 20;
// Most words of one tool's command line, the null at its end included.
constexpr int argv_capacity = 16;
// Descriptors nftw may hold open at once.
constexpr int walk_fd_limit = 32;
// What the files and directories it writes may be: the door's own, no
// set-id bit, nothing run from them.
constexpr mode_t private_file_mode = 0600;
constexpr mode_t private_dir_mode = 0700;

enum class unpacker : uint8_t { lhasa, nomarch, unar, sevenzip };

struct listed_tool {
    archive_format format;
    unpacker tool;
    extract_tool program;
    const char* extension;  // of the copy made of an archive behind other bytes
    // 7zz lists an archive itself and writes no link; the others are
    // listed by lsar and would make a link member as a link.
    bool lists_itself;
    // Two members of one name are both written, the second renamed (7zz
    // -aou). unar's -r does not hold for ZOO, whose generations of one
    // name it writes as one file, so it is not trusted with them.
    bool renames;
    const char* type_switch;  // 7zz's -t
};

// Chosen by measurement: each opens every method of its format that a
// Debian tool opens at all (lhasa the -lh1- to -lh7- and -lz?- methods
// that 7zz lacks, nomarch the squeezed members unar fails on).
constexpr listed_tool listed_tools[] = {
    {archive_format::lzh, unpacker::lhasa, extract_tool::lhasa, "lzh", false, false, nullptr},
    {archive_format::arc, unpacker::nomarch, extract_tool::nomarch, "arc", false, false, nullptr},
    {archive_format::zoo, unpacker::unar, extract_tool::unar, "zoo", false, false, nullptr},
    {archive_format::rar, unpacker::unar, extract_tool::unar, "rar", false, false, nullptr},
    {archive_format::sevenzip, unpacker::sevenzip, extract_tool::sevenzip, "7z", true, true, "-t7z"},
    {archive_format::cab, unpacker::sevenzip, extract_tool::sevenzip, "cab", true, true, "-tcab"},
    {archive_format::tar, unpacker::sevenzip, extract_tool::sevenzip, "tar", true, true, "-ttar"},
};

// PAK's crushed and distilled members, which nomarch lacks, are unar's;
// unar fails on squeezed ones, so an archive holding both is not complete.
constexpr listed_tool pak_tool = {archive_format::arc, unpacker::unar, extract_tool::unar, "arc",
                                  false, false, nullptr};

// nomarch writes into its current directory; env -C gives it dest.
constexpr const char* env_path = "/usr/bin/env";

// The tool of a format, or null.
const listed_tool* tool_for(archive_format format) {
    for (const listed_tool& tool : listed_tools)
        if (tool.format == format) return &tool;
    return nullptr;
}

// True when a member of an ARC is packed with one of PAK's own methods.
bool has_pak_methods(const archive_listing& listing) {
    for (const listed_member& member : listing.members)
        if (member.method == "Crushed" || member.method == "Distilled") return true;
    return false;
}

// The path made absolute (relative to the current directory), so that no
// tool can take it for a switch and a changed directory still finds it.
std::string absolute_path(const char* path) {
    if (path[0] == '/') return path;
    char here[support_path_capacity];
    if (getcwd(here, sizeof here) == nullptr) return std::string();
    return std::string(here) + "/" + path;
}

// Reads a file of the scratch directory whole; false when it cannot be
// read or is longer than capture_capacity.
bool read_capture(const std::string& path, std::string* text) {
    text->clear();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char chunk[65536];
    ssize_t got;
    bool ok = true;
    while ((got = read(fd, chunk, sizeof chunk)) > 0) {
        if (text->size() + static_cast<size_t>(got) > capture_capacity) {
            ok = false;
            break;
        }
        text->append(chunk, static_cast<size_t>(got));
    }
    close(fd);
    return ok && got == 0;
}

// Opens a new capture file in the scratch directory.
int open_capture(const std::string& path) {
    return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
}

// Runs a listing tool, its output to *listing and its complaints to the
// console and *errors.
void run_listing(const char* const* argv, const extract_budget& budget, const scratch_dir& scratch,
                 std::string* listing, std::string* errors, run_result* result) {
    const std::string out_path = std::string(scratch.path) + "/listing";
    const std::string err_path = std::string(scratch.path) + "/complaints";
    const int out_fd = open_capture(out_path);
    const int err_fd = open_capture(err_path);
    run_limits limits{budget.deadline, 0};
    if (out_fd >= 0 && err_fd >= 0) {
        chain_run(argv, limits, -1, out_fd, err_fd, result);
    } else {
        result->status = run_not_started;
    }
    if (out_fd >= 0) close(out_fd);
    if (err_fd >= 0) close(err_fd);
    if (!read_capture(out_path, listing)) listing->clear();
    if (read_capture(err_path, errors) && !errors->empty())
        std::fprintf(stderr, "%s", errors->c_str());
}

// True when a member name is absolute: a root, or a DOS drive.
bool is_absolute(const std::string& name) {
    return (!name.empty() && (name[0] == '/' || name[0] == '\\')) ||
           (name.size() >= 2 && name[1] == ':');
}

// Holds the listing to the rules before anything is written: sets the
// reason to refuse, or the files and bytes the tool is to write.
void judge_listing(const archive_listing& listing, const listed_tool& tool, const char* lister,
                   const extract_budget& budget, uint64_t* files, uint64_t* bytes,
                   extract_outcome* outcome) {
    *files = 0;
    *bytes = 0;
    if (listing.locked) support_fail(outcome, "it is locked with a password");
    if (!listing.readable)
        support_fail(outcome, "%s could not list it: it is damaged or no archive of its kind",
                     lister);
    if (!listing.unreadable.empty())
        support_fail(outcome, "%s cannot read all of member %s", lister,
                     listing.unreadable.c_str());
    std::map<std::string, uint64_t> size_of;
    std::vector<landing> landings;
    for (const listed_member& member : listing.members) {
        bool climbs = false;
        const std::string key = support_path_key(member.name, &climbs);
        size_of[key] = member.size;
        landings.push_back({key, member.name, member.directory});
        if (member.encrypted) support_fail(outcome, "it is locked with a password");
        if (is_absolute(member.name))
            support_fail(outcome, "member %s has an absolute name", member.name.c_str());
        if (climbs)
            support_fail(outcome, "member %s climbs out of the directory", member.name.c_str());
        if (key.empty() && !member.directory) support_fail(outcome, "a member has no name");
        if (!tool.lists_itself && (member.symlink || member.hard_link || member.special))
            support_fail(outcome, "member %s is a link or a special file", member.name.c_str());
        bool target_climbs = false;
        if (member.hard_link) support_path_key(member.link_target, &target_climbs);
        if (member.hard_link && (target_climbs || is_absolute(member.link_target)))
            support_fail(outcome, "member %s links to a file outside the archive",
                         member.name.c_str());
    }
    for (const listed_member& member : listing.members) {
        // 7zz writes no symbolic link at all, a FIFO or device as an empty
        // file, and a hard link as its member's bytes.
        if (member.directory || member.symlink) continue;
        ++*files;
        if (member.hard_link) {
            bool climbs = false;
            const auto target = size_of.find(support_path_key(member.link_target, &climbs));
            *bytes += target != size_of.end() ? target->second : 0;
        } else {
            *bytes += member.size;
        }
    }
    std::string first;
    std::string second;
    if (!tool.renames && support_same_path(landings, &first, &second))
        support_fail(outcome, "members %s and %s land on one path", first.c_str(), second.c_str());
    if (*files > budget.files_left) {
        outcome->over_cap = true;
        support_fail(outcome, "it holds %llu files, more than the file cap of %s allows",
                     static_cast<unsigned long long>(*files),
                     support_cap_text("TORMALI_FILE_CAP", budget.files_left).c_str());
    }
    if (*bytes > budget.bytes_left) {
        outcome->over_cap = true;
        support_fail(outcome, "it unpacks to %llu bytes, more than the size cap of %s allows",
                     static_cast<unsigned long long>(*bytes),
                     support_cap_text("TORMALI_SIZE_CAP", budget.bytes_left).c_str());
    }
}

// What a walk of the written tree found, for the nftw callback.
struct tree_record {
    bool odd;         // a link or special file, removed
    bool unreadable;  // a directory that could not be read
    uint64_t largest;
    // Per inode: its links, the times it was met and one path of it.
    std::map<std::pair<dev_t, ino_t>, std::pair<nlink_t, nlink_t>> inodes;
    std::map<std::pair<dev_t, ino_t>, std::string> paths;
};
tree_record tree;

// Looks at one entry of the written tree: links and special files go,
// files and directories become the door's own.
int look_at_entry(const char* path, const struct stat* st, int type, struct FTW*) {
    if (type == FTW_DNR || type == FTW_NS) {
        tree.unreadable = true;
    } else if (type == FTW_D) {
        chmod(path, private_dir_mode);
    } else if (type == FTW_F && S_ISREG(st->st_mode)) {
        chmod(path, private_file_mode);
        if (static_cast<uint64_t>(st->st_size) > tree.largest)
            tree.largest = static_cast<uint64_t>(st->st_size);
        const auto id = std::make_pair(st->st_dev, st->st_ino);
        auto& seen = tree.inodes[id];
        seen.first = st->st_nlink;
        ++seen.second;
        tree.paths[id] = path;
    } else {
        tree.odd = true;
        unlink(path);
    }
    return 0;
}

// Walks what the tool wrote: a link or special file, or a hard link to a
// file outside dest, is removed and makes the outcome not complete.
void check_tree(const char* dest, const char* tool_name, extract_outcome* outcome,
                uint64_t* largest) {
    tree = tree_record();
    nftw(dest, look_at_entry, walk_fd_limit, FTW_PHYS);
    bool outside = false;
    for (const auto& [id, links] : tree.inodes) {
        if (links.first > links.second) {
            outside = true;
            unlink(tree.paths[id].c_str());
        }
    }
    if (tree.unreadable)
        support_fail(outcome, "not every directory %s made can be read", tool_name);
    if (tree.odd) support_fail(outcome, "%s made a link or a special file", tool_name);
    if (outside) support_fail(outcome, "%s linked a file to one outside its directory", tool_name);
    *largest = tree.largest;
    tree = tree_record();
}

// Words of a command line, kept alive with the strings they point into.
struct command_line {
    std::vector<std::string> words;
    const char* argv[argv_capacity] = {};
    // Points argv at the words; false when there are too many.
    bool seal() {
        if (words.size() >= argv_capacity) return false;
        for (size_t i = 0; i < words.size(); ++i) argv[i] = words[i].c_str();
        argv[words.size()] = nullptr;
        return true;
    }
};

// The command line that lists the archive.
void listing_command(const listed_tool& tool, const char* tool_path, const char* lsar_path,
                     const std::string& archive, command_line* line) {
    if (tool.lists_itself)
        line->words = {tool_path, "l", "-slt", "-p", "-spd", tool.type_switch, "--", archive};
    else
        line->words = {lsar_path, "-j", "--", archive};
}

// The command line that unpacks the archive into dest.
void unpack_command(const listed_tool& tool, const char* tool_path, const std::string& archive,
                    const std::string& dest, command_line* line) {
    switch (tool.tool) {
        case unpacker::lhasa:
            // Force: no question is asked of a file that is there already.
            line->words = {tool_path, "xqfw=" + dest, archive};
            break;
        case unpacker::nomarch:
            // -U: names as the archive spells them, not lowered.
            line->words = {env_path, "-C", dest, tool_path, "-U", archive};
            break;
        case unpacker::unar:
            line->words = {tool_path, "-q", "-D", "-nr", "-k",   "skip",
                           "-r",      "-o", dest, "--",  archive};
            break;
        case unpacker::sevenzip:
            // An empty password, so a locked member fails rather than asks;
            // -snl-: symbolic links are not made; only its errors are shown.
            line->words = {tool_path,   "x",     "-y",   "-bso0", "-bsp0",
                           "-p",        "-snl-", "-aou", "-spd",  tool.type_switch,
                           "-o" + dest, "--",    archive};
            break;
    }
}

}  // namespace

void extract_listed(archive_format format, const char* archive, uint64_t offset, const char*,
                    const char* dest, const extract_budget& budget, extract_outcome* outcome) {
    support_outcome_start(outcome);
    const listed_tool* tool = tool_for(format);
    if (tool == nullptr) {
        support_fail(outcome, "no extractor is known for %s", format_info_of(format).name);
        return;
    }
    char tool_path[support_path_capacity];
    char lsar_path[support_path_capacity] = {};
    if (!support_find_tool(tool->program, tool_path, outcome) ||
        (!tool->lists_itself && !support_find_tool(extract_tool::lsar, lsar_path, outcome)))
        return;
    const char* tool_name = support_last_part(tool_path);
    scratch_dir scratch;
    if (!scratch.made) {
        support_fail(outcome, "no scratch directory could be made");
        return;
    }
    // An archive behind other bytes is copied out from its first header,
    // so that every tool, and lsar, finds the one meant and no other.
    std::string path = absolute_path(archive);
    if (offset > 0) {
        mapped_file whole(archive);
        const std::string copy = std::string(scratch.path) + "/archive." + tool->extension;
        if (!whole.ok || offset > whole.size ||
            !support_write_slice(copy.c_str(), whole.data, offset, whole.size)) {
            support_fail(outcome, "it could not be copied out of the file it lies in");
            return;
        }
        path = copy;
    }
    const std::string dest_path = absolute_path(dest);
    if (path.empty() || dest_path.empty()) {
        support_fail(outcome, "the current directory cannot be read");
        return;
    }

    command_line list;
    listing_command(*tool, tool_path, lsar_path, path, &list);
    std::string listed;
    std::string complaints;
    run_result result{};
    if (!list.seal()) {
        support_fail(outcome, "its listing command is too long");
        return;
    }
    run_listing(list.argv, budget, scratch, &listed, &complaints, &result);
    if (result.timed_out) {
        outcome->timed_out = true;
        support_fail(outcome, "its listing was stopped at the time cap");
        return;
    }
    archive_listing listing =
        tool->lists_itself ? listing_from_7z(listed) : listing_from_lsar(listed);
    if (complaints.find("password") != std::string::npos ||
        listed.find("Wrong password") != std::string::npos)
        listing.locked = true;
    if (result.status != 0) listing.readable = false;
    uint64_t files = 0;
    uint64_t bytes = 0;
    judge_listing(listing, *tool, tool->lists_itself ? tool_name : support_last_part(lsar_path), budget,
                  &files, &bytes, outcome);
    if (outcome->why[0] != '\0') return;
    if (format == archive_format::arc && has_pak_methods(listing)) {
        tool = &pak_tool;
        if (!support_find_tool(tool->program, tool_path, outcome)) return;
        tool_name = support_last_part(tool_path);
    }

    command_line unpack;
    unpack_command(*tool, tool_path, path, dest_path, &unpack);
    if (!unpack.seal()) {
        support_fail(outcome, "its command is too long");
        return;
    }
    // A file the listing does not declare may still not pass the cap;
    // 0 would mean no cap at all.
    const run_limits limits{budget.deadline, budget.bytes_left > 0 ? budget.bytes_left : 1};
    chain_run(unpack.argv, limits, -1, -1, -1, &result);
    outcome->tool_status = result.status;
    uint64_t largest = 0;
    check_tree(dest_path.c_str(), tool_name, outcome, &largest);
    if (result.timed_out) {
        outcome->timed_out = true;
        support_fail(outcome, "%s was stopped at the time cap", tool_name);
    } else if (result.stopped) {
        support_fail(outcome, "%s was stopped", tool_name);
    } else if (result.status != 0) {
        if (largest >= limits.file_size_cap) {
            outcome->over_cap = true;
            support_fail(outcome, "it unpacks to more than the size cap of %s allows",
                         support_cap_text("TORMALI_SIZE_CAP", budget.bytes_left).c_str());
        }
        support_fail(outcome, "%s failed (%s %d): the archive is damaged or not read completely",
                     tool_name, result.status < 256 ? "exit code" : "result", result.status);
    }
    support_check_written(dest_path.c_str(), files, bytes, budget, outcome);
    outcome->complete = outcome->why[0] == '\0';
}
