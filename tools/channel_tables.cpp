/*
 * Turns the current parameter set into a text report: a block of its values, then two tables with
 * a row per channel and a column per order from -3 to +3. BuildChannelTables takes the set, has it
 * checked, and formats it only when no refusal comes back. Velocity cells are computed from the
 * wavelength of the same cell, so a change to ChannelWavelength moves both tables.
 */
#include "tools/channel_tables.h"

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <locale.h>

#include "common/c_locale.h"
#include "common/control_graphic.h"
#include "common/text_utils.h"

namespace qnw {
namespace {

// Text beyond 511 bytes is cut: vsnprintf returns the length it wanted, not what it stored, so the
// count is capped to the buffer. A negative return adds nothing.
__attribute__((format(printf, 2, 3))) void Append(std::string& out, const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n > 0) out.append(line, static_cast<std::size_t>(n) < sizeof line ? n : sizeof line - 1);
}

void AppendTable(std::string& out, const ParameterSet& set, bool velocities) {
    out += "\n\n  Chnl     -3        -2        -1         0        +1        +2        +3\n";
    for (int k = 0; k < set.lz; ++k) {
        double v[7];
        // Order j sits at v[j + 3], so -3 lands in v[0] and +3 in v[6].
        for (int j = -3; j <= 3; ++j)
            v[j + 3] = velocities ? ChannelVelocity(set, k, j) : ChannelWavelength(set, k, j);
        Append(out, "\n%5d%10.2f%10.2f%10.2f%10.2f%10.2f%10.2f%10.2f", k + 1, v[0], v[1], v[2],
               v[3], v[4], v[5], v[6]);
    }
}

}  // namespace

MaybeRefusal CheckChannelTableParameters(const ParameterSet& set) {
    // Either would divide by zero and fill the tables with infinities.
    if (set.lz < 1)
        return DialogRefusal{"Impossible to tabulate the channels",
                             "The number of channels must be at least 1", ""};
    // Written as !(x > 0) so that a NaN is refused too, which x <= 0 would let through.
    if (!(set.xlneb > 0.0f) || !(set.clight > 0.0f))
        return DialogRefusal{"Impossible to tabulate the channels",
                             "The object zero lambda and the light velocity must be above 0", ""};
    return std::nullopt;
}

// With xil 8, lz 40 and xl1 6560, k = 10 and j = -1 give -8 + 10 * 0.2 + 6560 = 6554. lz must not
// be 0.
double ChannelWavelength(const ParameterSet& set, int k, int j) {
    return j * static_cast<double>(set.xil) + k * (static_cast<double>(set.xil) / set.lz) +
           set.xl1;
}

// With xlneb 6000, clight 300000 and corrv 5, a wavelength of 6002 gives 100 + 5 = 105.
double ChannelVelocity(const ParameterSet& set, int k, int j) {
    return (ChannelWavelength(set, k, j) - set.xlneb) * set.clight / set.xlneb + set.corrv;
}

std::string FormatChannelTables(const ParameterSet& set, const std::string& dateTimeStamp) {
    // Stands before the first Append, because vsnprintf takes its decimal separator from the
    // locale in force.
    ScopedCLocale c_locale;
    std::string out;
    std::string directory, base, extension;
    SplitPath(set.parameterFileName, directory, base, extension);
    const double lz = set.lz;
    const double meanVelocity = static_cast<double>(set.vr0) + set.corrv;
    // The shift is taken at the wavelength of channel 1, as the tables are.
    const double meanLambda = set.xlneb + set.xl1 * meanVelocity / set.clight;

    Append(out, "DADEVu  QNwT1  --  Information on channels  [A02]  --  %s\n",
           dateTimeStamp.c_str());
    Append(out, "\nParameter file                : %s.%s", base.c_str(), extension.c_str());
    Append(out, "\nNb of channels                : %d", set.lz);
    Append(out, "\nInterference order            : %d at %9.2f Angstroems", set.p, set.xlp);
    Append(out, "\nCalibration reference lambda  : %9.2f Angstroems", set.xleta);
    Append(out, "\nCalibration scanning lambda   : %9.2f Angstroems", set.xlbeta);
    Append(out, "\nObject zero lambda            : %9.2f Angstroems", set.xlneb);
    Append(out, "\nObject scanning lambda        : %9.2f Angstroems", set.xlbneb);
    Append(out, "\nObject mean radial velocity   : %9.2f km/s", set.vr0);
    Append(out, "\nHeliocentric correction       : %9.2f km/s", set.corrv);
    Append(out, "\nObject lambda at mean RV      : %9.2f Angstroems for %9.2f km/s", meanLambda,
           meanVelocity);
    Append(out, "\nInterfringe                   : %9.2f Angstroems", set.xil);
    Append(out, "\nInterfringe                   : %9.2f km/s", set.xikms);
    Append(out, "\nOne channel                   : %9.2f Angstroems", set.xil / lz);
    Append(out, "\nOne channel                   : %9.2f km/s", set.xikms / lz);
    Append(out, "\nReference dephased channel #1 : %9.2f Angstroems", set.xl1);
    out += "\n\n\n1) Channels -> wavelength (Angstroems)";
    AppendTable(out, set, false);
    out += "\n\n\n2) Channels -> radial velocities (km/s) [with heliocentric correction]";
    AppendTable(out, set, true);
    return out;
}

std::variant<DialogRefusal, std::string> BuildChannelTables() {
    // One copy serves both the check and the report, so the divisors checked are the ones used.
    const ParameterSet set = CurrentParameters();
    if (MaybeRefusal refusal = CheckChannelTableParameters(set)) return *refusal;
    return FormatChannelTables(set, DateTimeStamp());
}

}  // namespace qnw
