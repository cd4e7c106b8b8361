// Note names as the tool parses and prints them: note 69 is A4, 60 is C4,
// octaves change at C, offsets run -50..+49 cents around the nearest note.
#include <gtest/gtest.h>

#include "run/note_names.h"

namespace morvik_cli {
namespace {

// Checks the conversion between notes and text in both directions, with tables of accepted and
// refused inputs and a round trip. An accidental shifts the note after the octave is fixed by the
// letter, so Cb4 is 60 - 1 = 59 and B#3 is 59 + 1 = 60.
TEST(ParseNote, NamesAndNumbers) {
    const struct {
        const char* text;
        int32_t note;
    } cases[] = {
        {"A4", 69}, {"a4", 69}, {"C4", 60}, {"C#4", 61}, {"Db4", 61}, {"B3", 59}, {"Cb4", 59},
        {"B#3", 60}, {"C-1", 0}, {"G9", 127}, {"C2", 36}, {"E#2", 41}, {"60", 60}, {"-3", -3}, {"+7", 7},
    };
    for (const auto& c : cases) {
        const auto parsed = ParseNote(c.text);
        // Stops here on an empty result, because the next line dereferences the optional.
        ASSERT_TRUE(parsed.has_value()) << c.text;
        EXPECT_EQ(*parsed, c.note) << c.text;
    }
    for (const char* bad : {"", "H2", "C", "4C", "C4x", "C#", "--1", "A 4", "99999999999999"}) {
        EXPECT_FALSE(ParseNote(bad).has_value()) << bad;
    }
}

TEST(NoteNames, SharpsAndOctavesAtC) {
    EXPECT_EQ(NoteName(69), "A4");
    EXPECT_EQ(NoteName(60), "C4");
    EXPECT_EQ(NoteName(59), "B3");
    EXPECT_EQ(NoteName(61), "C#4");
    EXPECT_EQ(NoteName(0), "C-1");
    EXPECT_EQ(NoteName(-1), "B-2");
    // The range includes negative octaves, whose names carry a minus sign that ParseNote must read
    // back.
    for (int32_t n = -30; n < 140; ++n) EXPECT_EQ(ParseNote(NoteName(n)), n) << n;
}

// Rounding must go downwards below zero too: -51 is note -1 (-100 cents) plus 49, hence B-2+49.
TEST(NoteWithCents, NearestNoteAndSignedOffset) {
    const struct {
        int32_t cent;
        const char* text;
    } cases[] = {
        {6900, "A4+00"}, {6903, "A4+03"}, {6897, "A4-03"}, {6949, "A4+49"}, {6950, "A#4-50"},
        {6851, "A4-49"}, {6850, "A4-50"}, {5999, "C4-01"}, {-1, "C-1-01"}, {-50, "C-1-50"}, {-51, "B-2+49"},
    };
    for (const auto& c : cases) EXPECT_EQ(NoteWithCents(c.cent), c.text) << c.cent;
}

// The tuner's note and offset: the parts of the name, for octaves with a
// minus sign too, and the note of the name's offset is the nearest one.
TEST(NearestNoteOf, PartsOfTheName) {
    const struct {
        int32_t cent;
        const char* name;
        int32_t cents;
    } cases[] = {
        {6903, "A4", 3}, {6897, "A4", -3}, {6950, "A#4", -50}, {6949, "A4", 49}, {-1, "C-1", -1}, {-51, "B-2", 49},
    };
    for (const auto& c : cases) {
        const NearestNote n = NearestNoteOf(c.cent);
        EXPECT_EQ(n.name, c.name) << c.cent;
        EXPECT_EQ(n.cents, c.cents) << c.cent;
    }
    for (int32_t cent = -200; cent < 13000; cent += 7) {
        const NearestNote n = NearestNoteOf(cent);
        EXPECT_EQ(ParseNote(n.name).value_or(-999) * 100 + n.cents, cent) << cent;
    }
}

}  // namespace
}  // namespace morvik_cli
