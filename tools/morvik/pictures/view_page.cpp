// Filling the page template: the style and script sources are spliced in at
// their markers, the model goes in as one JSON record plus base64 blocks of
// little-endian arrays. Pieces are written in one pass, so a marker inside
// the data is never replaced.
#include "pictures/view_page.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "morvik.h"
#include "output/output_target.h"
#include "pictures/spectrum_plot.h"
#include "run/note_names.h"
#include "run/text_escape.h"
#include "view_page_files.h"

namespace morvik_cli {

namespace {

// Length of the well-formed UTF-8 sequence at text[i] and its code point, or
// 0 for a byte that starts none (stray continuation, overlong form,
// surrogate, beyond U+10FFFF, cut short).
std::string Number(double value) {
    // JSON has no form for NaN or infinity, so both become null.
    if (!std::isfinite(value)) return "null";
    char text[32];
    // 17 significant digits let a double be read back to exactly the same value; the longest
    // result is 24 characters, so the buffer holds it.
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

std::string Integer(int64_t value) { return std::to_string(value); }

std::vector<uint8_t> Int32Bytes(const std::vector<int32_t>& values) {
    std::vector<uint8_t> out;
    out.reserve(values.size() * 4);
    for (int32_t v : values) {
        // Shifting the unsigned bits gives little-endian order whatever the host's own order is:
        // -2 becomes FE FF FF FF.
        const uint32_t bits = static_cast<uint32_t>(v);
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    }
    return out;
}

// 0..65535, as the level and harmonic measures are.
std::vector<uint8_t> Uint16Bytes(const std::vector<int32_t>& values) {
    std::vector<uint8_t> out;
    out.reserve(values.size() * 2);
    for (int32_t v : values) {
        // Values outside the range are clamped, because cutting 65536 to two bytes would turn it
        // into 0.
        const uint32_t bits = static_cast<uint32_t>(v < 0 ? 0 : v > 65535 ? 65535 : v);
        out.push_back(static_cast<uint8_t>(bits & 0xff));
        out.push_back(static_cast<uint8_t>(bits >> 8));
    }
    return out;
}

std::vector<uint8_t> Float64Bytes(const std::vector<double>& values) {
    std::vector<uint8_t> out;
    out.reserve(values.size() * 8);
    for (double v : values) {
        uint64_t bits;
        // Copying the bytes reads the double's bit pattern without breaking the aliasing rules a
        // pointer cast would.
        std::memcpy(&bits, &v, sizeof bits);
        for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    }
    return out;
}

// Wraps one base64 text in a script element whose type the browser doesn't execute, so it only
// holds data. The text goes in unescaped, which works because the base64 alphabet has no '<' that
// could end the element early. The id must be a plain literal for the same reason.
std::string Block(const char* id, const std::string& base64) {
    return std::string("<script type=\"application/octet-stream\" id=\"") + id + "\">" + base64 + "</script>\n";
}

std::string Block(const char* id, const std::vector<uint8_t>& bytes) {
    return Block(id, Base64(bytes.data(), bytes.size()));
}

// The companion's names of notes -1..128: every note of a grid and one
// beyond either end, so the page names notes as the tool does.
std::string NoteNamesJson() {
    constexpr int32_t kFirst = -1, kLast = 128;
    std::string names = "{\"first\": " + Integer(kFirst) + ", \"names\": [";
    for (int32_t n = kFirst; n <= kLast; ++n) names += (n > kFirst ? ", " : "") + ScriptJsonString(NoteName(n));
    return names + "]}";
}

// For a page without the module: the companion's names of every cent value
// from a note below the grid to a note above it, {first, names}.
std::string CentNamesJson(int32_t lowestNote, int32_t noteCount) {
    // Each note owns the cents from 50 below it to 49 above. For lowestNote 21 and noteCount 88
    // this runs from 1950 to 10949: 9000 names, 100 for each of 90 notes. A name's index is its
    // cent value minus first.
    const int32_t first = (lowestNote - 1) * 100 - 50, last = (lowestNote + noteCount) * 100 + 49;  // |x| < 2^15
    std::string names = "{\"first\": " + Integer(first) + ", \"names\": [";
    for (int32_t c = first; c <= last; ++c) names += (c > first ? "," : "") + ScriptJsonString(NoteWithCents(c));
    return names + "]}";
}

// SpectrumByte as runs: [first amplitude, byte] where the byte changes,
// from amplitude 0, so the page's own analysis writes the tool's bytes.
std::string SpectrumByteRunsJson() {
    std::string runs = "[";
    // No byte equals -1, so amplitude 0 opens the first run. The list starts [0, 0], [1, 1], [2,
    // 16], [3, 25]: amplitude 2 is 6.02 dB, times 2.5 is 15.05, rounded 15, plus 1.
    int byte = -1;
    // The counter is wider than the amplitude, since a 16-bit one would wrap after 65535 and the
    // loop would not end.
    for (uint32_t a = 0; a <= 65535; ++a) {
        const int b = SpectrumByte(static_cast<uint16_t>(a));
        if (b == byte) continue;
        runs += (byte >= 0 ? ", [" : "[") + Integer(a) + ", " + Integer(b) + "]";
        byte = b;
    }
    return runs + "]";
}

std::string MetaJson(const ViewModel& m) {
    std::string j = "{";
    // The value must already be JSON: text goes through ScriptJsonString first, numbers through
    // Number or Integer. The record starts as a single brace, so a length above 1 means a field is
    // there and a comma is due.
    auto field = [&](const char* name, const std::string& value) {
        if (j.size() > 1) j += ",\n";
        j += "\"";
        j += name;
        j += "\": ";
        j += value;
    };
    field("file", ScriptJsonString(m.file));
    field("title", ScriptJsonString(m.title));
    field("sampleRate", Integer(m.sampleRate));
    field("firstCentre", Integer(m.firstCentre));
    field("hopSamples", Integer(m.frameStep));
    field("frameCount", Integer(m.frameCount));
    field("lowestNote", Integer(m.lowestNote));
    field("noteCount", Integer(m.noteCount));
    field("binsPerNote", Integer(m.binsPerNote));
    field("refFreq", Number(m.refFreq));
    field("lowNote", Number(m.lowNote));
    field("spectrumStep", Integer(m.spectrumStep));
    field("spectrumColumns", Integer(m.spectrumColumns));
    field("spectrumRows", Integer(m.spectrumRows));
    field("bytesPerDb", Number(kViewBytesPerDb));
    field("spectrumByteRuns", SpectrumByteRunsJson());
    field("noteNames", NoteNamesJson());
    if (kViewPageWasmSize == 0) field("centNames", CentNamesJson(m.lowestNote, m.noteCount));
    field("rangeDb", Number(m.rangeDb));
    std::string stops = "[";
    for (int i = 0; i < kHeatStopCount; ++i) {
        if (i) stops += ", ";
        stops += "[" + Number(kHeatStops[i].r) + ", " + Number(kHeatStops[i].g) + ", " + Number(kHeatStops[i].b) + "]";
    }
    field("colourStops", stops + "]");
    std::string notes = "[";
    for (size_t i = 0; i < m.track.notes.size(); ++i) {
        const ViewNote& n = m.track.notes[i];
        if (i) notes += ",\n ";
        // Name and frequency are worked out here from the cents, with the same MK_Cent2Freq and
        // refFreq that give the per-frame frequencies, so boxes and pitch track agree.
        notes += "{\"t0\": " + Number(n.onsetSeconds) + ", \"t1\": " + Number(n.offsetSeconds) +
                 ", \"cents\": " + Integer(n.cents) + ", \"name\": " + ScriptJsonString(NoteWithCents(n.cents)) +
                 ", \"freqHz\": " + Number(MK_Cent2Freq(n.cents, m.refFreq)) + ", \"velocity\": " +
                 Integer(n.velocity) + "}";
    }
    field("notes", notes + "]");
    field("trackSource", ScriptJsonString(m.track.source));
    field("voicingThreshold", Number(m.voicingThreshold));
    field("levelWindow", Integer(m.levelWindow));
    field("channelMode", Integer(m.channelMode));
    field("maxSpectrumBytes", Integer(kMaxViewSpectrumBytes));
    field("audioMime", ScriptJsonString(m.audioMime));
    field("audioStart", Number(m.audioStartSeconds));
    return j + "}";
}

// The template split at its markers.
struct Template {
    std::string text;
    // Returns the text from the position up to the marker and moves the position past it, so
    // markers must be asked for in the order they stand in the template. If a marker isn't found,
    // the rest of the text is returned and the position goes to the end, which leaves later calls
    // empty pieces.
    std::string Before(const std::string& marker, size_t& from) const {
        const size_t at = text.find(marker, from);
        std::string piece = text.substr(from, at - from);
        from = at == std::string::npos ? text.size() : at + marker.size();
        return piece;
    }
};

}  // namespace

// Every three bytes become four digits of six bits, and a remainder of one or two bytes is padded
// with '=' to a full group: "M" gives "TQ==", "Ma" gives "TWE=". Empty input gives an empty
// string. The reserved size is the exact length of the result.
std::string Base64(const uint8_t* data, size_t size) {
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const uint32_t v = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2];
        // The group has only 24 bits, so the top digit needs no mask.
        out += kDigits[v >> 18];
        out += kDigits[(v >> 12) & 63];
        out += kDigits[(v >> 6) & 63];
        out += kDigits[v & 63];
    }
    if (i < size) {
        const bool two = i + 1 < size;
        const uint32_t v = (uint32_t{data[i]} << 16) | (two ? uint32_t{data[i + 1]} << 8 : 0);
        out += kDigits[v >> 18];
        out += kDigits[(v >> 12) & 63];
        out += two ? kDigits[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string ScriptJsonString(const std::string& text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        uint32_t cp;
        const size_t length = Utf8Sequence(text, i, cp);
        if (length == 0) {
            out += "\\ufffd";
            // Only one byte is skipped, so a valid sequence right after a bad byte is still kept.
            ++i;
            continue;
        }
        char esc[8];
        if (cp == '"') {
            out += "\\\"";
        } else if (cp == '\\') {
            out += "\\\\";
        } else if (cp < 0x20 || cp == '<' || cp == '>' || cp == '&' || cp == 0x2028 || cp == 0x2029) {
            // Every code point that gets here is at most U+2029, so four hex digits suffice and
            // the buffer holds the six characters and the terminator.
            std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned>(cp));
            out += esc;
        } else {
            out.append(text, i, length);
        }
        i += length;
    }
    return out + "\"";
}

std::string HtmlText(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        uint32_t cp;
        const size_t length = Utf8Sequence(text, i, cp);
        if (length == 0) {
            // These three bytes are U+FFFD in UTF-8, the same replacement ScriptJsonString writes
            // as an escape.
            out += "\xef\xbf\xbd";
            ++i;
            continue;
        }
        switch (cp) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            // With both quote characters escaped, the result fits quoted attribute values as well
            // as element text.
            case '\'': out += "&#39;"; break;
            default: out.append(text, i, length);
        }
        i += length;
    }
    return out;
}

