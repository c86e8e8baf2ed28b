/*
 * Decides which numeric values the keys of a macro statement and the fields of a parameter file
 * may hold, and words the refusal of the others. Two tables, built on first use, carry the rules;
 * the checks, the refusal texts and the HTML description read the same rows, so a changed row
 * changes them together. CheckStatementDomains comes first: it writes defaults into the run and
 * judges the rows that need no input size. CheckInputDomains then judges the rows bounded by lx,
 * ly or lz, once the caller knows the extents, and relies on those defaults. Both report the first
 * refusal in table order.
 */
#include "nucleus/key_domains.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "common/numerics.h"
#include "common/parameter_set.h"
#include "nucleus/statement_language.h"
#include "nucleus/task_log.h"
#include "nucleus/task_table.h"

namespace qnw {
namespace {

// From includes its value and Above excludes it: From(0) accepts 0, Above(0) does not. The last
// member is the flag that InDomain reads as "open".
constexpr DomainBound From(double v) { return {BoundBase::kFixed, v, false}; }
constexpr DomainBound Above(double v) { return {BoundBase::kFixed, v, true}; }
// A bound on an input size stores just the size's name and an offset; ResolveBound adds them once
// the size is known.
constexpr DomainBound Lx(double add = 0.0) { return {BoundBase::kLx, add, false}; }
constexpr DomainBound Ly(double add = 0.0) { return {BoundBase::kLy, add, false}; }
constexpr DomainBound Lz(double add = 0.0) { return {BoundBase::kLz, add, false}; }
constexpr DomainBound None() { return {}; }

// A row as the table below writes it: the kind, then what narrows it.
struct Row : KeyDomain {
    // Every method here returns a changed copy, so calls can be chained in any order. The
    // condition reads "key=value" or "key=value|value", which ConditionHolds takes apart. Rows
    // keep the pointers they are given, not copies of the text, so these must outlive the table,
    // as string literals do.
    Row When(const char* condition) const { Row r = *this; r.when = condition; return r; }
    // Together with When, the key is required only while that condition holds; keys required in
    // any case come from the operation's requiredKeys, see AlwaysRequired.
    Row Required() const { Row r = *this; r.requiredWhen = true; return r; }
    Row Default(DomainBound v) const { Row r = *this; r.defaultValue = v; return r; }
    Row Odd() const { Row r = *this; r.odd = true; return r; }
    Row NonZero() const { Row r = *this; r.nonZero = true; return r; }
    // Refuses every value at or below kNullThreshold, negative ones included, whereas NonZero
    // refuses 0 alone.
    Row NotNull() const { Row r = *this; r.notNull = true; return r; }
    // Marks a rule that CheckParameterFields passes over and RefuseParameterField applies to a
    // field a body is about to use.
    Row WhereUsed() const { Row r = *this; r.whereUsed = true; return r; }
    // The body's first and third lines; the second stays "key=value".
    Row Says(const char* line1, const char* line3) const {
        // RefuseValue tests these pointers, not the text behind them: "" as line3 gives an empty
        // third line, while a row without a hint gets one generated from its limits.
        Row r = *this;
        r.message = line1;
        r.hint = line3;
        return r;
    }
    // The body's first line; the second and third say the value and what the key takes.
    Row Titled(const char* line1) const {
        Row r = *this;
        r.message = line1;
        return r;
    }
    // All three of the body's lines.
    Row Says(const char* line1, const char* line2, const char* line3) const {
        // Setting the second line replaces the generated "key=value", so with "" the refused value
        // is not shown at all.
        Row r = Says(line1, line3);
        r.shown = line2;
        return r;
    }
};

// The value is cut toward zero before it is compared, so with From(0) a value of -0.5 counts as 0
// and passes, and -1 is refused.
Row Whole(const char* keyword, const char* key, DomainBound low = None(), DomainBound high = None()) {
    Row r;
    r.keyword = keyword;
    r.key = key;
    r.kind = ValueKind::kWhole;
    r.low = low;
    r.high = high;
    return r;
}
// Compared uncut, as the float that the statement's slot holds; see StatementValue.
Row Real(const char* keyword, const char* key, DomainBound low = None(), DomainBound high = None()) {
    Row r = Whole(keyword, key, low, high);
    r.kind = ValueKind::kReal;
    return r;
}
// The set is a blank-separated list of numbers. It takes the place of bounds in InDomain, and the
// key is still a whole one: with "0 1" a value of 1.9 counts as 1 and passes.
Row OneOf(const char* keyword, const char* key, const char* set) {
    Row r = Whole(keyword, key);
    r.set = set;
    return r;
}
// A closed set whose body rounds the value to the nearest integer.
Row RoundedOneOf(const char* keyword, const char* key, const char* set) {
    // With "0 1 2" a value of 1.6 counts as 2 here, where a plain OneOf would take it as 1.
    Row r = OneOf(keyword, key, set);
    r.kind = ValueKind::kRounded;
    return r;
}

// The kernels of the smoothing and convolution tasks: a square of some width, a Gaussian or
// a Lorentzian of some width, one of the seven predefined kernels; 0 is no such kernel.
void KernelRows(std::vector<KeyDomain>& t, const char* keyword, const char* when) {
    // SMOOTHXY and SMOOTHZ hand in an empty condition, which makes the rows unconditional. The
    // four rows are judged independently, so nothing here demands that just one kernel be given.
    t.push_back(Whole(keyword, "square", From(0)).When(when));
    t.push_back(Real(keyword, "gauss", From(0)).When(when));
    t.push_back(Real(keyword, "lorentz", From(0)).When(when));
    t.push_back(Whole(keyword, "other", From(0), From(7)).When(when));
}

// Row order matters twice: the first refused row is the one reported, and FindKeyDomain falls back
// to the first row of a keyword and key. A key may have several rows with different conditions.
// Every key must be known to KeyTable, because the checks use the index FindKey returns to reach
// its slot.
std::vector<KeyDomain> BuildTable() {
    std::vector<KeyDomain> t;
    // Storing a Row as a KeyDomain drops nothing, since Row adds methods but no fields.
    const auto add = [&t](const Row& r) { t.push_back(r); };

    // ---- channels, arithmetic ----
    add(Whole("SUM3D2D", "first", From(1), Lz()).Default(From(1))
            .Says("Invalid first channel", "Channels are numbered from 1 to {lz}"));
    // {lz} is filled in when the refusal is written: with lz=48, last=49 is answered by "Channels
    // are numbered from 1 to 48". The default is a size too, so it is written only when lz is
    // known.
    add(Whole("SUM3D2D", "last", From(1), Lz()).Default(Lz())
            .Says("Invalid last channel", "Channels are numbered from 1 to {lz}"));
    add(Whole("EXTRACT3D2D", "chnl", From(1), Lz())
            .Says("Invalid channel number", "Channels are numbered from 1 to {lz}"));
    add(Whole("INSERT2D3D", "chnl", From(1), Lz())
            .Says("Invalid channel number", "Channels are numbered from 1 to {lz}"));
    add(Whole("ARITHM", "oper", From(0), From(7))
            .Says("Invalid arithmetic operation", "Operations are numbered from 0 to 7"));
    add(Real("ARITHM", "a"));
    add(Real("ARITHM", "b"));
    for (const char* keyword : {"ARITHM2", "ARITHM3"}) {
        // Index 6 is the digit at the end of the keyword, behind the six letters of ARITHM.
        const bool two = keyword[6] == '2';
        add(Whole(keyword, "oper", From(0), From(two ? 12 : 3))
                .Says("Invalid arithmetic operation", two ? "Operations are numbered from 0 to 12"
                                                          : "Operations are numbered from 0 to 3"));
        add(Real(keyword, "a"));
        add(Real(keyword, "b"));
        add(Real(keyword, "c"));
    }

    // ---- smoothing and convolution ----
    KernelRows(t, "SMOOTHXY", "");
    KernelRows(t, "SMOOTHZ", "");
    for (const char* keyword : {"CONVOLZ", "DECONVOLZ", "CONVOLXY", "DECONVOLXY"}) {
        add(OneOf(keyword, "mode", "0 1"));
        // center is looked at in mode 1 and the kernel keys in mode 0; in the other mode a row is
        // skipped whatever its key holds.
        add(OneOf(keyword, "center", "0 1").When("mode=1"));
        KernelRows(t, keyword, "mode=0");
    }

    // ---- phase ----
    add(Real("PHASE", "xl1"));
    add(Real("PHASE", "xc"));
    add(Real("PHASE", "yc"));
    add(Real("PHASE", "ellipt"));
    add(Whole("PHASE", "center"));
    // An interference order below 1 is no order.
    add(Whole("PHASE", "p_pf", From(1)));
    add(Real("PHASE", "lmbd_p"));
    add(Real("PHASE", "lmbd_cal"));
    add(Real("PHASE", "lmbd_scancal"));
    add(Real("PHASE", "lmbd_obj"));
    add(Real("PHASE", "lmbd_scanobj"));
    add(Real("PHASE", "minangle"));
    add(Real("PHASE", "maxangle"));
    add(Real("PHASE", "minradius"));
    add(Real("PHASE", "maxradius"));
    add(Whole("PHASE", "elliptCCD"));
    add(OneOf("PHASE", "algorithm", "1 2").Says("Invalid peak measurement algorithm",
                                                 "Use 1 (slope change) or 2 (fixed levels)"));
    // Each algorithm has its own key: pc_mono is judged under 2 and chg_chnls under 1, so a value
    // left over for the other algorithm does not refuse the statement.
    add(Whole("PHASE", "pc_mono", From(0), From(199)).When("algorithm=2"));
    add(Whole("PHASE", "chg_chnls", From(0)).When("algorithm=1"));

    // ---- photon counting ----
    add(OneOf("INTEGR_QNA", "norm", "0 1"));
    add(OneOf("INTEGR_QNA", "reman", "0 1"));
    add(Whole("INTEGR_QNA", "rempix"));
    add(OneOf("INTEGR_QNA", "parasit", "0 1"));
    add(Whole("INTEGR_QNA", "sigma_parasit"));

    // ---- line maps ----
    add(OneOf("MONORV", "algorithm", "1 2").Says("Invalid profile analysis algorithm in the statement",
                                                  "1 (slope change) or 2 (fixed levels) expected"));
    add(OneOf("MONORV", "mode_emiss", "-1 0 1").Says("Invalid profile type in the statement",
                                                      "0 (emission) or 1 (absorption) expected"));
    add(Whole("MONORV", "chg_chnls", From(0)).When("algorithm=1")
            .Says("Invalid number of channels of changed slope in the statement",
                  "0 or more channels expected"));
    add(Whole("MONORV", "pc_mono", From(0), From(199)).When("algorithm=2")
            .Says("Invalid monochromatic percentage in the statement", "0 to 199 percent expected"));
    // The default is written before conditions are tested. A left-out mode_cont that takes it
    // counts as 2, so pc_cont, which belongs to mode 1, is not judged.
    add(OneOf("MONORV", "mode_cont", "1 2 3").Default(From(2))
            .Says("Invalid continuum mode in the statement",
                  "1 (percent of channels), 2 (3 lowest channels) or 3 (lowest channel) expected"));
    add(Whole("MONORV", "pc_cont", From(0), From(100)).When("mode_cont=1")
            .Says("Invalid continuum percentage in the statement", "0 to 100 percent expected"));

    // ---- geometry ----
    add(Whole("GEOMETRY", "oper", From(0), From(3))
            .Says("Invalid geometric operation", "Operations are numbered from 0 to 3"));
    add(Real("GEOMETRY", "shiftX"));
    add(Real("GEOMETRY", "shiftY"));
    add(Real("GEOMETRY", "shiftZ"));
    add(OneOf("GEOMETRY", "inversX", "0 1").When("oper=1"));
    add(OneOf("GEOMETRY", "inversY", "0 1").When("oper=1"));
    add(OneOf("GEOMETRY", "inversZ", "0 1").When("oper=1"));
    add(Real("GEOMETRY", "angle"));
    add(Real("GEOMETRY", "xc"));
    add(Real("GEOMETRY", "yc"));
    add(Real("GEOMETRY", "scale").NotNull());
    add(Real("GEOMETRY", "subst"));

    // ---- night sky ----
    add(OneOf("SUBSTRACT_OH", "mode_ref", "0 1"));
    add(Whole("SUBSTRACT_OH", "nbpass", From(1), From(3))
            .Says("Invalid number of passes", "Give 1, 2 or 3 passes"));
    add(Real("SUBSTRACT_OH", "fact1"));
    // With nbpass=1 neither fact2 nor fact3 is demanded or judged; with 2 only fact2 is missed
    // when absent, with 3 both are.
    add(Real("SUBSTRACT_OH", "fact2").When("nbpass=2|3").Required());
    add(Real("SUBSTRACT_OH", "fact3").When("nbpass=3").Required());
    add(OneOf("SUBSTRACT_OH", "mode_cont", "0 1 2"));
    add(Real("SUBSTRACT_OH", "cont", From(0), From(1)).When("mode_cont=2"));
    add(OneOf("SUBSTRACT_OH", "mode_prof", "0 1"));

    // ---- sigma, continuum, correction ----
    add(OneOf("SIGMA", "oper", "0 1 2"));
    add(Real("SIGMA", "sigma").NotNull());
    // Passes that change nothing end the elimination, and the user can abort the others.
    add(Whole("SIGMA", "iter", From(0)));
    add(OneOf("SIGMA", "deriv", "0 1"));
    add(OneOf("SUBSTR_CONT", "oper", "0 1 2 3"));
    add(Whole("SUBSTR_CONT", "n", From(1), Lz()).When("oper=3")
            .Says("Error for n value (must be >0 and <lz", "", ""));
    add(OneOf("SUBSTR_CONT", "mode_emiss", "0 1"));
    add(OneOf("CORRECT", "oper", "0 1 2"));
    {
        // Zones of lines, of columns or of channels, as oper says.
        static const char* const keys[] = {"from1", "from2", "from3", "from4", "from5",
                                           "to1",   "to2",   "to3",   "to4",   "to5"};
        // Each key gets three rows, of which oper selects one. With lx=512 and ly=256, from1=300
        // passes under oper=1 and is refused under oper=0. All three have a size as upper bound,
        // so CheckInputDomains judges them.
        for (const char* key : keys) {
            add(Whole("CORRECT", key, From(1), Ly()).When("oper=0"));
            add(Whole("CORRECT", key, From(1), Lx()).When("oper=1"));
            add(Whole("CORRECT", key, From(1), Lz()).When("oper=2"));
        }
    }

    // ---- photometry ----
    add(Whole("CORREL_OH", "mode_ref"));
    add(OneOf("CORREL_OH", "control_bmp", "0 1"));
    add(Real("CORREL_OH", "bkgd", From(0), From(1)));
    add(Real("CORREL_OH", "high", From(0), From(1)));
    add(Whole("CORREL_OH", "beam"));
    add(OneOf("CORREL_OH", "phase_corr", "0 1"));

    // ---- seeing ----
    add(Whole("SEEING", "xc", From(1), Lx()));
    add(Whole("SEEING", "yc", From(1), Ly()));
    // The two-text form keeps the generated second line: box=4 is answered with the message,
    // "box=4" and an empty third line.
    add(Whole("SEEING", "box", From(1)).Odd().Says("Box size must be a positive odd integer (Ex: 5, 13)", ""));
    for (const char* key : {"fact1", "fact2", "fact3", "fact4", "fact5", "fact6", "fact7", "fact8"})
        add(Real("MIX_SEEING", key));
    add(RoundedOneOf("CORRECT_SEEING", "oper", "0 1 2"));
    add(Real("CORRECT_SEEING", "seeing_max", From(0)));
    add(RoundedOneOf("CORRECT_SEEING", "interp", "0 1"));

    // ---- files made from nothing, cut, resampled ----
    add(OneOf("FILL_DUMMY", "nbdim", "2 3")
            .Says("Invalid number of dimensions", "nbdim is 2 (image) or 3 (cube)"));
    add(Real("FILL_DUMMY", "value"));
    add(OneOf("SUB_ENTITY", "nbdim", "2 3").Says("parameter nbdim is illegal (not 2 or 3)", "", ""));
    {
        // One entry holds everything that differs between the axes, so that the loop below writes
        // the same four rows for x, y and z. The z rows carry a condition and are passed over for
        // an image.
        struct Axis {
            const char *first, *last, *step, *mode, *when;
            DomainBound size;
            const char *firstBad, *lastBad, *stepBad, *modeBad;
        };
        static const Axis axes[] = {
            {"x1", "x2", "stepx", "modex", "", Lx(), "x1 parameter value is illegal",
             "x2 parameter value is illegal", "stepx value is illegal", "parameter modex is illegal"},
            {"y1", "y2", "stepy", "modey", "", Ly(), "y1 parameter value is illegal",
             "y2 parameter value is illegal", "stepy value is illegal", "parameter modey is illegal"},
            {"z1", "z2", "stepz", "modez", "nbdim=3", Lz(), "z1 parameter value is illegal",
             "z2 parameter value is illegal", "stepz value is illegal", "parameter modez is illegal"},
        };
        // Each key is judged alone. A row has no means to relate two keys, so an order between
        // first and last is not tested by these rows.
        for (const Axis& a : axes) {
            add(Whole("SUB_ENTITY", a.first, From(1), a.size).When(a.when).Says(a.firstBad, "", ""));
            add(Whole("SUB_ENTITY", a.last, From(1), a.size).When(a.when).Says(a.lastBad, "", ""));
            add(Whole("SUB_ENTITY", a.step, From(1), a.size).When(a.when).Says(a.stepBad, "", ""));
            add(OneOf("SUB_ENTITY", a.mode, "0 1").When(a.when).Says(a.modeBad, "", ""));
        }
    }
    add(Whole("USER_CUBE", "nb_channels", From(1)).Says("nb_channels parameter value is illegal", ""));
    // The bound is tested on the float: 1e-50 is not 0 as written but becomes 0 in a float, and is
    // refused.
    add(Real("USER_CUBE", "lambda1", Above(0)).Says("lambda1 parameter value is illegal", "", ""));
    // A negative step is accepted; only 0 is excluded.
    add(Real("USER_CUBE", "delta_lambda").NonZero().Says("delta_lambda parameter value is illegal", "", ""));

    // ---- tuning ----
    add(Whole("TUNE_INSTR", "format", From(0), From(4))
            .Says("Invalid input format", "The formats are numbered from 0 to 4"));
    add(OneOf("TUNE_INSTR", "mode", "0 1 2")
            .Says("Invalid analysis mode", "0 horizontal cross section, 1 vertical cross section, 2 box"));
    add(Whole("TUNE_INSTR", "line1", From(1), Ly())
            .Says("Invalid \"Starting line\" value", "Lines are numbered from 1 to {ly}"));
    add(Whole("TUNE_INSTR", "line2", From(1), Ly())
            .Says("Invalid \"Ending line\" value", "Lines are numbered from 1 to {ly}"));
    add(Whole("TUNE_INSTR", "col1", From(1), Lx())
            .Says("Invalid \"Starting column\" value", "Columns are numbered from 1 to {lx}"));
    add(Whole("TUNE_INSTR", "col2", From(1), Lx())
            .Says("Invalid \"Ending column\" value", "Columns are numbered from 1 to {lx}"));

    add(OneOf("PECULIAR_CORR", "oper", "0 1"));

    // ---- enhancement, rough photometry, mosaic ----
    const char* const kEnhanceBox = "Invalid x1,y1,x2 or y2 value";
    const char* const kEnhanceBox2 = "or x2<x1 or y2<y1";
    const char* const kEnhanceCentre = "Invalid x0 or y0 value or outside the x1,y1,x2,y2 box";
    // The corner rows test each coordinate against the image. An order between x1 and x2 is named
    // in the text but is not part of any row.
    add(Whole("2D_ENHANCE", "x1", From(1), Lx()).Says(kEnhanceBox, kEnhanceBox2, ""));
    add(Whole("2D_ENHANCE", "y1", From(1), Ly()).Says(kEnhanceBox, kEnhanceBox2, ""));
    add(Whole("2D_ENHANCE", "x2", From(1), Lx()).Says(kEnhanceBox, kEnhanceBox2, ""));
    add(Whole("2D_ENHANCE", "y2", From(1), Ly()).Says(kEnhanceBox, kEnhanceBox2, ""));
    add(Whole("2D_ENHANCE", "x0", From(1), Lx()).Says(kEnhanceCentre, "", ""));
    add(Whole("2D_ENHANCE", "y0", From(1), Ly()).Says(kEnhanceCentre, "", ""));
    add(Real("2D_ENHANCE", "bkgd").NotNull());
    add(Real("2D_ENHANCE", "sigma", From(0)).Says("Invalid width value", "or HWFM must be > or = 0.", ""));

    add(Whole("ROUGH_PHOTOM", "mode_ref"));
    add(Real("ROUGH_PHOTOM", "bkgd").NotNull());
    add(Real("ROUGH_PHOTOM", "min"));
    add(Real("ROUGH_PHOTOM", "max"));

    add(OneOf("MOSAIC", "mode", "0 1"));
    add(Real("MOSAIC", "a").When("mode=1").NotNull());
    add(Real("MOSAIC", "b").When("mode=1").NotNull());
    add(Real("MOSAIC", "c").When("mode=1"));
    add(Whole("MOSAIC", "x0"));
    add(Whole("MOSAIC", "y0"));
    // MOSAIC's own keys lx and ly share their names with the input sizes. In a row's text {lx}
    // would still give the input's width, because RefuseValue looks at the size names first.
    add(Whole("MOSAIC", "lx", From(1)));
    add(Whole("MOSAIC", "ly", From(1)));
    add(Whole("MOSAIC", "lz"));

    add(Whole("SUBSTCONT", "mode_ref"));
    add(OneOf("SUBSTCONT", "mode_prof", "0 1"));
    add(OneOf("SUBSTCONT", "mode", "0 1"));
    add(Whole("SUBSTCONT", "pix", From(1)).Odd()
            .Says("Invalid smoothing pixel value", "must be odd (1,3,5,7,...) and positive"));
    add(Whole("SUBSTCONT", "reject", From(0)).Says("Invalid rejection value", ""));

    // ---- lens arrays ----
    add(Real("TIGER_POS", "threshold"));
    add(Whole("TIGER_POS", "length", From(1))
            .Says("Error in SPECTRUM MAXIMUM LENGTH input field", "(must be positive non zero)"));
    add(Whole("TIGER_POS", "width", From(1), Ly())
            .Says("Error in SPECTRUM MAXIMUM WIDTH input field", "(must be from 1 to {ly}, the image height)"));
    add(Whole("TIGER_POS", "lmini", From(0))
            .Says("Error in SPECTRUM MINIMUM LENGTH input field", "(must be positive or zero)"));
    add(Whole("TIGER_POS", "wmini", From(0))
            .Says("Error in SPECTRUM MINIMUM WIDTH input field", "(must be positive or zero)"));
    add(Real("TIGER_POS", "dxh"));
    add(Real("TIGER_POS", "dyh"));
    add(Real("TIGER_POS", "dxv"));
    add(Real("TIGER_POS", "dyv"));
    add(OneOf("TIGER_POS", "geo", "0 1"));
    add(Whole("TIGER_POS", "mode"));
    add(Real("TIGER_POS", "xc"));
    add(Real("TIGER_POS", "yc"));

    add(Whole("TIGER_CUBE", "n", From(0)));
    add(Real("TIGER_CUBE", "sigma"));
    add(Real("TIGER_CUBE", "threshold"));
    add(OneOf("TIGER_CUBE", "mode", "0 1"));
    // The row tests 0 to 9. The number of calibration lines in the hint is not known to the table.
    add(Whole("TIGER_CUBE", "degree", From(0), From(9))
            .Says("Error in POLYNOMIAL DEGREE", "(must be from 0 to 9 and below the number of calibration lines)"));
    add(Whole("TIGER_CUBE", "x1"));
    add(Whole("TIGER_CUBE", "x2"));
    add(Real("TIGER_CUBE", "xc"));
    add(Real("TIGER_CUBE", "yc"));
    add(OneOf("TIGER_CUBE", "mode_ref", "0 1"));
    add(Real("TIGER_CUBE", "space", Above(0)).Says("Error in X Y SAMPLING", "(must be positive non zero)"));
    add(Real("TIGER_CUBE", "angle"));
    add(Real("TIGER_CUBE", "xl1"));
    add(Real("TIGER_CUBE", "xl2"));
    // As an open bound, Above(0) refuses 0 itself as well as negative steps.
    add(Real("TIGER_CUBE", "stepz", Above(0)).Says("Error in WAVELENGTH STEP", "(must be positive non zero)"));
    add(Real("TIGER_CUBE", "lens", Above(0)).Says("Error in LENS DISTANCE", "(must be positive non zero)"));
    add(Whole("TIGER_CUBE", "height", From(0), Ly())
            .Says("Error in SPECTRUM HEIGHT", "(must be from 0 to the image height)"));
    add(Real("TIGER_CUBE", "wlref"));

    // The search runs over the orders from 95% to 105% of p_pf, one int each, the last one
    // stepped past as well: 105% of the order stays below the largest int. A whole key is
    // read by every digit, so the bound is that order itself.
    add(Whole("PYTHEAS_CUBE", "p_pf", From(1),
              From(std::floor((std::numeric_limits<int>::max() - 1) / 1.05)))
            .Titled("Error in INTERFERENCE ORDER"));
    add(Real("PYTHEAS_CUBE", "lmbd_p", Above(0))
            .Says("Error in INTERFERENCE ORDER WAVELENGTH", "(must be positive non zero)"));
    add(Real("PYTHEAS_CUBE", "lmbd_scanobj"));
    add(Real("PYTHEAS_CUBE", "wlref"));
    add(Real("PYTHEAS_CUBE", "xl1", Above(0)).Says("Error in STARTING WAVELENGTH", "(must be positive non zero)"));
    add(Real("PYTHEAS_CUBE", "xl2"));
    add(Real("PYTHEAS_CUBE", "stepz", Above(0)).Says("Error in WAVELENGTH STEP", "(must be positive non zero)"));
    add(OneOf("PYTHEAS_CUBE", "integ", "0 1"));
    add(Whole("PYTHEAS_CUBE", "mode_order"));

    // ---- photon-counting columns, parameter copy, velocity shift ----
    add(OneOf("SPEC_HIGH_FLUX", "nbdim", "2 3").Says("Invalid number of dimensions", "Must be 2 (image) or 3 (cube)"));
    add(Whole("SPEC_HIGH_FLUX", "ls", From(1), Lx()).Says("Invalid periodic X pattern value", "Must be >0 and < image X size ..."));
    // Both rows show both values, whichever is refused: min=0.2 with max=1.5 gives "min=0.20000
    // max=1.50000". The part behind the colon is a printf format for one double.
    add(Real("SPEC_HIGH_FLUX", "min", From(0), From(1))
            .Says("Invalid MIN or MAX value", "min={min:%.5f} max={max:%.5f}", "Must be >=0. and <=1. ..."));
    add(Real("SPEC_HIGH_FLUX", "max", From(0), From(1))
            .Says("Invalid MIN or MAX value", "min={min:%.5f} max={max:%.5f}", "Must be >=0. and <=1. ..."));
    add(OneOf("COPYPAR", "oper", "0 1 2")
            .Says("Invalid copy operation", "0 parameters and comments, 1 parameters only, 2 comments only"));
    // Without a hint of its own the row gets a generated one: xc=600 with lx=512 ends in "xc" must
    // lie between 1 and 512.
    add(Whole("CORRRV", "xc", From(1), Lx()).Titled("Invalid \"X\" value"));
    add(Whole("CORRRV", "yc", From(1), Ly()).Titled("Invalid \"Y\" value"));
    return t;
}

// The table is built at the first call and never changed, so the pointers and spans handed out
// stay valid as long as the program runs.
const std::vector<KeyDomain>& Table() {
    static const std::vector<KeyDomain> table = BuildTable();
    return table;
}

// The parameter file's fields, in the file's order, by the names its lines give them.
struct ParameterField {
    const char* name;
    // One of the two member pointers is set in each entry, the other is null; readers test whole
    // first and take real otherwise.
    int32_t ParameterSet::*whole;
    float ParameterSet::*real;
};

const std::vector<ParameterField>& ParameterFields() {
    using P = ParameterSet;
    static const std::vector<ParameterField> fields = {
        {"lx", &P::lx, nullptr},
        {"ly", &P::ly, nullptr},
        {"lz", &P::lz, nullptr},
        {"p", &P::p, nullptr},
        {"xlp", nullptr, &P::xlp},
        {"xleta", nullptr, &P::xleta},
        {"xlbeta", nullptr, &P::xlbeta},
        {"xlneb", nullptr, &P::xlneb},
        {"xlbneb", nullptr, &P::xlbneb},
        {"xil", nullptr, &P::xil},
        {"xl1", nullptr, &P::xl1},
        {"vr0", nullptr, &P::vr0},
        {"corrv", nullptr, &P::corrv},
        {"echelle", nullptr, &P::echelle},
        {"xc", nullptr, &P::xc},
        {"yc", nullptr, &P::yc},
        {"ellipt", nullptr, &P::ellipt},
        {"min_a", nullptr, &P::min_a},
        {"max_a", nullptr, &P::max_a},
        {"min_r", nullptr, &P::min_r},
        {"max_r", nullptr, &P::max_r},
        {"alpha seconds", nullptr, &P::alphaSeconds},
        {"delta seconds", nullptr, &P::deltaSeconds},
        {"reference year", nullptr, &P::referenceYear},
        {"time minutes", nullptr, &P::timeMinutes},
        {"dummy", nullptr, &P::floatSpare},
        // Not stored in the file: derived from the order, or the program's constant.
        {"xikms", nullptr, &P::xikms},
        {"clight", nullptr, &P::clight},
    };
    return fields;
}

std::vector<KeyDomain> BuildParameterFileTable() {
    // This name stands in the rows' keyword member, where the statement table has a statement's
    // keyword.
    const char* const kFile = kParameterFileRows;
    std::vector<KeyDomain> t;
    // Every row gets the same first line and no hint, so the third line is generated from the
    // limits.
    const auto add = [&t](const Row& r) { t.push_back(r.Titled("Illegal value in the parameter file")); };
    // The dimensions of every data file of the directory.
    for (const char* size : {"lx", "ly", "lz"}) add(Whole(kFile, size, From(1)));
    // Every real the file stores as given. In Fabry-Perot mode the interfringe is derived
    // from the order, and is then finite whenever what it follows from is.
    for (const ParameterField& f : ParameterFields()) {
        const std::string_view name(f.name);
        // A row without bounds is not idle: InDomain still refuses NaN, infinities and values
        // beyond the float range.
        if (f.real && name != "xikms" && name != "clight") add(Real(kFile, f.name));
    }
    // What a body divides or sizes by, in its running mode.
    add(Whole(kFile, "p", From(1)).WhereUsed());
    // Apart from clight these fields now have two rows, a finite-number rule for every file and
    // this stricter one for bodies that use them. A file with xlp=0 therefore passes
    // CheckParameterFields, and RefuseParameterField refuses it when the field is needed.
    for (const char* wavelength : {"xlp", "xlneb", "xlbneb", "xl1", "clight"})
        add(Real(kFile, wavelength, Above(0)).WhereUsed());
    // Either sign is accepted here; what must not happen is a division by 0.
    add(Real(kFile, "xil").NonZero().WhereUsed());
    add(Real(kFile, "xikms").NonZero().WhereUsed());
    return t;
}

const std::vector<KeyDomain>& ParameterFileTable() {
    static const std::vector<KeyDomain> table = BuildParameterFileTable();
    return table;
}

// The format must take exactly one double. The result is cut at 63 characters by the buffer.
std::string Printf(const char* format, double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, v);
    return buffer;
}

// A number as the user wrote it: integers whole, others to a float's precision; a value
// that is no finite number in words.
std::string NumberText(double v) {
    if (std::isnan(v)) return "not a number";
    if (std::isinf(v)) return "beyond the float range";
    // 4.0 gives "4", and the float nearest 0.1 gives "0.1" instead of its longer double digits.
    // From 1e15 on, whole numbers take the exponent form too.
    return v == std::floor(v) && std::fabs(v) < 1e15 ? Printf("%.0f", v) : Printf("%.7g", v);
}

// The comparison is made in double, which holds both int limits exactly, so no out-of-range cast
// takes place. NaN fails both tests and gives false.
bool FitsInt(double v) {
    return v >= static_cast<double>(std::numeric_limits<int>::min()) &&
           v <= static_cast<double>(std::numeric_limits<int>::max());
}

// A spelling as a refusal's second line shows it: a long one cut, with "...".
std::string ShownSpelling(std::string_view text) {
    constexpr std::size_t kShown = 40;
    // A text of 40 characters is shown whole; one of 41 becomes its first 37 and "...", 40 again.
    return text.size() <= kShown ? std::string(text) : std::string(text.substr(0, kShown - 3)) + "...";
}


std::string BoundText(const DomainBound& b) {
    const char* size = b.base == BoundBase::kLx   ? "lx"
                       : b.base == BoundBase::kLy ? "ly"
                       : b.base == BoundBase::kLz ? "lz"
                                                  : nullptr;
    // Without a size name the bound is a plain number. Otherwise the name stays symbolic, since no
    // input is known when the text is written: Lz() reads "lz" and Lz(-1) reads "lz-1".
    if (!size) return NumberText(b.value);
    if (b.value == 0.0) return size;
    return std::string(size) + (b.value > 0 ? "+" : "-") + NumberText(std::fabs(b.value));
}

InputExtents ParameterExtents(const TaskRun& run) {
    return {run.Parameters.lx, run.Parameters.ly, run.Parameters.lz};
}

// The value a key's body takes from its slot: a whole key's every digit as the statement
// spelled it, a real key's float (what a body divides by is that float, 1e-50 read as 0).
double StatementValue(const TaskRun& run, const KeyDomain& domain, int slot) {
    // A float cannot hold every whole number: 16777217 would become 16777216. Whole and rounded
    // keys are therefore judged by ParamNumber and not by the slot's float.
    return domain.kind == ValueKind::kReal ? run.ParamValues[static_cast<std::size_t>(slot)]
                                           : run.ParamNumber(slot);
}

// The value the statement's key holds in the run (given, default or preset), by name.
std::optional<double> SlotValue(const TaskRun& run, std::string_view key) {
    const int index = FindKey(key);
    // An unknown name, or a key that does not hold a number, has no value; ConditionHolds then
    // reads it as 0.
    if (index < 0) return std::nullopt;
    const KeyEntry& e = KeyTable()[static_cast<std::size_t>(index)];
    if (e.target != KeyTarget::kNumber) return std::nullopt;
    return run.ParamNumber(e.slot);
}

}  // namespace

