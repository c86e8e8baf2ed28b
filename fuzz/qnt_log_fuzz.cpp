// A QNT acquisition log read by both of its readers: the E01 scan (through the table model
// that builds the channel-by-cycle table from it) and the integration task, whose cube is
// the one the log announces so that its header checks are passed as often as possible.
// Whatever a reader accepts names its QNA files inside the log's directory.
#include <algorithm>
#include <cstdio>
#include <string>

#include "fuzz/fuzz_support.h"
#include "instruments/photon_files.h"
#include "instruments/qna_table_ops.h"

using namespace qnw;

namespace {

void RequireLines(const std::optional<GeneralErrorLines>& wrong) {
    if (wrong) fuzz::Require(!wrong->line1.empty() && !wrong->line2.empty(), "a message to show");
}

void RequireSound(const QntLog& log, const std::string& directory) {
    fuzz::Require(log.fileNameWord && log.fileNameWord->size() == 12, "a file name word");
    fuzz::Require(log.prefix.size() == 4 && log.prefix.find('/') == std::string::npos,
                  "a prefix without a directory");
    int cycles = 0;
    for (const QntAcquisition& a : log.acquisitions) {
        cycles = std::max(cycles, a.cycle);
        const std::string path = QnaFilePath(directory, log.prefix, a.cycle, a.channel);
        fuzz::Require(path.compare(0, directory.size(), directory) == 0 &&
                          path.find('/', directory.size() + 1) == std::string::npos,
                      "a QNA file of the log's directory");
        fuzz::Require(log.Find(a.channel, a.cycle) != nullptr, "each acquisition found");
    }
    fuzz::Require(log.cycles == cycles, "the largest cycle");
    for (const QntNote& note : log.notes)
        fuzz::Require(note.line.compare(0, 3, note.observerComment ? "###" : "!!!") == 0,
                      "a note is a note");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::ScratchFile("obs.QNT");
    fuzz::WriteScratchFile(path, fuzz::AsText(data, size));
    const std::string directory = QntLogDirectory(path);

    QntLog scanned;
    {
        const PhotonFile file(std::fopen(path.c_str(), "rb"));
        fuzz::Require(file != nullptr, "the log opens");
        const auto wrong = ReadQntLogForScan(file.get(), path, scanned);
        RequireLines(wrong);
        if (!wrong) RequireSound(scanned, directory);
    }

    // The table of the E01 dialog: one column per channel, one row per cycle the log holds.
    // Both counts come from four columns, so a table holds up to 9999 x 9999 boxes, as many
    // as the log announces; past a million the scan only costs time here.
    const long long boxes = static_cast<long long>(std::max(scanned.channels.value_or(0), 0)) *
                            std::max(scanned.cycles, 0);
    if (boxes <= (1 << 20)) {
        QnaTableModel model;
        const std::vector<GeneralErrorLines> messages = model.Scan(path);
        if (messages.empty()) {
            fuzz::Require(model.HasTable(), "a scan without a message leaves a table");
            const BoxTable& table = model.Table();
            fuzz::Require(table.codes.size() == static_cast<std::size_t>(table.channels) *
                                                    static_cast<std::size_t>(table.cycles),
                          "one box per channel and cycle");
            fuzz::Require(model.CompleteCycles() >= 0 && model.CompleteCycles() <= table.cycles,
                          "complete cycles of the table");
            for (int k = 1; k <= table.cycles; ++k) {
                (void)model.RowLabel(k);
                for (int c = 1; c <= table.channels && c <= 64; ++c) (void)model.CellText(k, c);
            }
        } else {
            fuzz::Require(!model.HasTable(), "a refused scan leaves no table");
        }
    }

    // The task checks the header against its cube: take the cube the log describes.
    const QntCubeSize cube{scanned.width.value_or(size > 0 ? data[0] : 0),
                           scanned.height.value_or(size > 1 ? data[1] : 0),
                           scanned.channels.value_or(size > 2 ? data[2] : 0)};
    QntLog log;
    {
        const PhotonFile file(std::fopen(path.c_str(), "rb"));
        const auto wrong = ReadQntLogForTask(file.get(), path, cube, log);
        RequireLines(wrong);
        if (!wrong) {
            RequireSound(log, directory);
            fuzz::Require(log.bytesPerEvent == 2 || log.bytesPerEvent == 4 || log.bytesPerEvent == 8,
                          "an event size");
            fuzz::Require(log.exposureSeconds && *log.exposureSeconds >= 0, "an exposure time");
            fuzz::Require(log.width == cube.lx && log.height == cube.ly && log.channels == cube.lz,
                          "the cube's dimensions");
            fuzz::Require(log.ReferenceFrames() >= 0, "a frame count");
        }
    }
    return 0;
}
