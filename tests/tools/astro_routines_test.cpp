#include "tools/astro_routines.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qnw {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kRad = kPi / 180.0;

double Hms(double h, double m, double s) { return h + m / 60.0 + s / 3600.0; }

TEST(JulianDayTest, PublishedDates) {
    struct Case {
        int year, month;
        float day;
        double jd;
    };
    const Case cases[] = {
        {2000, 1, 1.5f, 2451545.0},     // J2000.0
        {2000, 1, 1.0f, 2451544.5},
        {1957, 10, 4.81f, 2436116.31},  // launch of the first artificial satellite
        {1988, 1, 27.0f, 2447187.5},
        {1858, 11, 17.0f, 2400000.5},   // origin of the modified Julian day
        {1600, 12, 31.0f, 2305812.5},
        {1582, 10, 15.0f, 2299160.5},   // first Gregorian day
        {1582, 10, 4.0f, 2299159.5},    // last Julian day, the day before
        {837, 4, 10.3f, 2026871.8},
        {333, 1, 27.5f, 1842713.0},
        {-585, 5, 28.63f, 1507900.13},  // the eclipse of 585 BC
        {-1001, 7, 12.5f, 1356001.0},   // 12 July 1001 BC (astronomical year -1000)
        {-4713, 1, 1.5f, 0.0},          // origin of the Julian day
        {1999, 13, 1.0f, 2451544.5},    // month 13 is January of the next year
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(JulianDay(c.day, c.month, c.year), c.jd, 2e-6)
            << c.year << "-" << c.month << "-" << c.day;
    }
}

TEST(LocalSiderealTimeTest, PublishedSiderealTimes) {
    struct Case {
        int day, month, year, hour, minute, second;
        double longitude;
        double hours;
    };
    const double gmst0 = Hms(13, 10, 46.3668);  // 1987 April 10, 0 h UT
    const double gmst1 = Hms(8, 34, 57.0896);   // 1987 April 10, 19h21m UT
    const Case cases[] = {
        {10, 4, 1987, 0, 0, 0, 0.0, gmst0},
        {10, 4, 1987, 19, 21, 0, 0.0, gmst1},
        {10, 4, 1987, 19, 21, 0, -77.0651, gmst1 - 77.0651 / 15.0},
        {10, 4, 1987, 0, 0, 0, 180.0, gmst0 + 12.0 - 24.0},
        {10, 4, 1987, 0, 0, 0, -180.0, gmst0 - 12.0},
        {10, 4, 1987, 19, 21, 0, 179.999, gmst1 + 179.999 / 15.0},
        {10, 4, 1987, 19, 21, 0, -179.999, gmst1 - 179.999 / 15.0 + 24.0},
        {1, 1, 2000, 12, 0, 0, 0.0, 18.697374558},  // GMST at J2000.0
    };
    for (const Case& c : cases) {
        const double lst = LocalSiderealTime(c.day, c.month, c.year, c.hour, c.minute,
                                             c.second, c.longitude);
        EXPECT_GE(lst, 0.0);
        EXPECT_LT(lst, 24.0);
        EXPECT_NEAR(lst, c.hours, 0.005 / 3600.0) << c.hour << "h lon " << c.longitude;
    }
}

