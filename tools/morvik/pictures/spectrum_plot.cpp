// Drawing: a column image of the spectrum in decibels under a dark-to-light
// colour map, scaled into the plot area without smoothing; the pitch track as
// a line broken at rests and leaps; the level strip; axes and labels.
#include "pictures/spectrum_plot.h"

#include <cairo-svg.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "morvik.h"
#include "output/output_target.h"
#include "output/spectrum_writers.h"
#include "run/note_names.h"
#include "run/text_escape.h"

namespace morvik_cli {

// A dark-violet-orange-cream ramp: dark for quiet, light for loud.
const HeatStop kHeatStops[kHeatStopCount] = {{0.00, 0.00, 0.02}, {0.23, 0.06, 0.44}, {0.55, 0.16, 0.51},
                                             {0.87, 0.29, 0.41}, {0.99, 0.62, 0.43}, {0.99, 0.99, 0.75}};

namespace {

// Margins around the heat map: note names on the left; on the right the
// frequency labels, then the colour scale and its labels.
constexpr double kLeft = 64, kRight = 160, kTop = 44, kStripGap = 12, kStripHeight = 70, kBottom = 44;

struct Rgb {
    double r, g, b;
};

// The ramp between the stops, evenly spaced over 0..1.
Rgb HeatColour(double x) {
    constexpr int kLast = kHeatStopCount - 1;
    x = std::clamp(x, 0.0, 1.0) * kLast;
    const int i = std::min(static_cast<int>(x), kLast - 1);
    const double f = x - i;
    const HeatStop& a = kHeatStops[i];
    const HeatStop& b = kHeatStops[i + 1];
    return Rgb{a.r + f * (b.r - a.r), a.g + f * (b.g - a.g), a.b + f * (b.b - a.b)};
}

// A step of 1, 2 or 5 times a power of ten giving at most maxTicks ticks.
double TickStep(double span, int maxTicks) {
    double step = 0.001;
    for (;;) {
        for (double m : {1.0, 2.0, 5.0}) {
            if (span / (step * m) <= maxTicks) return step * m;
        }
        step *= 10.0;
    }
}

std::string TimeLabel(double seconds, double step) {
    char text[32];
    if (step >= 60.0 || seconds >= 600.0) {
        const int total = static_cast<int>(std::lround(seconds));
        std::snprintf(text, sizeof text, "%d:%02d", total / 60, total % 60);
    } else if (step >= 1.0) {
        std::snprintf(text, sizeof text, "%.0f s", seconds);
    } else if (step >= 0.1) {
        std::snprintf(text, sizeof text, "%.1f s", seconds);
    } else {
        std::snprintf(text, sizeof text, "%.2f s", seconds);
    }
    return text;
}

void Text(cairo_t* cr, double x, double y, const std::string& text, double alignX, double alignY) {
    cairo_text_extents_t e;
    cairo_text_extents(cr, text.c_str(), &e);
    cairo_move_to(cr, x - e.width * alignX - e.x_bearing, y - e.height * alignY - e.y_bearing);
    cairo_show_text(cr, text.c_str());
}

struct Layout {
    double width, height;
    double left, top, plotWidth, heatHeight, stripTop, stripHeight;
};

Layout ChooseLayout(const PlotData& plot) {
    Layout l{};
    l.left = kLeft;
    l.top = kTop;
    l.plotWidth = plot.plotWidth;
    if (plot.options.height > 0) {
        l.heatHeight = plot.options.height - kTop - kStripGap - kStripHeight - kBottom;
    } else {
        l.heatHeight = std::clamp(plot.noteCount * 12.0, 360.0, 900.0);
    }
    l.stripTop = l.top + l.heatHeight + kStripGap;
    l.stripHeight = kStripHeight;
    l.width = l.left + l.plotWidth + kRight;
    l.height = l.stripTop + l.stripHeight + kBottom;
    return l;
}

std::string HzLabel(double hz) {
    char text[32];
    std::snprintf(text, sizeof text, hz < 100.0 ? "%.1f Hz" : "%.0f Hz", hz);
    return text;
}

// Where a note, a column and a time fall in the picture.
struct PlotScale {
    int32_t rows;     // bins per column
    int32_t columns;
    // The note range the rows cover: every bin spans 1/bins of a semitone.
    double lowNote, highNote;
    // Column c holds frames [c F / C, (c + 1) F / C); frame k spans its
    // centre +- half a hop.
    double startSeconds, endSeconds;

