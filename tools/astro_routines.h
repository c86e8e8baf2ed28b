#pragma once
// Small astronomical routines shared by the observation tools: Julian day, sidereal time,
// sexagesimal split and join, decimal years, precession and the heliocentric correction.
//
// Units: right ascension and sidereal time in decimal hours; declination, latitude and
// longitude in decimal degrees (longitude positive to the east); dates as day, month (1-12)
// and year; times in Universal Time. Years before 1 are historical years (-585 is 585 BC,
// the year before 1 is -1). The routines keep no state and are re-entrant.

namespace qnw {

// Julian day of an instant; `day` may carry a fraction of the day (1.5 January 2000 is
// 2451545.0). Gregorian calendar from 15 October 1582, Julian calendar before. Month 13 is
// read as January of the next year.
double JulianDay(float day, int month, int year);

// Local mean sidereal time in hours, 0 <= value < 24, at the given UT instant for a site at
// `siteLongitude` degrees (east positive).
double LocalSiderealTime(int day, int month, int year, int hour, int minute, int second,
                         double siteLongitude);

// A decimal value split into whole part, minutes and seconds. The sign sits on the whole
// part; for -1 < x < 0 the whole part is 0 and the sign sits on the minutes, or on the
// seconds when the minutes are 0.
struct Sexagesimal {
    int whole = 0;
    int minutes = 0;
    float seconds = 0.0f;
};
Sexagesimal DecimalToSexagesimal(float x);

// The inverse: the sign comes from the first non-zero of whole, minutes, seconds.
float SexagesimalToDecimal(int whole, int minutes, float seconds);

// Radial-velocity correction in km/s, to be added to velocities measured at Julian day
// `julianDay` (UT) from a site at `siteLatitude`/`siteLongitude` degrees (east positive),
// for an object at `rightAscension` hours and `declination` degrees referred to the
// equinox of the date. Low-precision solar theory: good to a few hundredths of a km/s.
float HeliocentricCorrection(double julianDay, float rightAscension, float declination,
                             double siteLatitude, double siteLongitude);

// Decimal year of a UT date; the year is taken as 365.24 days long.
float DateToDecimalYear(int year, int month, int day, float hour);

// The date of a decimal year. Within the last 0.24 day of a 365-day year the month is 13
// (day 1), which JulianDay reads as 1 January of the next year.
struct CalendarDate {
    int year = 0;
    int month = 1;
    int day = 1;
    float hour = 0.0f;
};
CalendarDate DecimalYearToDate(float decimalYear);

// Mean equatorial coordinates precessed from `epoch1` to `epoch2` (decimal years).
// Right ascension in hours (result in [0, 24)), declination in degrees. No proper motion.
struct EquatorialPosition {
    float rightAscension = 0.0f;
    float declination = 0.0f;
};
EquatorialPosition PrecessCoordinates(float epoch1, float epoch2, float rightAscension,
                                      float declination);

}  // namespace qnw