TEST(SexagesimalTest, SplitAndJoin) {
    struct Case {
        float x;
        int whole, minutes;
        float seconds;
    };
    const Case cases[] = {
        {10.5f, 10, 30, 0.0f},
        {-10.5f, -10, 30, 0.0f},
        {-10.25125f, -10, 15, 4.5f},  // seconds keep their fraction for negative values
        {13.1795463f, 13, 10, 46.367f},
        {-0.5f, 0, -30, 0.0f},        // within a unit of zero the minutes carry the sign
        {-0.01f, 0, 0, -36.0f},       // ... or the seconds
        {-0.25125f, 0, -15, 4.5f},
        {0.0f, 0, 0, 0.0f},
        {123.456f, 123, 27, 21.6f},
    };
    for (const Case& c : cases) {
        const Sexagesimal s = DecimalToSexagesimal(c.x);
        EXPECT_EQ(s.whole, c.whole) << c.x;
        EXPECT_EQ(s.minutes, c.minutes) << c.x;
        EXPECT_NEAR(s.seconds, c.seconds, 0.01) << c.x;
        EXPECT_NEAR(SexagesimalToDecimal(c.whole, c.minutes, c.seconds), c.x, 1e-5) << c.x;
        EXPECT_NEAR(SexagesimalToDecimal(s.whole, s.minutes, s.seconds), c.x, 1e-5) << c.x;
    }
    EXPECT_FLOAT_EQ(SexagesimalToDecimal(0, -30, 0.0f), -0.5f);
    EXPECT_FLOAT_EQ(SexagesimalToDecimal(-10, 30, 0.0f), -10.5f);
    EXPECT_FLOAT_EQ(SexagesimalToDecimal(0, 0, -36.0f), -0.01f);
    EXPECT_FLOAT_EQ(SexagesimalToDecimal(-10, -30, 0.0f), -10.5f);  // magnitudes after the sign
}

TEST(DecimalYearTest, DateToYearAndBack) {
    struct Case {
        int year, month, day;
        float hour;
        double decimalYear;
    };
    const Case cases[] = {
        {2000, 1, 1, 0.0f, 2000.0},
        {2001, 3, 1, 12.0f, 2001.0 + 59.5 / 365.24},
        {2000, 3, 1, 0.0f, 2000.0 + 60.0 / 365.24},  // 2000 is a leap year
        {2100, 3, 1, 0.0f, 2100.0 + 59.0 / 365.24},  // 2100 is not
        {1999, 12, 31, 12.0f, 1999.0 + 364.5 / 365.24},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(DateToDecimalYear(c.year, c.month, c.day, c.hour), c.decimalYear, 2e-4)
            << c.year << "-" << c.month << "-" << c.day;
        // A float decimal year holds the time of day to about an hour only.
        const CalendarDate d = DecimalYearToDate(static_cast<float>(c.decimalYear));
        EXPECT_EQ(d.year, c.year);
        EXPECT_EQ(d.month, c.month);
        EXPECT_EQ(d.day, c.day);
        EXPECT_NEAR(d.hour, c.hour, 1.1);
    }
    const CalendarDate start = DecimalYearToDate(2000.0f);
    EXPECT_EQ(start.year, 2000);
    EXPECT_EQ(start.month, 1);
    EXPECT_EQ(start.day, 1);
    EXPECT_FLOAT_EQ(start.hour, 0.0f);

    // The last 0.24 day of a 365-day year spills into a 13th month, read as January.
    const CalendarDate spill = DecimalYearToDate(2023.9995f);
    EXPECT_EQ(spill.year, 2023);
    EXPECT_EQ(spill.month, 13);
    EXPECT_EQ(spill.day, 1);
    EXPECT_DOUBLE_EQ(JulianDay(1.0f, spill.month, spill.year), JulianDay(1.0f, 1, 2024));
}

