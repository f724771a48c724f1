// The format table over archives made by the real tools (and by hand for
// RAR and ZOO, which Debian cannot make): each found where it starts, with
// what its headers say of encryption and volumes, and nothing found in
// random bytes or in a program.
#include "chain/format.h"
#include "chain/format_check.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/chain/zip_fixture.h"

namespace {

using zip_fixture::put16;
using zip_fixture::put32;

// The hits of format_scan over bytes, as a list.
std::vector<format_hit> scan(const std::string& bytes, int capacity = format_hit_capacity,
                             bool* more_out = nullptr) {
    std::vector<format_hit> hits(capacity);
    bool more = false;
    const int count = format_scan(reinterpret_cast<const unsigned char*>(bytes.data()),
                                  bytes.size(), hits.data(), capacity, &more);
    hits.resize(count);
    if (more_out) *more_out = more;
    return hits;
}

// The hits written out for a failure message.
std::string shown(const std::vector<format_hit>& hits) {
    std::string out;
    for (const format_hit& h : hits)
        out += std::string(" [") + format_info_of(h.format).name + " " + std::to_string(h.offset) +
               "-" + std::to_string(h.end) + (h.encrypted ? " encrypted" : "") +
               (h.volume ? " volume" : "") + "]";
    return out.empty() ? " none" : out;
}

// Bytes of a fixed seed: the same in every run.
std::string random_bytes(size_t n, uint32_t seed) {
    std::mt19937 generator(seed);
    std::string out(n, '\0');
    for (char& c : out) c = static_cast<char>(generator() & 0xFF);
    return out;
}

// Junk put in front of an archive: what its extractor must look past.
const std::string& junk() {
    static const std::string bytes = random_bytes(5000, 7);
    return bytes;
}

// The archives the tools make, made once for the whole suite from two
// text files and a file of random bytes.
class format_test : public testing::Test {
   protected:
    static void SetUpTestSuite() {
        dir = zip_fixture::fresh_dir("tormali-format-test");
        ASSERT_FALSE(dir.empty());
        std::string lines;
        for (int i = 1; i <= 3000; i++) lines += std::to_string(i) + " lines of text\n";
        zip_fixture::write_file(dir + "/a.txt", "hello, world\n");
        zip_fixture::write_file(dir + "/b.txt", lines);
        zip_fixture::write_file(dir + "/r.bin", random_bytes(300000, 11));
    }

    // Makes files in the suite's directory with a command line of the
    // test's own; the test fails when it does not succeed.
    static void make(const std::string& command) {
        ASSERT_TRUE(zip_fixture::shell("cd '" + dir + "' && " + command)) << command;
    }

    static std::string file(const std::string& name) {
        return zip_fixture::read_file(dir + "/" + name);
    }

