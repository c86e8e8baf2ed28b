#pragma once
// The sidereal clock: computer time, universal time, local sidereal time of a site and the
// Julian day, its settings file, and setting the computer's time of day.
#include <functional>
#include <string>

namespace qnw {

// One update of the clock, from the computer's date and time of day.
struct ClockReading {
    int tcH = 0, tcM = 0, tcS = 0;  // computer time
    int utH = 0;                    // UT hour 0..23 (minutes and seconds are the computer's)
    int dayOffset = 0;              // days from the computer's date to the UT date
    int utDay = 1, utMonth = 1, utYear = 2000;  // the UT date
    int tsH = 0, tsM = 0, tsS = 0;  // local sidereal time
    double julianDay = 0.0;         // at 0 h UT of the UT date
    std::string jdText;             // "%f  [%d]"
};

// The UT hour is carried into the next (or previous) day, month and year when the
// difference takes it past 24 (or below 0).
ClockReading ReadClock(int day, int month, int year, int hour, int minute, int second,
                       int computerMinusUt, double siteLongitude);

// "%2.2d" of a clock field.
std::string ClockField(int value);

// The settings file of the clock, in the settings directory.
std::string ClockSettingsFile();

struct ClockSettings {
    int siteIndex = 2;  // "ESO (La Silla, Chile)" until a settings file says otherwise
    int computerMinusUt = 0;
};

// Values that cannot be read leave `settings` as they were; a missing file changes nothing.
void ReadClockSettings(const std::string& path, ClockSettings& settings);
// False when the file cannot be created.
bool WriteClockSettings(const std::string& path, const ClockSettings& settings);

// Sets the computer's time of day (today's date kept); false with `why` when the system
// refuses.
using ClockSetter = std::function<bool(int hour, int minute, int second, std::string& why)>;
bool SetComputerTimeOfDay(int hour, int minute, int second, std::string& why);

// The adjust button: reads the three edits and calls the setter. Returns the lines of the
// general error box, empty when the clock was set.
struct AdjustOutcome {
    std::string line1, line2;
    bool ok() const { return line1.empty(); }
};
AdjustOutcome AdjustComputerClock(const std::string& editH, const std::string& editM,
                                  const std::string& editS, const ClockSetter& setter);

}  // namespace qnw
