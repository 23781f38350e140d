/*
 * Turns styled UTF-8 text into positioned glyphs, carets and wrapped lines. A font request
 * resolves to an id, an index into a growing list of faces, trying registered faces before
 * fontconfig. shape_line splits the text wherever the font or style changes, shapes the pieces
 * with HarfBuzz and stores the result in a cache that finish_frame ages once per frame. Wrapping,
 * truncation, hit testing and selection boxes then work from the shaped line's carets, pairs of
 * byte index and x, without touching glyphs. The face list, font caches and shaped-line caches are
 * guarded by one mutex, which the public methods take and the Impl methods expect to be held.
 */
#include "ui/text/text.hpp"

#include <fontconfig/fontconfig.h>
#include <hb-ot.h>
#include <hb.h>
#include <linebreak.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "base/fs.hpp"

namespace ui {
namespace {

// Fontconfig's generic names: each stands for whatever face the configuration prefers.
bool generic_family(std::string_view family) {
    // Kept in lower case because only the caller's side is lowered in the comparison: "Sans-Serif"
    // matches "sans-serif", but an entry with a capital here would match nothing.
    static constexpr std::array<std::string_view, 6> kGeneric = {"monospace", "mono", "sans-serif", "sans", "serif", "system-ui"};
    for (std::string_view g : kGeneric)
        if (family.size() == g.size() && std::equal(family.begin(), family.end(), g.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == b;
            }))
            return true;
    return false;
}

std::string lower(std::string s) {
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which the bytes of a UTF-8 sequence are where char is signed.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Decodes one UTF-8 character at `i`; invalid bytes decode as U+FFFD, one byte long.
char32_t decode_utf8(std::string_view s, std::size_t i, std::size_t* len) {
    // `i` must lie inside `s`; only the bytes after it are bounds-checked.
    const auto b = static_cast<unsigned char>(s[i]);
    // Also false past the end of the text, so a sequence cut off by the end falls through to the
    // replacement character.
    auto cont = [&](std::size_t k) { return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xc0) == 0x80; };
    if (b < 0x80) return *len = 1, b;
    // Lead bytes 0xc0 and 0xc1 could only spell values below 0x80 in two bytes, so they are
    // refused. Example: 0xc3 0xa9 gives (0x03 << 6) | 0x29 = 0xe9.
    if ((b & 0xe0) == 0xc0 && b >= 0xc2 && cont(1)) return *len = 2, ((b & 0x1f) << 6) | (s[i + 1] & 0x3f);
    if ((b & 0xf0) == 0xe0 && cont(1) && cont(2)) {
        const char32_t c = ((b & 0x0f) << 12) | ((s[i + 1] & 0x3f) << 6) | (s[i + 2] & 0x3f);
        // Refuses three-byte spellings of values that fit in two bytes, and the UTF-16 surrogates,
        // which are not characters.
        if (c >= 0x800 && (c < 0xd800 || c > 0xdfff)) return *len = 3, c;
    }
    if ((b & 0xf8) == 0xf0 && cont(1) && cont(2) && cont(3)) {
        const char32_t c = ((b & 0x07) << 18) | ((s[i + 1] & 0x3f) << 12) | ((s[i + 2] & 0x3f) << 6) | (s[i + 3] & 0x3f);
        if (c >= 0x10000 && c <= 0x10ffff) return *len = 4, c;
    }
    // Consuming one byte keeps every decoding loop moving and lets it pick up again at the next
    // valid lead byte.
    return *len = 1, 0xfffd;
}

// Characters that belong to the cluster before them and must stay in its font.
bool joins_previous(char32_t c) {
    // Combining marks, the zero-width joiner, variation selectors and emoji skin tones. In a
    // different font from their base they would be shaped as a separate segment and could not
    // combine with it.
    return (c >= 0x300 && c <= 0x36f) || c == 0x200d || (c >= 0xfe00 && c <= 0xfe0f) || (c >= 0x1f3fb && c <= 0x1f3ff) ||
           (c >= 0xe0100 && c <= 0xe01ef) || (c >= 0x20d0 && c <= 0x20ff);
}

// Besides the blank and the tab, this takes the ideographic space and the no-break space. wrap
// lets these characters hang past the edge, and the minimum content width leaves them out at the
// end of a piece.
bool is_space(char32_t c) { return c == ' ' || c == '\t' || c == 0x3000 || c == 0xa0; }

// The raw bytes of a font file, shared by the faces made from it. HarfBuzz reads them in place, so
// they must neither change nor move while a face still uses them.
struct FileData {
    std::vector<std::uint8_t> bytes;
};

}  // namespace

// Copies just the fields that choose and shape a font; colour and decorations travel separately in
// TextRun.
Font font_of(const TextStyle& t) { return {t.family, t.weight, t.style, t.features, t.fallbacks, t.monospace}; }

// None of these methods lock `mutex`; the TextSystem methods take it first. It is a plain
// std::mutex, so a method that holds it must not call another that locks it.
struct TextSystem::Impl {
    struct Face {
        std::shared_ptr<FileData> file;
        // Empty for faces registered from memory, which are therefore not entered in `by_file`.
        std::string path;
        unsigned index = 0;
        hb_blob_t* blob = nullptr;
        hb_face_t* face = nullptr;
        hb_font_t* font = nullptr;
        // Font units per em. Dividing a font size by it gives the factor from font units to the
        // units of that size.
        float upem = 1000;
        std::string family;
        std::uint16_t weight = 400;
        bool italic = false;
        bool color = false;
        // Set for faces added by the application. registered_match looks at no others, so a face
        // that came in through fontconfig is not picked by family name there.
        bool registered = false;
        // Lookups repeated for every shaped line, kept in font units.
        std::array<std::int8_t, 128> ascii{};  // 0 unknown, 1 has a glyph, -1 has none
        // Metrics as the font states them. The flags record whether the font has each value at
        // all, since a stored 0 could be real.
        struct Units {
            hb_font_extents_t ext{};
            bool ul_pos = false, ul_size = false, st_pos = false;
            hb_position_t ul_pos_v = 0, ul_size_v = 0, st_pos_v = 0;
        };
        std::optional<Units> units;
        // The body runs before the members are destroyed, so the HarfBuzz objects are released
        // while `file` still holds the bytes they point into.
        ~Face() {
            if (font) hb_font_destroy(font);
            if (face) hb_face_destroy(face);
            if (blob) hb_blob_destroy(blob);
        }
    };

    // A FontId is an index here. Faces are only appended until the system is destroyed, so an id
    // stays valid, and the unique_ptr keeps a Face at its address when the vector grows.
    std::vector<std::unique_ptr<Face>> faces;
    // Path and face index to id, so that a face reached again by another request is not loaded
    // twice.
    std::map<std::pair<std::string, unsigned>, FontId> by_file;
    // Answers of resolve_uncached, including id 0 for nothing found. Adding a font clears this and
    // `fallback`, because the new face may be a better answer.
    std::unordered_map<std::string, FontId> resolved;
    std::unordered_map<std::string, FontId> fallback;
    // A shaped line's key with its hash, worked out once for the three lookups a new line costs.
    struct LineKey {
        std::string bytes;
        std::size_t hash = 0;
        friend bool operator==(const LineKey& a, const LineKey& b) { return a.hash == b.hash && a.bytes == b.bytes; }
    };
    struct LineKeyHash {
        // The hash was already computed in shape_line; hashing the bytes again here would repeat
        // it for each map touched.
        std::size_t operator()(const LineKey& k) const { return k.hash; }
    };
    // Two generations of shaped lines: those asked for in this frame and those of the frame
    // before. A hit in `previous` is copied to `current`, so a line lives on while it is used in
    // every frame.
    std::unordered_map<LineKey, std::shared_ptr<const ShapedLine>, LineKeyHash> current, previous;
    // The working lists of shape_line, kept between calls (under the lock) so a line costs fewer
    // allocations.
    struct Scratch {
        // A stretch of bytes with one font and one run. `run` points into `cover`, so `cover` must
        // not be resized once segments exist.
        struct Segment {
            std::size_t start, len;
            FontId font;
            const TextRun* run;
        };
        std::vector<TextRun> cover;
        std::vector<Segment> segments;
        std::vector<std::size_t> char_starts;
        std::vector<std::uint32_t> char_of_byte;
        std::vector<std::pair<std::size_t, float>> cluster_x;
        std::vector<hb_feature_t> feats;
        std::vector<char> breaks;
    } scratch;
    hb_buffer_t* buffer = hb_buffer_create();
    std::mutex mutex;