    double NoteY(const Layout& l, double note) const {
        return l.top + l.heatHeight * (highNote - note) / (highNote - lowNote);
    }
    // Columns span the frames' centres, half a column beyond at each side.
    double ColumnX(const Layout& l, double column) const { return l.left + l.plotWidth * column / columns; }
    double TimeX(const Layout& l, double t) const {
        return l.left + l.plotWidth * (t - startSeconds) / (endSeconds - startSeconds);
    }
};

PlotScale ScaleOf(const PlotData& plot) {
    PlotScale s;
    s.rows = plot.noteCount * plot.binsPerNote;
    s.columns = plot.columns;
    s.lowNote = BinNote(plot.lowestNote, plot.binsPerNote, 0) - 0.5 / plot.binsPerNote;
    s.highNote = BinNote(plot.lowestNote, plot.binsPerNote, s.rows - 1) + 0.5 / plot.binsPerNote;
    s.startSeconds = plot.firstSeconds - 0.5 * plot.hopSeconds;
    s.endSeconds = s.startSeconds + plot.hopSeconds * static_cast<double>(plot.frameCount);
    return s;
}

// The heat map, loudest bin of the whole file at 0 dB.
void DrawHeatMap(cairo_t* cr, const PlotData& plot, const Layout& l, const PlotScale& s) {
    uint16_t loudest = 1;
    for (uint16_t v : plot.spectrum) loudest = std::max(loudest, v);
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, plot.columns, s.rows);
    cairo_surface_flush(image);
    unsigned char* pixels = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    for (int32_t c = 0; c < plot.columns; ++c) {
        for (int32_t i = 0; i < s.rows; ++i) {
            const uint16_t v = plot.spectrum[static_cast<size_t>(c) * s.rows + i];
            const double db = v > 0 ? 20.0 * std::log10(static_cast<double>(v) / loudest) : -1000.0;
            const Rgb colour = HeatColour(1.0 + db / plot.options.dbRange);
            uint32_t* px = reinterpret_cast<uint32_t*>(pixels + static_cast<size_t>(s.rows - 1 - i) * stride) + c;
            *px = (static_cast<uint32_t>(colour.r * 255) << 16) | (static_cast<uint32_t>(colour.g * 255) << 8) |
                  static_cast<uint32_t>(colour.b * 255);
        }
    }
    cairo_surface_mark_dirty(image);
    cairo_save(cr);
    cairo_rectangle(cr, l.left, l.top, l.plotWidth, l.heatHeight);
    cairo_clip(cr);
    cairo_translate(cr, l.left, l.top);
    cairo_scale(cr, l.plotWidth / plot.columns, l.heatHeight / s.rows);
    cairo_set_source_surface(cr, image, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(image);
}

// Octave lines at every C and the note names on the left; on the right
// every C, and every A when there is room, in Hz at this reference (from
// the library's own conversion).
void DrawNoteAxes(cairo_t* cr, const PlotData& plot, const Layout& l, const PlotScale& s) {
    const double pixelsPerNote = l.heatHeight / (s.highNote - s.lowNote);
    cairo_set_font_size(cr, 11);
    for (int32_t n = plot.lowestNote; n < plot.lowestNote + plot.noteCount; ++n) {
        const double y = s.NoteY(l, n);
        const bool isC = ((n % 12) + 12) % 12 == 0;
        cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
        cairo_set_line_width(cr, 1);
        cairo_move_to(cr, l.left - (isC ? 7 : 3), y);
        cairo_line_to(cr, l.left, y);
        cairo_stroke(cr);
        // Every note is named when there is room, the Cs in bold.
        if (isC || pixelsPerNote >= 10) {
            cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                                   isC ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
            cairo_set_font_size(cr, isC ? 11 : std::min(10.0, pixelsPerNote - 1));
            const double grey = isC ? 0.0 : 0.4;
            cairo_set_source_rgb(cr, grey, grey, grey);
            Text(cr, l.left - 10, y, NoteName(n), 1.0, 0.5);
        }
        if (isC) {
            cairo_set_source_rgba(cr, 1, 1, 1, 0.25);
            cairo_move_to(cr, l.left, y);
            cairo_line_to(cr, l.left + l.plotWidth, y);
            cairo_stroke(cr);
        }
    }

    // The frequency axis on the right: every C, and every A when there is
    // room, in Hz at this reference (from the library's own conversion).
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 10);
    for (int32_t n = plot.lowestNote; n < plot.lowestNote + plot.noteCount; ++n) {
        const int32_t pitchClass = ((n % 12) + 12) % 12;
        if (pitchClass != 0 && !(pitchClass == 9 && pixelsPerNote >= 4)) continue;
        const double y = s.NoteY(l, n);
        cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
        cairo_move_to(cr, l.left + l.plotWidth, y);
        cairo_line_to(cr, l.left + l.plotWidth + 4, y);
        cairo_stroke(cr);
        const double grey = pitchClass == 0 ? 0.0 : 0.4;
        cairo_set_source_rgb(cr, grey, grey, grey);
        Text(cr, l.left + l.plotWidth + 7, y, HzLabel(MK_Nnum2Freq(n, plot.refFreq)), 0.0, 0.5);
    }
}

// The pitch track on the voiced columns, in runs broken at leaps of more
// than a semitone and a half; each step is as opaque as the lower
// confidence of its two ends.
void DrawPitchLine(cairo_t* cr, const PlotData& plot, const Layout& l, const PlotScale& s) {
    cairo_save(cr);
    cairo_rectangle(cr, l.left, l.top, l.plotWidth, l.heatHeight);
    cairo_clip(cr);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    const auto opacity = [](double confidence) { return 0.25 + 0.75 * std::min(1.0, std::max(0.0, confidence)); };
    for (int pass = 0; pass < 2; ++pass) {
        // A dark outline under a bright line keeps the track visible on any colour.
        cairo_set_line_width(cr, pass == 0 ? 4.5 : 2.0);
        for (int32_t c = 0; c < plot.columns; ++c) {
            if (!plot.voiced[c]) continue;
            const double y = s.NoteY(l, plot.pitch[c] / 100.0);
            const bool joins = c > 0 && plot.voiced[c - 1] && std::abs(plot.pitch[c] - plot.pitch[c - 1]) <= 150;
            const bool joined = c + 1 < plot.columns && plot.voiced[c + 1] &&
                                std::abs(plot.pitch[c + 1] - plot.pitch[c]) <= 150;
            double alpha = opacity(plot.confidence[c]);
            if (joins) {
                alpha = std::min(alpha, opacity(plot.confidence[c - 1]));
                cairo_move_to(cr, s.ColumnX(l, c - 0.5), s.NoteY(l, plot.pitch[c - 1] / 100.0));
                cairo_line_to(cr, s.ColumnX(l, c + 0.5), y);
            } else if (!joined) {
                // A voiced column on its own: a short stroke across it.
                cairo_move_to(cr, s.ColumnX(l, c + 0.1), y);
                cairo_line_to(cr, s.ColumnX(l, c + 0.9), y);
            } else {
                continue;
            }
            if (pass == 0) {
                cairo_set_source_rgba(cr, 0, 0, 0, alpha);
            } else {
                cairo_set_source_rgba(cr, 0.3, 1.0, 0.95, alpha);
            }
            cairo_stroke(cr);
        }
    }
    cairo_restore(cr);
}

// The notes: a box a semitone high from onset to offset, dark under
// light like the pitch track, the note's name above it when it fits.
void DrawNoteBoxes(cairo_t* cr, const PlotData& plot, const Layout& l, const PlotScale& s) {
    if (!plot.notes.empty()) {
        cairo_save(cr);
        cairo_rectangle(cr, l.left, l.top, l.plotWidth, l.heatHeight);
        cairo_clip(cr);
        cairo_set_font_size(cr, 10);
        for (const PlotData::NoteBox& n : plot.notes) {
            const double x0 = s.TimeX(l, n.onsetSeconds), x1 = s.TimeX(l, n.offsetSeconds);
            const double y0 = s.NoteY(l, n.note + 0.5), y1 = s.NoteY(l, n.note - 0.5);
            for (int pass = 0; pass < 2; ++pass) {
                cairo_rectangle(cr, x0, y0, std::max(1.0, x1 - x0), y1 - y0);
                cairo_set_line_width(cr, pass == 0 ? 3.0 : 1.2);
                if (pass == 0) cairo_set_source_rgba(cr, 0, 0, 0, 0.8);
                else cairo_set_source_rgba(cr, 1.0, 0.85, 0.2, 1.0);
                cairo_stroke(cr);
            }
            if (x1 - x0 >= 18) {
                cairo_set_source_rgb(cr, 1.0, 0.85, 0.2);
                Text(cr, x0 + 1, y0 - 2, n.name, 0.0, 1.0);
            }
        }
        cairo_restore(cr);
    }
}

// The level strip under the heat map, on the same time axis, and the time
// axis under it.
void DrawLevelStrip(cairo_t* cr, const PlotData& plot, const Layout& l, const PlotScale& s) {
    cairo_set_source_rgb(cr, 0.93, 0.93, 0.93);
    cairo_rectangle(cr, l.left, l.stripTop, l.plotWidth, l.stripHeight);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.15, 0.45, 0.3);
    for (int32_t c = 0; c < plot.columns; ++c) {
        if (!plot.filled[c]) continue;
        const double h = l.stripHeight * plot.level[c] / 65535.0;
        cairo_rectangle(cr, s.ColumnX(l, c), l.stripTop + l.stripHeight - h,
                        s.ColumnX(l, c + 1) - s.ColumnX(l, c) + 0.3, h);
    }
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
    cairo_rectangle(cr, l.left + 0.5, l.stripTop + 0.5, l.plotWidth - 1, l.stripHeight - 1);
    cairo_stroke(cr);
    cairo_set_font_size(cr, 11);
    cairo_set_source_rgb(cr, 0, 0, 0);
    Text(cr, l.left - 10, l.stripTop + l.stripHeight / 2, "level", 1.0, 0.5);