// No value means no limit on that side. A size of 0 or less counts as unknown, so it lifts the
// limit instead of refusing every value above 0.
std::optional<double> ResolveBound(const DomainBound& b, const InputExtents& e) {
    switch (b.base) {
        case BoundBase::kNone: return std::nullopt;
        case BoundBase::kFixed: return b.value;
        case BoundBase::kLx: return e.lx > 0 ? std::optional<double>(e.lx + b.value) : std::nullopt;
        case BoundBase::kLy: return e.ly > 0 ? std::optional<double>(e.ly + b.value) : std::nullopt;
        case BoundBase::kLz: return e.lz > 0 ? std::optional<double>(e.lz + b.value) : std::nullopt;
    }
    return std::nullopt;
}

std::span<const KeyDomain> KeyDomains() { return Table(); }

// Gives the rows in table order, as pointers into the static table. The result is empty for a
// keyword without rows.
std::vector<const KeyDomain*> KeyDomainsOf(std::string_view keyword) {
    std::vector<const KeyDomain*> rows;
    for (const KeyDomain& d : Table())
        if (keyword == d.keyword) rows.push_back(&d);
    return rows;
}

bool ConditionHolds(const KeyDomain& domain, const OtherKeyValue& others) {
    const std::string_view when(domain.when);
    if (when.empty()) return true;
    const std::size_t eq = when.find('=');
    const std::string_view key = when.substr(0, eq);
    std::optional<double> value = others ? others(key) : std::nullopt;
    // A key without a value counts as 0, so a condition such as "mode=0" holds for a statement
    // where mode is unknown.
    double v = value.value_or(0.0);
    // The key the condition names is read as its own row says (whole keys truncated).
    const KeyDomain* other = FindKeyDomain(domain.keyword, key);
    // The row was looked up by name alone. Passing the other values along would make FindKeyDomain
    // call back into this function.
    if (other) v = TakenValue(*other, v);
    std::string_view rest = when.substr(eq + 1);
    while (!rest.empty()) {
        const std::size_t bar = rest.find('|');
        const std::string_view item = rest.substr(0, bar);
        // Cuts off the item just read; after the last one the rest becomes empty and ends the
        // loop.
        rest = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
        if (std::strtod(std::string(item).c_str(), nullptr) == v) return true;
    }
    return false;
}