    // Fontconfig's state is process-wide: set up with the first text system, freed with the last.
    static inline std::mutex fc_mutex;
    static inline int fc_users = 0;

    Impl() {
        {
            std::lock_guard g(fc_mutex);
            // The count is raised under its own process-wide mutex, because two text systems do
            // not share the other one.
            if (fc_users++ == 0) FcInit();
        }
        init_linebreak();
        // Id 0: an empty face, for when no font can be found at all.
        auto f = std::make_unique<Face>();
        f->blob = hb_blob_get_empty();
        f->face = hb_face_get_empty();
        f->font = hb_font_get_empty();
        f->family = "";
        // Must be the first face pushed, since its index is what makes it id 0.
        faces.push_back(std::move(f));
    }
    ~Impl() {
        hb_buffer_destroy(buffer);
        faces.clear();
        std::lock_guard g(fc_mutex);
        if (--fc_users == 0) FcFini();
    }

    // Measures the name first, then fetches it, each time in English and then with no language
    // given. Returns an empty string when the font has no such name, which load uses to move on to
    // the next name id.
    static std::string name_of(hb_face_t* face, hb_ot_name_id_t id) {
        unsigned len = 0;
        len = hb_ot_name_get_utf8(face, id, hb_language_from_string("en", -1), &len, nullptr);
        if (len == 0) len = hb_ot_name_get_utf8(face, id, HB_LANGUAGE_INVALID, &len, nullptr);
        if (len == 0) return {};
        // One byte more than the name, because HarfBuzz also writes a terminating null. Afterwards
        // `size` holds the length without it, and the resize cuts the string to that.
        std::string out(len + 1, '\0');
        unsigned size = len + 1;
        if (hb_ot_name_get_utf8(face, id, hb_language_from_string("en", -1), &size, out.data()) == 0) {
            size = len + 1;
            hb_ot_name_get_utf8(face, id, HB_LANGUAGE_INVALID, &size, out.data());
        }
        out.resize(size);
        return out;
    }