    // Time axis under the strip.
    const double step = TickStep(s.endSeconds - s.startSeconds, 12);
    const double axisY = l.stripTop + l.stripHeight;
    for (double t = std::ceil(s.startSeconds / step) * step; t <= s.endSeconds + 1e-9; t += step) {
        const double x = s.TimeX(l, t);
        if (x < l.left - 0.5 || x > l.left + l.plotWidth + 0.5) continue;
        cairo_move_to(cr, x, axisY);
        cairo_line_to(cr, x, axisY + 5);
        cairo_stroke(cr);
        Text(cr, x, axisY + 8, TimeLabel(t + 0.0, step), 0.5, 0.0);
    }
}

// The title, the colour scale and the key of the lines.
void DrawKey(cairo_t* cr, const PlotData& plot, const Layout& l) {
    cairo_set_font_size(cr, 14);
    Text(cr, l.left, 16, PrintableText(plot.title), 0.0, 0.0);  // Cairo draws nothing of invalid UTF-8
    const double barX = l.left + l.plotWidth + 78, barW = 14;
    for (int i = 0; i < 100; ++i) {
        const Rgb colour = HeatColour(1.0 - i / 99.0);
        cairo_set_source_rgb(cr, colour.r, colour.g, colour.b);
        cairo_rectangle(cr, barX, l.top + l.heatHeight * i / 100.0, barW, l.heatHeight / 100.0 + 0.5);
        cairo_fill(cr);
    }
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_font_size(cr, 10);
    char dbText[32];
    Text(cr, barX + barW + 4, l.top, "0 dB", 0.0, 0.0);
    std::snprintf(dbText, sizeof dbText, "%g", -plot.options.dbRange);
    Text(cr, barX + barW + 4, l.top + l.heatHeight, dbText, 0.0, 1.0);
    std::snprintf(dbText, sizeof dbText, "%g", -plot.options.dbRange / 2);
    Text(cr, barX + barW + 4, l.top + l.heatHeight / 2, dbText, 0.0, 0.5);
    cairo_set_source_rgb(cr, 0.3, 1.0, 0.95);
    cairo_rectangle(cr, barX - 2, l.stripTop + 10, 16, 3);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    Text(cr, barX + 18, l.stripTop + 11.5, "pitch", 0.0, 0.5);
    if (plot.options.noteBoxes) {
        // The note boxes' key: a small box drawn as they are.
        for (int pass = 0; pass < 2; ++pass) {
            cairo_rectangle(cr, barX - 1, l.stripTop + 24, 14, 8);
            cairo_set_line_width(cr, pass == 0 ? 3.0 : 1.2);
            if (pass == 0) cairo_set_source_rgba(cr, 0, 0, 0, 0.8);
            else cairo_set_source_rgba(cr, 1.0, 0.85, 0.2, 1.0);
            cairo_stroke(cr);
        }
        cairo_set_source_rgb(cr, 0, 0, 0);
        Text(cr, barX + 18, l.stripTop + 28, "notes", 0.0, 0.5);
    }
}