// Picks the row that applies when a key has several. For CORRECT, from1 with oper=2 gives the row
// bounded by lz. Without other values, or when no condition holds, the first row of that name is
// returned; null means the keyword has no such key.
const KeyDomain* FindKeyDomain(std::string_view keyword, std::string_view key,
                               const OtherKeyValue& others) {
    const KeyDomain* first = nullptr;
    for (const KeyDomain& d : Table()) {
        if (keyword != d.keyword || key != d.key) continue;
        if (!first) first = &d;
        if (others && ConditionHolds(d, others)) return &d;
    }
    return first;
}

bool AlwaysRequired(std::string_view keyword, std::string_view key) {
    const OperationEntry* op = FindOperation(keyword);
    if (!op) return false;
    std::string_view rest(op->requiredKeys);
    while (!rest.empty()) {
        const std::size_t end = rest.find(' ');
        // Compares whole words of the blank-separated list, so "x" is not found in "xc".
        if (rest.substr(0, end) == key) return true;
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return false;
}

// Reads "0 1 2" into three numbers. An empty result means the row has no set, and callers then go
// by its bounds.
std::vector<double> DomainSet(const KeyDomain& domain) {
    std::vector<double> values;
    const char* p = domain.set;
    while (*p) {
        char* end = nullptr;
        const double v = std::strtod(p, &end);
        // strtod leaves end at p when it finds no number; without this test the loop would never
        // end on such text.
        if (end == p) break;
        values.push_back(v);
        p = end;
    }
    return values;
}

// Decides which of the two checks judges a row. One sized bound is enough to move the whole row to
// the later check, its fixed lower bound included: chnl=0 is refused there and not with the
// statement.
bool DependsOnInput(const KeyDomain& domain) {
    const auto sized = [](const DomainBound& b) {
        return b.base == BoundBase::kLx || b.base == BoundBase::kLy || b.base == BoundBase::kLz;
    };
    return sized(domain.low) || sized(domain.high);
}

// Gives both ends as numbers, infinite where nothing limits them. Whole 1 to lz gives 1 to 48 for
// lz=48, and 1 to infinity while lz is unknown.
DomainLimits ResolveLimits(const KeyDomain& domain, const InputExtents& extents) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    DomainLimits limits{-kInf, kInf, false, false};
    const std::vector<double> set = DomainSet(domain);
    if (!set.empty()) {
        // For a set these are its smallest and largest members; values between them may still be
        // refused, so InDomain tests the set itself.
        limits.low = *std::min_element(set.begin(), set.end());
        limits.high = *std::max_element(set.begin(), set.end());
        return limits;
    }
    if (const auto low = ResolveBound(domain.low, extents)) {
        limits.low = *low;
        limits.lowOpen = domain.low.open;
    }
    if (const auto high = ResolveBound(domain.high, extents)) {
        limits.high = *high;
        limits.highOpen = domain.high.open;
    }
    return limits;
}

