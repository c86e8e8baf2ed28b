#pragma once
// The H09 plot, drawn without a window: frame, finesse and wavelength grids, titles, the
// coating transmission and the finesse that follows from it, and the read-out panel at the
// right of the frame.
#include <QImage>

#include "tools/etalon_catalogue.h"

namespace qnw {

// A white picture of the plot's size.
QImage BlankEtalonPicture(const EtalonPlot& plot);

// Frame, grids, axis texts and titles of the record.
void DrawEtalonCurves(QImage& picture, const EtalonPlot& plot, const EtalonRecord& record);

// The transmission curve (blue), then the finesse curve (red), clipped to the frame.
void DrawEtalonTransmissionAndFinesse(QImage& picture, const EtalonPlot& plot,
                                      const EtalonRecord& record);

// Wipes the read-out panel and writes its ten label and value pairs.
void DrawEtalonReadout(QImage& picture, const EtalonPlot& plot, const EtalonReadout& readout);

}  // namespace qnw
