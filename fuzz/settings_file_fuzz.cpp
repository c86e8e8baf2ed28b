// The settings files the dialogs and tools read back at their next showing: the first byte
// picks the file (the clock's, the filter curves', the last parameter directory, and the
// F01, F02 and G01 dialogs' files of the working directory) and, for F02, the image; the
// rest is the file. Whatever a file holds, what is shown from it, saved and shown again,
// is the same: a damaged file never changes from one showing to the next.
#include <cstdlib>
#include <string>

#include "common/parameter_file.h"
#include "common/session.h"
#include "fuzz/fuzz_support.h"
#include "instruments/pytheas_cube.h"
#include "instruments/tiger_cube.h"
#include "instruments/tiger_positions.h"
#include "tools/filter_curves.h"
#include "tools/sidereal_clock.h"

using namespace qnw;

namespace {

void Clock(const std::string& dir) {
    const std::string path = dir + "/qnw_cloc.tmp";
    ClockSettings read;
    ReadClockSettings(path, read);
    const std::string again = dir + "/again_cloc.tmp";
    fuzz::Require(WriteClockSettings(again, read), "the clock's settings are written");
    ClockSettings back{-7, -7};
    ReadClockSettings(again, back);
    fuzz::Require(back.siteIndex == read.siteIndex && back.computerMinusUt == read.computerMinusUt,
                  "the clock's settings read back");
}

void FilterCurves(const std::string& text) {
    FilterCurveSettings read;
    if (!ParseFilterCurveSettings(text, read)) {
        const FilterCurveSettings defaults;
        fuzz::Require(FormatFilterCurveSettings(read) == FormatFilterCurveSettings(defaults),
                      "a refused file changes nothing");
        return;
    }
    fuzz::Require(read.opticsMode >= 1 && read.opticsMode <= 3 && read.lambdaMode >= 1 &&
                      read.lambdaMode <= 3 && TelescopeOf(read.telescope) != nullptr &&
                      (read.allFilters == 0 || read.allFilters == 1),
                  "modes the dialog knows");
    const std::string first = FormatFilterCurveSettings(read);
    FilterCurveSettings back;
    fuzz::Require(ParseFilterCurveSettings(first, back), "its own file reads");
    fuzz::Require(FormatFilterCurveSettings(back) == first, "the same settings");
}

void ParameterDirectory(const std::string& text) {
    const std::string directory = LoadParameterDirectory();
    fuzz::Require(directory.find('\n') == std::string::npos &&
                      (directory.empty() || (directory[0] != ' ' && directory[0] != '\t')),
                  "one line, blanks first taken off");
    fuzz::Require(text.find(directory) != std::string::npos, "a directory of the file");
}

void TigerPosDialog(const std::string& dir) {
    const std::string first = FormatTigerPosSettings(LoadTigerPosFields(dir));
    fuzz::WriteScratchFile(WorkingFile(dir, kTigerPosSettingsFile), first);
    fuzz::Require(FormatTigerPosSettings(LoadTigerPosFields(dir)) == first, "F01 shows the same");
}

void TigerCube(const std::string& dir, int lx, int ly) {
    const TigerCubeFields previous;
    const auto showAndSave = [&] {
        const std::string text = FormatTigerCubeSettings(ShowTigerCubeFields(previous, dir, lx, ly));
        fuzz::WriteScratchFile(WorkingFile(dir, kTigerCubeSettingsFile), text);
        return text;
    };
    // A file without its first five values shows blank edits, which Execute refuses and
    // so never saves as they are: from the first file saved on, F02 shows the same.
    (void)showAndSave();
    const std::string saved = showAndSave();
    fuzz::Require(showAndSave() == saved, "F02 shows the same");
}

void Pytheas(const std::string& dir) {
    const PytheasCubeFields previous;
    const std::string first = FormatPytheasSettings(ShowPytheasCubeFields(previous, dir));
    fuzz::WriteScratchFile(WorkingFile(dir, kPytheasSettingsFile), first);
    fuzz::Require(FormatPytheasSettings(ShowPytheasCubeFields(previous, dir)) == first,
                  "G01 shows the same");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::string& dir = fuzz::ScratchDirectory();
    static const bool settings = [&dir] {
        ::setenv("QNW_SETTINGS_DIR", dir.c_str(), 1);
        return true;
    }();
    (void)settings;
    const std::string text(fuzz::AsText(data + 1, size - 1));
    switch (data[0] % 6) {
        case 0:
            fuzz::WriteScratchFile(dir + "/qnw_cloc.tmp", text);
            Clock(dir);
            break;
        case 1:
            FilterCurves(text);
            break;
        case 2:
            fuzz::WriteScratchFile(SettingsFile("qnw_ddT1.tmp"), text);
            ParameterDirectory(text);
            break;
        case 3:
            fuzz::WriteScratchFile(WorkingFile(dir, kTigerPosSettingsFile), text);
            TigerPosDialog(dir);
            break;
        case 4:
            fuzz::WriteScratchFile(WorkingFile(dir, kTigerCubeSettingsFile), text);
            TigerCube(dir, 1 + data[0] / 6 % 7 * 300, 1 + data[0] / 42 * 200);
            break;
        default:
            fuzz::WriteScratchFile(WorkingFile(dir, kPytheasSettingsFile), text);
            Pytheas(dir);
            break;
    }
    return 0;
}