    // Adds the faces of a font file, or just face `only` of a collection, and returns their ids in
    // file order. A face already known under the same path is reused, not added again. Fails if
    // HarfBuzz finds no face in the data or if `only` is out of range, so a successful list is
    // never empty.
    base::Result<std::vector<FontId>> load(std::shared_ptr<FileData> file, const std::string& path, std::optional<unsigned> only,
                                           bool registered) {
        // The blob refers to the bytes without copying them and has no destroy callback, so their
        // lifetime rests on the `file` pointer stored in each Face.
        hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(file->bytes.data()),
                                         static_cast<unsigned>(file->bytes.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
        const unsigned count = hb_face_count(blob);
        if (count == 0) {
            hb_blob_destroy(blob);
            return base::fail("not a font file");
        }
        std::vector<FontId> ids;
        for (unsigned i = 0; i < count; ++i) {
            if (only && *only != i) continue;
            auto key = std::make_pair(path, i);
            if (!path.empty()) {
                if (auto it = by_file.find(key); it != by_file.end()) {
                    // A face first loaded through fontconfig becomes a registered one here; the
                    // flag is not taken away again.
                    if (registered) faces[it->second]->registered = true;
                    ids.push_back(it->second);
                    continue;
                }
            }
            auto f = std::make_unique<Face>();
            f->file = file;
            f->path = path;
            f->index = i;
            // Each Face owns a reference of its own, so releasing the local one after the loop
            // does not end the blob.
            f->blob = hb_blob_reference(blob);
            f->face = hb_face_create(blob, i);
            f->font = hb_font_create(f->face);
            f->upem = static_cast<float>(hb_face_get_upem(f->face));
            // With the scale equal to the units per em, HarfBuzz answers in plain font units. One
            // hb_font_t then serves all sizes: at 2048 units per em, an advance of 1024 at size 16
            // is 1024 * 16 / 2048 = 8.
            hb_font_set_scale(f->font, static_cast<int>(f->upem), static_cast<int>(f->upem));
            f->family = name_of(f->face, HB_OT_NAME_ID_TYPOGRAPHIC_FAMILY);
            // The typographic family groups all weights under one name, but many fonts leave it
            // out and carry the older family name alone.
            if (f->family.empty()) f->family = name_of(f->face, HB_OT_NAME_ID_FONT_FAMILY);
            f->weight = static_cast<std::uint16_t>(std::lround(hb_style_get_value(f->font, HB_STYLE_TAG_WEIGHT)));
            // Slanted faces count as italic too, as matching knows one flag for both and treats an
            // oblique request like an italic one.
            f->italic = hb_style_get_value(f->font, HB_STYLE_TAG_ITALIC) > 0 || hb_style_get_value(f->font, HB_STYLE_TAG_SLANT_ANGLE) != 0;
            f->color = hb_ot_color_has_png(f->face) || hb_ot_color_has_layers(f->face) || hb_ot_color_has_svg(f->face);
            f->registered = registered;
            // Taken before the push, while the size is still the index the new face will get.
            const auto id = static_cast<FontId>(faces.size());
            faces.push_back(std::move(f));
            if (!path.empty()) by_file[key] = id;
            ids.push_back(id);
        }
        hb_blob_destroy(blob);
        if (ids.empty()) return base::fail("font file has no face {}", only.value_or(0));
        return ids;
    }

    // Gives the id of one face of a file on disk, reading the file only if neither this face nor
    // another one of the same file is loaded.
    base::Result<FontId> load_path(const std::string& path, unsigned index) {
        if (auto it = by_file.find({path, index}); it != by_file.end()) return it->second;
        // Loaded by us (not by the font libraries) so the descriptor is close-on-exec and shared by faces.
        std::shared_ptr<FileData> file;
        // Another face of the same collection may already hold the file's bytes; sharing them
        // avoids a second read and a second copy.
        for (const auto& f : faces)
            if (f->path == path && f->file) file = f->file;
        if (!file) {
            const std::string bytes = NB_TRY(base::read_file(path));
            file = std::make_shared<FileData>();
            file->bytes.assign(bytes.begin(), bytes.end());
        }
        // front() is valid because load fails rather than return an empty list.
        return NB_TRY(load(file, path, index, false)).front();
    }

    bool has_glyph(FontId id, char32_t c) {
        // The empty face covers nothing, which sends font_for_char on to the fallbacks for every
        // character.
        if (id == 0) return false;
        Face& f = *faces[id];
        hb_codepoint_t g;
        // Characters outside ASCII are asked of HarfBuzz each time; for the 128 ASCII ones the
        // answer is kept in the face, misses included.
        if (c >= f.ascii.size()) return hb_font_get_nominal_glyph(f.font, c, &g);
        auto& known = f.ascii[c];
        if (known == 0) known = hb_font_get_nominal_glyph(f.font, c, &g) ? 1 : -1;
        return known > 0;
    }

    // `exact` tells whether fontconfig found the family itself rather than a substitute, and
    // `mono` whether it marks the face as one of fixed advance.
    struct Match {
        FontId id;
        bool exact = false;
        bool mono = false;
    };

    std::optional<FontId> fontconfig_match(const Font& font, std::optional<char32_t> need) {
        if (auto m = fontconfig_lookup(font, need)) return m->id;
        return std::nullopt;
    }

    // `fixed` asks for a face of fixed advance.
    std::optional<Match> fontconfig_lookup(const Font& font, std::optional<char32_t> need, bool fixed = false) {
        // Builds a pattern from the request, lets fontconfig apply its configuration and loads the
        // face it names. Fontconfig picks the nearest face, not necessarily the one wanted, so
        // callers check `exact`, `mono` or has_glyph where it matters. Empty when there is no
        // match or its file fails to load.
        FcPattern* pat = FcPatternCreate();
        FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(font.family.c_str()));
        if (fixed) FcPatternAddInteger(pat, FC_SPACING, FC_MONO);
        // Fontconfig has its own weight scale: 400 becomes 80 and 700 becomes 200.
        FcPatternAddInteger(pat, FC_WEIGHT, FcWeightFromOpenType(font.weight));
        FcPatternAddInteger(pat, FC_SLANT,
                            font.style == FontStyle::Italic    ? FC_SLANT_ITALIC
                            : font.style == FontStyle::Oblique ? FC_SLANT_OBLIQUE
                                                               : FC_SLANT_ROMAN);
        FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
        FcCharSet* cs = nullptr;
        if (need) {
            cs = FcCharSetCreate();
            FcCharSetAddChar(cs, *need);
            FcPatternAddCharSet(pat, FC_CHARSET, cs);
        }
        // Both substitutions must come before FcFontMatch: the first applies the user's rules and
        // aliases, the second fills in what is still unset.
        FcConfigSubstitute(nullptr, pat, FcMatchPattern);
        FcDefaultSubstitute(pat);
        FcResult result;
        FcPattern* match = FcFontMatch(nullptr, pat, &result);
        std::optional<Match> out;
        if (match) {
            // The string belongs to `match`, so it has to be used before the pattern is destroyed.
            FcChar8* file = nullptr;
            int index = 0;
            if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
                FcPatternGetInteger(match, FC_INDEX, 0, &index);
                // The low 16 bits are the face's index in its file. The bits above can name an
                // instance of a variable font, which load has no parameter for.
                if (auto id = load_path(reinterpret_cast<const char*>(file), static_cast<unsigned>(index & 0xffff))) {
                    out = Match{*id};
                    FcChar8* name = nullptr;
                    // A face can list several family names, for example one per language; a match
                    // with any of them counts.
                    for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i)
                        if (FcStrCmpIgnoreCase(name, reinterpret_cast<const FcChar8*>(font.family.c_str())) == 0) out->exact = true;
                    int spacing = FC_PROPORTIONAL;
                    // FC_MONO is compared with >= so that character-cell faces count as well. A
                    // face without a spacing entry counts as not fixed.
                    out->mono = FcPatternGetInteger(match, FC_SPACING, 0, &spacing) == FcResultMatch && spacing >= FC_MONO;
                }
            }
            FcPatternDestroy(match);
        }
        if (cs) FcCharSetDestroy(cs);
        FcPatternDestroy(pat);
        return out;
    }

    // Picks the registered face with the lowest penalty. Without `need` the family must match;
    // with it, any registered face that has the character may win.
    std::optional<FontId> registered_match(const Font& font, std::optional<char32_t> need) {
        const std::string fam = lower(font.family);
        std::optional<FontId> best;
        int best_score = 0;
        for (FontId i = 1; i < faces.size(); ++i) {
            const Face& f = *faces[i];
            if (!f.registered) continue;
            if (need ? !has_glyph(i, *need) : lower(f.family) != fam) continue;
            // The steps are far enough apart that family outranks slant and slant outranks weight,
            // for weights up to 1000. Asked for upright 700, an upright 400 scores 300 and an
            // italic 700 scores 1000, so the upright one wins.
            int score = std::abs(static_cast<int>(f.weight) - static_cast<int>(font.weight)) +
                        ((font.style != FontStyle::Normal) != f.italic ? 1000 : 0) + (need && lower(f.family) != fam ? 10000 : 0);
            // Strictly less, so of two equal faces the one registered first is kept.
            if (!best || score < best_score) best = i, best_score = score;
        }
        return best;
    }

    // The last font resolved: shaping asks for the same one several times a line.
    // Assigned rather than rebuilt, so the strings keep their buffers.
    Font last_font;
    FontId last_id = 0;
    // Reset when a font is added; otherwise the remembered id would bypass the cleared `resolved`
    // map.
    bool has_last = false;

    FontId resolve(const Font& font) {
        if (has_last && last_font == font) return last_id;
        last_id = resolve_uncached(font);
        last_font = font;
        has_last = true;
        return last_id;
    }

    // Looks for a registered face of the family first, then asks fontconfig. Id 0 remains, and is
    // cached, when neither gives one.
    FontId resolve_uncached(const Font& font) {
        std::string key;
        key.reserve(font.family.size() + 8);
        key += font.family;
        key += '\x1f';
        key += std::to_string(font.weight);
        key += static_cast<char>('0' + static_cast<int>(font.style));
        // The fallback list can change the answer only for a monospace request, so only then is it
        // part of the key. Leaving it out otherwise lets styles with different lists share an
        // entry.
        if (font.monospace) {
            key += '\x1e';
            for (const auto& f : font.fallbacks) key += f + '\x1f';
        }
        if (auto it = resolved.find(key); it != resolved.end()) return it->second;
        FontId id = 0;
        if (auto r = registered_match(font, std::nullopt)) {
            id = *r;
        } else {
            const auto m = fontconfig_lookup(font, std::nullopt);
            if (m) id = m->id;
            // Fontconfig's stand-in for a missing family is a proportional face, which would
            // set the cell width of a grid; the first monospace family of the list comes first.
            if (font.monospace && (!m || !m->exact))
                if (auto sub = monospace_fallback(font)) id = *sub;
        }
        resolved[key] = id;
        return id;
    }

    // Registered faces carry no fontconfig spacing, so theirs is read from the advances.
    bool fixed_advance(FontId id) {
        Face& f = *faces[id];
        hb_codepoint_t i = 0, m = 0, zero = 0;
        if (!hb_font_get_nominal_glyph(f.font, 'i', &i) || !hb_font_get_nominal_glyph(f.font, 'M', &m) ||
            !hb_font_get_nominal_glyph(f.font, '0', &zero))
            return false;
        const auto a = hb_font_get_glyph_h_advance(f.font, i);
        return a > 0 && a == hb_font_get_glyph_h_advance(f.font, m) && a == hb_font_get_glyph_h_advance(f.font, zero);
    }

    // Walks the fallback list in order and returns the first family that gives a fixed-advance
    // face. With none, the caller keeps what it had.
    std::optional<FontId> monospace_fallback(const Font& font) {
        for (const auto& fam : font.fallbacks) {
            Font f = font;
            f.family = fam;
            if (auto r = registered_match(f, std::nullopt)) {
                if (fixed_advance(*r)) return r;
                // A registered family of this name exists but is proportional, so fontconfig is
                // not asked for the same name.
                continue;
            }
            // A generic name is never an exact family: fontconfig is asked for a fixed-advance
            // face under it and its answer taken, marked or not (Noto Sans Mono carries no
            // spacing of its own).
            if (generic_family(fam)) {
                if (auto m = fontconfig_lookup(f, std::nullopt, true)) return m->id;
                continue;
            }
            // Both flags are needed: without `exact` this could be a substitute for a missing
            // family, which would hide later entries of the list that are installed.
            if (auto m = fontconfig_lookup(f, std::nullopt); m && m->mono && m->exact) return m->id;
        }
        return std::nullopt;
    }

    // Tries the primary face, then the listed fallbacks in order, then any registered face with
    // the character, and last a fontconfig search for it. If all fail, the primary is returned and
    // shaping yields its missing glyph. The answer is cached, so a character nobody has is not
    // searched for again.
    FontId font_for_char(FontId primary, const Font& font, char32_t c) {
        if (has_glyph(primary, c)) return primary;
        std::string key = fmt::format("{}|{}|{}|{}|", primary, font.weight, static_cast<int>(font.style), static_cast<std::uint32_t>(c));
        for (const auto& f : font.fallbacks) key += f + ",";
        if (auto it = fallback.find(key); it != fallback.end()) return it->second;
        FontId id = primary;
        bool found = false;
        for (const auto& fam : font.fallbacks) {
            Font f = font;
            f.family = fam;
            const FontId cand = resolve(f);
            if (has_glyph(cand, c)) {
                id = cand, found = true;
                break;
            }
        }
        if (!found)
            if (auto r = registered_match(font, c)) id = *r, found = true;
        if (!found)
            if (auto m = fontconfig_match(font, c); m && has_glyph(*m, c)) id = *m;
        fallback[key] = id;
        return id;
    }

    // Filled on first use and kept in the face, so a const call can still write to it. The lock
    // held by the caller covers that write.
    const Face::Units& units(Face& f) const {
        if (!f.units) {
            Face::Units u;
            hb_font_get_h_extents(f.font, &u.ext);
            u.ul_pos = hb_ot_metrics_get_position(f.font, HB_OT_METRICS_TAG_UNDERLINE_OFFSET, &u.ul_pos_v);
            u.ul_size = hb_ot_metrics_get_position(f.font, HB_OT_METRICS_TAG_UNDERLINE_SIZE, &u.ul_size_v);
            u.st_pos = hb_ot_metrics_get_position(f.font, HB_OT_METRICS_TAG_STRIKEOUT_OFFSET, &u.st_pos_v);
            f.units = u;
        }
        return *f.units;
    }

    // Scales the font's own metrics and turns the signs around: font units grow upwards, while
    // descent and underline position are distances below the baseline. At 1000 units per em and
    // size 16, a descender of -200 gives a descent of 3.2.
    FontMetrics metrics(FontId id, float size) const {
        Face& f = *faces[id];
        const Face::Units& u = units(f);
        FontMetrics m;
        const float s = size / f.upem;
        m.ascent = static_cast<float>(u.ext.ascender) * s;
        m.descent = static_cast<float>(-u.ext.descender) * s;
        m.line_gap = static_cast<float>(u.ext.line_gap) * s;
        if (u.ul_pos) m.underline_position = static_cast<float>(-u.ul_pos_v) * s;
        else m.underline_position = size * 0.1f;
        // A font may state a thickness of 0, which would draw nothing, so that is handled like a
        // missing value.
        if (u.ul_size && u.ul_size_v > 0) m.underline_thickness = static_cast<float>(u.ul_size_v) * s;
        else m.underline_thickness = std::max(1.0f, size / 14);
        if (u.st_pos) m.strikeout_position = static_cast<float>(u.st_pos_v) * s;
        else m.strikeout_position = m.ascent * 0.3f;
        return m;
    }
};

