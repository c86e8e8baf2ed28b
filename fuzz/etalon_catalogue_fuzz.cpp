// The etalon catalogue as H09 reads it: the list, every record, and the read-out across
// the frame for each record's curve.
#include <string>

#include "fuzz/fuzz_support.h"
#include "tools/etalon_catalogue.h"

using namespace qnw;

// Feeds the input in as a catalogue file, lists its names, then reads records back by their index
// in that list, so the two readers are checked against each other.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::ScratchFile("qnw_pf.txt");
    fuzz::WriteScratchFile(path, fuzz::AsText(data, size));
    const EtalonCatalogue c = ReadEtalonNames(path);
    fuzz::Require(c.opened, "the file opens");
    fuzz::Require(c.etalons.size() <= static_cast<std::size_t>(kMaxEtalons), "no more etalons than held");
    for (const EtalonSummary& e : c.etalons)
        fuzz::Require(e.name.size() <= static_cast<std::size_t>(kEtalonLineLength), "a name is one line");
    const int n = static_cast<int>(c.etalons.size());
    // At most four records are followed, which bounds the work of a case however long the list is.
    for (int k = 0; k < n && k < 4; ++k) {
        const EtalonRecordRead r = ReadEtalonRecord(path, k);
        fuzz::Require(r.record.found, "every listed etalon has a record");
        fuzz::Require(r.record.points.size() <= static_cast<std::size_t>(kMaxEtalonCurvePoints),
                      "no more points than held");
        EtalonPlot plot;
        plot.lambdaMin = r.record.summary.lambdaMin;
        plot.lambdaMax = r.record.summary.lambdaMax;
        // The negated comparison also catches a NaN limit. Equal limits of 5000 become 5000 to
        // 5001, so the plot has a span to divide by.
        if (!(plot.lambdaMax > plot.lambdaMin)) plot.lambdaMax = plot.lambdaMin + 1.0f;
        // The stride of 37 samples the frame from its left edge instead of reading out every
        // column.
        for (int x = plot.x0; x <= plot.X1(); x += 37) {
            const EtalonReadout o = ComputeEtalonReadout(plot, r.record, x, 100, 299705.0f);
            fuzz::Require(!o.values[0].empty() && !o.values[9].empty(), "every value shown");
        }
    }
    return 0;
}