// Gives the number a body works with: reals as they are, whole keys cut toward zero, rounded keys
// to the nearest integer. NaN passes through. A value beyond the float range is not cast to float,
// as C++ leaves that conversion undefined.
double TakenValue(const KeyDomain& domain, double value) {
    if (domain.kind == ValueKind::kReal || std::isnan(value)) return value;
    if (domain.kind == ValueKind::kRounded) {
        // As its body rounds the float it reads (a half toward zero), but never held at
        // the int limits: a value beyond them is judged as it is.
        const double f = std::fabs(value) <= static_cast<double>(std::numeric_limits<float>::max())
                             ? static_cast<double>(static_cast<float>(value))
                             : value;
        const double whole = std::trunc(f);
        // 1.5 gives 1, 1.6 gives 2 and -1.6 gives -2. Since the float decides, 0.50000001 has
        // already become 0.5 and gives 0.
        return std::fabs(f - whole) > 0.5 ? whole + (f > 0.0 ? 1.0 : -1.0) : whole;
    }
    return std::trunc(value);
}

// The single test behind every refusal. Finiteness and the float range come first, for all kinds,
// then the int range, then either the set or the bounds with their extra rules.
bool InDomain(const KeyDomain& domain, double value, const InputExtents& extents) {
    if (!std::isfinite(value) || std::fabs(value) > static_cast<double>(std::numeric_limits<float>::max()))
        return false;
    // The taken and the written value must both fit an int. For a rounded key -2147483649 becomes
    // the float -2147483648, which fits, though the number written does not.
    const double v = TakenValue(domain, value);
    // A whole key beyond the int range has no value its body can take.
    if (domain.kind != ValueKind::kReal && (!FitsInt(v) || !FitsInt(std::trunc(value)))) return false;
    const std::vector<double> set = DomainSet(domain);
    // A set settles the matter here: bounds, odd, nonZero and notNull are not looked at for such a
    // row.
    if (!set.empty()) return std::find(set.begin(), set.end(), v) != set.end();
    const DomainLimits limits = ResolveLimits(domain, extents);
    if (limits.lowOpen ? !(v > limits.low) : !(v >= limits.low)) return false;
    if (limits.highOpen ? !(v < limits.high) : !(v <= limits.high)) return false;
    // fmod keeps the sign, so -3 gives -1 and counts as odd; it takes a lower bound to keep
    // negative values out.
    if (domain.odd && std::fmod(v, 2.0) == 0.0) return false;
    if (domain.nonZero && v == 0.0) return false;
    if (domain.notNull && !(v > kNullThreshold)) return false;
    return true;
}

