// The page's building blocks: base64, the escaping of texts for a <script>
// element and for HTML, the spectrum bytes and their level of detail, and a
// whole page whose file name is markup.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>

#include "pictures/view_model.h"
#include "pictures/view_page.h"

namespace morvik_cli {
namespace {

// Base64 takes a pointer and a length, so the text's own size is passed and its terminating zero
// is not encoded.
std::string Base64Of(const std::string& text) {
    return Base64(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Lengths 0 to 6 meet each remainder by three at least twice: one byte left over gives two
// characters and two padding signs, two give three characters and one sign, none gives no padding.
TEST(ViewPage, Base64AsInTheRfc) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
    for (const auto& c : cases) EXPECT_EQ(Base64Of(c.in), c.out) << c.in;
    // These bytes reach the last two characters of the alphabet. ff fe 00 splits into the six-bit
    // values 63, 63, 56 and 0, written //4A; the lone fb gives 62 and 48, written +w and padded.
    const uint8_t high[] = {0xff, 0xfe, 0x00, 0xfb};
    EXPECT_EQ(Base64(high, sizeof high), "//4A+w==");
}

TEST(ViewPage, ScriptJsonStringIsSafeInsideScript) {
    const struct {
        std::string in;
        const char* out;
        const char* why;
    } cases[] = {
        {"melody.wav", "\"melody.wav\"", "plain text as it is"},
        {"</script>", "\"\\u003c/script\\u003e\"", "no tag can close the element"},
        {"<!--", "\"\\u003c!--\"", "no comment can open inside the element"},
        {"a&b", "\"a\\u0026b\"", "no entity"},
        {"say \"hi\"\\", "\"say \\\"hi\\\"\\\\\"", "quote and backslash"},
        {"\n\t\x01\x1f", "\"\\u000a\\u0009\\u0001\\u001f\"", "control characters"},
        {"\xe2\x80\xa8\xe2\x80\xa9", "\"\\u2028\\u2029\"", "line and paragraph separators"},
        {"caf\xc3\xa9 \xe2\x99\xaa \xf0\x9f\x8e\xb5", "\"caf\xc3\xa9 \xe2\x99\xaa \xf0\x9f\x8e\xb5\"", "UTF-8 kept"},
        {"a\xff" "b", "\"a\\ufffdb\"", "a byte no UTF-8 starts with"},
        {"\x80", "\"\\ufffd\"", "a stray continuation byte"},
        {"\xc0\xaf", "\"\\ufffd\\ufffd\"", "an overlong slash"},
        {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\"", "a surrogate"},
        {"\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\"", "beyond U+10FFFF"},
        {"\xe2\x99", "\"\\ufffd\\ufffd\"", "a sequence cut short"},
        {std::string("a\0b", 3), "\"a\\u0000b\"", "a zero byte"},
    };
    for (const auto& c : cases) EXPECT_EQ(ScriptJsonString(c.in), c.out) << c.why;
}

TEST(ViewPage, HtmlTextEscapesMarkup) {
    EXPECT_EQ(HtmlText("<b class=\"x\">Tom & 'Jerry'</b>"),
              "&lt;b class=&quot;x&quot;&gt;Tom &amp; &#39;Jerry&#39;&lt;/b&gt;");
    EXPECT_EQ(HtmlText("caf\xc3\xa9\xff"), "caf\xc3\xa9\xef\xbf\xbd");
}

// The expected bytes fit 1 plus 2.5 per decibel, rounded: 1000 is 60 dB and gives 151, 2 is about
// 6 dB and gives 16. Zero has no decibel value and keeps byte 0 for itself. The loop then checks
// that a louder amplitude never gets a smaller byte.
TEST(ViewModel, SpectrumBytesFollowTheDecibels) {
    const struct {
        uint16_t amplitude;
        uint8_t byte;
    } cases[] = {{0, 0}, {1, 1}, {2, 16}, {10, 51}, {1000, 151}, {65535, 242}};
    for (const auto& c : cases) EXPECT_EQ(SpectrumByte(c.amplitude), c.byte) << c.amplitude;
    for (uint32_t a = 1; a < 65535; ++a) {
        ASSERT_LE(SpectrumByte(static_cast<uint16_t>(a)), SpectrumByte(static_cast<uint16_t>(a + 1))) << a;
    }
}

// One byte is kept per column, note and bin. 279620 frames of 60 notes need 16777200 bytes and
// fit, one frame more does not. The finest grid has 2560 bins and would fit with a step of 10, yet
// 16 is expected: the step goes up in powers of two.
TEST(ViewModel, LongFilesKeepTheLoudestOfGroupsOfFrames) {
    const struct {
        int64_t frames;
        int32_t notes, bins;
        int64_t step;
    } cases[] = {
        {445, 60, 1, 1},         // the demo melody
        {60000, 60, 1, 1},       // 10 minutes at 10 ms: 3.6 MB
        {60000, 128, 20, 16},    // the finest grid
        {279620, 60, 1, 1},      // just under the budget
        {279621, 60, 1, 2},      // just over
        {1, 128, 20, 1},
    };
    for (const auto& c : cases) {
        ViewModel m;
        StartViewModel(m, c.frames, 36, c.notes, c.bins, 440.0);
        EXPECT_EQ(m.spectrumStep, c.step) << c.frames;
        // The division rounds up, so a last group that is only partly filled still gets a column:
        // 279621 frames by 2 make 139811.
        EXPECT_EQ(m.spectrumColumns, (c.frames + c.step - 1) / c.step);
        EXPECT_LE(static_cast<int64_t>(m.spectrum.size()), kMaxViewSpectrumBytes);
    }
    // Frames 0..2 in columns of two: column 0 keeps the louder of frames 0, 1.
    ViewModel m;
    StartViewModel(m, 3, 60, 1, 1, 440.0);
    // Three frames would get step 1, so the grouping is set by hand; step, column count and buffer
    // size must be changed together to agree.
    m.spectrumStep = 2;
    m.spectrumColumns = 2;
    m.spectrum.assign(2, 0);
    ChunkResult chunk;
    chunk.firstFrame = 0;
    chunk.frameCount = 3;
    chunk.spectrum = {10, 1000, 1};
    chunk.pitch = {6000, 6100, 6200};
    chunk.level = {1, 2, 3};
    chunk.harmonic = {4, 5, 6};
    AddToViewModel(m, chunk);
    EXPECT_EQ(m.spectrum[0], SpectrumByte(1000));
    // Frame 2 is alone in column 1. Its byte is 1 and the buffer was filled with 0, so a dropped
    // last frame would show here.
    EXPECT_EQ(m.spectrum[1], SpectrumByte(1));
    // Pitch and level are not grouped: they keep one entry per frame whatever the spectrum step.
    EXPECT_EQ(m.pitch[2], 6200);
    EXPECT_EQ(m.level[1], 2);
}

TEST(ViewPage, MarkupInTheFileNameStaysText) {
    ViewModel m;
    StartViewModel(m, 2, 60, 2, 1, 440.0);
    m.file = "</script><script>alert(1)</script>@@DATA@@ @@SCRIPT@@.wav";
    m.title = m.file + "  (C4 to C#4)";
    m.sampleRate = 44100;
    m.frameStep = 441;
    const std::string page = RenderViewPage(m);
    // Every element the page opens closes once; the name adds none.
    size_t opened = 0, closed = 0;
    // A closing tag has a slash after its bracket, so this search does not count it and the two
    // totals stay separate.
    for (size_t at = page.find("<script"); at != std::string::npos; at = page.find("<script", at + 1)) ++opened;
    for (size_t at = page.find("</script"); at != std::string::npos; at = page.find("</script", at + 1)) ++closed;
    EXPECT_EQ(opened, closed);
    EXPECT_EQ(page.find("alert(1)</script>"), std::string::npos);
    // The title goes through the HTML escaping, so the name's tags appear there as entities.
    EXPECT_NE(page.find("<title>&lt;/script&gt;&lt;script&gt;alert(1)"), std::string::npos);
    // The markers in the name were not replaced by the page's parts.
    EXPECT_NE(page.find("@@DATA@@ @@SCRIPT@@.wav"), std::string::npos);
    // The name does not hold this marker, so finding it would mean one of the page's own was left
    // unfilled.
    EXPECT_EQ(page.find("@@STYLE@@"), std::string::npos);
    EXPECT_NE(page.find("\"frameCount\": 2"), std::string::npos);
}

}  // namespace
}  // namespace morvik_cli