void Draw(cairo_t* cr, const PlotData& plot, const Layout& l) {
    const PlotScale s = ScaleOf(plot);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    DrawHeatMap(cr, plot, l, s);
    DrawNoteAxes(cr, plot, l, s);
    DrawPitchLine(cr, plot, l, s);
    DrawNoteBoxes(cr, plot, l, s);
    // The heat map's frame.
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
    cairo_set_line_width(cr, 1);
    cairo_rectangle(cr, l.left + 0.5, l.top + 0.5, l.plotWidth - 1, l.heatHeight - 1);
    cairo_stroke(cr);
    DrawLevelStrip(cr, plot, l, s);
    DrawKey(cr, plot, l);
}

cairo_status_t WriteToStream(void* closure, const unsigned char* data, unsigned int length) {
    return std::fwrite(data, 1, length, static_cast<FILE*>(closure)) == length ? CAIRO_STATUS_SUCCESS
                                                                                : CAIRO_STATUS_WRITE_ERROR;
}

}  // namespace

bool CheckPlotOptions(const PlotOptions& options, std::string& error) {
    if (options.width != 0 && (options.width < 400 || options.width > 10000)) {
        error = "--width " + std::to_string(options.width) + ": the picture must be 400 to 10000 pixels wide";
        return false;
    }
    if (options.height != 0 && (options.height < 300 || options.height > 4000)) {
        error = "--height " + std::to_string(options.height) + ": the picture must be 300 to 4000 pixels high";
        return false;
    }
    if (!(options.dbRange >= 10.0 && options.dbRange <= 200.0)) {
        char text[64];
        std::snprintf(text, sizeof text, "%g", options.dbRange);
        error = std::string("--db-range ") + text + ": the colour scale must span 10 to 200 dB";
        return false;
    }
    return true;
}

