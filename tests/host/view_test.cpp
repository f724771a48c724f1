// The renderer's bytes for small changes, and every change of a long run
// of screen operations played on a model terminal; the code page 437 glyphs.
#include "tests/support/shown_bytes.h"
#include "host/linux/view.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "host/dos/cp437.h"

namespace {


screen_model fresh_screen() {
    screen_model s{};
    screen_reset(s);
    return s;
}

std::string render(const screen_model* old, const screen_model& now, view_pen& pen) {
    static char out[view_render_capacity];
    return std::string(out, static_cast<size_t>(view_render(old, now, pen, out)));
}

void set_cell(screen_model& s, int row, int column, uint8_t ch, uint8_t attr = 7) {
    s.cells[row - 1][column - 1] = screen_cell{ch, attr};
}

TEST(view_render, small_changes_give_these_bytes) {
    struct render_case {
        const char* what;
        uint8_t pen;  // attribute the terminal uses; 0xFF: not known
        std::function<void(screen_model&)> change;
        std::string bytes;
    };
    const render_case cases[] = {
        {"no change", 7, [](screen_model&) {}, ""},
        {"one cell", 7, [](screen_model& s) { set_cell(s, 5, 10, 'X'); }, "\033[5;10HX\033[H"},
        {"the cell under the cursor", 7, [](screen_model& s) { set_cell(s, 1, 1, 'X'); }, "X\r"},
        {"yellow on blue", 7, [](screen_model& s) { set_cell(s, 5, 10, 'X', 0x1E); },
         "\033[5;10H\033[93;44mX\033[H"},
        {"blinking light red", 7, [](screen_model& s) { set_cell(s, 5, 10, 'X', 0x8C); },
         "\033[5;10H\033[5;91mX\033[H"},
        {"blink off again", 0x8C, [](screen_model& s) { set_cell(s, 5, 10, 'X'); },
         "\033[5;10H\033[25;37mX\033[H"},
        {"a terminal whose colours are not known", 0xFF,
         [](screen_model& s) { set_cell(s, 5, 10, 'X'); }, "\033[5;10H\033[0;37;40mX\033[H"},
        {"the cursor alone", 7,
         [](screen_model& s) {
             s.cursor_row = 3;
             s.cursor_column = 7;
         },
         "\033[3;7H"},
        {"a bell", 7, [](screen_model& s) { ++s.bell_count; }, "\a"},
        {"two cells side by side", 7,
         [](screen_model& s) {
             set_cell(s, 2, 1, 'A');
             set_cell(s, 2, 2, 'B');
         },
         "\033[2HAB\033[H"},
        {"a gap in a row is stepped over", 7,
         [](screen_model& s) {
             set_cell(s, 2, 1, 'A');
             set_cell(s, 2, 5, 'B');
         },
         "\033[2HA\033[3CB\033[H"},
        {"after the last column the cursor is placed again", 7,
         [](screen_model& s) {
             set_cell(s, 3, 80, 'A');
             set_cell(s, 4, 1, 'B');
         },
         "\033[3;80HA\033[4HB\033[H"},
        {"a box-drawing glyph in UTF-8", 7, [](screen_model& s) { set_cell(s, 1, 2, 0xC4); },
         "\033[C\xE2\x94\x80\r"},
    };
    for (const render_case& c : cases) {
        const screen_model old = fresh_screen();
        screen_model now = old;
        c.change(now);
        view_pen pen{c.pen, c.pen != 0xFF};
        EXPECT_EQ(shown(render(&old, now, pen)), shown(c.bytes)) << c.what;
    }
}

TEST(view_render, the_pen_is_left_as_the_last_cell_drawn_and_nothing_is_sent_twice) {
    const screen_model old = fresh_screen();
    screen_model now = old;
    set_cell(now, 1, 1, 'A', 0x4F);
    view_pen pen{7, true};
    EXPECT_EQ(shown(render(&old, now, pen)), shown("\033[97;41mA\r"));
    EXPECT_TRUE(pen.known);
    EXPECT_EQ(pen.attribute, 0x4F);
    EXPECT_EQ(render(&now, now, pen), "");
}

// A terminal as the renderer needs one: CUP, CUF, CUB, CR, BEL, the SGR
// parameters it uses, UTF-8 glyphs, and the wait to wrap after the last
// column. Anything else it meets is an error.
struct model_terminal {
    uint32_t glyph[screen_rows][screen_columns];
    int attr[screen_rows][screen_columns];  // -1: drawn in colours never set
    int row = 1, column = 1;
    bool wrap_pending = false;
    int fg = -1, bg = -1, blink = 0;
    int bells = 0;
    std::string error;

