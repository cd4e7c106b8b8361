// The plugin's controls against the companion: each control's range is the
// one MKT_ResolveSettings accepts for its field (both ends taken, a step
// beyond refused for that field), its default the shared default request,
// and its value names one per whole value.
#include "plugin_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using morvik_vamp::ControlSpecs;

// The companion's answer for a request of the defaults with one value put
// into the field the control sets (no rate: only the field's own range).
int32_t Resolve(morvik_vamp::Control control, double value, MKT_Settings& s) {
    MKT_SettingsRequest q;
    MKT_GetDefaultRequest(&q);
    q.flags = MKT_SETTINGS_WITHOUT_RATE;
    switch (control) {
        case morvik_vamp::kLowestNote: q.lowest = value; q.highest = 1; break;  // one note fits up to 127
        case morvik_vamp::kNoteCount: q.lowest = 0; q.highest = value; break;  // from note 0, 128 notes fit
        case morvik_vamp::kBinsPerNote: q.binsPerNote = value; break;
        case morvik_vamp::kRefFreq: q.refFreq = value; break;
        case morvik_vamp::kVoicingThreshold: q.voicingThreshold = value; break;
        case morvik_vamp::kChannelFold: q.channelMode = static_cast<int32_t>(value); break;
        default: break;
    }
    return MKT_ResolveSettings(&q, &s);
}

TEST(PluginSettings, RangesAreTheCompanions) {
    const struct {
        morvik_vamp::Control control;
        int32_t field;
        double step;  // beyond an end: the next whole value, or a little for a real one
    } cases[] = {
        {morvik_vamp::kLowestNote, MKT_FIELD_LOWEST, 1.0},   {morvik_vamp::kNoteCount, MKT_FIELD_HIGHEST, 1.0},
        {morvik_vamp::kBinsPerNote, MKT_FIELD_BINS, 1.0},    {morvik_vamp::kRefFreq, MKT_FIELD_REF, 0.001},
        {morvik_vamp::kVoicingThreshold, MKT_FIELD_VOICING_THRESHOLD, 0.001},
        {morvik_vamp::kChannelFold, MKT_FIELD_CHANNEL_MODE, 1.0},
    };
    ASSERT_EQ(ControlSpecs().size(), sizeof cases / sizeof cases[0]);
    for (const auto& c : cases) {
        const morvik_vamp::ControlSpec& spec = ControlSpecs()[c.control];
        SCOPED_TRACE(spec.identifier);
        EXPECT_LT(spec.minValue, spec.maxValue);
        MKT_Settings s;
        EXPECT_EQ(Resolve(c.control, spec.minValue, s), MKT_OK);
        EXPECT_EQ(Resolve(c.control, spec.maxValue, s), MKT_OK);
        EXPECT_EQ(Resolve(c.control, spec.minValue - c.step, s), MKT_REFUSED_TOO_SMALL);
        EXPECT_EQ(s.field, c.field);
        EXPECT_EQ(Resolve(c.control, spec.maxValue + c.step, s), MKT_REFUSED_TOO_LARGE);
        EXPECT_EQ(s.field, c.field);
        EXPECT_EQ(static_cast<double>(spec.minValue), s.least);
        EXPECT_EQ(static_cast<double>(spec.maxValue), s.most);
        if (!spec.valueNames.empty()) {
            EXPECT_EQ(spec.valueNames.size(), static_cast<size_t>(spec.maxValue - spec.minValue + 1));
        }
    }
}

TEST(PluginSettings, DefaultsAreTheSharedOnes) {
    MKT_SettingsRequest d;
    ASSERT_EQ(MKT_GetDefaultRequest(&d), MKT_OK);
    ASSERT_EQ(d.lowestUnit, MKT_UNIT_NOTE);
    ASSERT_EQ(d.highestUnit, MKT_UNIT_COUNT);
    const double expected[] = {d.lowest, d.highest, d.binsPerNote, d.refFreq, d.voicingThreshold,
                               static_cast<double>(d.channelMode)};
    for (int c = 0; c < morvik_vamp::kControlCount; ++c) {
        EXPECT_EQ(static_cast<double>(ControlSpecs()[c].defaultValue), static_cast<double>(static_cast<float>(expected[c])))
            << ControlSpecs()[c].identifier;
    }
}

}  // namespace
