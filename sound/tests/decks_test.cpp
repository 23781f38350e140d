// The song's text: the cell parser and every stored line of the five decks, checked against the
// rules they were written by (chord tones on the beats, the bass lines from the section roots).
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "sound/decks.hpp"

namespace sound {
namespace {

// Reads the song's stored text the way the player's parser sees it, first the parser alone and
// then the lines themselves. A pattern line is 16 cells of three characters with a space between,
// so cell p starts at character 4p. The helpers check the form of a line, and the later tests turn
// cells into note numbers and compare them with chords and bass rules worked out from the section.
// The tables are only read, so the tests need no order among themselves.
TEST(PatternCell, ParsesNotesReleasesAndNothingElse) {
    // Ten cells and one trailing space make 40 characters, so cell 10 would start exactly at the
    // end of the text. That is the boundary the rows below probe.
    const std::string forty = "A-4 B-4 C-5 D-5 E-5 F-5 G-5 A-5 B-5 C-6";  // 39 characters and a space
    const std::string forty_chars = forty + " ";
    ASSERT_EQ(forty_chars.size(), 40u);
    struct Case {
        std::string line;
        unsigned p;
        CellKind kind;
        int note;
    };
    // A note is 12 × (octave + 1) plus its semitone: A-4 is 60 + 9 = 69, and B#8 is 108 + 11 + 1 =
    // 120. Octaves end at 8. The last row guards the index arithmetic: 4 × 2^31 wraps to 0 in 32
    // bits, so a parser that multiplied before checking p would read cell 0 and return 69.
    const Case cases[] = {
        {"A-4", 0, CellKind::Note, 69},
        {"C#5", 0, CellKind::Note, 73},
        {"B#8", 0, CellKind::Note, 120},
        {"E-0", 0, CellKind::Note, 16},
        {"^^^", 0, CellKind::Release, 0},
        {"...", 0, CellKind::Nothing, 0},
        {"H-4", 0, CellKind::Nothing, 0},
        {"A-9", 0, CellKind::Nothing, 0},
        {"a-4", 0, CellKind::Nothing, 0},
        {"A+4", 0, CellKind::Nothing, 0},
        {"A-", 0, CellKind::Nothing, 0},   // cut short
        {"... A-", 1, CellKind::Nothing, 0},
        {"", 0, CellKind::Nothing, 0},
        {"... G#3", 1, CellKind::Note, 56},
        {forty_chars, 9, CellKind::Note, 84},
        {forty_chars, 10, CellKind::Nothing, 0},  // past the end of the text
        {forty_chars, 15, CellKind::Nothing, 0},
        {forty_chars, 16, CellKind::Nothing, 0},  // no 17th cell
        {forty_chars, 1u << 31, CellKind::Nothing, 0},
    };
    for (const Case& c : cases) {
        const Cell cell = pattern_cell(c.line, c.p);
        EXPECT_EQ(cell.kind, c.kind) << '"' << c.line << "\" cell " << c.p;
        EXPECT_EQ(cell.note, c.note) << '"' << c.line << "\" cell " << c.p;
    }
    EXPECT_EQ(step_char("x.", 0), 'x');
    // Past the end a step line reads as '.', so a short line is no error for the reader.
    EXPECT_EQ(step_char("x.", 5), '.');
}

void expect_pattern_line(std::string_view line, const std::string& what) {
    // 16 cells of three characters and 15 spaces are 63. A failed assertion leaves this helper
    // only, which keeps substr from throwing on a short line while the caller goes on to the next
    // one.
    ASSERT_EQ(line.size(), 63u) << what;
    for (unsigned p = 0; p < 16; ++p) {
        const std::string_view c = line.substr(4 * p, 3);
        if (p < 15) {
            EXPECT_EQ(line[4 * p + 3], ' ') << what << " after cell " << p;
        }
        // The parser returns Nothing both for "..." and for a malformed cell such as "H-4".
        // Comparing the text first is what tells a rest from a typing mistake.
        EXPECT_TRUE(c == "..." || pattern_cell(line, p).kind != CellKind::Nothing) << what << " cell " << p << " \""
                                                                                   << c << '"';
    }
}

void expect_step_line(std::string_view line, std::string_view letters, const std::string& what) {
    ASSERT_EQ(line.size(), 16u) << what;
    for (char ch : line) EXPECT_NE(letters.find(ch), std::string_view::npos) << what << " letter " << ch;
}

// Reduces the arpeggio and pad notes to pitch classes, so the octave does not matter: 45 and 69
// both become 9.
std::set<int> chord_classes(unsigned section) {
    const ChordRow& row = chord_table()[section];
    std::set<int> s;
    for (auto n : row.arp) s.insert(n % 12);
    for (auto n : row.pad) s.insert(n % 12);
    return s;
}

TEST(Decks, EveryLineIsWellFormed) {
    // Ids run from 0 to 4, and anything above gives null instead of a neighbouring deck.
    EXPECT_EQ(deck(5), nullptr);
    EXPECT_EQ(deck(255), nullptr);
    for (unsigned id = 0; id < kDecks; ++id) {
        const Deck* d = deck(id);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->id, id);
        const std::string name = "deck " + std::to_string(id);
        expect_step_line(d->arp_trigger, "x.", name + " arp");
        for (unsigned s = 0; s < kSections; ++s) {
            const std::string where = name + " section " + std::to_string(s);
            expect_pattern_line((*d->lead1_patterns)[s], where + " lead 1");
            expect_pattern_line((*d->lead2_patterns)[s], where + " lead 2");
            expect_pattern_line(d->sections[s].bass, where + " bass");
            expect_step_line(d->sections[s].drums.kick, "Xx.", where + " kick");
            expect_step_line(d->sections[s].drums.snare, "Xxg.", where + " snare");
            expect_step_line(d->sections[s].drums.hat, "Xxo.", where + " hat");
        }
        // Sections 7 and 15 take the fill, every other section the main set.
        for (unsigned s = 0; s < kSections; ++s) {
            // Section 15 is compared with section 7, since 15 % 8 is 7, and the rest with section
            // 0.
            const DrumSet& want = d->sections[s % 8 == 7 ? 7 : 0].drums;
            EXPECT_EQ(d->sections[s].drums.hat, want.hat) << name << " section " << s;
        }
        // Without this check a deck whose fill equalled its main set would pass the loop above.
        EXPECT_NE(d->sections[7].drums.hat, d->sections[0].drums.hat) << name;
    }
    // Decks 0 to 3 share one melody, all five one counter-line; the bees have their own melody.
    for (unsigned id = 1; id < 4; ++id) EXPECT_EQ(deck(id)->lead1_patterns, deck(0)->lead1_patterns);
    for (unsigned id = 1; id < 5; ++id) EXPECT_EQ(deck(id)->lead2_patterns, deck(0)->lead2_patterns);
    EXPECT_NE(deck(4)->lead1_patterns, deck(0)->lead1_patterns);
}

TEST(Decks, SectionZeroAndThePhraseEnds) {
    EXPECT_EQ((*deck(0)->lead1_patterns)[0], "A-4 ... ... C-5 ... ... E-5 ... ... ... D-5 ... C-5 ... B-4 ...");
    EXPECT_EQ((*deck(0)->lead2_patterns)[0], "E-4 ... ... ... ... ... ... ... C-4 ... ... ... ... ... D-4 ...");
    EXPECT_EQ((*deck(4)->lead1_patterns)[0], "A-4 ... ... ... ... ... ... ... E-5 ... ... ... ... ... ... ...");
    EXPECT_EQ(pattern_cell((*deck(0)->lead1_patterns)[1], 12).kind, CellKind::Release);
    // These three tables cover the five decks, because the others point to the same ones.
    for (const Patterns* set : {deck(0)->lead1_patterns, deck(0)->lead2_patterns, deck(4)->lead1_patterns}) {
        int releases = 0;
        for (auto line : *set)
            for (unsigned p = 0; p < 16; ++p) releases += pattern_cell(line, p).kind == CellKind::Release;
        EXPECT_GE(releases, 4);
    }
    // The bees' melody: two notes a section.
    for (unsigned s = 0; s < kSections; ++s) {
        int notes = 0;
        for (unsigned p = 0; p < 16; ++p) notes += pattern_cell((*deck(4)->lead1_patterns)[s], p).kind == CellKind::Note;
        EXPECT_EQ(notes, 2) << "section " << s;
    }
}

// Looks at steps 0, 4, 8 and 12 and skips rests and releases. In section 0 of the first melody
// that tests A-4 at step 0 and C-5 at step 12, while D-5 at step 10 lies off the beat and may be
// outside the chord.
TEST(Decks, LeadNotesOnTheBeatsAreChordTones) {
    for (const Patterns* set : {deck(0)->lead1_patterns, deck(0)->lead2_patterns, deck(4)->lead1_patterns}) {
        for (unsigned s = 0; s < kSections; ++s) {
            const std::set<int> chord = chord_classes(s);
            for (unsigned p = 0; p < 16; p += 4) {
                const Cell c = pattern_cell((*set)[s], p);
                if (c.kind == CellKind::Note) {
                    EXPECT_TRUE(chord.count(c.note % 12)) << "section " << s << " step " << p << " \"" << (*set)[s] << '"';
                }
            }
        }
    }
}

// Rests and releases both become -1, which no note can equal, so the bass rules can be written as
// one expected number per step.
int cell_note(std::string_view line, unsigned p) {
    const Cell c = pattern_cell(line, p);
    return c.kind == CellKind::Note ? c.note : -1;
}

TEST(Decks, BassLinesFollowTheirDecksRules) {
    // The roots A2 F2 C3 G2 A2 F2 D3 E2 F2 G2 E2 A2 D3 F2 E2 E2.
    const int roots[16] = {45, 41, 48, 43, 45, 41, 50, 40, 41, 43, 40, 45, 50, 41, 40, 40};
    for (unsigned s = 0; s < kSections; ++s) EXPECT_EQ(section_roots()[s], roots[s]);
    // By the root's pitch class: deck 3's fifth and deck 1's walk on the beats.
    auto fifth = [](int root) {
        switch (root % 12) {
            case 9: return 52;  // A: E3
            case 5: return 48;  // F: C3
            case 0: return 43;  // C: G2
            case 7: return 50;  // G: D3
            case 2: return 45;  // D: A2
            default: return 47; // E: B2
        }
    };
    // One note per beat, chosen by p / 4; the first is the root itself.
    auto walk = [](int root) -> std::array<int, 4> {
        switch (root % 12) {
            case 9: return {45, 48, 52, 40};
            case 5: return {41, 45, 48, 40};
            case 0: return {48, 52, 43, 47};
            case 7: return {43, 47, 50, 47};
            case 2: return {50, 45, 41, 45};
            default: return {40, 44, 47, 50};
        }
    };
    for (unsigned s = 0; s < kSections; ++s) {
        const int r = roots[s], o = r + 12;
        for (unsigned p = 0; p < 16; ++p) {
            const std::string at = "section " + std::to_string(s) + " step " + std::to_string(p);
            // Even steps sound, alternating root and octave: section 0 has 45 at step 0, 57 at
            // step 2 and 45 again at step 4.
            EXPECT_EQ(cell_note(deck(0)->sections[s].bass, p), p % 2 ? -1 : (p % 4 == 0 ? r : o)) << "deck 0 " << at;
            EXPECT_EQ(cell_note(deck(1)->sections[s].bass, p), p % 4 ? -1 : walk(r)[p / 4]) << "deck 1 " << at;
            // The one deck without rests in the bass: a note on all 16 steps, the octave on 2, 6,
            // 10 and 14.
            EXPECT_EQ(cell_note(deck(2)->sections[s].bass, p), p % 4 == 2 ? o : r) << "deck 2 " << at;
            // For section 2, with root 48, this gives 48 at steps 0, 3, 8 and 11, 60 at step 6 and
            // 43 at step 14.
            const int d3 = (p == 0 || p == 3 || p == 8 || p == 11) ? r : p == 6 ? o : p == 14 ? fifth(r) : -1;
            EXPECT_EQ(cell_note(deck(3)->sections[s].bass, p), d3) << "deck 3 " << at;
            EXPECT_EQ(cell_note(deck(4)->sections[s].bass, p), p == 0 ? r : -1) << "deck 4 " << at;
        }
    }
}

}  // namespace
}  // namespace sound
