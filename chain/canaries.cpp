#include "chain/canaries.h"

#include <cstdint>

namespace {

// Put together here so that this file is no test file itself.
const std::string eicar = std::string("X5O!P%@AP[4\\PZX54(P^)7CC)7}$EICAR") +
                          "-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*";

// The canaries that carry EICAR: the file, what it holds, and what the
// sysop sets in clamd.conf for a daemon that misses it. The first shows the
// daemon has signatures at all; the body one whether they find the text
// anywhere in a file, as the Flash canary needs (a database that finds
// EICAR only by its hash cannot prove ScanSWF); every other carrier
// unpacks to the exact file, which the hash alone finds.
struct eicar_canary {
    const char* name;
    const char* what;
    const char* settings;
};
constexpr eicar_canary eicar_canaries[] = {
    {"eicar.com", "the EICAR test file", "no signature for it in its DatabaseDirectory"},
    {"body.txt", "EICAR within a file", ""},
    {"mail.eml", "EICAR attached to a mail", "ScanMail yes"},
    {"doc.pdf", "EICAR in a PDF", "ScanPDF yes"},
    {"ole2.doc", "EICAR in an OLE2 (Office 97-2003) file", "ScanOLE2 yes"},
    {"page.html", "EICAR in an HTML page", "ScanHTML yes, ScanMail yes"},
    {"archive.zip", "EICAR in a ZIP", "ScanArchive yes"},
    {"word.xml", "EICAR in an Office 2003 XML document", "ScanXMLDOCS yes"},
    {"flash.swf", "EICAR in a compressed Flash file", "ScanSWF yes"},
};

void put16(std::string* out, uint32_t v) {
    out->push_back(static_cast<char>(v & 0xFF));
    out->push_back(static_cast<char>(v >> 8 & 0xFF));
}

void put32(std::string* out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

void zeros(std::string* out, size_t n) {
    out->append(n, '\0');
}

void free_sectors(std::string* out, size_t n) {
    out->append(4 * n, '\xFF');
}

// A ZIP of one member named "a" holding data, with the general purpose
// flags given, stored or deflated (method 8, unpacked to size bytes). The
// CRCs and times are left at zero: ClamAV does not check them, and a canary
// that ever stopped alerting because of it would only make the adapter fall
// back on clamscan, never trust a daemon.
std::string zip_of(const std::string& data, uint16_t flags, uint16_t method = 0,
                   uint32_t size = UINT32_MAX) {
    const uint32_t packed = static_cast<uint32_t>(data.size());
    const uint32_t unpacked = size == UINT32_MAX ? packed : size;
    auto entry_fields = [&](std::string* out) {
        put16(out, flags);
        put16(out, method);
        zeros(out, 8);  // time, date, CRC
        put32(out, packed);
        put32(out, unpacked);
        put16(out, 1);  // the name's length
        put16(out, 0);  // no extra field
    };
    std::string zip = "PK\x03\x04";
    put16(&zip, 10);  // version 1.0
    entry_fields(&zip);
    zip += "a" + data;
    const uint32_t directory_at = static_cast<uint32_t>(zip.size());
    zip += "PK\x01\x02";
    put16(&zip, 10);
    put16(&zip, 10);
    entry_fields(&zip);
    zeros(&zip, 14);  // comment, disk, attributes, the local header at 0
    zip += "a";
    const uint32_t directory_size = static_cast<uint32_t>(zip.size()) - directory_at;
    zip += "PK\x05\x06";
    zeros(&zip, 4);
    put16(&zip, 1);
    put16(&zip, 1);
    put32(&zip, directory_size);
    put32(&zip, directory_at);
    put16(&zip, 0);
    return zip;
}

// A deflate stream of text in two stored blocks: unpacked it is the text,
// but the text never stands whole in the carrier, so no signature finds it
// there unless the scanner unpacks it.
std::string deflate_of(const std::string& text) {
    const size_t half = text.size() / 2;
    std::string out;
    for (int block = 0; block < 2; ++block) {
        const std::string part = block == 0 ? text.substr(0, half) : text.substr(half);
        out.push_back(static_cast<char>(block));  // the last block: 1
        put16(&out, static_cast<uint32_t>(part.size()));
        put16(&out, static_cast<uint32_t>(part.size()) ^ 0xFFFF);
        out += part;
    }
    return out;
}

std::string base64_of(const std::string& bytes) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t at = 0; at < bytes.size(); at += 3) {
        const size_t n = bytes.size() - at < 3 ? bytes.size() - at : 3;
        uint32_t group = 0;
        for (size_t i = 0; i < 3; ++i)
            group = group << 8 | (i < n ? static_cast<unsigned char>(bytes[at + i]) : 0u);
        for (size_t i = 0; i < 4; ++i)
            out.push_back(i <= n ? digits[group >> (18 - 6 * i) & 63] : '=');
    }
    return out;
}