// The rigorous references below were computed with the IAU 1976 precession angles
// (T = 0 at J2000.0, t in Julian centuries to JD 2462088.69):
//   zeta  = 2306.2181 t + 0.30188 t^2 + 0.017998 t^3
//   z     = 2306.2181 t + 1.09468 t^2 + 0.018203 t^3
//   theta = 2004.3109 t - 0.42665 t^2 - 0.041833 t^3   (arcseconds).
// The same computation gives the published worked example of theta Persei
// (2h46m11.331s, +49d20'54.54" on 2028 Nov 13.19); as the routine takes no proper motion,
// that star enters with the motion already applied (2h44m12.975s, +49d13'39.90").
TEST(PrecessCoordinatesTest, AgreesWithRigorousPrecession) {
    struct Case {
        const char* name;
        double ra, dec;          // J2000.0
        double ra2, dec2;        // 2028 Nov 13.19
        double raToleranceSec;   // the right ascension loses precision near the pole
    };
    const Case cases[] = {
        {"theta Persei", Hms(2, 44, 12.975), Hms(49, 13, 39.90), Hms(2, 46, 11.331),
         Hms(49, 20, 54.54), 0.05},
        {"southern", 18.61564888888889, -29.256666666666668, 18.646224796980018,
         -29.23024164401951, 0.05},
        {"equator", 12.0, 0.0, 12.024659150527183, -0.16070718220946353, 0.05},
        {"near 0h", 23.9, -60.0, 23.925082587852597, -59.839334105165285, 0.05},
        {"near the pole", 2.5303027777777776, 89.2641111111111, 3.1715238304376516,
         89.38248190258504, 3.0},
    };
    const float epoch2 = DateToDecimalYear(2028, 11, 13, 0.19f * 24.0f);
    for (const Case& c : cases) {
        const EquatorialPosition p = PrecessCoordinates(
            2000.0f, epoch2, static_cast<float>(c.ra), static_cast<float>(c.dec));
        EXPECT_NEAR(p.rightAscension, c.ra2, c.raToleranceSec / 3600.0) << c.name;
        EXPECT_NEAR(p.declination, c.dec2, 0.5 / 3600.0) << c.name;
        // On the sky the error stays within half an arcsecond everywhere.
        const double raArcsec =
            (p.rightAscension - c.ra2) * 15.0 * 3600.0 * std::cos(c.dec2 * kRad);
        EXPECT_LT(std::fabs(raArcsec), 0.5) << c.name;
    }

    // Equal epochs leave the position alone, right ascension brought into [0, 24).
    const struct {
        float ra, dec, ra2;
    } same[] = {{5.5f, -30.25f, 5.5f}, {-1.0f, 10.0f, 23.0f}, {24.5f, 89.9f, 0.5f}};
    for (const auto& s : same) {
        const EquatorialPosition p = PrecessCoordinates(1990.5f, 1990.5f, s.ra, s.dec);
        EXPECT_NEAR(p.rightAscension, s.ra2, 1e-5);
        EXPECT_NEAR(p.declination, s.dec, 1e-5);
    }
}

// Independent reference for the heliocentric correction: the Earth's velocity is the time
// derivative of the Sun's geocentric position taken from the published low-precision solar
// elements (J2000 epoch: mean longitude 280.46646 + 36000.76983 T, mean anomaly
// 357.52911 + 35999.05029 T, eccentricity 0.016708634 - 0.000042037 T, equation of the
// centre), projected on the object's direction in the ecliptic of the date; the site's
// velocity is the rotation vector of the Earth (equatorial speed 0.46510 km/s) at the local
// sidereal time from the published GMST polynomial.
void SunPosition(double jd, double& x, double& y) {
    const double t = (jd - 2451545.0) / 36525.0;
    const double l0 = 280.46646 + 36000.76983 * t + 0.0003032 * t * t;
    const double m = (357.52911 + 35999.05029 * t - 0.0001537 * t * t) * kRad;
    const double e = 0.016708634 - 0.000042037 * t - 0.0000001267 * t * t;
    const double c = (1.914602 - 0.004817 * t - 0.000014 * t * t) * std::sin(m) +
                     (0.019993 - 0.000101 * t) * std::sin(2 * m) + 0.000289 * std::sin(3 * m);
    const double longitude = (l0 + c) * kRad;
    const double radius = 1.000001018 * (1 - e * e) / (1 + e * std::cos(m + c * kRad));
    x = radius * std::cos(longitude);
    y = radius * std::sin(longitude);
}