    model_terminal() {
        for (auto& r : glyph)
            for (uint32_t& g : r) g = '#';
        for (auto& r : attr)
            for (int& a : r) a = -1;
    }

    // PC and ANSI colour numbers map onto each other by the same table.
    static int pc_colour(int ansi) {
        static const int table[8] = {0, 4, 2, 6, 1, 5, 3, 7};
        return table[ansi];
    }

    void sgr(int p) {
        if (p == 0) {
            fg = bg = -1;
            blink = 0;
        } else if (p == 5) {
            blink = 1;
        } else if (p == 25) {
            blink = 0;
        } else if (p >= 30 && p <= 37) {
            fg = pc_colour(p - 30);
        } else if (p >= 90 && p <= 97) {
            fg = pc_colour(p - 90) | 8;
        } else if (p >= 40 && p <= 47) {
            bg = pc_colour(p - 40);
        } else {
            error = "SGR " + std::to_string(p);
        }
    }

    void put(uint32_t g) {
        if (wrap_pending) {
            error = "a glyph written while waiting to wrap";
            return;
        }
        glyph[row - 1][column - 1] = g;
        attr[row - 1][column - 1] = fg < 0 || bg < 0 ? -1 : (blink << 7 | bg << 4 | fg);
        if (column < screen_columns)
            ++column;
        else
            wrap_pending = true;
    }

