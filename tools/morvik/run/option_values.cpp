// Number and unit parsing for the command line: the number must be finite
// and whole when it counts samples; the unit is a fixed word after it.
#include "run/option_values.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace morvik_cli {

namespace {

// Turns the text of a command-line value into an amount with a unit, and amounts back into
// samples, seconds or short text. ParseTimeValue takes the number off the front with
// ParseLeadingNumber, looks up what follows in kUnitWords, and applies the option's UnitRule. No
// sample rate is needed until ToSamples. Nothing here keeps state between calls.
struct UnitWord {
    const char* word;
    TimeUnit unit;
};

constexpr UnitWord kUnitWords[] = {
    {"ms", TimeUnit::Milliseconds}, {"s", TimeUnit::Seconds},  {"samples", TimeUnit::Samples},
    {"sample", TimeUnit::Samples},  {"/s", TimeUnit::PerSecond},
};

}  // namespace

bool ParseLeadingNumber(const std::string& text, size_t* length, double* value) {
    // strtod alone would take leading blanks, hex and "inf"; only a plain
    // decimal number (with an optional exponent) is a value here.
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const size_t digitsFrom = i;
    while (i < text.size() && (std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == '.')) ++i;
    if (i == digitsFrom || (i == digitsFrom + 1 && text[digitsFrom] == '.')) return false;
    // An exponent counts only when a digit follows it; otherwise the number ends before the e.
    // "2e3s" gives length 3 and the rest "s", while "2em" gives length 1 and the rest "em".
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        if (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) {
            while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
            i = j;
        }
    }
    const std::string number = text.substr(0, i);
    char* end = nullptr;
    const double v = std::strtod(number.c_str(), &end);
    if (end != number.c_str() + number.size()) return false;  // "1.2.3"
    *length = i;
    *value = v;
    return true;
}

// Tries growing precision until strtod gives back exactly v. Fixed notation comes first because %g
// alone would turn 60000000 into "6e+07". A small value that 17 decimals cannot restore falls
// through to %g, where 17 significant digits restore any finite double.
std::string ShortestText(double v) {
    char text[352];
    if (std::fabs(v) >= 1e-4 && std::fabs(v) < 1e15) {  // plain decimals: 200, 0.5, 60000000
        for (int decimals = 0; decimals <= 17; ++decimals) {
            std::snprintf(text, sizeof text, "%.*f", decimals, v);
            if (std::strtod(text, nullptr) == v) return text;
        }
    }
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, v);
        if (std::strtod(text, nullptr) == v) break;
    }
    return text;
}

bool ParseTimeValue(const std::string& option, const std::string& text, const UnitRule& rule, TimeValue& value,
                    std::string& error) {
    const std::string prefix = option + " " + text + ": ";
    std::string units = "milliseconds (10ms), seconds (0.5s) or samples (441samples)";
    if (rule.perSecondAllowed) units = "per second (100 or 100/s), " + units;
    // Replaces the whole list, so a per-second wording added just above is dropped for such an
    // option.
    if (rule.bareAllowed && rule.bareUnit == TimeUnit::Seconds) {
        units = "seconds (1.5 or 1.5s), milliseconds (1500ms) or samples (66150samples)";
    }
    // Cleared before the first check, so after a failure value holds the typed text and perhaps a
    // unit, but an amount of 0.
    value = TimeValue{};
    value.text = text;
    size_t i = 0;
    double amount = 0.0;
    if (!ParseLeadingNumber(text, &i, &amount)) {
        error = prefix + "not a number; give " + units;
        return false;
    }
    const std::string number = text.substr(0, i);
    if (!std::isfinite(amount)) {
        error = prefix + "the number is too large";
        return false;
    }
    const std::string word = text.substr(i);
    if (word.empty()) {
        if (!rule.bareAllowed) {
            error = prefix + "give a unit: " + number + "samples or " + number + "ms (a bare number is ambiguous)";
            return false;
        }
        value.unit = rule.bareUnit;
    } else {
        bool known = false;
        for (const UnitWord& u : kUnitWords) {
            // Without perSecondAllowed, "100/s" matches nothing and is reported as an unknown
            // unit.
            if (word == u.word && (u.unit != TimeUnit::PerSecond || rule.perSecondAllowed)) {
                value.unit = u.unit;
                known = true;
            }
        }
        if (!known) {
            error = prefix + "unknown unit \"" + word + "\"; give " + units;
            return false;
        }
    }
    // Tested after the unit is settled, so it also covers a bare number whose bareUnit is Samples.
    if (rule.wholeSamples && value.unit == TimeUnit::Samples && amount != std::floor(amount)) {
        error = prefix + "a sample count must be a whole number";
        return false;
    }
    value.amount = amount == 0.0 ? 0.0 : amount;  // -0 reads as 0
    return true;
}

double ToSamples(const TimeValue& value, int32_t rate) {
    switch (value.unit) {
        case TimeUnit::Samples: return value.amount;
        // 10 ms at 44100 gives 10 * 44100 / 1000 = 441.
        case TimeUnit::Milliseconds: return value.amount * rate / 1000.0;
        case TimeUnit::Seconds: return value.amount * rate;
        case TimeUnit::PerSecond: break;
    }
    return 0.0;
}

// Only milliseconds are converted; an amount in any other unit comes back unchanged.
double ToSeconds(const TimeValue& value) {
    return value.unit == TimeUnit::Milliseconds ? value.amount / 1000.0 : value.amount;
}

}  // namespace morvik_cli