double ReferenceCorrection(double jd, double raHours, double decDeg, double latDeg,
                           double lonDeg) {
    constexpr double kAuKm = 149597870.7;
    const double h = 0.01;
    double x1, y1, x2, y2;
    SunPosition(jd - h, x1, y1);
    SunPosition(jd + h, x2, y2);
    // The Earth moves opposite to the Sun's apparent motion.
    const double vx = -(x2 - x1) / (2 * h) * kAuKm / 86400.0;
    const double vy = -(y2 - y1) / (2 * h) * kAuKm / 86400.0;
    const double t = (jd - 2451545.0) / 36525.0;
    const double eps = (23.4392911 - 0.0130042 * t) * kRad;
    const double a = raHours * 15.0 * kRad;
    const double d = decDeg * kRad;
    const double ux = std::cos(d) * std::cos(a);
    const double uy = std::cos(d) * std::sin(a);
    const double uz = std::sin(d);
    const double annual = vx * ux + vy * (uy * std::cos(eps) + uz * std::sin(eps));

    const double gmstDeg = 280.46061837 + 360.98564736629 * (jd - 2451545.0) +
                           0.000387933 * t * t - t * t * t / 38710000.0;
    const double theta = (gmstDeg + lonDeg) * kRad;
    const double speed = 0.46510 * std::cos(latDeg * kRad);
    // Eastward velocity of the site in equatorial axes.
    const double rotation = speed * (-std::sin(theta) * ux + std::cos(theta) * uy);
    return annual + rotation;
}

TEST(HeliocentricCorrectionTest, AgreesWithIndependentComputation) {
    struct Case {
        double jd;
        double ra, dec, lat, lon;
    };
    const double laSillaLat = -29.256667, laSillaLon = -70.746667;
    const double cfhtLat = 19.828294, cfhtLon = -155.471667;
    const double ohpLat = 43.931667, ohpLon = 5.713333;
    const Case cases[] = {
        {2448000.3, 5.5, -69.75, laSillaLat, laSillaLon},  // 1990, LMC
        {2451545.0, 0.0, 0.0, ohpLat, ohpLon},
        {2451723.75, 18.5, -29.2, laSillaLat, laSillaLon},
        {2455197.6, 12.5, 12.4, cfhtLat, cfhtLon},          // 2010, Virgo
        {2458000.1, 20.7, 42.3, ohpLat, ohpLon},
        {2460310.9, 3.8, 24.1, cfhtLat, cfhtLon},           // 2024
        {2460500.2, 9.0, 80.0, ohpLat, ohpLon},
        {2464000.5, 14.0, -60.0, laSillaLat, laSillaLon},   // 2033
        {2466000.4, 6.75, -16.7, cfhtLat, cfhtLon},         // 2039
        {2460400.4, 18.0, 66.555, ohpLat, ohpLon},          // near the ecliptic pole
        {2460400.4, 6.0, -66.555, laSillaLat, laSillaLon},  // the other pole
    };
    for (const Case& c : cases) {
        const float v = HeliocentricCorrection(c.jd, static_cast<float>(c.ra),
                                               static_cast<float>(c.dec), c.lat, c.lon);
        ASSERT_TRUE(std::isfinite(v)) << c.jd;
        EXPECT_NEAR(v, ReferenceCorrection(c.jd, c.ra, c.dec, c.lat, c.lon), 0.05)
            << "JD " << c.jd << " ra " << c.ra << " dec " << c.dec;
    }
}

TEST(HeliocentricCorrectionTest, RotationTermFollowsSiteAndHourAngle) {
    // Two sites on the same meridian at one instant differ only by their rotation terms,
    // so the difference isolates that term: an object six hours east of the meridian
    // (rising) approaches the site at 0.4651 cos(latitude) cos(declination) km/s.
    const double jd = 2451545.0;
    const double lst = 18.697374558;  // GMST at this instant, longitude 0
    const float ra = static_cast<float>(lst + 6.0 - 24.0);
    const float dec = 20.0f;
    const double pole = HeliocentricCorrection(jd, ra, dec, 90.0, 0.0);
    const struct {
        double lat, lon, expected;
    } cases[] = {
        {0.0, 0.0, 0.4651 * std::cos(20 * kRad)},
        {45.0, 0.0, 0.4651 * std::cos(45 * kRad) * std::cos(20 * kRad)},
        {-30.0, 0.0, 0.4651 * std::cos(30 * kRad) * std::cos(20 * kRad)},
        {0.0, 180.0, -0.4651 * std::cos(20 * kRad)},  // there the object is setting
        {0.0, 90.0, 0.0},                              // there it is on the meridian
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(HeliocentricCorrection(jd, ra, dec, c.lat, c.lon) - pole, c.expected, 2e-4)
            << c.lat << " " << c.lon;
    }
}

}  // namespace
}  // namespace qnw