// Describes the values in words with the sizes left symbolic, such as "whole, 1 to lz", "real,
// above 0" or "whole, 1 or more, odd". KeyDomainsHtml puts this in its Values column.
std::string DescribeDomain(const KeyDomain& domain) {
    std::string text = domain.kind == ValueKind::kWhole     ? "whole"
                       : domain.kind == ValueKind::kRounded ? "whole, rounded"
                                                            : "real";
    const std::vector<double> set = DomainSet(domain);
    if (!set.empty()) {
        text += ", ";
        for (std::size_t i = 0; i < set.size(); ++i) {
            // The last member is joined with "or", those before it with commas: "0, 1 or 2".
            if (i > 0) text += i + 1 == set.size() ? " or " : ", ";
            text += NumberText(set[i]);
        }
        return text;
    }
    const bool low = domain.low.base != BoundBase::kNone, high = domain.high.base != BoundBase::kNone;
    if (low && high) {
        text += ", " + BoundText(domain.low) + " to " + BoundText(domain.high);
    } else if (low) {
        text += domain.low.open ? ", above " : ", ";
        text += BoundText(domain.low);
        if (!domain.low.open) text += " or more";
    } else if (high) {
        text += domain.high.open ? ", below " : ", ";
        text += BoundText(domain.high);
        if (!domain.high.open) text += " or less";
    }
    if (domain.odd) text += ", odd";
    if (domain.nonZero) text += ", not 0";
    if (domain.notNull) text += ", not null";
    return text;
}

