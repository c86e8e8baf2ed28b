#pragma once
// The profile the sky and continuum subtractions let the user correct before their
// statement: measured in the zones, shown in the profile editor, written to a QN1 file.
#include <QString>

#include "fabryperot/night_sky_ops.h"

class QLabel;
class QProgressBar;

namespace qnw {

// Measures the mean profile of the zones of `v` (fin, fzones, and fref with modeRef 1)
// with the progress shown on `label` and `bar`, lets the user correct it in the editor
// under `title` and `code`, and writes it to v.fprof. 0 to go on with the statement; a
// failure shows its error box and gives 1, as does the editor closed without going on.
int EditZoneProfile(QLabel* label, QProgressBar* bar, const SubstractOHValues& v, const QString& title,
                    const QString& code);

}  // namespace qnw