TextSystem::TextSystem() : impl_(std::make_unique<Impl>()) {}
// Defaulted here and not in the header, because unique_ptr can destroy Impl only where its
// definition is known.
TextSystem::~TextSystem() = default;

// Registers all faces of a file so that their family names win over fontconfig. If a face was
// already loaded from this path, it keeps its id and its old bytes.
base::Result<std::vector<FontId>> TextSystem::add_font_file(const std::string& path) {
    std::lock_guard g(impl_->mutex);
    auto bytes = base::read_file(path);
    if (!bytes) return std::unexpected(bytes.error().with_context(fmt::format("font {}", path)));
    auto file = std::make_shared<FileData>();
    file->bytes.assign(bytes->begin(), bytes->end());
    auto ids = impl_->load(file, path, std::nullopt, true);
    // Earlier answers may now have a better one among the new faces, so all three font caches are
    // dropped together.
    impl_->resolved.clear();
    impl_->fallback.clear();
    impl_->has_last = false;
    if (!ids) return std::unexpected(ids.error().with_context(fmt::format("font {}", path)));
    return ids;
}

base::Result<std::vector<FontId>> TextSystem::add_font_data(std::vector<std::uint8_t> bytes) {
    std::lock_guard g(impl_->mutex);
    auto file = std::make_shared<FileData>();
    file->bytes = std::move(bytes);
    // The empty path turns off reuse: adding the same data twice makes two sets of faces. On equal
    // scores the earlier set is chosen.
    auto ids = impl_->load(file, "", std::nullopt, true);
    impl_->resolved.clear();
    impl_->fallback.clear();
    impl_->has_last = false;
    return ids;
}

// Never fails: when no face can be found the result is 0, the empty face.
FontId TextSystem::resolve_font(const Font& font) {
    std::lock_guard g(impl_->mutex);
    return impl_->resolve(font);
}

// The face list grows while fonts load, so readers take the lock too; an unknown id reads as
// the empty face.
std::string TextSystem::family_name(FontId id) const {
    std::lock_guard g(impl_->mutex);
    return id < impl_->faces.size() ? impl_->faces[id]->family : std::string();
}
std::uint16_t TextSystem::font_weight(FontId id) const {
    std::lock_guard g(impl_->mutex);
    return id < impl_->faces.size() ? impl_->faces[id]->weight : 400;
}
bool TextSystem::is_italic(FontId id) const {
    std::lock_guard g(impl_->mutex);
    return id < impl_->faces.size() && impl_->faces[id]->italic;
}
FontMetrics TextSystem::metrics(FontId id, float size) const {
    std::lock_guard g(impl_->mutex);
    return impl_->metrics(id < impl_->faces.size() ? id : 0, size);
}

std::optional<GlyphId> TextSystem::glyph_for_char(FontId id, char32_t c) const {
    std::lock_guard g(impl_->mutex);
    hb_codepoint_t glyph;
    // The empty face is left out by its id, so 0 and an unknown id both read as having no glyph.
    if (id != 0 && id < impl_->faces.size() && hb_font_get_nominal_glyph(impl_->faces[id]->font, c, &glyph)) return glyph;
    return std::nullopt;
}

float TextSystem::advance(FontId id, GlyphId glyph, float size) const {
    std::lock_guard g(impl_->mutex);
    if (id >= impl_->faces.size()) return 0;
    const auto& f = *impl_->faces[id];
    // The advance comes in font units: 600 units at size 20 with 1000 units per em gives 12.
    return static_cast<float>(hb_font_get_glyph_h_advance(f.font, glyph)) * size / f.upem;
}

float TextSystem::char_advance(FontId id, char32_t c, float size) const {
    // Locks twice in a row instead of once around both, as the mutex cannot be taken again by the
    // thread holding it. The id stays valid in between because faces are not removed.
    auto g = glyph_for_char(id, c);
    return g ? advance(id, *g, size) : 0;
}

namespace {

// Adds the bytes of the object itself, so it suits only plain values. A string or vector passed
// here would put its address in the key instead of its contents.
template <class T>
void append_raw(std::string& key, const T& v) {
    key.append(reinterpret_cast<const char*>(&v), sizeof v);
}

void append_key(std::string& key, const std::string& s) {
    // The length goes first so that neighbouring strings cannot run together: "ab" then "c" and
    // "a" then "bc" give different keys.
    append_raw(key, s.size());
    key += s;
}

void append_key(std::string& key, const Font& f) {
    append_key(key, f.family);
    append_raw(key, f.weight);
    append_raw(key, f.style);
    // The list sizes are written before the lists for the same reason: a longer list must not read
    // like a shorter one followed by other fields.
    append_raw(key, f.features.size());
    for (const auto& ft : f.features) append_raw(key, ft);
    append_raw(key, f.fallbacks.size());
    for (const auto& fb : f.fallbacks) append_key(key, fb);
    append_raw(key, f.monospace);
}

void append_key(std::string& key, const Hsla& c) { append_raw(key, c); }

void append_key(std::string& key, const std::optional<Decoration>& d) {
    const bool has = d.has_value();
    // The flag separates a missing decoration from one whose fields are all zero.
    append_raw(key, has);
    if (!has) return;
    append_raw(key, d->thickness);
    append_raw(key, d->wavy);
    const bool colored = d->color.has_value();
    append_raw(key, colored);
    if (colored) append_raw(key, *d->color);
}

}  // namespace