std::string hex_of(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const char byte : bytes) {
        const auto c = static_cast<unsigned char>(byte);
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// An OLE2 compound file (the container of MS Office 97-2003 documents) of
// 512-byte sectors: the header, the FAT, the directory (the root and one
// stream "a" holding EICAR), the mini FAT and the mini stream. The stream's
// two 64-byte mini sectors are stored in reverse order, so the file never
// holds the text whole.
std::string ole2_of(const std::string& text) {
    const std::string end_of_chain = "\xFE\xFF\xFF\xFF";
    std::string f = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
    zeros(&f, 16);  // no CLSID
    // Version 3.62, little endian, sectors of 2^9 and mini sectors of 2^6.
    f += std::string("\x3E\x00\x03\x00\xFE\xFF\x09\x00\x06\x00", 10);
    zeros(&f, 10);
    put32(&f, 1);  // one FAT sector
    put32(&f, 1);  // the directory at sector 1
    put32(&f, 0);
    put32(&f, 4096);  // the mini stream cut-off
    put32(&f, 2);     // the mini FAT at sector 2
    put32(&f, 1);
    f += end_of_chain;  // no DIFAT sectors
    put32(&f, 0);
    put32(&f, 0);  // the FAT at sector 0
    free_sectors(&f, 108);
    // The FAT: itself, then the ends of the directory, mini FAT and mini
    // stream.
    f += "\xFD\xFF\xFF\xFF" + end_of_chain + end_of_chain + end_of_chain;
    free_sectors(&f, 124);
    // Directory entries: the name in UTF-16 and its length with the closing
    // NUL, the type (5 root, 2 stream), black, the siblings and the child,
    // no CLSID, state or times, the first sector and the size.
    auto entry = [&](const std::string& name, uint8_t type, uint32_t child, uint32_t start,
                     uint32_t size) {
        std::string e;
        for (char c : name) {
            e.push_back(c);
            e.push_back('\0');
        }
        zeros(&e, 64 - e.size());
        put16(&e, static_cast<uint32_t>(2 * name.size() + 2));
        e.push_back(static_cast<char>(type));
        e.push_back('\x01');
        free_sectors(&e, 2);
        put32(&e, child);
        zeros(&e, 36);
        put32(&e, start);
        put32(&e, size);
        zeros(&e, 4);
        f += e;
    };
    entry("Root Entry", 5, 1, 3, 128);
    entry("a", 2, UINT32_MAX, 1, static_cast<uint32_t>(text.size()));
    for (int empty = 0; empty < 2; ++empty) {
        zeros(&f, 68);
        free_sectors(&f, 3);
        zeros(&f, 48);
    }
    // The mini FAT: mini sector 1 goes on at 0, which ends the stream.
    f += end_of_chain;
    put32(&f, 0);
    free_sectors(&f, 126);
    // The mini stream: the text past its first 64 bytes, then those.
    std::string tail = text.substr(64);
    zeros(&tail, 64 - tail.size());
    f += tail + text.substr(0, 64);
    zeros(&f, 384);
    return f;
}

// A CWS file (compressed Flash) whose body, once inflated, is the text: a
// zlib stream of stored blocks and its Adler-32.
std::string swf_of(const std::string& text) {
    uint32_t low = 1;
    uint32_t high = 0;
    for (const char byte : text) {
        low = (low + static_cast<unsigned char>(byte)) % 65521;
        high = (high + low) % 65521;
    }
    const uint32_t adler = high << 16 | low;
    std::string f = "CWS\x0A";
    put32(&f, static_cast<uint32_t>(8 + text.size()));
    f += "\x78\x01" + deflate_of(text);
    for (int shift = 24; shift >= 0; shift -= 8) f.push_back(static_cast<char>(adler >> shift & 0xFF));
    return f;
}

std::string lines(std::initializer_list<std::string> each) {
    std::string out;
    for (const std::string& line : each) out += line + "\n";
    return out;
}

// The bytes of each EICAR canary, by its name.
std::string eicar_canary_bytes(const std::string& name) {
    const std::string base64 = base64_of(eicar);
    if (name == "eicar.com") return eicar;
    if (name == "body.txt") return "tormali " + eicar + "\n";
    if (name == "mail.eml")
        return lines({"From: tormali@localhost", "To: tormali@localhost", "Subject: canary",
                      "MIME-Version: 1.0", "Content-Type: multipart/mixed; boundary=\"b\"", "", "--b",
                      "Content-Type: application/octet-stream", "Content-Transfer-Encoding: base64",
                      "Content-Disposition: attachment; filename=\"a\"", "", base64, "--b--"});
    if (name == "doc.pdf") {
        const std::string hex = hex_of(eicar);
        return lines({"%PDF-1.4", "1 0 obj",
                      "<</Length " + std::to_string(hex.size() + 1) + "/Filter/ASCIIHexDecode>>",
                      "stream", hex + ">", "endstream", "endobj", "trailer", "<</Root 1 0 R>>", "%%EOF"});
    }
    if (name == "ole2.doc") return ole2_of(eicar);
    if (name == "page.html")
        return "<html><body><img src=\"data:application/octet-stream;base64," + base64 +
               "\"></body></html>\n";
    if (name == "archive.zip")
        return zip_of(deflate_of(eicar), 0, 8, static_cast<uint32_t>(eicar.size()));
    if (name == "word.xml")
        return lines({"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>",
                      "<?mso-application progid=\"Word.Document\"?>",
                      "<w:wordDocument xmlns:w=\"http://schemas.microsoft.com/office/word/2003/wordml\">",
                      "<w:binData w:name=\"wordml://a\">", base64, "</w:binData>", "<w:body/>",
                      "</w:wordDocument>"});
    return swf_of(eicar);
}

// True when a daemon's answer names a signature (no heuristic).
bool names_a_signature(const std::string& answer) {
    const std::string found = " FOUND";
    return answer.rfind("Heuristics.", 0) != 0 && answer.size() > found.size() &&
           answer.compare(answer.size() - found.size(), found.size(), found) == 0;
}

bool starts_and_ends(const std::string& answer, const std::string& start, const std::string& end) {
    return answer.size() >= start.size() + end.size() && answer.rfind(start, 0) == 0 &&
           answer.compare(answer.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

std::vector<canary> canaries_make(const std::string& text, int max_recursion) {
    std::vector<canary> made;
    // The 12 bytes an encrypted member starts with, then the member itself.
    made.push_back({"encrypted.zip", zip_of("0123456789abtormali-canary" + text, 1)});
    std::string deep = "tormali-canary" + text;
    for (int level = 0; level <= max_recursion; ++level) deep = zip_of(deep, 0);
    made.push_back({"deep.zip", deep});
    for (const eicar_canary& c : eicar_canaries) made.push_back({c.name, eicar_canary_bytes(c.name)});
    return made;
}

canary_judgement canaries_judge(const std::map<std::string, std::string>& answers,
                                const std::string& daemon, int max_recursion) {
    canary_judgement j;
    if (answers.empty()) return j;
    j.answered = true;
    const std::string who = "clamd at " + daemon;
    auto found = [&](const char* name) {
        const auto it = answers.find(name);
        return it != answers.end() && names_a_signature(it->second);
    };
    bool body = false;
    bool archives_missed = false;
    for (const eicar_canary& c : eicar_canaries) {
        const std::string name = c.name;
        if (name == "body.txt") {
            body = found(c.name);
            continue;
        }
        // The compressed Flash file unpacks to EICAR behind a header, which
        // only a signature for the text anywhere finds.
        if (name == "flash.swf" && !body) continue;
        if (found(c.name)) continue;
        j.eicar_missed = true;
        j.distrust.push_back(who + " does not find " + c.what + " (" + c.settings + ")");
        // Without signatures for EICAR the other canaries tell nothing.
        if (name == "eicar.com") return j;
        if (name == "archive.zip") archives_missed = true;
    }
    // A daemon that does not open archives alerts on neither of these.
    if (archives_missed) return j;
    const auto answer_of = [&](const char* name) {
        const auto it = answers.find(name);
        return it != answers.end() ? it->second : std::string();
    };
    if (!starts_and_ends(answer_of("encrypted.zip"), "Heuristics.Encrypted.", " FOUND"))
        j.distrust.push_back(who + " does not alert on encrypted files (AlertEncrypted yes)");
    if (!starts_and_ends(answer_of("deep.zip"), "Heuristics.Limits.Exceeded.", " FOUND"))
        j.distrust.push_back(who + " does not alert past its limits (AlertExceedsMax yes, MaxRecursion " +
                             std::to_string(max_recursion) + ")");
    return j;
}
