// Outside text (a name of an archive, a member, a path, a virus, a caller)
// in the sysop's JSON records. JSON holds only UTF-8, so a text that is not
// valid UTF-8 goes in twice: its readable form, each bad byte shown as
// U+FFFD, under its own key, and its exact bytes in standard base64 (RFC
// 4648, with padding) under the same key with "_bytes" added, which is
// there only for such a text. One rule for every record and its readers.
#pragma once
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>

// What is added to a key for the field holding a text's bytes.
constexpr char json_text_bytes_suffix[] = "_bytes";

// The bytes in standard base64 with padding.
std::string json_text_base64(const char* bytes, size_t length);
// The bytes a base64 text stands for; false for anything that is not
// standard padded base64.
bool json_text_from_base64(const std::string& text, std::string* bytes);

// Sets record[key] to text (null when text is null or empty), and
// record[key + "_bytes"] to its base64 when it is not valid UTF-8.
void json_text_put(nlohmann::ordered_json& record, const char* key, const char* text);
// Sets record[key] to the list of texts, and record[key + "_bytes"] to a
// list of the same length when any of them is not valid UTF-8: the base64
// of each such text, null for the others.
void json_text_put_list(nlohmann::ordered_json& record, const char* key, const char* const* texts,
                        int count);

// The exact bytes of record[key] as it was put: from its "_bytes" field
// when that holds valid base64, else the text itself; empty for a field
// that is missing or holds no text.
std::string json_text_get(const nlohmann::json& record, const char* key);
// The same for entry index of the list record[key].
std::string json_text_get_entry(const nlohmann::json& record, const char* key, size_t index);
