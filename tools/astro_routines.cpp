#include "tools/astro_routines.h"

#include <algorithm>
#include <cmath>

namespace qnw {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kDegToRad = kPi / 180.0;

bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int MonthLength(int month, int year) {
    static constexpr int kLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && IsLeapYear(year)) return 29;
    return kLengths[month - 1];
}

// Greenwich mean sidereal time in hours, [0, 24), at Julian day `jd` (UT).
double GreenwichSiderealHours(double jd) {
    double g = std::fmod(18.697374558 + 24.06570982441908 * (jd - 2451545.0), 24.0);
    if (g < 0.0) g += 24.0;
    return g;
}

}  // namespace

double JulianDay(float day, int month, int year) {
    // Historical years have no year 0: 1 BC is the astronomical year 0.
    int y = year < 0 ? year + 1 : year;
    int m = month;
    if (month < 3) {
        m += 12;
        y -= 1;
    }
    double b = 0.0;
    if (year > 1582 || (year == 1582 && (month > 10 || (month == 10 && day >= 15.0f)))) {
        const double a = std::floor(y / 100.0);
        b = std::floor(2.0 - a + a / 4.0);
    }
    // A true floor already handles negative years; no further offset is needed there.
    const double c = std::floor(365.25 * y - 694025.0);
    const double d = std::floor(30.6001 * (m + 1));
    return (b + c + d) + static_cast<double>(day) - 0.5 + 2415020.0;
}

double LocalSiderealTime(int day, int month, int year, int hour, int minute, int second,
                         double siteLongitude) {
    const double j0 = JulianDay(static_cast<float>(day), month, year);
    const float u = static_cast<float>(hour) + static_cast<float>(minute) * (1.0f / 60.0f) +
                    static_cast<float>(second) * (1.0f / 3600.0f);
    const double j = j0 + u * (1.0 / 24.0);
    const double t = (j - 2451545.0) * (1.0 / 36525.0);
    // Evaluated at the instant itself, so adding u once more gives the sidereal rate
    // 1.0027379 to first order.
    double g = 6.697374538888889 + 2400.0513369072223 * t + 2.5862222222222222e-5 * t * t -
               1.7222222222222222e-9 * t * t * t;
    g = std::fmod(g, 24.0);
    if (g < 0.0) g += 24.0;
    double s = g + u + siteLongitude * (1.0 / 15.0);
    s -= 24.0 * std::floor(s / 24.0);
    if (s >= 24.0) s -= 24.0;
    if (s < 0.0) s += 24.0;
    return s;
}

Sexagesimal DecimalToSexagesimal(float x) {
    const double v = std::fabs(static_cast<double>(x));
    double whole = std::trunc(v);
    const double rest = v - whole;
    double minutes = std::trunc(rest * 60.0);
    double seconds = (rest - minutes / 60.0) * 3600.0;
    // Rounding can leave the seconds a hair outside [0, 60).
    if (seconds < 0.0) {
        seconds += 60.0;
        minutes -= 1.0;
    }
    if (seconds >= 60.0) {
        seconds -= 60.0;
        minutes += 1.0;
    }
    if (minutes >= 60.0) {
        minutes -= 60.0;
        whole += 1.0;
    }
    if (minutes < 0.0) {
        minutes += 60.0;
        whole -= 1.0;
    }
    Sexagesimal out;
    out.whole = static_cast<int>(whole);
    out.minutes = static_cast<int>(minutes);
    out.seconds = static_cast<float>(seconds);
    if (x < 0.0f) {
        // The sign goes on the first non-zero component so that the join reads it back.
        if (out.whole != 0)
            out.whole = -out.whole;
        else if (out.minutes != 0)
            out.minutes = -out.minutes;
        else
            out.seconds = -out.seconds;
    }
    return out;
}

float SexagesimalToDecimal(int whole, int minutes, float seconds) {
    double sign = 1.0;
    if (whole != 0)
        sign = whole < 0 ? -1.0 : 1.0;
    else if (minutes != 0)
        sign = minutes < 0 ? -1.0 : 1.0;
    else
        sign = seconds < 0.0f ? -1.0 : 1.0;
    const double value = std::abs(whole) +
                         (std::abs(minutes) * (1.0 / 60.0) +
                          std::fabs(static_cast<double>(seconds)) * (1.0 / 3600.0));
    return static_cast<float>(sign * value);
}

