/*
 * Computes the air mass of an object through one night and the texts that go with it.
 * PrepareVisibility comes first: it precesses the object to the chart date and stores the terms
 * that stay fixed over the night. LocalTimeOfColumn and ColumnAfterMidnight turn a pixel column
 * into an hour and a day flag, which AirMassAt combines with that setup.
 */
#include "tools/visibility_chart.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "nucleus/function_dialog_model.h"
#include "tools/astro_routines.h"

namespace qnw {

LtUtCheck CheckChartLtUt(const std::string& editTLTU) {
    LtUtCheck c;
    int v = 0;
    if (!ReadIntField(editTLTU, v)) {
        c.line1 = "Invalid LT-UT input field";
        return c;
    }
    if (v < -12 || v > 12) {
        c.line1 = "Invalid LT-UT input field";
        c.line2 = "must be between -12 and +12 hours";
        return c;
    }
    c.ok = true;
    c.ltUt = v;
    return c;
}

float ChartEpochOf(int day, int month, int year) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int days = 0;
    // For 1 March 2023 this sums 31 + 28 = 59 days, hence about 2023.16. The bound on 12 keeps the
    // index inside the table.
    for (int m = 1; m < month && m <= 12; ++m) days += kDays[m - 1];
    return static_cast<float>(year) + static_cast<float>(days + day - 1) / 365.24f;
}

VisibilitySetup PrepareVisibility(const TObjectEntry& object, int day, int month, int year,
                                  float siteLongitude, float siteLatitude, int siteLtUt) {
    VisibilitySetup s;
    s.ChartDay = day;
    s.ChartMonth = month;
    s.ChartYear = year;
    const float alpha0 = SexagesimalToDecimal(object.AlphaH, object.AlphaM, object.AlphaS);
    // The sign is a separate factor because a degree field of 0 cannot carry it, as in -0d 30'.
    const float delta0 =
        SexagesimalToDecimal(object.DeltaD, object.DeltaM, object.DeltaS) * object.DeltaSign;
    const EquatorialPosition p =
        PrecessCoordinates(object.Epoch, ChartEpochOf(day, month, year), alpha0, delta0);
    s.ObjectAlpha = p.rightAscension;
    s.ObjectDelta = p.declination;
    s.SiteLongitude = siteLongitude;
    s.SiteLatitude = siteLatitude;
    s.SiteLtUt = siteLtUt;
    const float k = 3.14159f / 180.0f;
    // The fixed terms of sin h = sin(lat) sin(dec) + cos(lat) cos(dec) cos(H), to be redone if
    // latitude or declination changes. With both at 45 degrees each term is 0.5, so the air mass
    // is 1 on the meridian and 2 six hours away.
    s.SinProduct = std::sin(siteLatitude * k) * std::sin(s.ObjectDelta * k);
    s.CosProduct = std::cos(siteLatitude * k) * std::cos(s.ObjectDelta * k);
    return s;
}

float AirMassAt(const VisibilitySetup& s, float localTime, bool nextDay) {
    // UT hours below 0 or from 24 fall on the neighbouring days; the routine takes them
    // through the day number.
    float u = localTime - static_cast<float>(s.SiteLtUt) + (nextDay ? 24.0f : 0.0f);
    // With LT-UT = 2, 1 h after midnight gives 1 - 2 + 24 = 23 h UT, still on the chart day; with
    // LT-UT = -5, 22 h gives 27, so 3 h on the next day.
    int day = s.ChartDay;
    while (u < 0.0f) {
        u += 24.0f;
        --day;
    }
    while (u >= 24.0f) {
        u -= 24.0f;
        ++day;
    }
    const Sexagesimal t = DecimalToSexagesimal(u);
    const double lst = LocalSiderealTime(day, s.ChartMonth, s.ChartYear, t.whole, t.minutes,
                                         static_cast<int>(t.seconds), s.SiteLongitude);
    const float h = static_cast<float>(lst) - s.ObjectAlpha;
    // h is in hours and 0.2618 is 15 degrees in radians; the cosine repeats every 24 h, so h needs
    // no wrapping.
    const float sinH = std::cos(0.2618f * h) * s.CosProduct + s.SinProduct;
    return sinH >= 0.0001f ? 1.0f / sinH : 99.0f;
}

float LocalTimeOfColumn(int x, int frameX0, float hoursPerPixel, int graphHours) {
    // On the default frame a 16-hour chart starts at x = 20 with -8, wrapped to 16 h, and ends at
    // x = 663 with 8 h.
    float t = static_cast<float>(x - frameX0) * hoursPerPixel - static_cast<float>(graphHours / 2);
    if (t < 0.0f) t += 24.0f;
    if (t >= 24.0f) t -= 24.0f;
    return t;
}

bool ColumnAfterMidnight(int x, int frameX0, float hoursPerPixel, int graphHours) {
    // Tested on the unwrapped time, since the wrap loses the day: on the 24-hour chart both edges
    // read 12 h.
    return static_cast<float>(x - frameX0) * hoursPerPixel - static_cast<float>(graphHours / 2) >= 0.0f;
}

std::string ChartTitle(const TObjectEntry& o, const VisibilitySetup& s,
                       const std::string& siteText) {
    const Sexagesimal a = DecimalToSexagesimal(s.ObjectAlpha);
    const Sexagesimal d = DecimalToSexagesimal(std::fabs(s.ObjectDelta));
    char b[512];
    std::snprintf(b, sizeof b,
                  "%s  %2.2d/%2.2d/%4.4d  A=%2.2dh %2.2dm %.2fs  D=%s%2.2dd %2.2d' %.2f\""
                  "    %s  [LT-UT= %d h]",
                  o.Name.c_str(), s.ChartDay, s.ChartMonth, s.ChartYear, a.whole, a.minutes,
                  static_cast<double>(a.seconds), s.ObjectDelta >= 0.0f ? "+" : "-",
                  std::abs(d.whole), std::abs(d.minutes), std::fabs(static_cast<double>(d.seconds)),
                  siteText.c_str(), s.SiteLtUt);
    return b;
}

std::string ReadoutText(float localTime, float airMass) {
    const int h = static_cast<int>(localTime);
    // Truncated, so the minutes stay below 60: 22.75 h reads 22h 45mn.
    const int m = static_cast<int>((localTime - static_cast<float>(h)) * 60.0f);
    const char* format = airMass < 10.0f    ? "%2.2dh %2.2dmn -> %.2f"
                          : airMass < 100.0f ? "%2.2dh %2.2dmn -> %.1f"
                                             : "%2.2dh %2.2dmn -> %.0f";
    char b[64];
    std::snprintf(b, sizeof b, format, h, m, static_cast<double>(airMass));
    return b;
}

}  // namespace qnw