std::string RenderViewPage(const ViewModel& m) {
    const Template page{std::string(reinterpret_cast<const char*>(kViewPageHtml), kViewPageHtmlSize)};
    const std::string style(reinterpret_cast<const char*>(kViewPageCss), kViewPageCssSize);
    const std::string script(reinterpret_cast<const char*>(kViewPageJs), kViewPageJsSize);

    std::string data = "<script type=\"application/json\" id=\"morvik-meta\">" + MetaJson(m) + "</script>\n";
    // The blocks carry no header of their own; their lengths and layout follow from frameCount,
    // spectrumColumns and spectrumRows in the record. The spectrum is stored column after column,
    // lowest bin first.
    data += Block("morvik-spectrum", m.spectrum);
    data += Block("morvik-pitch", Int32Bytes(m.pitch));
    data += Block("morvik-freq", Float64Bytes(m.freqHz));
    data += Block("morvik-level", Uint16Bytes(m.level));
    data += Block("morvik-harmonic", Uint16Bytes(m.harmonic));
    data += Block("morvik-voiced", m.track.voiced);
    data += Block("morvik-confidence", Float64Bytes(m.track.confidence));
    data += Block("morvik-audio", m.audio);
    // The page's own analyser (empty when the tool was built without it).
    data += Block("morvik-wasm", Base64(kViewPageWasm, kViewPageWasmSize));

    // One position runs through the four calls below, which fixes the order title, style, data,
    // script. The data elements thus stand ahead of the script that reads them.
    size_t from = 0;
    std::string out;
    out += page.Before("@@TITLE@@", from);
    out += HtmlText(m.title);
    out += page.Before("@@STYLE@@", from);
    out += style;
    out += page.Before("@@DATA@@", from);
    out += data;
    out += page.Before("@@SCRIPT@@", from);
    out += script;
    out += page.text.substr(from);
    return out;
}

bool WriteViewPage(const ViewModel& model, const std::string& path, std::string& error) {
    OutputTarget target;
    // Opening comes before rendering, so a path that can't be opened fails before the whole page
    // is built in memory.
    if (!target.Open(path, error)) return false;
    const std::string page = RenderViewPage(model);
    std::fwrite(page.data(), 1, page.size(), target.Stream());
    return target.Commit(error);
}

}  // namespace morvik_cli