    static inline std::string dir;
};

TEST_F(format_test, info_names_every_format_in_its_row) {
    for (int i = 0; i < archive_format_count; i++) {
        const format_info& info = format_info_of(static_cast<archive_format>(i));
        EXPECT_EQ(static_cast<int>(info.format), i);
        EXPECT_NE(info.name, nullptr);
        EXPECT_EQ(info.opens_behind_bytes, info.behind_reach > 0) << info.name;
    }
    EXPECT_STREQ(format_info_of(archive_format::sevenzip).name, "7z");
    EXPECT_TRUE(format_info_of(archive_format::zip).opens_behind_bytes);
    EXPECT_FALSE(format_info_of(archive_format::tar).opens_behind_bytes);
}

TEST_F(format_test, each_tool_made_archive_is_found_where_it_starts) {
    const struct {
        const char* command;
        const char* name;
        archive_format format;
        bool ends_with_file;  // its end is the end of its last header or of the file
        bool behind_junk;     // recognised behind other bytes
    } cases[] = {
        {"zip -q t.zip a.txt b.txt", "t.zip", archive_format::zip, true, true},
        {"arj a t.arj a.txt b.txt", "t.arj", archive_format::arj, true, true},
        {"lha a0 t0.lzh a.txt b.txt", "t0.lzh", archive_format::lzh, true, true},
        {"lha a1 t1.lzh a.txt b.txt", "t1.lzh", archive_format::lzh, true, true},
        {"lha a2 t2.lzh a.txt b.txt", "t2.lzh", archive_format::lzh, true, true},
        {"arc a t.arc a.txt b.txt", "t.arc", archive_format::arc, true, true},
        {"7zz a t.7z a.txt b.txt", "t.7z", archive_format::sevenzip, true, true},
        {"gcab -c t.cab a.txt b.txt", "t.cab", archive_format::cab, true, true},
        // tar pads its end to a record of 10240 bytes.
        {"tar cf t.tar a.txt b.txt", "t.tar", archive_format::tar, false, true},
        {"gzip -c b.txt >t.gz", "t.gz", archive_format::gzip, true, true},
        {"gzip -cn a.txt >n.gz", "n.gz", archive_format::gzip, true, true},
        {"bzip2 -c b.txt >t.bz2", "t.bz2", archive_format::bzip2, true, true},
        {"xz -c b.txt >t.xz", "t.xz", archive_format::xz, true, true},
        {"lzip -c b.txt >t.lz", "t.lz", archive_format::lzip, true, true},
        {"compress -c b.txt >t.Z", "t.Z", archive_format::compress, true, false},
        {"zstd -q -c b.txt >t.zst", "t.zst", archive_format::zstd, true, true},
        {"lz4 -q -c b.txt >t.lz4", "t.lz4", archive_format::lz4, true, true},
        {"lzop -c b.txt >t.lzo", "t.lzo", archive_format::lzop, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        make(c.command);
        const std::string archive = file(c.name);
        const auto hits = scan(archive);
        ASSERT_EQ(hits.size(), 1u) << shown(hits);
        EXPECT_EQ(hits[0].format, c.format) << shown(hits);
        EXPECT_EQ(hits[0].offset, 0u);
        EXPECT_EQ(hits[0].end == archive.size(), c.ends_with_file) << hits[0].end;
        EXPECT_GT(hits[0].end, 0u);
        EXPECT_LE(hits[0].end, archive.size());
        EXPECT_FALSE(hits[0].encrypted);
        EXPECT_FALSE(hits[0].volume);

        const auto behind = scan(junk() + archive);
        if (!c.behind_junk) {
            EXPECT_TRUE(behind.empty()) << shown(behind);
            continue;
        }
        ASSERT_EQ(behind.size(), 1u) << shown(behind);
        EXPECT_EQ(behind[0].format, c.format);
        EXPECT_EQ(behind[0].offset, junk().size());
        EXPECT_EQ(behind[0].end, junk().size() + hits[0].end);
    }
}

TEST_F(format_test, encryption_and_volumes_come_from_the_headers) {
    make("zip -q -P secret e.zip a.txt b.txt");
    make("arj a -gsecret e.arj a.txt b.txt");
    // One member of two locked: the archive's own header says nothing.
    make("zip -q m.zip a.txt && zip -q -P secret m.zip b.txt");
    make("arj a m.arj a.txt && arj a -gsecret m.arj b.txt");
    make("7zz a -psecret -mhe=on e.7z a.txt b.txt");
    make("zip -q -s 100k s.zip r.bin");
    make("arj a -v100k -y v.arj r.bin");
    make("7zz a c.7z b.txt r.bin");
    const std::string whole_7z = file("c.7z");
    const struct {
        const char* what;
        std::string bytes;
        archive_format format;
        bool encrypted;
        bool volume;
    } cases[] = {
        {"zip -P", file("e.zip"), archive_format::zip, true, false},
        {"arj -g", file("e.arj"), archive_format::arj, true, false},
        {"zip -P for one member", file("m.zip"), archive_format::zip, true, false},
        {"arj -g for one member", file("m.arj"), archive_format::arj, true, false},
        // Left to 7zz, which says so itself.
        {"7z with encrypted headers", file("e.7z"), archive_format::sevenzip, false, false},
        {"first part of zip -s", file("s.z01"), archive_format::zip, false, true},
        {"last part of zip -s", file("s.zip"), archive_format::zip, false, true},
        {"first volume of arj -v", file("v.arj"), archive_format::arj, false, true},
        {"a later volume of arj -v", file("v.a01"), archive_format::arj, false, true},
        {"7z cut short", whole_7z.substr(0, whole_7z.size() / 2), archive_format::sevenzip, false,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto hits = scan(c.bytes);
        ASSERT_EQ(hits.size(), 1u) << shown(hits);
        EXPECT_EQ(hits[0].format, c.format);
        EXPECT_EQ(hits[0].encrypted, c.encrypted);
        EXPECT_EQ(hits[0].volume, c.volume);
    }
}

// A RAR 5 number.
std::string vint(uint64_t n) {
    std::string out;
    do {
        const unsigned char b = n & 0x7F;
        n >>= 7;
        out.push_back(static_cast<char>(n ? b | 0x80 : b));
    } while (n);
    return out;
}

// A RAR 4 block of the type and flags, its fields after the size given.
std::string rar4_block(unsigned type, uint32_t flags, const std::string& fields) {
    std::string body(1, static_cast<char>(type));
    put16(&body, flags);
    put16(&body, static_cast<uint32_t>(fields.size() + 7));
    body += fields;
    std::string block;
    put16(&block, zip_fixture::crc32_of(body) & 0xFFFF);
    return block + body;
}

// A stored RAR 4 archive of one member.
std::string rar4(uint32_t main_flags, uint32_t file_flags) {
    const std::string data = "hello, rar\n";
    const std::string name = "a.txt";
    std::string file;
    put32(&file, static_cast<uint32_t>(data.size()));
    put32(&file, static_cast<uint32_t>(data.size()));
    file += '\0';
    put32(&file, zip_fixture::crc32_of(data));
    put32(&file, 0x5A000000);
    file += '\x14';
    file += '\x30';
    put16(&file, static_cast<uint32_t>(name.size()));
    put32(&file, 0x20);
    file += name;
    return std::string("Rar!\x1A\x07", 6) + '\0' +
           rar4_block(0x73, main_flags, std::string(6, '\0')) +
           rar4_block(0x74, 0x8000 | file_flags, file) + data + rar4_block(0x7B, 0x4000, "");
}

// A RAR 5 header of the body (type, flags and fields), with its CRC.
std::string rar5_header(const std::string& body) {
    const std::string sized = vint(body.size()) + body;
    std::string header;
    put32(&header, zip_fixture::crc32_of(sized));
    return header + sized;
}

// A stored RAR 5 archive of one member, its archive flags and the member's
// extra records given; locked puts an encryption header first.
std::string rar5(uint64_t archive_flags, const std::string& extra, bool locked = false) {
    const std::string data = "hello, rar\n";
    const std::string name = "a.txt";
    std::string out("Rar!\x1A\x07\x01", 7);
    out += '\0';
    if (locked) {
        // Version, flags, the count of the key's rounds, the salt.
        out += rar5_header(vint(4) + vint(0) + vint(0) + vint(0) + std::string(1, '\x0F') +
                           std::string(16, 'S'));
        return out + random_bytes(64, 3);
    }
    out += rar5_header(vint(1) + vint(0) + vint(archive_flags));
    std::string file = vint(2) + vint(extra.empty() ? 2 : 3);
    if (!extra.empty()) file += vint(extra.size());
    file += vint(data.size()) + vint(4) + vint(data.size()) + vint(0x20);
    put32(&file, zip_fixture::crc32_of(data));
    file += vint(0) + vint(1) + vint(name.size()) + name + extra;
    return out + rar5_header(file) + data + rar5_header(vint(5) + vint(0) + vint(0));
}

// An empty ZOO archive: its header and the directory entry that ends it.
std::string zoo() {
    std::string out = "ZOO 2.10 Archive.\x1A";
    out.resize(20, '\0');
    const uint32_t tag = 0xFDC4A7DC;
    put32(&out, tag);
    put32(&out, 34);
    put32(&out, static_cast<uint32_t>(-34));
    out += "\x02";
    out += '\0';
    put32(&out, tag);
    out += "\x02";
    out.resize(out.size() + 51, '\0');
    return out;
}

TEST_F(format_test, hand_built_rar_and_zoo_are_found_with_their_flags) {
    // The encryption record of a RAR 5 member: its size, type 1, then
    // version, flags, salt, IV.
    const std::string encryption_body =
        vint(1) + vint(0) + vint(0) + std::string(1, '\x0F') + std::string(32, 'K');
    const std::string encryption = vint(encryption_body.size()) + encryption_body;
    std::string broken = rar5(0, "");
    broken[9] ^= 0x55;  // inside the first header's CRC
    std::string broken4 = rar4(0, 0);
    broken4[8] ^= 0x55;
    const struct {
        const char* what;
        std::string bytes;
        archive_format format;
        bool found;
        bool encrypted;
        bool volume;
    } cases[] = {
        {"RAR 4", rar4(0, 0), archive_format::rar, true, false, false},
        {"RAR 4, a member encrypted", rar4(0, 0x0004), archive_format::rar, true, true, false},
        {"RAR 4, headers encrypted", rar4(0x0080, 0), archive_format::rar, true, true, false},
        {"RAR 4 volume", rar4(0x0001, 0), archive_format::rar, true, false, true},
        {"RAR 4, member going on in the next volume", rar4(0, 0x0002), archive_format::rar, true,
         false, true},
        {"RAR 4, main header's CRC broken", broken4, archive_format::rar, false, false, false},
        {"RAR 5", rar5(0, ""), archive_format::rar, true, false, false},
        {"RAR 5, a member encrypted", rar5(0, encryption), archive_format::rar, true, true, false},
        {"RAR 5, headers encrypted", rar5(0, "", true), archive_format::rar, true, true, false},
        {"RAR 5 volume", rar5(0x0001, ""), archive_format::rar, true, false, true},
        {"RAR 5, main header's CRC broken", broken, archive_format::rar, false, false, false},
        {"ZOO", zoo(), archive_format::zoo, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& prefix : {std::string(), junk()}) {
            const auto hits = scan(prefix + c.bytes);
            if (!c.found) {
                EXPECT_TRUE(hits.empty()) << shown(hits);
                continue;
            }
            ASSERT_EQ(hits.size(), 1u) << shown(hits);
            EXPECT_EQ(hits[0].format, c.format);
            EXPECT_EQ(hits[0].offset, prefix.size());
            EXPECT_EQ(hits[0].encrypted, c.encrypted);
            EXPECT_EQ(hits[0].volume, c.volume);
        }
    }
    // Walked to its end block, a RAR leaves what follows it to be found.
    const std::string four = rar4(0, 0), five = rar5(0, "");
    const auto hits = scan(four + five);
    ASSERT_EQ(hits.size(), 2u) << shown(hits);
    EXPECT_EQ(hits[0].end, four.size());
    EXPECT_EQ(hits[1].offset, four.size());
    EXPECT_EQ(hits[1].end, four.size() + five.size());
}

TEST_F(format_test, an_archive_after_another_is_a_second_hit_and_one_inside_is_none) {
    make("zip -q p.zip a.txt b.txt");
    make("arj a p.arj a.txt b.txt");
    make("zip -q -0 outer.zip p.arj");
    make("tar cf outer.tar p.zip");
    const std::string zip = file("p.zip"), arj = file("p.arj");
    // A self-extracting ZIP whose offsets zip -A moved to the file's.
    zip_fixture::write_file(dir + "/sfx.zip", junk() + zip);
    make("zip -q -A sfx.zip");
    const std::string sfx = file("sfx.zip");
    const struct {
        const char* what;
        std::string bytes;
        std::vector<std::pair<archive_format, uint64_t>> found;
    } cases[] = {
        {"ARJ, then ZIP", arj + zip, {{archive_format::arj, 0}, {archive_format::zip, arj.size()}}},
        {"ZIP, then ARJ", zip + arj, {{archive_format::zip, 0}, {archive_format::arj, zip.size()}}},
        {"two ZIPs", zip + zip, {{archive_format::zip, 0}, {archive_format::zip, zip.size()}}},
        {"two ARJs", arj + arj, {{archive_format::arj, 0}, {archive_format::arj, arj.size()}}},
        {"ZIP behind junk, then ARJ",
         junk() + zip + arj,
         {{archive_format::zip, junk().size()}, {archive_format::arj, junk().size() + zip.size()}}},
        {"ZIP moved by zip -A, then ARJ",
         sfx + arj,
         {{archive_format::zip, junk().size()}, {archive_format::arj, sfx.size()}}},
        {"a ZIP storing an ARJ", file("outer.zip"), {{archive_format::zip, 0}}},
        {"a tar holding a ZIP", file("outer.tar"), {{archive_format::tar, 0}}},
        // tar's signature lies 257 bytes into its header, found after the
        // ZIP signatures before it and the ZIP inside it are met.
        {"ZIP, then a tar holding a ZIP",
         zip + file("outer.tar"),
         {{archive_format::zip, 0}, {archive_format::tar, zip.size()}}},
        {"a tar behind junk holding a ZIP, then ARJ",
         junk() + file("outer.tar") + arj,
         {{archive_format::tar, junk().size()},
          {archive_format::arj, junk().size() + file("outer.tar").size()}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto hits = scan(c.bytes);
        ASSERT_EQ(hits.size(), c.found.size()) << shown(hits);
        for (size_t i = 0; i < hits.size(); i++) {
            EXPECT_EQ(hits[i].format, c.found[i].first) << shown(hits);
            EXPECT_EQ(hits[i].offset, c.found[i].second) << shown(hits);
        }
    }
}

TEST_F(format_test, more_hits_than_room_are_told) {
    make("zip -q m.zip a.txt");
    const std::string zip = file("m.zip");
    bool more = false;
    const auto hits = scan(zip + zip + zip, 2, &more);
    EXPECT_EQ(hits.size(), 2u);
    EXPECT_TRUE(more);
    scan(zip + zip, 2, &more);
    EXPECT_FALSE(more);
}

// An ARC of one stored member (method 2): its header, its bytes, the end
// mark; the CRC-16 in the header is crc.
std::string stored_arc(const std::string& data, uint32_t crc) {
    std::string header("\x1a\x02", 2);
    std::string name("README.TXT");
    name.resize(13, '\0');
    header += name;
    const uint32_t size = static_cast<uint32_t>(data.size());
    for (int i = 0; i < 4; i++) header += static_cast<char>(size >> (8 * i) & 0xFF);
    header += std::string("\x21\x5a\x00\x60", 4);  // a DOS date and time
    header += static_cast<char>(crc & 0xFF);
    header += static_cast<char>(crc >> 8 & 0xFF);
    for (int i = 0; i < 4; i++) header += static_cast<char>(size >> (8 * i) & 0xFF);
    return header + data + std::string("\x1a\x00", 2);
}

TEST_F(format_test, an_arc_away_from_the_start_must_hold_its_stored_bytes) {
    const std::string data = random_bytes(3000, 5);
    const uint32_t crc = format_crc16(reinterpret_cast<const unsigned char*>(data.data()), data.size());
    const std::string before = random_bytes(1000, 9);
    auto found = scan(before + stored_arc(data, crc));
    ASSERT_EQ(found.size(), 1u) << shown(found);
    EXPECT_EQ(found[0].format, archive_format::arc);
    EXPECT_EQ(found[0].offset, before.size());
    // A header met by chance among a program's bytes: the CRC does not hold.
    found = scan(before + stored_arc(data, crc ^ 0x5A5A));
    EXPECT_TRUE(found.empty()) << shown(found);
    // A file that begins as an ARC is one, whatever its CRCs: the extractor
    // judges the damage.
    found = scan(stored_arc(data, crc ^ 0x5A5A));
    ASSERT_EQ(found.size(), 1u) << shown(found);
    EXPECT_EQ(found[0].format, archive_format::arc);
}

TEST_F(format_test, chance_bytes_are_no_archive) {
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"random bytes", random_bytes(4 << 20, 1)},
        // A program that holds every signature in its own table (this test
        // program would not do: its fixtures are archives).
        {"the unpacker", zip_fixture::read_file(TORMALI_UNPACK_PROGRAM)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_GT(c.bytes.size(), 0u);
        const auto hits = scan(c.bytes);
        EXPECT_TRUE(hits.empty()) << shown(hits);
    }
}

}  // namespace