// Gives the conditions around a key, apart from the values it takes: fact2 of SUBSTRACT_OH reads
// "when nbpass is 2 or 3, required". The text is empty for a key without condition, requirement or
// default.
std::string DescribeDomainRule(const KeyDomain& domain) {
    std::string text;
    if (*domain.when) {
        // "nbpass=2|3" reads "when nbpass is 2 or 3".
        const std::string when = domain.when;
        const std::size_t eq = when.find('=');
        std::string values = when.substr(eq + 1);
        const std::size_t bar = values.rfind('|');
        // The last bar is replaced first, so that "1|2|3" becomes "1, 2 or 3"; the loop then turns
        // the bars left into commas.
        if (bar != std::string::npos) values.replace(bar, 1, " or ");
        for (std::size_t at = values.find('|'); at != std::string::npos; at = values.find('|'))
            values.replace(at, 1, ", ");
        text = "when " + when.substr(0, eq) + " is " + values;
    }
    if (domain.requiredWhen) text += text.empty() ? "required" : ", required";
    if (domain.defaultValue.base != BoundBase::kNone) {
        if (!text.empty()) text += ", ";
        text += "default " + BoundText(domain.defaultValue);
    }
    return text;
}

// Writes a table of a statement's keys between two HTML comments that mark its start and end. Both
// returns write the closing mark, also when the keyword has no rows.
std::string KeyDomainsHtml(std::string_view keyword) {
    const std::string name(keyword);
    std::string html = "<!-- key domains: " + name + " -->\n<h2>Numeric keys of " + name + "</h2>\n";
    const std::vector<const KeyDomain*> rows = KeyDomainsOf(keyword);
    if (rows.empty()) return html + "<p>The statement has no numeric key of its own.</p>\n<!-- /key domains -->\n";
    html += "<p>What each key takes; a statement that gives another value is refused before anything is "
            "made. A whole key is read by its value (400e-2 is 4) and cut toward zero (oper=0.5 runs as "
            "0); one beyond -2147483648 .. 2147483647 is refused as it is written. A key left "
            "out keeps its preset (0, or \"not given\" where the function has a rule for that) unless a "
            "default is listed.</p>\n<table>\n<tr><th>Key</th><th>Values</th><th>Rule</th></tr>\n";
    for (const KeyDomain* d : rows) {
        std::string rule = DescribeDomainRule(*d);
        // The operation's own list of required keys is merged in here, because rows carry only the
        // conditional requirement.
        if (AlwaysRequired(keyword, d->key)) rule = rule.empty() ? "required" : "required; " + rule;
        std::string values = DescribeDomain(*d);
        // The search resumes behind the "&" just written; from the same place it would find that
        // one again without end.
        for (std::size_t at = values.find('&'); at != std::string::npos; at = values.find('&', at + 1))
            values.replace(at, 1, "&amp;");
        html += "<tr><td><code>" + std::string(d->key) + "</code></td><td>" + values + "</td><td>" + rule +
                "</td></tr>\n";
    }
    return html + "</table>\n<!-- /key domains -->\n";
}

