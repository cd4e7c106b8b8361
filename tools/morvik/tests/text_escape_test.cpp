// File names in outputs: valid UTF-8 passes through, each byte of an invalid
// sequence (overlong, surrogate, beyond U+10FFFF, cut short, stray) becomes
// U+FFFD in JSON and \xNN in messages; control characters are escaped.
// Values with units: what the command line's numbers mean and refuse.
#include <gtest/gtest.h>

#include "run/option_values.h"
#include "run/text_escape.h"

namespace morvik_cli {
namespace {

// Each row feeds one name to both escapers, since they treat the same bytes differently: quote and
// backslash are escaped in JSON but stay as they are in a message, and an invalid byte becomes one
// U+FFFD in JSON but the four characters \xNN in a message. Some literals are split in two, as in
// "\xFF" "a", because the hex escape would otherwise take the letter a as one more digit.
TEST(TextEscape, JsonAndMessages) {
    const struct {
        const char* name;
        const char* json;
        const char* message;
        const char* why;
    } cases[] = {
        {"a\"b\\c", "\"a\\\"b\\\\c\"", "a\"b\\c", "quote and backslash"},
        {"t\tn\nr\r\x01", "\"t\\tn\\nr\\r\\u0001\"", "t\\tn\\nr\\r\\x01", "control characters"},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5\"",
         "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5", "two-, three- and four-byte sequences pass"},
        {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\"", "\\xC0\\xAF", "overlong slash"},
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"", "\\xED\\xA0\\x80", "a surrogate"},
        {"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"", "\\xF4\\x90\\x80\\x80",
         "beyond U+10FFFF"},
        {"x\xE2\x82", "\"x\xEF\xBF\xBD\xEF\xBF\xBD\"", "x\\xE2\\x82", "cut short at the end"},
        {"\xFF" "a", "\"\xEF\xBF\xBD" "a\"", "\\xFFa", "a stray byte, then text again"},
        {"\x7F", "\"\\u007f\"", "\\x7F", "DEL"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JsonString(c.name), c.json) << c.why;
        EXPECT_EQ(DisplayName(c.name), c.message) << c.why;
    }
    // PrintableText has no escaped form: the newline and the invalid byte both come out as U+FFFD.
    // The literal is split before b for the same hex digit reason as above.
    EXPECT_EQ(PrintableText("a\nb\xFF"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
}

// The rules differ in what a bare number means and in whether /s is accepted. hop refuses 512
// without a unit and refuses 10/s; time reads 1.5 as seconds; window reads 100 as per second, the
// same value as 100/s. The number ends at the first character that cannot continue it, and the
// rest must be exactly a unit: 0x10ms is 0 followed by the unknown unit x10ms, and 10 ms fails on
// its space.
TEST(OptionValues, UnitsAndRefusals) {
    const UnitRule hop{false, TimeUnit::Milliseconds, false};
    const UnitRule time{true, TimeUnit::Seconds, false};
    const UnitRule window{true, TimeUnit::PerSecond, true};
    const struct {
        const UnitRule* rule;
        const char* text;
        bool ok;
        double amount;
        TimeUnit unit;
        const char* message;  // a fragment of the refusal
    } cases[] = {
        {&hop, "441samples", true, 441, TimeUnit::Samples, ""},
        {&hop, "2.5ms", true, 2.5, TimeUnit::Milliseconds, ""},
        {&hop, "0.01s", true, 0.01, TimeUnit::Seconds, ""},
        {&hop, "512", false, 0, TimeUnit::Samples, "give a unit: 512samples or 512ms"},
        {&hop, "1.5samples", false, 0, TimeUnit::Samples, "a sample count must be a whole number"},
        {&hop, "1e3samples", true, 1000, TimeUnit::Samples, ""},
        {&hop, "10 ms", false, 0, TimeUnit::Samples, "unknown unit \" ms\""},
        {&hop, " 10ms", false, 0, TimeUnit::Samples, "not a number"},
        {&hop, "0x10ms", false, 0, TimeUnit::Samples, "unknown unit \"x10ms\""},
        {&hop, "10/s", false, 0, TimeUnit::Samples, "unknown unit \"/s\""},
        {&time, "1.5", true, 1.5, TimeUnit::Seconds, ""},
        {&time, "nan", false, 0, TimeUnit::Seconds, "not a number"},
        {&time, "inf", false, 0, TimeUnit::Seconds, "not a number"},
        {&time, "1e400", false, 0, TimeUnit::Seconds, "the number is too large"},
        {&time, "-0", true, 0, TimeUnit::Seconds, ""},
        {&window, "100", true, 100, TimeUnit::PerSecond, ""},
        {&window, "100/s", true, 100, TimeUnit::PerSecond, ""},
        {&window, "20ms", true, 20, TimeUnit::Milliseconds, ""},
    };
    for (const auto& c : cases) {
        TimeValue value;
        std::string error;
        const bool ok = ParseTimeValue("--x", c.text, *c.rule, value, error);
        EXPECT_EQ(ok, c.ok) << c.text << ": " << error;
        // Values are compared only for texts that were accepted and should be, so the amount and
        // unit of a refused row are not read.
        if (ok && c.ok) {
            EXPECT_EQ(value.amount, c.amount) << c.text;
            EXPECT_EQ(value.unit, c.unit) << c.text;
        } else if (!ok) {
            // With position 0, rfind can match only at the start, so this is a prefix test: the
            // refusal of 512 must begin with "--x 512: " before it gives the reason.
            EXPECT_EQ(error.rfind(std::string("--x ") + c.text + ": ", 0), 0u) << error;
            EXPECT_NE(error.find(c.message), std::string::npos) << error;
        }
    }
}

}  // namespace
}  // namespace morvik_cli