void StartPlot(PlotData& plot, const PlotOptions& options, int64_t frameCount, int32_t lowestNote,
               int32_t noteCount, int32_t binsPerNote, std::string& note) {
    plot.options = options;
    plot.frameCount = frameCount;
    plot.lowestNote = lowestNote;
    plot.noteCount = noteCount;
    plot.binsPerNote = binsPerNote;
    note.clear();
    if (options.width > 0) {
        plot.plotWidth = options.width - kLeft - kRight;
    } else {
        // Two pixels per frame for short files, one per frame for longer
        // ones, up to the automatic maximum.
        plot.plotWidth = static_cast<double>(std::clamp<int64_t>(frameCount * 2, 900, kAutoMaxPlotWidth));
        if (frameCount > kAutoMaxPlotWidth) {
            note = "the plot is " + std::to_string(kAutoMaxPlotWidth) + " pixels wide: " +
                   std::to_string(frameCount) + " frames share its columns (--width up to 10000 for more)";
        }
    }
    plot.columns = static_cast<int32_t>(std::min<int64_t>(frameCount, static_cast<int64_t>(plot.plotWidth)));
    const size_t row = static_cast<size_t>(noteCount) * binsPerNote;
    plot.spectrum.assign(static_cast<size_t>(plot.columns) * row, 0);
    plot.pitch.assign(plot.columns, 0);
    plot.level.assign(plot.columns, -1);
    plot.confidence.assign(plot.columns, 0.0);
    plot.filled.assign(plot.columns, false);
    plot.voiced.assign(plot.columns, false);
}

void AddToPlot(PlotData& plot, const ChunkResult& chunk) {
    const size_t row = static_cast<size_t>(plot.noteCount) * plot.binsPerNote;
    for (int64_t k = 0; k < chunk.frameCount; ++k) {
        const int64_t frame = chunk.firstFrame + k;
        const size_t c = static_cast<size_t>(frame * plot.columns / plot.frameCount);
        const uint16_t* in = chunk.spectrum.data() + k * row;
        uint16_t* out = plot.spectrum.data() + c * row;
        for (size_t i = 0; i < row; ++i) out[i] = std::max(out[i], in[i]);
        if (!plot.filled[c] || chunk.level[k] > plot.level[c]) {
            plot.level[c] = chunk.level[k];
            plot.filled[c] = true;
        }
        if (chunk.voiced[k] && (!plot.voiced[c] || chunk.confidence[k] > plot.confidence[c])) {
            plot.pitch[c] = chunk.pitch[k];
            plot.confidence[c] = chunk.confidence[k];
            plot.voiced[c] = true;
        }
    }
}

bool WritePlot(const PlotData& plot, PlotFormat format, const std::string& path, std::string& error) {
    if (plot.columns <= 0) {
        error = "nothing to plot";
        return false;
    }
    const Layout l = ChooseLayout(plot);
    OutputTarget target;
    if (!target.Open(path, error)) return false;
    cairo_surface_t* surface;
    if (format == PlotFormat::Svg) {
        surface = cairo_svg_surface_create_for_stream(WriteToStream, target.Stream(), l.width, l.height);
    } else {
        surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(l.width), static_cast<int>(l.height));
    }
    cairo_t* cr = cairo_create(surface);
    Draw(cr, plot, l);
    cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    if (status == CAIRO_STATUS_SUCCESS && format == PlotFormat::Png) {
        status = cairo_surface_write_to_png_stream(surface, WriteToStream, target.Stream());
    }
    cairo_surface_finish(surface);  // an SVG is written out here
    if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        error = "cannot draw " + path + ": " + cairo_status_to_string(status);
        return false;
    }
    return target.Commit(error);
}

}  // namespace morvik_cli
