// Values with units from the command line: durations (--hop, --level-window),
// points in time (--start, --end) and per-second rates. Parsing checks the
// text alone; what a value comes to at a file's sample rate is decided later.
#pragma once

#include <cstdint>
#include <string>

namespace morvik_cli {

enum class TimeUnit { Seconds, Milliseconds, Samples, PerSecond };

struct TimeValue {
    double amount = 0.0;  // a whole number when unit is Samples
    TimeUnit unit = TimeUnit::Seconds;
    std::string text;     // as typed, for messages
};

// What a bare number means for an option, and which units it takes.
struct UnitRule {
    bool bareAllowed;       // false: a bare number is refused, naming the units
    TimeUnit bareUnit;      // what a bare number means when allowed
    bool perSecondAllowed;  // "100/s"
    bool wholeSamples = true;  // false: a fraction of a sample is left to the companion's settings check
};

// A plain decimal number at the start of text ("2.5", "-3", "1e309"; no
// blanks, hex or "inf"): its length in *length and its value in *value
// (infinite when it overflows a double). False when text starts with none.
bool ParseLeadingNumber(const std::string& text, size_t* length, double* value);

// The shortest text that reads back as v ("0.5", "440", "60000000", "1e+20").
std::string ShortestText(double v);

// Parses "2.5ms", "441samples", "1.5s", "1500" (bare, per rule) or "100/s".
// False with a message naming the option, the value and the rule it broke.
bool ParseTimeValue(const std::string& option, const std::string& text, const UnitRule& rule, TimeValue& value,
                    std::string& error);

// The value in sample frames at rate (per-second values are not durations
// and must not be passed). Not rounded for milliseconds and seconds.
double ToSamples(const TimeValue& value, int32_t rate);

// The value in seconds when that needs no rate (not for samples).
double ToSeconds(const TimeValue& value);

}  // namespace morvik_cli