    void play(const std::string& bytes) {
        utf8_reader utf8{};
        for (size_t i = 0; i < bytes.size() && error.empty(); ++i) {
            const uint8_t c = static_cast<uint8_t>(bytes[i]);
            if (c == '\r') {
                column = 1;
                wrap_pending = false;
            } else if (c == '\a') {
                ++bells;
            } else if (c == 0x1B) {
                if (i + 1 >= bytes.size() || bytes[i + 1] != '[') {
                    error = "ESC without [";
                    return;
                }
                i += 2;
                std::vector<int> params{0};
                bool any = false;
                for (; i < bytes.size() && (isdigit(bytes[i]) || bytes[i] == ';'); ++i) {
                    if (bytes[i] == ';') {
                        params.push_back(0);
                    } else {
                        params.back() = params.back() * 10 + (bytes[i] - '0');
                    }
                    any = true;
                }
                const char final_byte = i < bytes.size() ? bytes[i] : '\0';
                const int n = any && params[0] != 0 ? params[0] : 1;
                wrap_pending = false;
                if (final_byte == 'H') {
                    row = n;
                    column = params.size() > 1 ? params[1] : 1;
                } else if (final_byte == 'C') {
                    column += n;
                } else if (final_byte == 'D') {
                    column -= n;
                } else if (final_byte == 'm') {
                    for (int p : params) sgr(p);
                } else {
                    error = std::string("CSI final ") + final_byte;
                }
                if (row < 1 || row > screen_rows || column < 1 || column > screen_columns)
                    error = "cursor moved off the screen";
            } else {
                const int32_t g = utf8_read(utf8, c);
                if (g == utf8_invalid) error = "bad UTF-8";
                if (g >= 0) put(static_cast<uint32_t>(g));
            }
        }
    }
};

// Where the terminal differs from the screen model, or "" when it shows it.
std::string difference(const model_terminal& t, const screen_model& s) {
    if (!t.error.empty()) return t.error;
    for (int r = 0; r < screen_rows; ++r) {
        for (int c = 0; c < screen_columns; ++c) {
            const screen_cell& cell = s.cells[r][c];
            if (t.glyph[r][c] != cp437_glyph(cell.ch) || t.attr[r][c] != cell.attr)
                return "cell " + std::to_string(r + 1) + "," + std::to_string(c + 1);
        }
    }
    if (t.wrap_pending || t.row != s.cursor_row || t.column != s.cursor_column) return "cursor";
    return "";
}

TEST(view_render, a_terminal_fed_every_frame_shows_what_the_screen_model_holds) {
    std::mt19937 random(1992);  // fixed: the same run every time
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    screen_model screen = fresh_screen();
    model_terminal terminal;
    view_pen pen{0, false};
    terminal.play(render(nullptr, screen, pen));
    ASSERT_EQ(difference(terminal, screen), "") << "the first full frame";

    screen_model drawn = screen;
    for (int frame = 0; frame < 300; ++frame) {
        const int operations = pick(1, 40);
        for (int i = 0; i < operations; ++i) {
            switch (pick(0, 9)) {
                case 0:
                    screen_goto(screen, pick(1, 80), pick(1, 25));
                    break;
                case 1:
                    screen_set_attrib(screen, static_cast<uint8_t>(pick(0, 255)));
                    break;
                case 2:
                    if (pick(0, 9) == 0) {
                        const int left = pick(1, 80), top = pick(1, 25);
                        screen_set_window(screen, left, top, pick(left, 80), pick(top, 25));
                    }
                    break;
                case 3:
                    if (pick(0, 19) == 0) screen_clear_window(screen);
                    break;
                case 4:
                    screen_put_char(screen, "\a\b\n\r"[pick(0, 3)]);
                    break;
                default:
                    screen_put_char(screen, static_cast<uint8_t>(pick(0, 255)));
                    break;
            }
        }
        const uint32_t bells_before = drawn.bell_count;
        terminal.bells = 0;
        terminal.play(render(&drawn, screen, pen));
        ASSERT_EQ(difference(terminal, screen), "") << "frame " << frame;
        EXPECT_EQ(terminal.bells, screen.bell_count != bells_before ? 1 : 0) << "frame " << frame;
        drawn = screen;
    }
}

TEST(view_render, a_frame_of_scattered_changes_fits_its_buffer) {
    // Every other cell changed, each in colours all unlike the last one's
    // (blink, foreground and background), so each needs a move, a colour
    // and a three-byte glyph.
    const screen_model old = fresh_screen();
    screen_model now = old;
    bool bright = false;
    for (int r = 1; r <= screen_rows; ++r)
        for (int c = 1 + r % 2; c <= screen_columns; c += 2) {
            set_cell(now, r, c, 0xDB, bright ? 0x8F : 0x70);
            bright = !bright;
        }
    view_pen pen{0, false};
    const std::string diff = render(&old, now, pen);
    EXPECT_GT(diff.size(), 15000u);
    EXPECT_LE(diff.size(), static_cast<size_t>(view_render_capacity));
    model_terminal terminal;
    view_pen fresh{0, false};
    terminal.play(render(nullptr, old, fresh));
    terminal.play(render(&old, now, fresh));
    EXPECT_EQ(difference(terminal, now), "");
}

TEST(cp437, glyphs_of_the_control_range_the_boxes_and_the_rest) {
    const struct {
        uint8_t c;
        const char* utf8;
    } glyphs[] = {
        {0x00, " "}, {0x01, "☺"}, {0x0C, "♀"}, {0x0D, "♪"}, {0x1B, "←"}, {'A', "A"},
        {0x7F, "⌂"}, {0x80, "Ç"}, {0x9E, "₧"}, {0xB0, "░"}, {0xB3, "│"}, {0xBA, "║"},
        {0xC4, "─"}, {0xC9, "╔"}, {0xDB, "█"}, {0xE1, "ß"}, {0xFE, "■"}, {0xFF, "\u00A0"},
    };
    for (const auto& g : glyphs) {
        char out[utf8_max_bytes];
        const int n = utf8_encode(cp437_glyph(g.c), out);
        EXPECT_EQ(std::string(out, static_cast<size_t>(n)), g.utf8) << static_cast<int>(g.c);
    }
}

TEST(cp437, every_glyph_is_its_own_and_the_high_half_reads_back) {
    std::set<uint32_t> seen;
    for (int c = 1; c < 256; ++c) {
        EXPECT_TRUE(seen.insert(cp437_glyph(static_cast<uint8_t>(c))).second)
            << "byte " << c << " twice";
        if (c >= 0x80) {
            EXPECT_EQ(cp437_from_unicode(cp437_glyph(static_cast<uint8_t>(c))), c);
        }
    }
    EXPECT_EQ(cp437_from_unicode('A'), -1);
    EXPECT_EQ(cp437_from_unicode(0x263A), -1) << "a control byte's glyph is never typed";
}

}  // namespace
