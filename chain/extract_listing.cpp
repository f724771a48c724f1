// Reading the listings of lsar and 7zz into one list of members.
#include "chain/extract_listing.h"

#include <cstdlib>
#include <nlohmann/json.hpp>

namespace {

// True when the JSON object has the key set to a true value (lsar writes
// its flags as 0 and 1).
bool flag_of(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end()) return false;
    if (found->is_boolean()) return found->get<bool>();
    if (found->is_number()) return found->get<double>() != 0;
    return false;
}

// The text of a string value, empty when it is none.
std::string text_of(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// One member of lsar's list; false when it has no name or no size.
bool member_from_lsar(const nlohmann::json& entry, listed_member* member) {
    if (!entry.is_object()) return false;
    const auto name = entry.find("XADFileName");
    if (name == entry.end() || !name->is_string()) return false;
    member->name = name->get<std::string>();
    member->directory = flag_of(entry, "XADIsDirectory");
    member->encrypted = flag_of(entry, "XADIsEncrypted");
    member->symlink = flag_of(entry, "XADIsLink");
    member->hard_link = flag_of(entry, "XADIsHardLink");
    member->special = flag_of(entry, "XADIsCharacterDevice") ||
                      flag_of(entry, "XADIsBlockDevice") || flag_of(entry, "XADIsFIFO");
    member->link_target = text_of(entry, "XADLinkDestination");
    member->method = text_of(entry, "XADCompressionName");
    const auto size = entry.find("XADFileSize");
    if (size != entry.end() && size->is_number_unsigned()) {
        member->size = size->get<uint64_t>();
    } else if (!member->directory && !member->symlink) {
        return false;
    }
    return true;
}

// The value of a "Key = value" line when it is that key's.
bool field_of(const std::string& line, const char* key, std::string* value) {
    const std::string lead = std::string(key) + " = ";
    if (line.compare(0, lead.size(), lead) != 0) {
        if (line == std::string(key) + " =") {
            value->clear();
            return true;
        }
        return false;
    }
    *value = line.substr(lead.size());
    return true;
}

// The kind letter of a Unix mode as 7zz shows it ("-rw-r--r--", or after
// the DOS letters of Attributes: "A -rw-r--r--"); 0 when there is none.
char mode_kind(const std::string& shown) {
    const size_t blank = shown.rfind(' ');
    const std::string mode = blank == std::string::npos ? shown : shown.substr(blank + 1);
    return mode.size() == 10 ? mode[0] : 0;
}

// Files a member of 7zz's listing, once its block has ended.
void finish_7z_member(listed_member* member, bool* open, archive_listing* listing) {
    if (*open) listing->members.push_back(*member);
    *member = listed_member();
    *open = false;
}

}  // namespace

archive_listing listing_from_lsar(const std::string& json) {
    archive_listing listing;
    const nlohmann::json root = nlohmann::json::parse(json, nullptr, false);
    if (root.is_discarded() || !root.is_object()) return listing;
    const auto properties = root.find("lsarProperties");
    if (properties != root.end() && properties->is_object() &&
        flag_of(*properties, "XADIsEncrypted"))
        listing.locked = true;
    const auto contents = root.find("lsarContents");
    if (root.contains("lsarError") || contents == root.end() || !contents->is_array())
        return listing;
    for (const nlohmann::json& entry : *contents) {
        listed_member member;
        if (!member_from_lsar(entry, &member)) return listing;
        listing.members.push_back(member);
    }
    listing.readable = true;
    return listing;
}

archive_listing listing_from_7z(const std::string& text) {
    archive_listing listing;
    // The archive's own block ends at the line of dashes; the members'
    // blocks follow, each opened by its Path.
    bool in_members = false;
    bool open = false;
    listed_member member;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        at = end + 1;
        std::string value;
        if (!in_members) {
            if (line == "----------") in_members = true;
            continue;
        }
        if (field_of(line, "Path", &value)) {
            finish_7z_member(&member, &open, &listing);
            member.name = value;
            open = true;
        } else if (!open) {
            continue;
        } else if (field_of(line, "Folder", &value)) {
            member.directory = value == "+";
        } else if (field_of(line, "Size", &value)) {
            member.size = std::strtoull(value.c_str(), nullptr, 10);
        } else if (field_of(line, "Encrypted", &value)) {
            member.encrypted = value == "+";
        } else if (field_of(line, "Symbolic Link", &value)) {
            if (!value.empty()) {
                member.symlink = true;
                member.link_target = value;
            }
        } else if (field_of(line, "Hard Link", &value)) {
            if (!value.empty()) {
                member.hard_link = true;
                member.link_target = value;
            }
        } else if (field_of(line, "Mode", &value) || field_of(line, "Attributes", &value)) {
            const char kind = mode_kind(value);
            if (kind == 'd') member.directory = true;
            if (kind == 'l') member.symlink = true;
            if (kind == 'p' || kind == 'c' || kind == 'b' || kind == 's') member.special = true;
        } else if (field_of(line, "Characteristics", &value)) {
            if (value.find("unsupported") != std::string::npos && listing.unreadable.empty())
                listing.unreadable = member.name;
        }
    }
    finish_7z_member(&member, &open, &listing);
    listing.readable = in_members;
    return listing;
}