// Shapes one line or returns the cached result for identical input. The steps build on each other:
// fit the runs to the text, split them by font, shape each segment, derive a caret per character
// from the clusters, find the breaks, then place colours and decorations by caret. The returned
// line is shared and const, and stays alive for its holders after the cache drops it.
std::shared_ptr<const ShapedLine> TextSystem::shape_line(std::string_view text, float font_size, std::span<const TextRun> runs,
                                                         std::optional<float> forced_advance) {
    std::string key;
    key.reserve(text.size() + 64 * runs.size());
    append_raw(key, text.size());
    key.append(text);
    append_raw(key, font_size);
    // In the key, -1 stands for no forced advance.
    append_raw(key, forced_advance.value_or(-1.0f));
    for (const auto& r : runs) {
        append_raw(key, r.len);
        append_key(key, r.font);
        append_key(key, r.color);
        const bool bg = r.background.has_value();
        append_raw(key, bg);
        if (bg) append_key(key, *r.background);
        append_key(key, r.underline);
        append_key(key, r.strikethrough);
    }
    Impl::LineKey line_key{std::move(key), 0};
    // Key and hash are worked out before the lock is taken, which keeps the time other threads
    // wait short.
    line_key.hash = std::hash<std::string>{}(line_key.bytes);
    std::lock_guard g(impl_->mutex);
    Impl& im = *impl_;
    if (auto it = im.current.find(line_key); it != im.current.end()) return it->second;
    // Used in the last frame but not yet in this one: copying it to `current` saves it from the
    // next finish_frame.
    if (auto it = im.previous.find(line_key); it != im.previous.end()) {
        auto line = it->second;
        im.current.emplace(std::move(line_key), line);
        return line;
    }
    // Counts only real shaping; both cache hits have returned by now.
    ++shape_count_;

    auto line = std::make_shared<ShapedLine>();
    line->text.assign(text);
    line->font_size = font_size;
    const std::string& t = line->text;

    // Runs cover the text; text past the last run takes the last run's style.
    std::vector<TextRun>& cover = im.scratch.cover;
    cover.assign(runs.begin(), runs.end());
    // Text without runs gets the default style. It also ensures that `cover` has a front and a
    // back, which the code below reads even for empty text.
    if (cover.empty()) cover.push_back(TextRun{});
    std::size_t covered = 0;
    for (auto& r : cover) {
        // Runs reaching past the text are clipped: for 5 bytes, runs of 3 and 4 become 3 and 2.
        // After this loop `covered` cannot exceed the text.
        r.len = std::min(r.len, t.size() - std::min(covered, t.size()));
        covered += r.len;
    }
    if (covered < t.size()) cover.back().len += t.size() - covered;

    using Segment = Impl::Scratch::Segment;
    std::vector<Segment>& segments = im.scratch.segments;
    segments.clear();
    std::vector<std::size_t>& char_starts = im.scratch.char_starts;
    char_starts.clear();
    char_starts.reserve(t.size());
    {
        std::size_t pos = 0;
        for (const TextRun& r : cover) {
            const FontId primary = im.resolve(r.font);
            const std::size_t end = pos + r.len;
            FontId prev = primary;
            bool first = true;
            while (pos < end) {
                std::size_t len = 1;
                const char32_t c = decode_utf8(t, pos, &len);
                // A run may end inside a character; clipping the length makes `pos` land exactly
                // on the run's end.
                len = std::min(len, end - pos);
                char_starts.push_back(pos);
                // A joining character takes the font of the one before it. The first of a run has
                // no predecessor there, so it is looked up like any other.
                const FontId f = (!first && joins_previous(c)) ? prev : im.font_for_char(primary, r.font, c);
                // Neighbours are merged only within one run, even if the font is the same, because
                // each run brings its own OpenType features to the shaping call.
                if (!segments.empty() && segments.back().font == f && segments.back().run == &r &&
                    segments.back().start + segments.back().len == pos)
                    segments.back().len += len;
                else
                    segments.push_back({pos, len, f, &r});
                prev = f;
                first = false;
                pos += len;
            }
        }
    }

    // Character index of every byte, for forced advances.
    std::vector<std::uint32_t>& char_of_byte = im.scratch.char_of_byte;
    if (forced_advance) {
        char_of_byte.assign(t.size() + 1, 0);
        std::size_t ci = 0;
        // Each byte gets the number of its character: for "aéb", where é takes two bytes, the list
        // is 0, 1, 1, 2.
        for (std::size_t b = 0; b < t.size(); ++b) {
            if (ci + 1 < char_starts.size() && char_starts[ci + 1] == b) ++ci;
            char_of_byte[b] = static_cast<std::uint32_t>(ci);
        }
    }

    // Cluster starts and their x, to place carets.
    std::vector<std::pair<std::size_t, float>>& cluster_x = im.scratch.cluster_x;  // cluster start and its x, first seen wins
    cluster_x.clear();
    cluster_x.reserve(char_starts.size() + 1);
    float pen = 0;
    float ascent = 0, descent = 0;
    for (const Segment& seg : segments) {
        Impl::Face& face = *im.faces[seg.font];
        const FontMetrics m = im.metrics(seg.font, font_size);
        ascent = std::max(ascent, m.ascent);
        descent = std::max(descent, m.descent);
        hb_buffer_clear_contents(im.buffer);
        // HarfBuzz gets the whole text with the segment as a window into it. Letters at the edge
        // can then take the form their neighbours call for, and cluster values are byte offsets in
        // the full line.
        hb_buffer_add_utf8(im.buffer, t.data(), static_cast<int>(t.size()), static_cast<unsigned>(seg.start),
                           static_cast<int>(seg.len));
        // Sets script and direction from the segment's own characters, so a right-to-left segment
        // comes back with its clusters in falling order.
        hb_buffer_guess_segment_properties(im.buffer);
        std::vector<hb_feature_t>& feats = im.scratch.feats;
        feats.clear();
        for (const auto& ft : seg.run->font.features)
            feats.push_back({HB_TAG(ft.tag[0], ft.tag[1], ft.tag[2], ft.tag[3]), ft.value, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END});
        hb_shape(face.font, im.buffer, feats.data(), static_cast<unsigned>(feats.size()));
        unsigned n = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(im.buffer, &n);
        const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(im.buffer, &n);
        const float scale = font_size / face.upem;
        // Consecutive segments in the same font go into one glyph run, even if they come from
        // different text runs.
        if (line->runs.empty() || line->runs.back().font != seg.font) line->runs.push_back({seg.font, {}});
        auto& glyphs = line->runs.back().glyphs;
        glyphs.reserve(glyphs.size() + n);
        for (unsigned i = 0; i < n; ++i) {
            const std::size_t cluster = info[i].cluster;
            if (forced_advance) {
                const bool new_cluster = cluster_x.empty() || cluster_x.back().first != cluster;
                // With a forced advance of 8, the cluster that starts at the third character goes
                // to x = 2 * 8 = 16, whatever the font's advances are. Further glyphs of the same
                // cluster share that pen position.
                if (new_cluster) pen = static_cast<float>(char_of_byte[cluster]) * *forced_advance;
            }
            if (cluster_x.empty() || cluster_x.back().first != cluster) cluster_x.push_back({cluster, pen});
            // HarfBuzz counts y upwards and the result counts it downwards, hence the minus sign.
            // The cluster stays with the glyph to tie it back to the text.
            glyphs.push_back({info[i].codepoint,
                              {pen + static_cast<float>(pos[i].x_offset) * scale, -static_cast<float>(pos[i].y_offset) * scale},
                              cluster,
                              face.color});
            if (!forced_advance) pen += static_cast<float>(pos[i].x_advance) * scale;
        }
    }
    if (forced_advance) pen = static_cast<float>(char_starts.size()) * *forced_advance;
    line->width = pen;
    // Empty text has no segments, yet the line still needs a height, so it takes that of the first
    // run's font.
    if (segments.empty()) {
        const FontMetrics m = im.metrics(im.resolve(cover.front().font), font_size);
        ascent = m.ascent, descent = m.descent;
    }
    line->ascent = ascent;
    line->descent = descent;

    // Carets: characters inside one cluster share its advance evenly.
    {
        // Right-to-left runs list their clusters backwards: put them in text order.
        const auto by_start = [](const auto& a, const auto& b) { return a.first < b.first; };
        // The sort must be stable: when a cluster start was recorded twice, the first one seen has
        // to stay in front, as that is the one std::unique keeps.
        if (!std::is_sorted(cluster_x.begin(), cluster_x.end(), by_start)) std::stable_sort(cluster_x.begin(), cluster_x.end(), by_start);
        cluster_x.erase(std::unique(cluster_x.begin(), cluster_x.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
                        cluster_x.end());
        // An end marker at the text's length gives the last cluster an end to share its advance up
        // to.
        if (cluster_x.empty() || cluster_x.back().first != t.size()) cluster_x.push_back({t.size(), line->width});
        std::size_t it = 0;
        line->carets.reserve(char_starts.size() + 1);
        for (std::size_t ci = 0; ci < char_starts.size();) {
            while (it + 1 < cluster_x.size() && cluster_x[it + 1].first <= char_starts[ci]) ++it;
            const std::size_t cstart = cluster_x[it].first;
            const bool last = it + 1 >= cluster_x.size();
            const std::size_t cend = last ? t.size() : cluster_x[it + 1].first;
            const float x0 = cluster_x[it].second, x1 = last ? line->width : cluster_x[it + 1].second;
            const std::size_t first_inside = ci;
            while (ci < char_starts.size() && char_starts[ci] < cend) ++ci;
            // Example: a ligature of three characters from x = 10 to x = 28 gets carets at 10, 16
            // and 22.
            const std::size_t count = ci - first_inside;
            for (std::size_t k = 0; k < count; ++k) {
                const std::size_t at = char_starts[first_inside + k];
                const float f = static_cast<float>(k) / static_cast<float>(count);
                line->carets.push_back({at, at == cstart && k == 0 ? x0 : x0 + (x1 - x0) * f});
            }
            // With no character taken, `ci` would not move and the loop would not end.
            if (count == 0) break;
        }
        // The end of the text gets a caret too, so there is always one more caret than characters
        // and carets[k + 1] closes character k. Even an empty line has this one.
        line->carets.push_back({t.size(), line->width});
    }

    // Break opportunities, found once per shaped line.
    {
        std::vector<char>& brks = im.scratch.breaks;
        // One entry per byte. The library puts the verdict on a character at its last byte, which
        // is why the byte before the next caret is read below.
        brks.assign(t.size(), 0);
        if (!t.empty()) set_linebreaks_utf8(reinterpret_cast<const utf8_t*>(t.data()), t.size(), "", brks.data());
        line->break_after.assign(line->carets.size(), 0);
        // Finds the widest piece that cannot be broken, leaving out the spaces at its end. With
        // characters 10 wide, "aa bbb" has pieces of 20 and 30, so the result is 30.
        float seg_start = 0, seg_end = 0, widest = 0;
        for (std::size_t k = 0; k + 1 < line->carets.size(); ++k) {
            const std::size_t e = line->carets[k + 1].first;
            line->break_after[k] = e - 1 < brks.size() && brks[e - 1] == LINEBREAK_ALLOWBREAK;
            std::size_t len = 1;
            if (!is_space(decode_utf8(t, line->carets[k].first, &len))) seg_end = line->carets[k + 1].second;
            widest = std::max(widest, seg_end - seg_start);
            if (line->break_after[k]) seg_start = seg_end = line->carets[k + 1].second;
        }
        line->min_content_width = widest;
    }

    // Both offsets come from the first run's font for the whole line, so an underline stays level
    // across a change of font.
    const FontMetrics m0 = im.metrics(im.resolve(cover.front().font), font_size);
    line->underline_offset = m0.underline_position;
    line->strikethrough_offset = m0.strikeout_position;
    std::size_t start = 0;
    // Every run yields a colour span; the others appear only if the run asks for them. A
    // decoration without a colour of its own takes the text colour.
    for (const TextRun& r : cover) {
        const float x0 = line->x_for_index(start), x1 = line->x_for_index(start + r.len);
        line->colors.push_back({start, start + r.len, x0, x1, r.color, 0, false});
        if (r.background) line->backgrounds.push_back({start, start + r.len, x0, x1, *r.background, 0, false});
        if (r.underline)
            line->underlines.push_back({start, start + r.len, x0, x1, r.underline->color.value_or(r.color),
                                        r.underline->thickness, r.underline->wavy});
        if (r.strikethrough)
            line->strikethroughs.push_back({start, start + r.len, x0, x1, r.strikethrough->color.value_or(r.color),
                                            r.strikethrough->thickness, false});
        start += r.len;
    }
    im.current.emplace(std::move(line_key), line);
    return line;
}

// Ends a frame: lines not asked for since the previous call are dropped, the rest get one more
// frame. Without these calls the cache would only grow.
void TextSystem::finish_frame() {
    std::lock_guard g(impl_->mutex);
    impl_->previous = std::move(impl_->current);
    // A moved-from map is valid but its contents are unspecified, so it is emptied explicitly.
    impl_->current.clear();
}

// Finds the caret nearest to `x`, for placing a cursor. On a tie the earlier caret wins: with
// carets at 0 and 10, x = 5 gives the first.
std::size_t ShapedLine::index_for_x(float x) const {
    if (carets.empty()) return 0;
    std::size_t best = carets.front().first;
    float best_d = std::abs(x - carets.front().second);
    for (const auto& [i, cx] : carets) {
        const float d = std::abs(x - cx);
        if (d < best_d) best = i, best_d = d;
    }
    return best;
}

// Finds the character under `x`, unlike index_for_x: with carets at 0 and 10, x = 9 is still in
// the first character here, while the nearest caret is the second. Nothing is returned outside the
// line.
std::optional<std::size_t> ShapedLine::index_containing_x(float x) const {
    if (carets.size() < 2 || x < 0 || x >= width) return std::nullopt;
    for (std::size_t k = 0; k + 1 < carets.size(); ++k)
        if (x >= carets[k].second && x < carets[k + 1].second) return carets[k].first;
    return carets[carets.size() - 2].first;
}

// The binary search needs the carets in order of byte index, which shape_line ensures. An index
// past the end of the text gives the last caret.
float ShapedLine::x_for_index(std::size_t index) const {
    if (carets.empty()) return 0;
    // The caret at or before the index (an index inside a character snaps back to its start).
    auto it = std::upper_bound(carets.begin(), carets.end(), index, [](std::size_t i, const auto& c) { return i < c.first; });
    if (it == carets.begin()) return carets.front().second;
    return std::prev(it)->second;
}

std::size_t ShapedLine::glyph_count() const {
    std::size_t n = 0;
    for (const auto& r : runs) n += r.glyphs.size();
    return n;
}

// Greedy wrapping over the carets, with no reshaping: each start holds a byte index and the x to
// subtract for that row. With characters 10 wide and a width of 50, "aaa bbb" overflows at the
// second b, goes back to the break after the space and yields starts (0, 0) and (4, 40).
std::vector<LineStart> TextSystem::wrap(const ShapedLine& line, float width) {
    std::vector<LineStart> starts{{0, 0}};
    const auto& carets = line.carets;
    // The small tolerance keeps float rounding from wrapping text whose width was itself used as
    // the limit.
    if (carets.size() < 2 || line.width <= width + 1e-3f) return starts;
    float line_x = 0;
    std::size_t line_first = 0;  // caret index of the line's first character
    std::size_t opportunity = 0;  // caret index after which a break is allowed, 0 for none
    const float limit = width + 1e-3f;
    for (std::size_t k = 0; k + 1 < carets.size(); ++k) {
        const std::size_t b = carets[k].first;
        std::size_t len = 1;
        const char32_t c = decode_utf8(line.text, b, &len);
        // Spaces never cause a break; they hang over the edge and the next visible character is
        // the one that wraps.
        if (!is_space(c) && carets[k + 1].second - line_x > limit) {
            std::size_t at;
            if (opportunity > line_first)
                at = opportunity;
            else if (k > line_first)
                at = k;  // no opportunity: cut the word between characters
            else
                at = SIZE_MAX;  // a single character wider than the line stays on it
            if (at != SIZE_MAX) {
                starts.push_back({carets[at].first, carets[at].second});
                line_x = carets[at].second;
                line_first = at;
                opportunity = 0;
                // Characters already passed may overflow the new line too (a long word after the break).
                if (at <= k) {
                    // The loop's increment brings k back to `at`. Since `at` is greater than
                    // line_first it is at least 1, so the subtraction cannot wrap around, and
                    // line_first grows with every break, so the loop ends.
                    k = at - 1;
                    continue;
                }
            }
        }
        // Noted only after the overflow test, because a break after this character cannot help the
        // character itself to fit.
        if (k < line.break_after.size() && line.break_after[k]) opportunity = k + 1;
    }
    return starts;
}

float TextSystem::min_content_width(const ShapedLine& line) { return line.min_content_width; }

// Cuts the end of a line and puts an ellipsis there. Returns null when the line already fits, so
// the caller goes on using its own. It takes no lock itself, because shape_line does, and the
// results land in the same cache.
std::shared_ptr<const ShapedLine> TextSystem::truncate(const ShapedLine& line, float width, std::span<const TextRun> runs) {
    if (line.width <= width + 1e-3f) return nullptr;
    static constexpr std::string_view kEllipsis = "\xe2\x80\xa6";
    std::vector<TextRun> cut(runs.begin(), runs.end());
    if (cut.empty()) cut.push_back({});
    const TextRun& last_style = cut.back();
    TextRun ell_run = last_style;
    // Run lengths are in bytes, and the ellipsis takes three.
    ell_run.len = kEllipsis.size();
    const auto ell = shape_line(kEllipsis, line.font_size, std::span<const TextRun>(&ell_run, 1));
    // Becomes the last caret that leaves room for the ellipsis. With characters and ellipsis 10
    // wide and a width of 35, that is x = 20, so two characters stay. If no caret fits it stays 0
    // and the result is the ellipsis alone.
    std::size_t keep = 0;
    for (const auto& [i, x] : line.carets)
        if (x + ell->width <= width + 1e-3f) keep = i;
    // Spaces before the ellipsis would only push it away from the text.
    while (keep > 0 && line.text[keep - 1] == ' ') --keep;
    std::string text = line.text.substr(0, keep);
    text.append(kEllipsis);
    std::vector<TextRun> out;
    std::size_t pos = 0;
    for (const TextRun& r : cut) {
        if (pos >= keep) break;
        TextRun c = r;
        c.len = std::min(r.len, keep - pos);
        pos += c.len;
        out.push_back(c);
    }
    // The ellipsis takes the style of the last run kept; its own run is needed only when no text
    // is left.
    if (out.empty())
        out.push_back(ell_run);
    else
        out.back().len += kEllipsis.size();
    return shape_line(text, line.font_size, out);
}

// The mirror image of truncate: drops the beginning and puts the ellipsis in front. Null again
// means the line fits as it is.
std::shared_ptr<const ShapedLine> TextSystem::truncate_start(const ShapedLine& line, float width, std::span<const TextRun> runs) {
    if (line.width <= width + 1e-3f) return nullptr;
    static constexpr std::string_view kEllipsis = "\xe2\x80\xa6";
    std::vector<TextRun> cut(runs.begin(), runs.end());
    if (cut.empty()) cut.push_back({});
    TextRun ell_run = cut.front();
    ell_run.len = kEllipsis.size();
    const auto ell = shape_line(kEllipsis, line.font_size, std::span<const TextRun>(&ell_run, 1));
    // The first caret from which the rest fits beside "…"; the carets run left to right.
    std::size_t from = line.text.size();
    // Goes from the end towards the start without stopping, so the last assignment is the leftmost
    // caret that fits. For a line of 50 with an ellipsis of 10 and a width of 35, x must be at
    // least 25, which picks the caret at 30.
    for (auto it = line.carets.rbegin(); it != line.carets.rend(); ++it)
        if (line.width - it->second + ell->width <= width + 1e-3f) from = it->first;
    while (from < line.text.size() && line.text[from] == ' ') ++from;
    std::string text(kEllipsis);
    text.append(line.text, from);
    std::vector<TextRun> out;
    std::size_t pos = 0;
    for (const TextRun& r : cut) {
        const std::size_t end = pos + r.len;
        if (end > from) {
            TextRun c = r;
            // The run that contains the cut keeps only its part behind it: runs of 4 and 4 cut at
            // byte 3 become 1 and 4.
            c.len = end - std::max(pos, from);
            out.push_back(c);
        }
        pos = end;
    }
    if (out.empty())
        out.push_back(ell_run);
    else
        out.front().len += kEllipsis.size();
    return shape_line(text, line.font_size, out);
}

// Shapes the text as one line, then wraps it if a width is given. The paragraph's width is that of
// its widest row.
WrappedText TextSystem::layout_paragraph(std::string_view text, float font_size, std::span<const TextRun> runs, float line_height,
                                         std::optional<float> wrap_width) {
    WrappedText w;
    w.line = shape_line(text, font_size, runs);
    w.line_height = line_height;
    w.starts = wrap_width ? wrap(*w.line, *wrap_width) : std::vector<LineStart>{{0, 0}};
    for (std::size_t i = 0; i < w.starts.size(); ++i) {
        auto [b, e] = w.line_range(i);
        const float full = w.line->x_for_index(e) - w.starts[i].x;
        while (e > b && is_space(static_cast<unsigned char>(w.line->text[e - 1]))) --e;
        const float bare = w.line->x_for_index(e) - w.starts[i].x;
        // Spaces where a line wraps hang without width. Those ending the text keep theirs as far
        // as the width has room for them (so a min-content width leaves them out).
        float used = bare;
        // For a last row of 20 plus 20 of trailing spaces, a wrap width of 50 gives 40, one of 30
        // gives 30 and one of 20 gives 20.
        if (i + 1 == w.starts.size()) used = wrap_width ? std::max(bare, std::min(full, *wrap_width)) : full;
        w.width = std::max(w.width, used);
    }
    return w;
}

// The half-open byte range of row `i`, which must be a valid row. It runs up to the next row's
// start, so the spaces at a wrap belong to the row they end.
std::pair<std::size_t, std::size_t> WrappedText::line_range(std::size_t i) const {
    const std::size_t end = i + 1 < starts.size() ? starts[i + 1].index : (line ? line->text.size() : 0);
    return {starts[i].index, end};
}

std::size_t WrappedText::index_for_point(Point p) const {
    if (!line || starts.empty()) return 0;
    // A line height of 0 would divide by zero, so everything then counts as the first row.
    const float row = line_height > 0 ? std::floor(p.y / line_height) : 0;
    // Points above the first row or below the last one go to the nearest row.
    const std::size_t i = static_cast<std::size_t>(std::clamp(row, 0.0f, static_cast<float>(starts.size() - 1)));
    const auto [b, e] = line_range(i);
    // Carets are measured along the unwrapped line, so the row's starting x is added before
    // searching. The clamp afterwards keeps the result from leaving this row.
    std::size_t idx = line->index_for_x(p.x + starts[i].x);
    idx = std::clamp(idx, b, e);
    // The end of a wrapped line is the start of the next: stay on this line before its break.
    if (idx == e && i + 1 < starts.size() && e > b) {
        std::size_t back = e;
        do --back;
        while (back > b && (static_cast<unsigned char>(line->text[back]) & 0xc0) == 0x80);
        if (line->x_for_index(e) - starts[i].x > p.x) idx = back;
    }
    return idx;
}

// An index where a row starts belongs to that row and not to the end of the one before, so its x
// is 0 there.
Point WrappedText::position_for_index(std::size_t index) const {
    if (!line || starts.empty()) return {};
    std::size_t i = 0;
    while (i + 1 < starts.size() && starts[i + 1].index <= index) ++i;
    return {line->x_for_index(index) - starts[i].x, line_height * static_cast<float>(i)};
}

// Gives one rectangle for each row the range touches, relative to the paragraph. Rows with no
// overlap are skipped, so an empty range gives none.
std::vector<Bounds> WrappedText::bounds_for_range(std::size_t start, std::size_t end) const {
    std::vector<Bounds> out;
    if (!line) return out;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const auto [b, e] = line_range(i);
        const std::size_t s = std::max(start, b), f = std::min(end, e);
        if (s >= f) continue;
        // Right-to-left runs are laid out visually, so the range's ends may come in either order.
        const float xa = line->x_for_index(s) - starts[i].x, xb = line->x_for_index(f) - starts[i].x;
        out.push_back({{std::min(xa, xb), line_height * static_cast<float>(i)}, {std::abs(xb - xa), line_height}});
    }
    return out;
}