// Gives nothing when the value is accepted, otherwise the three lines of the refusal. The row's
// own texts come first and missing ones are generated. For EXTRACT3D2D with chnl=60 and lz=48 they
// are "Invalid channel number", "chnl=60" and "Channels are numbered from 1 to 48".
std::optional<DomainRefusal> RefuseValue(const KeyDomain& domain, double value,
                                         const InputExtents& extents, const OtherKeyValue& others,
                                         std::string_view spelling) {
    if (InDomain(domain, value, extents)) return std::nullopt;
    DomainRefusal r;
    const std::string key = domain.key;
    // A value as its key is read: a whole key's as the body takes it.
    const auto valueText = [&](const KeyDomain* d, double v) {
        return d && std::isfinite(v) ? NumberText(TakenValue(*d, v)) : NumberText(v);
    };
    // Fills the {name} and {name:format} places of a row's text. Names are tried as an input size,
    // then as the refused key, then among the statement's other keys.
    const auto expand = [&](const char* text) {
        std::string out;
        for (const char* p = text; *p; ++p) {
            // A brace that is never closed is copied as an ordinary character.
            const char* close = *p == '{' ? std::strchr(p, '}') : nullptr;
            if (!close) {
                out.push_back(*p);
                continue;
            }
            const std::string inner(p + 1, close);
            const std::size_t colon = inner.find(':');
            const std::string name = inner.substr(0, colon);
            std::optional<double> v;
            if (name == "lx") v = extents.lx;
            else if (name == "ly") v = extents.ly;
            else if (name == "lz") v = extents.lz;
            else if (name == key) v = value;
            else if (others) v = others(name);
            // Another key's value is shown as its own row reads it, so a whole key written as 2.7
            // appears as 2. A place with a format shows the uncut value.
            const KeyDomain* d = name == key ? &domain : FindKeyDomain(domain.keyword, name);
            const double shownValue = v.value_or(0.0);
            out += colon == std::string::npos ? valueText(d, shownValue)
                                              : Printf(inner.c_str() + colon + 1, shownValue);
            // The loop's own step then moves past the closing brace.
            p = close;
        }
        return out;
    };
    r.message = domain.message ? domain.message : "Illegal value of the parameter \"" + key + "\"";
    // A value no int or float holds is shown as the statement spelled it, or in words.
    const bool whole = domain.kind != ValueKind::kReal;
    const bool beyond = !std::isfinite(value) ||
                        (whole && (!FitsInt(TakenValue(domain, value)) || !FitsInt(std::trunc(value))));
    // The row's text wins, then the spelling for a value out of range, then words for one that is
    // not finite, and last the value as its body takes it: oper=9.5 is shown as "oper=9".
    if (domain.shown) r.shown = expand(domain.shown);
    else if (beyond && !spelling.empty()) r.shown = key + "=" + ShownSpelling(spelling);
    else if (!std::isfinite(value)) r.shown = key + "=" + NumberText(value);
    else r.shown = key + "=" + valueText(&domain, value);
    // A row's own hint ends the work here, even an empty one, so the additions for odd and null
    // further down belong to generated hints alone.
    if (domain.hint) {
        r.hint = expand(domain.hint);
        return r;
    }
    const std::vector<double> set = DomainSet(domain);
    DomainLimits limits = ResolveLimits(domain, extents);
    // For PHASE, p_pf=3e9 breaks no bound of its row, which asks for 1 or more. With the int
    // limits added the hint says that it must lie between 1 and 2147483647, which explains the
    // refusal.
    if (whole && beyond && std::isfinite(value)) {
        // Refused for lying beyond the int range: say where the range ends.
        limits.low = std::max(limits.low, static_cast<double>(std::numeric_limits<int>::min()));
        limits.high = std::min(limits.high, static_cast<double>(std::numeric_limits<int>::max()));
    }
    const bool low = std::isfinite(limits.low), high = std::isfinite(limits.high);
    const std::string quoted = "\"" + key + "\"";
    if (!set.empty()) {
        std::string list;
        for (std::size_t i = 0; i < set.size(); ++i) {
            if (i > 0) list += i + 1 == set.size() ? " or " : ", ";
            list += NumberText(set[i]);
        }
        r.hint = quoted + " must be " + list;
    } else if (low && high) {
        r.hint = quoted + " must lie between " + NumberText(limits.low) + " and " + NumberText(limits.high);
    } else if (low) {
        r.hint = quoted + (limits.lowOpen ? " must be above " + NumberText(limits.low)
                                          : " must be " + NumberText(limits.low) + " or more");
    } else if (high) {
        r.hint = quoted + (limits.highOpen ? " must be below " + NumberText(limits.high)
                                           : " must be " + NumberText(limits.high) + " or less");
    } else {
        r.hint = quoted + " must be a finite number";
    }
    // The wording depends on what stands before it: xil=0 gives "must be a finite number other
    // than 0", while a bounded odd key gives "must be 1 or more, odd".
    if (domain.odd) r.hint += low || high ? ", odd" : " and odd";
    if (domain.nonZero) r.hint += low || high ? ", not 0" : " other than 0";
    if (domain.notNull) r.hint += ", not null";
    return r;
}

std::span<const KeyDomain> ParameterFieldDomains() { return ParameterFileTable(); }

// With used set, the stricter row is preferred and the general one serves where no stricter one
// exists, as for xc. Without it the general row alone is returned, so a field like xikms, which
// has just the stricter kind, gives null.
const KeyDomain* FindParameterFieldDomain(std::string_view field, bool used) {
    const KeyDomain* always = nullptr;
    for (const KeyDomain& d : ParameterFileTable()) {
        if (field != d.key) continue;
        if (d.whereUsed == used) return &d;
        if (!d.whereUsed) always = &d;
    }
    return always;
}

