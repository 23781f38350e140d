#pragma once
// The song behind the Game View and the Bees page: one chord progression of 16 sections, played
// in five arrangements (decks) from text patterns. A pattern line is 16 cells of three characters
// ("A-4", "C#5", "^^^" release, "..." nothing) one space apart; drum and trigger lines are one
// character per sixteenth step. Everything here is constant data.
//
//     const Deck* d = deck(2);            // rhythm; null outside 0 to 4
//     Cell c = pattern_cell(d->lead1[s], p);
#include <array>
#include <cstdint>
#include <string_view>

namespace sound {

enum class CellKind : std::uint8_t { Nothing, Note, Release };

struct Cell {
    CellKind kind = CellKind::Nothing;
    std::uint8_t note = 0;  // MIDI number, C4 = 60
};

// Cell p of a pattern line (characters 4p to 4p + 2). Anything that is not a note or "^^^",
// and any cell past the end of the text, is nothing.
Cell pattern_cell(std::string_view line, unsigned p);
// Character p of a drum or trigger line, '.' past its end.
char step_char(std::string_view line, unsigned p);

inline constexpr unsigned kSections = 16;
inline constexpr unsigned kStepsPerSection = 16;
inline constexpr unsigned kDecks = 5;

struct ChordRow {
    std::array<std::uint8_t, 4> arp;
    std::array<std::uint8_t, 3> pad;
};

enum class Wave : std::uint8_t { Pulse = 0, Table = 1, Noise = 2 };

struct Adsr {
    float attack, decay, sustain, release;  // seconds, time constants, level, time constant
};

struct LeadSpec {
    Wave wave;
    std::uint8_t short_noise;
    float duty;
    std::uint8_t table;  // wavetable number
    Adsr env;
    float vibrato;  // semitones
};

struct DrumSet {
    std::string_view kick, snare, hat;
};

struct DeckSection {
    std::string_view bass;
    DrumSet drums;
};

using Patterns = std::array<std::string_view, kSections>;

struct Deck {
    std::string_view arp_trigger;
    float arp_duty;
    float arp_decay;
    std::uint8_t arp_per_trigger;  // 1: next chord note on each trigger; 0: cycle at 60 Hz
    LeadSpec lead1, lead2;
    Adsr bass;
    float kick_level, snare_level, hat_level, open_hat_decay;
    std::uint8_t snare_type;  // 0 tone and noise, 1 flam, 2 soft, 3 metallic
    float swing;              // 0.5 straight
    float duck, delay_send, reverb_send;
    float pad_cutoff, pad_level, pad_attack, bass_filter_depth;
    const std::array<ChordRow, kSections>* chords;
    const Patterns* lead1_patterns;
    const Patterns* lead2_patterns;
    std::array<DeckSection, kSections> sections;
    std::uint8_t id;
};

// Deck 0 westworld, 1 chips, 2 rhythm, 3 loom (and the factory), 4 the bees; null for any other id.
const Deck* deck(unsigned id);
const std::array<ChordRow, kSections>& chord_table();
// The root of each section's bass, the note the bass lines are built on.
const std::array<std::uint8_t, kSections>& section_roots();

}  // namespace sound
