// A dialog's numeric field that gives a statement key its value has that key's domain for
// limits: the bounds themselves are taken, the values just beyond them refused, each value
// of a closed set taken, an even value refused where the key must be odd. The table lists
// the fields by keyword and key; its limits come from the domain table, never from here.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <variant>

#include "common/parameter_set.h"
#include "cubeops/channel_ops.h"
#include "cubeops/continuum_ops.h"
#include "cubeops/correct_ops.h"
#include "cubeops/enhance_ops.h"
#include "cubeops/mosaic_ops.h"
#include "cubeops/sigma_ops.h"
#include "cubeops/sub_entity_ops.h"
#include "cubeops/user_cube_ops.h"
#include "fabryperot/continuum_ops.h"
#include "fabryperot/correl_oh_ops.h"
#include "fabryperot/line_maps_ops.h"
#include "fabryperot/night_sky_ops.h"
#include "fabryperot/seeing_correction_ops.h"
#include "fabryperot/seeing_ops.h"
#include "fabryperot/tune_ops.h"
#include "instruments/tiger_cube.h"
#include "instruments/tiger_positions.h"
#include "nucleus/function_dialog_model.h"
#include "nucleus/key_domains.h"

namespace qnw {
namespace {

// Checks that the dialogs' validation agrees with the domains of the statement keys. Each table
// row joins a keyword and key to a probe, which puts one text into fields that are otherwise good,
// runs the dialog's validating or executing function and tells whether it refused. The test finds
// the key's domain, works out its limits from the row's sizes and other key values, and probes at,
// inside and beyond them. A probe does not tell why it was refused, so its other fields must stay
// good for each value tried. The three sizes differ, so a limit taken from the wrong axis shows.
constexpr int kLx = 12, kLy = 10, kLz = 24;

// Works on a variant that has DialogRefusal among its alternatives; whatever else it holds counts
// as taken. The reason inside the refusal is not looked at.
template <typename Outcome>
bool Refused(const Outcome& outcome) {
    return std::holds_alternative<DialogRefusal>(outcome);
}

// The field's text put into a model whose other fields are good; true when refused.
using Probe = std::function<bool(const std::string& text)>;

// One row of the table. The values given by others must describe the same mode the probe sets up,
// or the limits of one mode would be tested on the fields of another. Members are filled in order,
// so a row that changes only extents still writes {} for others.
struct KeyField {
    const char* keyword;
    const char* key;
    Probe probe;
    OtherKeyValue others = {};
    // The input's sizes the model knows (the parameter set's); a bound that follows a size
    // it does not know is the task's to check against its input.
    InputExtents extents{kLx, kLy, kLz};
};

// A selection that reaches the end of each axis: 12, 10 and 24. The start and step keep the
// defaults of SubAxisFields, so a probe replaces a single text.
SubEntityFields WholeSubEntity() {
    SubEntityFields f;
    f.inputName = "in.QN3", f.outputName = "out.QN3", f.parameterName = "out.QNP";
    const int sizes[3] = {kLx, kLy, kLz};
    for (int k = 0; k < 3; ++k) f.axes[k].to = std::to_string(sizes[k]);
    return f;
}

// The axis and the member pointer together pick the text to replace, so one function serves nine
// keys. The fields are built anew at each call, and one probed value leaves nothing behind for the
// next.
Probe SubEntityProbe(int axis, std::string SubAxisFields::*field) {
    return [axis, field](const std::string& text) {
        SubEntityFields f = WholeSubEntity();
        f.axes[axis].*field = text;
        return Refused(ValidateSubEntityEdits(f, kLx, kLy, kLz));
    };
}

Probe TuneProbe(int edit) {
    return [edit](const std::string& text) {
        TuneFields f;  // a horizontal cut: line, to line, starting and ending column
        f.editH = {"1", std::to_string(kLy), "1", std::to_string(kLx)};
        f.editH[std::size_t(edit)] = text;
        return Refused(ExecuteTune(f, kLx, kLy));
    };
}

Probe CorrelProbe(std::string CorrelOHFields::*field) {
    return [field](const std::string& text) {
        CorrelOHFields f;
        f.input = "/obs/raw.QN3", f.phase = "/obs/Phas_prb.QN2", f.zones = "/obs/sky.QNZ", f.qnx = "/obs/c.QNX";
        f.editLimit1 = "0", f.editLimit2 = "1";
        // The probed text goes in last, over the good value set above; set earlier, it would be
        // overwritten and the probe would test the default.
        f.*field = text;
        return Refused(ExecuteCorrelOH(f));
    };
}

// The two mode arguments must match the values MonoRVOthers gives for the same row: slopeChange
// true goes with algorithm 1, and false with algorithm 2.
Probe MonoRVProbe(bool slopeChange, int modeCont, std::string MonoRVFields::*field) {
    return [=](const std::string& text) {
        MonoRVFields f = MonoRVDefaultFields("/obs", "");
        f.inputName = "/obs/C.QN3";
        f.slopeChange = slopeChange;
        f.modeCont = modeCont;
        f.*field = text;
        return Refused(ExecuteMonoRV(f, {}));
    };
}

// The cont row passes kContinuumPartial here and mode_cont 2 to the domain lookup; the two belong
// together and change together.
Probe NightSkyProbe(int modeCont, std::string SubstractOHFields::*field) {
    return [=](const std::string& text) {
        SubstractOHFields f = SubstractOHDefaults("/obs");
        f.input = "/obs/i.QN3", f.output = "/obs/o.QN3", f.zones = "/obs/z.QNZ";
        f.interactive = false;
        f.modeCont = modeCont;
        f.*field = text;
        return Refused(ExecuteSubstractOH(f));
    };
}

Probe TigerPosProbe(std::string TigerPosFields::*field) {
    return [=](const std::string& text) {
        TigerPosFields f = TigerPosDefaults("/obs");
        f.fcont = "/obs/cont.QN2";
        f.editSeuil = "120", f.editLong = "40", f.editWidth = "5", f.editLmini = "10", f.editWmini = "1";
        f.*field = text;
        return Refused(ExecuteTigerPos(f));
    };
}

// With the centre at column 12, x1 can be probed up to 12, as the box 12 to 12 still holds it;
// with the centre at 1 that value would leave it outside. For x2 the centre sits at 1 for the same
// reason, so x2 can go down to 1.
Probe EnhanceProbe(std::string EnhanceFields::*field, bool centreAtTheEnd) {
    return [=](const std::string& text) {
        EnhanceFields f{"i.QN2", "o.QN2"};
        f.editX1 = "1", f.editY1 = "1", f.editX2 = std::to_string(kLx), f.editY2 = std::to_string(kLy);
        f.editX0 = centreAtTheEnd ? std::to_string(kLx) : "1";
        f.editY0 = centreAtTheEnd ? std::to_string(kLy) : "1";
        f.*field = text;
        return Refused(ExecuteEnhance(f, kLx, kLy));
    };
}

Probe MosaicProbe(std::string MosaicFields::*field) {
    return [=](const std::string& text) {
        MosaicFields f;
        f.mosaicName = "m.QN2", f.addedName = "a.QN2", f.outputName = "o.QN2";
        f.replace = true;
        // The added image is 4 by 4 at position 1, 1; a probe of lx or ly replaces one of these
        // sizes and leaves the other at 4.
        f.editX = "1", f.editY = "1", f.editLx = "4", f.editLy = "4", f.editLz = "1";
        f.*field = text;
        return Refused(ExecuteMosaic(f));
    };
}

// The polynomial degree and the number, the two fields probed through here, are not set below, so
// the one not under test keeps its default.
Probe TigerCubeProbe(std::string TigerCubeFields::*field) {
    return [=](const std::string& text) {
        TigerCubeFields f;
        f.fcalib = "/obs/lamp.QN2", f.fpos = "/obs/pos.TXT", f.fin = "/obs/night.QN2";
        f.fout = "/out/cube.QN3", f.fadp = "/out/cube.QNP", f.fpytheas = "/obs/coef.QNH";
        f.editExtLeft = "0", f.editExtRight = "0", f.editSeuil = "10", f.editEcart = "3";
        f.editDist = "10", f.editL = "1", f.editTilt = "0", f.editXorg = "64", f.editYorg = "48";
        f.editXl1 = "6400", f.editXl2 = "6700", f.editXlstep = "5", f.exlneb = "6562.78";
        f.*field = text;
        return Refused(ExecuteTigerCube(f, "/obs"));
    };
}

Probe UserCubeProbe(std::string UserCubeFields::*field) {
    return [=](const std::string& text) {
        const ParameterSet set;
        UserCubeFields f = UserCubeDefaults(set);
        f.inputName = "in.QN3", f.outputName = "out.QN3", f.parameterName = "out.QNP";
        f.editNb = "24", f.editL1 = "6562.78", f.editL1c = "0.5";
        f.*field = text;
        return Refused(ExecuteUserCube(f, set));
    };
}

// A zone's bound typed in row `zone`, the other bound one that leaves it free to be any
// number from 1 up.
Probe CorrectProbe(int oper, int zone, bool from) {
    return [=](const std::string& text) {
        CorrectFields f{"in.QN3", "out.QN3", oper, {}, {}};
        // The row's other bound is 1 or 2147483647, the largest 32-bit int, so a refusal cannot
        // come from the order of the two. Probing the start with 500 gives 500 to 2147483647;
        // probing the end with 500 gives 1 to 500.
        f.fromCells[std::size_t(zone)] = from ? text : "1";
        f.toCells[std::size_t(zone)] = from ? "2147483647" : text;
        return Refused(ExecuteCorrect(f));
    };
}

// Answers for oper alone and gives nullopt for other keys, so the lookup sees just the choice the
// domain depends on.
OtherKeyValue OperIs(int oper) {
    return [oper](std::string_view key) { return key == "oper" ? std::optional<double>(oper) : std::nullopt; };
}

// The return type is written out because the branches return an int and nullopt, from which a
// lambda cannot deduce one type.
OtherKeyValue MonoRVOthers(int algorithm, int modeCont) {
    return [=](std::string_view key) -> std::optional<double> {
        if (key == "algorithm") return algorithm;
        if (key == "mode_cont") return modeCont;
        return std::nullopt;
    };
}

std::vector<KeyField> KeyFields() {
    std::vector<KeyField> fields = {
        {"SUM3D2D", "first", [](const std::string& t) { return Refused(ExecuteSum({"A", "B", t, "24"}, kLz)); }},
        {"SUM3D2D", "last", [](const std::string& t) { return Refused(ExecuteSum({"A", "B", "1", t}, kLz)); }},
        {"EXTRACT3D2D", "chnl", [](const std::string& t) { return Refused(ExecuteExtract({"A", "B", t}, kLz)); }},
        {"INSERT2D3D", "chnl", [](const std::string& t) { return Refused(ExecuteInsert({"A", "B", t}, kLz)); }},
        {"SIGMA", "iter",
         [](const std::string& t) {
             SigmaFields f{"A", "B"};
             f.editIter = t;
             return Refused(ExecuteSigma(f));
         }},
        {"SUBSTR_CONT", "n",
         [](const std::string& t) {
             ContinuumFields f{"A", "B"};
             // The operation is set to 3 here and reported as 3 by the lookup that follows; if
             // only one changed, the field and the domain would be about different operations.
             f.oper = 3;
             f.editN = t;
             return Refused(ExecuteContinuum(f));
         },
         [](std::string_view key) { return key == "oper" ? std::optional<double>(3) : std::nullopt; },
         InputExtents{}},
        {"USER_CUBE", "nb_channels",
         [](const std::string& t) {
             ParameterSet set;
             UserCubeFields f = UserCubeDefaults(set);
             // This row runs the validator of the edits alone, so it fills in no file names; the
             // lambda rows go through ExecuteUserCube and need them.
             f.editNb = t;
             return Refused(ValidateUserCubeEdits(f, set));
         }},
        {"SEEING", "box",
         [](const std::string& t) {
             SeeingFields f{"in.QN3", "s.QNS", "s.BMP"};
             f.editBox = t;
             return Refused(ExecuteSeeing(f));
         }},
        {"SUBSTCONT", "pix",
         [](const std::string& t) {
             SubstContFields f{"i.QN3", "o.QN3", "z.QNZ", "b.BMP", "t.txt", ""};
             f.interactive = false;
             f.editPix = t;
             return Refused(ExecuteSubstCont(f));
         }},
        {"SUBSTCONT", "reject",
         [](const std::string& t) {
             SubstContFields f{"i.QN3", "o.QN3", "z.QNZ", "b.BMP", "t.txt", ""};
             f.interactive = false;
             f.editReject = t;
             return Refused(ExecuteSubstCont(f));
         }},
        {"CORREL_OH", "bkgd", CorrelProbe(&CorrelOHFields::editLimit1)},
        {"CORREL_OH", "high", CorrelProbe(&CorrelOHFields::editLimit2)},
        {"MONORV", "chg_chnls", MonoRVProbe(true, kContinuumLowestThree, &MonoRVFields::editSlope),
         MonoRVOthers(1, kContinuumLowestThree)},
        {"MONORV", "pc_mono", MonoRVProbe(false, kContinuumLowestThree, &MonoRVFields::editMono),
         MonoRVOthers(2, kContinuumLowestThree)},
        {"MONORV", "pc_cont", MonoRVProbe(true, kContinuumPercent, &MonoRVFields::editCont),
         MonoRVOthers(1, kContinuumPercent)},
        {"CORRECT_SEEING", "seeing_max",
         [](const std::string& t) {
             CorrectSeeingFields f{"i.QN3", "o.QN3", "s.QNS", "p.QN2"};
             f.editMax = t;
             return Refused(ExecuteCorrectSeeing(f));
         }},
        {"SUBSTRACT_OH", "nbpass", NightSkyProbe(kContinuumKept, &SubstractOHFields::editPass)},
        {"SUBSTRACT_OH", "cont", NightSkyProbe(kContinuumPartial, &SubstractOHFields::editCont),
         [](std::string_view key) { return key == "mode_cont" ? std::optional<double>(2) : std::nullopt; }},
        {"TIGER_POS", "length", TigerPosProbe(&TigerPosFields::editLong), {}, InputExtents{}},
        {"TIGER_POS", "width", TigerPosProbe(&TigerPosFields::editWidth), {}, InputExtents{}},
        {"TIGER_POS", "lmini", TigerPosProbe(&TigerPosFields::editLmini), {}, InputExtents{}},
        {"TIGER_POS", "wmini", TigerPosProbe(&TigerPosFields::editWmini), {}, InputExtents{}},
        // The box is the whole image; the centre sits where the probed corner cannot pass it.
        {"2D_ENHANCE", "x1", EnhanceProbe(&EnhanceFields::editX1, true)},
        {"2D_ENHANCE", "y1", EnhanceProbe(&EnhanceFields::editY1, true)},
        {"2D_ENHANCE", "x2", EnhanceProbe(&EnhanceFields::editX2, false)},
        {"2D_ENHANCE", "y2", EnhanceProbe(&EnhanceFields::editY2, false)},
        {"2D_ENHANCE", "x0", EnhanceProbe(&EnhanceFields::editX0, false)},
        {"2D_ENHANCE", "y0", EnhanceProbe(&EnhanceFields::editY0, false)},
        {"2D_ENHANCE", "sigma", EnhanceProbe(&EnhanceFields::editFwhm, false)},
        {"MOSAIC", "lx", MosaicProbe(&MosaicFields::editLx)},
        {"MOSAIC", "ly", MosaicProbe(&MosaicFields::editLy)},
        {"TUNE_INSTR", "line1", TuneProbe(0)},
        {"TUNE_INSTR", "line2", TuneProbe(1)},
        {"TUNE_INSTR", "col1", TuneProbe(2)},
        {"TUNE_INSTR", "col2", TuneProbe(3)},
        {"TIGER_CUBE", "degree", TigerCubeProbe(&TigerCubeFields::editPoly), {}, InputExtents{}},
        {"TIGER_CUBE", "n", TigerCubeProbe(&TigerCubeFields::editNumero), {}, InputExtents{}},
        {"USER_CUBE", "lambda1", UserCubeProbe(&UserCubeFields::editL1)},
        {"USER_CUBE", "delta_lambda", UserCubeProbe(&UserCubeFields::editL1c)},
    };
    // Zones of channels for every row (a channel zone may wrap, so no order between its
    // bounds hides a refusal); of lines and of columns for the first. The model does not
    // know the input, so the bound its sizes set is not the dialog's.
    for (int zone = 0; zone < kCorrectZoneCount; ++zone) {
        static const char* const keys[2][kCorrectZoneCount] = {{"from1", "from2", "from3", "from4", "from5"},
                                                               {"to1", "to2", "to3", "to4", "to5"}};
        // The first zone is tried with oper 0, 1 and 2, the later ones with 2 only, which is the
        // channel case. With five zones that makes 3 * 2 + 4 * 2 = 14 rows.
        for (int oper = zone == 0 ? 0 : 2; oper <= 2; ++oper) {
            fields.push_back({"CORRECT", keys[0][zone], CorrectProbe(oper, zone, true), OperIs(oper), InputExtents{}});
            fields.push_back({"CORRECT", keys[1][zone], CorrectProbe(oper, zone, false), OperIs(oper), InputExtents{}});
        }
    }
    // Each line holds the start, end and step keys of one axis, in the order the three rows below
    // take them.
    const char* const axisKeys[3][3] = {{"x1", "x2", "stepx"}, {"y1", "y2", "stepy"}, {"z1", "z2", "stepz"}};
    // The fields describe a cube, so the lookup must report three dimensions for the z keys and
    // the limits to fit them.
    const OtherKeyValue cube = [](std::string_view key) {
        return key == "nbdim" ? std::optional<double>(3) : std::nullopt;
    };
    for (int axis = 0; axis < 3; ++axis) {
        fields.push_back({"SUB_ENTITY", axisKeys[axis][0], SubEntityProbe(axis, &SubAxisFields::from), cube});
        fields.push_back({"SUB_ENTITY", axisKeys[axis][1], SubEntityProbe(axis, &SubAxisFields::to), cube});
        fields.push_back({"SUB_ENTITY", axisKeys[axis][2], SubEntityProbe(axis, &SubAxisFields::step), cube});
    }
    return fields;
}

std::string Text(double v) {
    char b[64];
    // Nine significant digits keep the probed numbers in plain form: 1000001 prints as typed,
    // where the default six would give 1e+06 and lose the last digit. Whole values carry no
    // decimal point, so 24 prints as 24.
    std::snprintf(b, sizeof b, "%.9g", v);
    return b;
}

TEST(DialogKeyLimits, EveryListedFieldHasItsKeysDomainForLimits) {
    for (const KeyField& field : KeyFields()) {
        SCOPED_TRACE(std::string(field.keyword) + " " + field.key);
        const KeyDomain* domain = FindKeyDomain(field.keyword, field.key, field.others);
        // A null domain means the row names a key the table lacks. ASSERT ends the whole test
        // here, so the rows after it are not tried.
        ASSERT_NE(domain, nullptr) << "the keyword reads no such key";
        const DomainLimits limits = KeyFieldLimits(field.keyword, field.key, field.extents, field.others);
        const bool whole = domain->kind == ValueKind::kWhole;
        // The distance to a value just beyond a bound. From a bound of 1, a whole key is probed at
        // 0 and a real one at 0.5.
        const double step = whole ? 1.0 : 0.5;
        // Zero may lie between the two bounds, where the probes further down would not meet it, so
        // it has its own check.
        if (domain->nonZero) {
            EXPECT_TRUE(field.probe("0")) << "0 where the key must not be 0";
        }
        const std::vector<double> set = DomainSet(*domain);
        if (!set.empty()) {
            for (double v : set) EXPECT_FALSE(field.probe(Text(v))) << v;
            // Taking front and back as the smallest and largest relies on the set being in
            // ascending order. For a set of 1, 2, 3 the refused values tried are 0 and 4.
            EXPECT_TRUE(field.probe(Text(set.front() - 1))) << "below the set";
            EXPECT_TRUE(field.probe(Text(set.back() + 1))) << "above the set";
            // A closed set has no range to probe, so the bound checks are skipped.
            continue;
        }
        // A taken bound, or the first value past an open one; odd keys take odd values.
        const auto firstInside = [&](double bound, double toward) {
            double v = bound;
            if (domain->odd && std::fmod(std::fabs(v), 2.0) != 1.0) v += toward;
            return v;
        };
        if (std::isfinite(limits.low)) {
            const double low = firstInside(limits.low, 1.0);
            // A probe returns true for a refusal, so its result must equal the open flag: an open
            // bound is refused and a closed one taken.
            EXPECT_EQ(field.probe(Text(limits.low)), limits.lowOpen) << "at the low bound " << limits.low;
            // For an open bound on a key that need not be odd, low is still the bound itself,
            // which must be refused, so this check is for closed bounds.
            if (!limits.lowOpen) {
                EXPECT_FALSE(field.probe(Text(low))) << low;
            }
            EXPECT_TRUE(field.probe(Text(limits.low - step))) << "below " << limits.low;
            if (domain->odd) {
                // low is odd by now, so the next number is even. An open bound of 0 gives low 1
                // and the even value 2.
                EXPECT_TRUE(field.probe(Text(low + 1))) << "an even value";
            }
        } else {
            EXPECT_FALSE(field.probe(Text(-1e6))) << "no low bound";
        }
        if (std::isfinite(limits.high)) {
            // The same inward step as for the low bound, this time downward.
            const double high = firstInside(limits.high, -1.0);
            EXPECT_EQ(field.probe(Text(limits.high)), limits.highOpen) << "at the high bound " << limits.high;
            if (!limits.highOpen) {
                EXPECT_FALSE(field.probe(Text(high))) << high;
            }
            EXPECT_TRUE(field.probe(Text(limits.high + step))) << "above " << limits.high;
        } else {
            // The whole number is 1000001 and not 1000000 so that a key that takes odd values only
            // accepts it too; it also fits in an int, as 1e30 would not.
            EXPECT_FALSE(field.probe(Text(whole ? 1e6 + 1 : 1e30))) << "no high bound";
        }
    }
}

}  // namespace
}  // namespace qnw