// Looks the field up by the name its line in the file has, blanks included, such as "alpha
// seconds". An unknown name gives no value.
std::optional<double> ParameterFieldValue(const ParameterSet& set, std::string_view field) {
    for (const ParameterField& f : ParameterFields()) {
        if (field != f.name) continue;
        return f.whole ? static_cast<double>(set.*(f.whole)) : static_cast<double>(set.*(f.real));
    }
    return std::nullopt;
}

// Whole fields are cut toward zero, so 3.9 is stored as 3. NaN becomes 0, because the clamp would
// let it through and its cast to an integer is undefined. An unknown name changes nothing and
// gives false.
bool SetParameterFieldValue(ParameterSet& set, std::string_view field, double value) {
    for (const ParameterField& f : ParameterFields()) {
        if (field != f.name) continue;
        // A value beyond the field's int32 is held at its limit: no file can carry it.
        if (f.whole) set.*(f.whole) = std::isnan(value) ? 0 : static_cast<int32_t>(std::clamp(
            std::trunc(value), static_cast<double>(std::numeric_limits<int32_t>::min()),
            static_cast<double>(std::numeric_limits<int32_t>::max())));
        else set.*(f.real) = static_cast<float>(value);
        return true;
    }
    return false;
}

// Judges a whole parameter set by the rules that hold for any file and gives the first refusal.
// The value can be dereferenced unchecked because the rows' names all occur in ParameterFields; a
// new row must keep to that.
std::optional<DomainRefusal> CheckParameterFields(const ParameterSet& set) {
    for (const KeyDomain& d : ParameterFileTable()) {
        if (d.whereUsed) continue;
        if (auto refusal = RefuseValue(d, *ParameterFieldValue(set, d.key), InputExtents{})) return refusal;
    }
    return std::nullopt;
}

// For a body about to use one field. The stricter row also refuses NaN and infinities, so this one
// call covers both rules. A name without a row or a value gives no refusal.
std::optional<DomainRefusal> RefuseParameterField(const ParameterSet& set, std::string_view field) {
    const KeyDomain* d = FindParameterFieldDomain(field, true);
    const std::optional<double> value = ParameterFieldValue(set, field);
    if (!d || !value) return std::nullopt;
    return RefuseValue(*d, *value, InputExtents{});
}

// The first of the two checks. It judges the mask keys, then writes defaults into the run, then
// goes through the keyword's rows; the run is changed even when a later row is refused.
std::optional<DomainRefusal> CheckStatementDomains(TaskRun& run) {
    const std::string keyword = run.Keyword();
    if (keyword == "//") return std::nullopt;  // a comment's words are free text
    // The mask's box and channels are whole keys of every keyword: any whole value is a
    // box, but one beyond the int range is never made one at the int limit.
    static const KeyDomain kMaskBox = [] {
        KeyDomain d;
        // A rounded key without bounds or set has just the int range as its rule, which is what
        // the mask keys need.
        d.kind = ValueKind::kRounded;
        return d;
    }();
    // Relies on the ten mask keys lying next to each other in KeyTable from kFirstMaskKeyEntry on.
    for (int index = kFirstMaskKeyEntry; index < kFirstMaskKeyEntry + 10; ++index) {
        if (run.KeyPresent[static_cast<std::size_t>(index)] == 0) continue;
        const KeyEntry& e = KeyTable()[static_cast<std::size_t>(index)];
        // A copy is made for each key because the refusal names the key through the row.
        KeyDomain d = kMaskBox;
        d.keyword = "";
        d.key = e.name;
        if (auto refusal = RefuseValue(d, run.ParamNumber(e.slot), {}, {}, run.ParamText(e.slot))) return refusal;
    }
    const std::vector<const KeyDomain*> rows = KeyDomainsOf(keyword);
    if (rows.empty()) return std::nullopt;
    const InputExtents sizes = ParameterExtents(run);
    const OtherKeyValue others = [&run](std::string_view key) { return SlotValue(run, key); };
    // Two numberings are in play: KeyPresent goes by a key's index in KeyTable, ParamValues by the
    // slot that entry names. slotOf below makes the second step.
    const auto present = [&run](const KeyDomain& d) {
        const int index = FindKey(d.key);
        return index >= 0 && run.KeyPresent[static_cast<std::size_t>(index)] != 0;
    };
    const auto slotOf = [](const KeyDomain& d) {
        return static_cast<std::size_t>(KeyTable()[static_cast<std::size_t>(FindKey(d.key))].slot);
    };
    // Defaults first: a condition may name a key that takes one. A slot preset to "not
    // given" keeps the marker: its body reads the marker as that same default.
    for (const KeyDomain* d : rows) {
        if (d->defaultValue.base == BoundBase::kNone || present(*d)) continue;
        if (run.ParamValues[slotOf(*d)] == kKeyNotGiven) continue;
        // A default that is a size not yet known is left unwritten, and the slot keeps its preset.
        if (const auto v = ResolveBound(d->defaultValue, sizes)) run.ParamValues[slotOf(*d)] = static_cast<float>(*v);
    }
    for (const KeyDomain* d : rows) {
        // A row whose condition fails neither demands its key nor judges it, so a leftover value
        // for another mode does no harm.
        if (!ConditionHolds(*d, others)) continue;
        // Tested ahead of the input-size question, so a missing key is reported with the
        // statement, before any input is needed.
        if (d->requiredWhen && !present(*d)) {
            char line[64];
            std::snprintf(line, sizeof line, "Syntax macro error task %d", run.Slot() + 1);
            return DomainRefusal{line, keyword, std::string("parameter \"") + d->key + "\" is missing"};
        }
        const int slot = static_cast<int>(slotOf(*d));
        // A key the statement leaves out whose body reads it as "not given" has no value.
        if (!present(*d) && run.ParamValues[slotOf(*d)] == kKeyNotGiven) continue;
        // Rows bounded by a size are left to CheckInputDomains, which goes through the keyword's
        // rows again and takes exactly these.
        if (DependsOnInput(*d)) continue;
        if (auto refusal = RefuseValue(*d, StatementValue(run, *d, slot), sizes, others, run.ParamText(slot)))
            return refusal;
    }
    return std::nullopt;
}

// The second check, for rows with a sized bound. It returns 1 after storing the refusal's three
// lines in the run, 0 when every such row passes. An extent of 0 or less lifts the limit it stands
// for, so the caller passes the real sizes.
int CheckInputDomains(TaskRun& run, const InputExtents& extents) {
    const OtherKeyValue others = [&run](std::string_view key) { return SlotValue(run, key); };
    for (const KeyDomain* d : KeyDomainsOf(run.Keyword())) {
        // Conditions are tested afresh on the run's present values, with the defaults the first
        // check wrote.
        if (!DependsOnInput(*d) || !ConditionHolds(*d, others)) continue;
        const int index = FindKey(d->key);
        const int slot = KeyTable()[static_cast<std::size_t>(index)].slot;
        const float value = run.ParamValues[static_cast<std::size_t>(slot)];
        // A left-out key that still carries the marker is passed over, as in the first check; one
        // with another preset is judged like a given value.
        if (run.KeyPresent[static_cast<std::size_t>(index)] == 0 && value == kKeyNotGiven) continue;
        if (auto r = RefuseValue(*d, StatementValue(run, *d, slot), extents, others, run.ParamText(slot))) {
            SetTaskErrorText(run, r->message, r->shown, r->hint);
            return 1;
        }
    }
    return 0;
}

}  // namespace qnw
