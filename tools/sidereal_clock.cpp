/*
 * Works out one update of a sidereal clock, keeps its two settings in a small text file and sets
 * the system's time of day. ReadClock is pure calculation: it moves the computer's time to UT,
 * carries the date, and derives sidereal time and Julian day from that UT date.
 * AdjustComputerClock checks the typed time and leaves the actual change to a setter passed in,
 * whose signature SetComputerTimeOfDay matches.
 */
#include "tools/sidereal_clock.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "common/decimal_number.h"
#include "common/file_replacement.h"
#include "common/session.h"
#include "nucleus/function_dialog_model.h"
#include "tools/astro_routines.h"

namespace qnw {
namespace {

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be 1 to 12, as it indexes the table; AddDaysToDate makes sure of that before calling.
int DaysInMonth(int y, int m) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return (m == 2 && IsLeapYear(y)) ? 29 : kDays[m - 1];
}

// The computer's date moved by whole days, across month and year ends.
void AddDaysToDate(int& day, int& month, int& year, int days) {
    // With no valid month there is no month length to look up, so the date is left as it is.
    if (month < 1 || month > 12) return;
    for (; days > 0; --days) {
        if (++day > DaysInMonth(year, month)) {
            day = 1;
            if (++month > 12) month = 1, ++year;
        }
    }
    for (; days < 0; ++days) {
        // The month steps back before its length is taken: one day before 1 March 2024 is day 29
        // of February.
        if (--day < 1) {
            if (--month < 1) month = 12, --year;
            day = DaysInMonth(year, month);
        }
    }
}
}  // namespace

std::string ClockField(int value) {
    char b[16];
    std::snprintf(b, sizeof b, "%2.2d", value);
    return b;
}

ClockReading ReadClock(int day, int month, int year, int hour, int minute, int second,
                       int computerMinusUt, double siteLongitude) {
    ClockReading r;
    r.tcH = hour;
    r.tcM = minute;
    r.tcS = second;
    // Whole days first, toward minus infinity, so that the hour left is 0..23 whatever the
    // sign and size of the difference.
    const long long ut = static_cast<long long>(hour) - computerMinusUt;
    // Division in C++ cuts toward zero, so negative hours are rounded down by hand. Hour 1 with a
    // difference of 3 gives ut = -2, days = -1 and UT hour 22; hour 22 with -4 gives 26, days = 1
    // and hour 2.
    const long long days = ut >= 0 ? ut / 24 : -((-ut + 23) / 24);
    r.utH = static_cast<int>(ut - days * 24);
    r.dayOffset = static_cast<int>(days);
    r.utDay = day, r.utMonth = month, r.utYear = year;
    // Must come before the sidereal time and the Julian day, which both use the UT date and not
    // the computer's.
    AddDaysToDate(r.utDay, r.utMonth, r.utYear, r.dayOffset);
    const double s = LocalSiderealTime(r.utDay, r.utMonth, r.utYear, r.utH, minute, second,
                                       siteLongitude);
    const Sexagesimal t = DecimalToSexagesimal(static_cast<float>(s));
    r.tsH = t.whole;
    r.tsM = t.minutes;
    // The fraction of a second is cut off, not rounded.
    r.tsS = static_cast<int>(t.seconds);
    r.julianDay = JulianDay(static_cast<float>(r.utDay), r.utMonth, r.utYear);
    char b[64];
    std::snprintf(b, sizeof b, "%f  [%d]", r.julianDay, r.dayOffset);
    r.jdText = b;
    return r;
}

std::string ClockSettingsFile() { return SettingsFile("qnw_cloc.tmp"); }

void ReadClockSettings(const std::string& path, ClockSettings& settings) {
    std::string text;
    if (ReadFileWhole(path, text) != 0) return;
    // Each number by its value: one that is not a whole number of the int range is none.
    NumberScanner in(text);
    std::int32_t v = 0;
    // Each value is stored as soon as it is read, so a file holding just one number changes
    // siteIndex and keeps computerMinusUt.
    if (!in.Whole(v)) return;
    settings.siteIndex = v;
    if (!in.Whole(v)) return;
    settings.computerMinusUt = v;
}

bool WriteClockSettings(const std::string& path, const ClockSettings& settings) {
    // Written whole beside the older file, which a failed write leaves as it was.
    const std::string text =
        std::to_string(settings.siteIndex) + "\n" + std::to_string(settings.computerMinusUt) + "\n";
    return ReplaceFileWhole(path, text) == 0;
}

bool SetComputerTimeOfDay(int hour, int minute, int second, std::string& why) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // Supplies today's local date; only the time of day is replaced below.
    localtime_r(&now, &local);
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // Lets mktime work out whether summer time applies at the new time. Keeping the present flag
    // could put the result an hour off on a day when the clocks change.
    local.tm_isdst = -1;
    const std::time_t wanted = std::mktime(&local);
    if (wanted == static_cast<std::time_t>(-1)) {
        why = "the time cannot be represented";
        return false;
    }
    timespec ts{};
    ts.tv_sec = wanted;
    if (clock_settime(CLOCK_REALTIME, &ts) != 0) {
        // errno is read straight after the failed call, before anything else can overwrite it.
        why = errno == EPERM ? "the system does not allow this program to set the clock"
                             : std::strerror(errno);
        return false;
    }
    return true;
}

AdjustOutcome AdjustComputerClock(const std::string& editH, const std::string& editM,
                                  const std::string& editS, const ClockSetter& setter) {
    AdjustOutcome out;
    int h = 0, m = 0, s = 0;
    if (!ReadIntField(editH, h) || !ReadIntField(editM, m) || !ReadIntField(editS, s)) {
        out.line1 = "Error in the set time input fields";
        return out;
    }
    // Three zeros are refused before the setter is called; 0, 0, 1 goes through.
    if (h == 0 && m == 0 && s == 0) {
        out.line1 = "Clock values must be set to exact computer time";
        return out;
    }
    std::string why;
    // An empty setter counts as a failure, with no reason in line2. Filling line1 is what makes
    // ok() false.
    if (!setter || !setter(h, m, s, why)) {
        out.line1 = "The computer clock was not set";
        out.line2 = why;
    }
    return out;
}

}  // namespace qnw
