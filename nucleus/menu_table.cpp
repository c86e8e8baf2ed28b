/*
 * Supplies the texts of a tabbed menu and turns a position in it into an operation code. The tab
 * captions and the lines of each tab lie in two arrays that share one index, the tab number from
 * 0. MenuTabCaption and MenuTabLines check that number and read one array each; MenuCodeOf goes
 * through MenuTabLines and adds a check of the item number. Positions out of range give empty
 * results rather than errors, and the tables are never changed after they are built.
 */
#include "nucleus/menu_table.h"

#include <array>

namespace qnw {
namespace {

// Caption i belongs to group i of Lines(), so a tab inserted or moved here must be inserted or
// moved there too. The array also has to be filled completely: places without an initialiser would
// be null pointers, from which MenuTabCaption cannot build a string.
const std::array<const char*, kMenuTabCount> kTabCaptions = {
    "General", "2D/3D operations", "Tarvel", "Profiles", "IPCS", "Tiger", "Pytheas",
    "Miscell."};

// Keeps the lines inside a function so that they are built at the first call, which makes them
// usable even from the initialisation of another static object. Unlike the captions they need
// run-time construction, since each tab holds a vector of its own length (19 lines in the second,
// one in the seventh).
const std::array<std::vector<MenuLine>, kMenuTabCount>& Lines() {
    // The order within a group is the item number that MenuCodeOf receives, counted from 0 while
    // the codes count from 01: tab 1, item 4 is "B05". The fourth group repeats operations of
    // other tabs under codes of its own; the "=B08" at the start of a text is plain text that
    // nothing here follows, so tab 3, item 0 gives "D01" and not "B08".
    static const std::array<std::vector<MenuLine>, kMenuTabCount> lines = {{
        {{"A01", "General parameters of the cubes"},
         {"A02", "Tabulate wavelength and velocity values per channel"},
         {"A03", "Heliocentric RV and precession computations"}},
        {{"B01", "Total sum 3D --> 2D"},
         {"B02", "Exctracting a channel from a cube"},
         {"B03", "Inserting a channel into a cube"},
         {"B04", "Minimum/maximum of a 2D/3D file"},
         {"B05", "Arithmetic operations on 2D or 3D files"},
         {"B06", "Arithmetic and masking operations between two 2D or 3D files"},
         {"B07", "Arithmetic operation between a 3D file and a 2D file"},
         {"B08", "Spectral smoothing"},
         {"B09", "Spatial smoothing"},
         {"B10", "Extraction of a sub-cube (3D) or a sub image(2D)"},
         {"B11", "Rotation, scaling, XYZ translation and inversions for 2D or 3D files"},
         {"B12", "Sort, eliminate, interpolate profiles on sigma for 3D files"},
         {"B13", "Suppression of continuum at pixel level"},
         {"B14", "Correction of wrong lines, columns or channels of a 3D file"},
         {"B15", "Photometric correction channel/channel"},
         {"B16", "2D image enhancement"},
         {"B17", "Mosaics"},
         {"B18", "3D spectral (de)convolution"},
         {"B19", "2D or 3D spatial (de)convolution"}},
        {{"C01", "Phase computation"},
         {"C02", "Computation of wavelength maps"},
         {"C03", "mono, cont, RV, widths"},
         {"C04", "night sky (OH) and/or continuum substraction from given areas"},
         {"C05", "Get photometric parameters from OH lines (CCD)"},
         {"C06", "Displacement & seeing analysis channel/channel  (CCD)"},
         {"C07", "Merging of several QNS seeing parameters files"},
         {"C08", "Displacement and seeing correction"},
         {"C09", "Finesse of the calibration"},
         {"C10", "Creation of special user cubes"},
         {"C11", "Rough photometry"},
         {"C12", "Continuum substraction from given areas"},
         {"C13", "Profile RV correction"}},
        {{"D01", "=B08 Spectral smoothing"},
         {"D02", "=B12 Sort, eliminate, interpolate profiles on sigma for 3D files"},
         {"D03", "=B13 Suppression of continuum at pixel level"},
         {"D04", "=C13 Profile RV correction"},
         {"D05", "=B18 3D spectral (de)convolution"}},
        {{"E01", "Integration of QNA photon counting files"},
         {"E02", "Unusual specific high flux correction"}},
        {{"F01", "TIGER/PYTHEAS spectra position extraction from continuum image"},
         {"F02", "TIGER creation of the 3D wavelength cube"}},
        {{"G01", "PYTHEAS creation of the 3D wavelength cube"}},
        {{"H01", "Dummy operation"},
         {"H02", "Translating phase to old QUIRN-DOS"},
         {"H03", "Creation of a (dummy) homogeneous 2D or 3D file"},
         {"H04", "Tuning the instrument using a sequence of exposures"},
         {"H05", "Peculiar cube corrections"},
         {"H06", "Precessions and object visibilitiy"},
         {"H07", "Sideral Time clock"},
         {"H08", "Interference filters"},
         {"H09", "Etalons characteristics"},
         {"H10", "Reference wavelengths"},
         {"H11", "Miscellaneous work tools (mainly used to create checking files)"},
         {"H12", "Comparison of the contrast between two Perot-Fabry interferometers"},
         {"H13", "Copy parameters/comments"}},
    }};
    // Later calls return the same object, so references to its vectors stay good until the
    // program's statics are destroyed.
    return lines;
}

}  // namespace

std::string MenuTabCaption(int tab) {
    // The index operator of std::array does not check its argument, and a negative number cast to
    // size_t would become a huge index; both limits must therefore be tested before the cast.
    if (tab < 0 || tab >= kMenuTabCount) return {};
    return kTabCaptions[static_cast<std::size_t>(tab)];
}

// Returns a reference in every case, so that a caller can loop over the result without testing the
// tab first; an invalid tab simply yields no lines.
const std::vector<MenuLine>& MenuTabLines(int tab) {
    // Static because its reference leaves the function: a local vector would be gone by the time
    // the caller reads it. All invalid tabs share this one empty vector.
    static const std::vector<MenuLine> none;
    if (tab < 0 || tab >= kMenuTabCount) return none;
    return Lines()[static_cast<std::size_t>(tab)];
}

// Translates a tab and an item, both counted from 0, into the code of that line; an empty string
// means there is no such line. The code comes from the table and is not computed from the two
// numbers, so renumbering a line there is enough to change it.
std::string MenuCodeOf(int tab, int item) {
    // A bad tab needs no test of its own here: it arrives as the empty vector, whose size of 0
    // makes the next check refuse every item.
    const auto& lines = MenuTabLines(tab);
    // The size is cast to int so that both sides of the comparison are signed. With the 3 lines of
    // tab 0, items 0 to 2 pass, while -1 and 3 give an empty string.
    if (item < 0 || item >= static_cast<int>(lines.size())) return {};
    return lines[static_cast<std::size_t>(item)].code;
}

}  // namespace qnw