float HeliocentricCorrection(double julianDay, float rightAscension, float declination,
                             double siteLatitude, double siteLongitude) {
    const double a = 15.0 * rightAscension * kDegToRad;
    const double d = declination * kDegToRad;
    const double sinD = std::sin(d);
    const double cosD = std::cos(d);

    // Ecliptic latitude and longitude of the object (obliquity 23.446 degrees).
    const double sb = sinD * 0.91744 - std::sin(a) * cosD * 0.39788;
    const double cb = std::sqrt(std::max(0.0, 1.0 - sb * sb));
    double annual = 0.0;
    if (cb > 1e-12) {
        // Both atan2 arguments carry the same factor cb, so it need not be divided out;
        // at the ecliptic pole (cb = 0) the annual terms vanish and the longitude is moot.
        const double lambda =
            std::atan2(sinD * 0.39788 + cosD * 0.91744 * std::sin(a), cosD * std::cos(a));

        // Days since JD 2433283.0, where the Sun's mean anomaly is 6.257371 rad and its mean
        // longitude 4.89694 rad, both referred to the equinox of the date.
        const double days = julianDay - 2433283.0;
        const double g = 0.017202 * days + 6.257371;
        // Tropical rate of the mean longitude, so that the Sun's longitude stays referred to
        // the equinox of the date like the object's coordinates.
        const double sunLongitude =
            4.89694 + 0.0172027914 * days + 0.0335 * std::sin(g) + 0.00035 * std::sin(2.0 * g);
        annual = 29.765 * cb * std::sin(sunLongitude - lambda) +
                 0.499 * cb * std::sin(4.92322 - lambda);
    }

    // Earth's rotation: the site moves east at 0.4651 cos(latitude) km/s, which approaches
    // an object east of the meridian (negative hour angle).
    const double localSidereal =
        GreenwichSiderealHours(julianDay) * 15.0 * kDegToRad + siteLongitude * kDegToRad;
    const double hourAngle = localSidereal - a;
    const double rotation =
        -0.4651 * std::cos(siteLatitude * kDegToRad) * cosD * std::sin(hourAngle);

    return static_cast<float>(annual + rotation);
}

float DateToDecimalYear(int year, int month, int day, float hour) {
    double n = 0.0;
    const int monthsBefore = std::clamp(month - 1, 0, 12);
    for (int i = 1; i <= monthsBefore; ++i) n += MonthLength(i, year);
    n += day - 1 + hour * (1.0 / 24.0);
    return static_cast<float>(year + n * (1.0 / 365.24));
}

CalendarDate DecimalYearToDate(float decimalYear) {
    const double y = static_cast<double>(decimalYear);
    CalendarDate out;
    const double whole = std::floor(y);
    out.year = static_cast<int>(whole);
    double n = (y - whole) * 365.24;
    int i = 0;
    while (i < 12 && MonthLength(i + 1, out.year) <= n) {
        n -= MonthLength(i + 1, out.year);
        ++i;
    }
    out.month = i + 1;
    const double dayFloor = std::floor(n);
    out.day = static_cast<int>(dayFloor) + 1;
    out.hour = static_cast<float>((n - dayFloor) * 24.0);
    return out;
}

EquatorialPosition PrecessCoordinates(float epoch1, float epoch2, float rightAscension,
                                      float declination) {
    const double a = 15.0 * rightAscension * kDegToRad;
    const double d = declination * kDegToRad;

    // Epochs are taken at 0 h of their day; the hour does not matter at this precision.
    const CalendarDate date1 = DecimalYearToDate(epoch1);
    const CalendarDate date2 = DecimalYearToDate(epoch2);
    const double j1 = JulianDay(static_cast<float>(date1.day), date1.month, date1.year);
    const double j2 = JulianDay(static_cast<float>(date2.day), date2.month, date2.year);

    // Newcomb's angles, tropical centuries from B1900.0.
    constexpr double kPerTropicalCentury = 2.7379092633269358e-5;
    const double bigT = (j1 - 2415020.313) * kPerTropicalCentury;
    const double t = (j2 - j1) * kPerTropicalCentury;
    constexpr double kArcsecToRad = kDegToRad / 3600.0;
    const double zetaSec = (2304.25 + 1.396 * bigT) * t + 0.302 * t * t + 0.018 * t * t * t;
    const double zeta = zetaSec * kArcsecToRad;
    const double z = (zetaSec + 0.791 * t * t + 0.001 * t * t * t) * kArcsecToRad;
    const double theta =
        ((2004.682 - 0.853 * bigT) * t - 0.426 * t * t - 0.042 * t * t * t) * kArcsecToRad;

    const double cosD = std::cos(d);
    const double sinD = std::sin(d);
    const double bigA = cosD * std::sin(a + zeta);
    const double bigB =
        std::cos(theta) * cosD * std::cos(a + zeta) - std::sin(theta) * sinD;
    const double bigC =
        std::sin(theta) * cosD * std::cos(a + zeta) + std::cos(theta) * sinD;

    double a2 = std::atan2(bigA, bigB);
    if (a2 < 0.0) a2 += 2.0 * kPi;
    a2 += z;
    // atan2 keeps full precision near the poles where an arcsine would not.
    const double d2 = std::atan2(bigC, std::hypot(bigA, bigB));

    double alpha2 = a2 / kDegToRad / 15.0;
    alpha2 -= 24.0 * std::floor(alpha2 / 24.0);
    EquatorialPosition out;
    out.rightAscension = static_cast<float>(alpha2);
    if (out.rightAscension >= 24.0f) out.rightAscension -= 24.0f;
    out.declination = static_cast<float>(d2 / kDegToRad);
    return out;
}

}  // namespace qnw