// Lays `over` on top of this style: fields it sets win, fields it leaves empty keep their value.
// Returns itself so that calls can be chained.
HighlightStyle& HighlightStyle::highlight(const HighlightStyle& over) {
    if (over.color) color = over.color;
    if (over.weight) weight = over.weight;
    if (over.font_style) font_style = over.font_style;
    if (over.background) background = over.background;
    if (over.underline) underline = over.underline;
    if (over.strikethrough) strikethrough = over.strikethrough;
    if (over.fade_out) fade_out = over.fade_out;
    return *this;
}

namespace {

// Moves back over continuation bytes to the start of the character: in "é", index 1 becomes 0. An
// index past the end becomes the text's length.
std::size_t boundary_at_or_before(std::string_view text, std::size_t i) {
    i = std::min(i, text.size());
    while (i > 0 && i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
    return i;
}

// Sorted, disjoint ranges on character boundaries inside the text.
template <class R>
std::vector<std::pair<std::size_t, std::size_t>> clean_ranges(std::string_view text, std::span<const R> runs) {
    // Gives one entry per input, with {0, 0} for a range that is dropped, because the caller uses
    // the same index to find the style or family.
    std::vector<std::pair<std::size_t, std::size_t>> out;
    out.reserve(runs.size());
    // The end of the last range kept. A later one loses the part it shares with earlier ones: 0 to
    // 5 and 3 to 8 become 0 to 5 and 5 to 8. Ranges should therefore come in order of their start.
    std::size_t floor = 0;
    for (const R& r : runs) {
        const std::size_t a = std::max(floor, boundary_at_or_before(text, r.start));
        const std::size_t b = boundary_at_or_before(text, r.end);
        if (a < b) {
            out.push_back({a, b});
            floor = b;
        } else {
            out.push_back({0, 0});
        }
    }
    return out;
}

}  // namespace

// Merges two independent lists of ranges into runs that cover the text without gaps. A highlight
// from 2 to 6 and a family from 4 to 8 over 10 bytes give five runs of 2 bytes each.
std::vector<TextRun> highlighted_text_runs(std::string_view text, const TextStyle& base, std::span<const HighlightRun> runs,
                                           std::span<const FontFamilyRun> families) {
    const auto hl = clean_ranges(text, runs);
    const auto fam = clean_ranges(text, families);
    std::vector<TextRun> out;
    out.reserve(runs.size() * 2 + 1);
    std::size_t pos = 0, hi = 0, fi = 0;
    const auto next_valid = [](const auto& ranges, std::size_t& i, std::size_t pos) {
        while (i < ranges.size() && (ranges[i].first == ranges[i].second || ranges[i].second <= pos)) ++i;
    };
    while (pos < text.size()) {
        // After these two calls each current range ends behind `pos`, and it either covers `pos`
        // or starts later. So `end` is always greater than `pos` and the loop moves on.
        next_valid(hl, hi, pos);
        next_valid(fam, fi, pos);
        // The piece up to the next place where a highlight or a family begins or ends.
        std::size_t end = text.size();
        const HighlightStyle* style = nullptr;
        const FontFamilyRun* family = nullptr;
        if (hi < hl.size()) {
            if (hl[hi].first <= pos) {
                style = &runs[hi].style;
                end = std::min(end, hl[hi].second);
            } else {
                end = std::min(end, hl[hi].first);
            }
        }
        if (fi < fam.size()) {
            if (fam[fi].first <= pos) {
                family = &families[fi];
                end = std::min(end, fam[fi].second);
            } else {
                end = std::min(end, fam[fi].first);
            }
        }
        TextRun r;
        r.len = end - pos;
        r.font = font_of(base);
        if (family) {
            r.font.family = family->family;
            // A family run can switch monospace on but not off when the base style has it.
            r.font.monospace = r.font.monospace || family->monospace;
        }
        r.color = base.color;
        r.underline = base.underline;
        r.strikethrough = base.strikethrough;
        if (style) {
            if (style->color) r.color = *style->color;
            if (style->weight) r.font.weight = *style->weight;
            if (style->font_style) r.font.style = *style->font_style;
            r.background = style->background;
            if (style->underline) r.underline = style->underline;
            if (style->strikethrough) r.strikethrough = style->strikethrough;
            // Comes after the colour is replaced, so the fade applies to the highlight's own
            // colour too. A fade of 0.25 leaves 75 percent of the alpha, and values outside 0 to 1
            // are clamped.
            if (style->fade_out) r.color.a *= 1.0f - std::clamp(*style->fade_out, 0.0f, 1.0f);
        }
        out.push_back(std::move(r));
        pos = end;
    }
    return out;
}

// Letters, numbers, marks and the underscore make up words. Marks are included so that a letter
// followed by a combining accent is not split in two.
bool is_word_character(char32_t c) {
    if (c == U'_') return true;
    switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), c)) {
    case HB_UNICODE_GENERAL_CATEGORY_UPPERCASE_LETTER:
    case HB_UNICODE_GENERAL_CATEGORY_LOWERCASE_LETTER:
    case HB_UNICODE_GENERAL_CATEGORY_TITLECASE_LETTER:
    case HB_UNICODE_GENERAL_CATEGORY_MODIFIER_LETTER:
    case HB_UNICODE_GENERAL_CATEGORY_OTHER_LETTER:
    case HB_UNICODE_GENERAL_CATEGORY_DECIMAL_NUMBER:
    case HB_UNICODE_GENERAL_CATEGORY_LETTER_NUMBER:
    case HB_UNICODE_GENERAL_CATEGORY_OTHER_NUMBER:
    case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
        return true;
    default:
        return false;
    }
}

}  // namespace ui
