/*
 * Fills the phase dialog's edits from a parameter set and, on Execute, reads them back into the
 * shared set and the mask's inner box. Names and existing files are dealt with before anything is
 * stored; the texts are then parsed in a fixed order, the derived values recomputed and the
 * parameter file written. The accepted values carry their own copy of the set, and the PHASE
 * statement is built from that copy, so a later change to the shared set does not reach it. Mask
 * keys are composed separately and have to be put into the values before the statement is built.
 */
#include "fabryperot/phase_dialog_model.h"

#include <cstdio>

#include "common/fabry_perot.h"
#include "common/numerics.h"
#include "common/text_utils.h"
#include "nucleus/statement_builder.h"
#include "nucleus/statement_parser.h"
#include "nucleus/task_body.h"

namespace qnw {
namespace {

// A value printed left-justified in its width, without the blanks the width leaves.
std::string Trimmed(const char* format, double value) {
    std::string text = Format(format, value);
    // Only the padding at the end goes: " xc=%-8.2f" with 256.5 leaves " xc=256.50", and the
    // leading blank stays to separate the key from the one before it.
    TrimTrailingBlanks(text);
    return text;
}

// Corners count from 1 to the image dimension inclusive. The number is parsed into a local first,
// so a refused text leaves the stored corner as it was.
MaybeRefusal ReadBoxCorner(const std::string& text, int limit, int32_t& corner) {
    int value = 0;
    if (!ReadIntField(text, value) || value < 1 || value > limit)
        return DialogRefusal{"Invalid 2D including mask", "", ""};
    corner = value;
    return std::nullopt;
}

}  // namespace

const char* PhaseOutputDefaultName(PhaseOutput output) {
    // Indexed by PhaseOutput, so the order here must follow the enum: the velocity file comes
    // before the sum.
    static const char* const kNames[] = {"Phas_bru.QN2", "Phas_prb.QN2", "RV_cal.QN2", "Sum_cal.QN2"};
    return kNames[output];
}

MaybeRefusal CheckPhaseOutput(PhaseOutput output, const std::string& path) {
    static const char* const kTexts[] = {
        "The PHAS_BRU output file must have .QN2 extension",
        "The PHAS_PRB output file must have .QN2 extension",
        "The CAL_RV output file must have .QN2 extension",
        "The SUM_CAL output file must have .QN2 extension",
    };
    // A true result means the extension is wrong, hence the negation for the accepted case.
    if (!CheckOutputExtension(path, "QN2")) return std::nullopt;
    return DialogRefusal{kTexts[output], ShownPath(path), ""};
}

float MidSpectrumWavelength(const ParameterSet& set) {
    // With xlbneb 6570 and xil 9.2 the middle is 6565.4, which becomes 6565 and is shown as
    // 6565.000.
    return static_cast<float>(RoundToInt(set.xlbneb - 0.5f * set.xil));
}

std::string LoadMidText(const ParameterSet& set) { return Format("%10.3f", MidSpectrumWavelength(set)); }
std::string LoadCalibrationText(const ParameterSet& set) { return Format("%10.3f", set.xleta); }
std::string MidLabelText(const ParameterSet& set) {
    return Format("Mid spectrum (%10.3f A)", MidSpectrumWavelength(set));
}
std::string CalibrationLabelText(const ParameterSet& set) {
    return Format("Calibration (%10.3f A)", set.xleta);
}

const char* PhaseCheckCaption(bool ccd) { return ccd ? "of center" : "of center and ellipticity"; }

// Takes effect without waiting for Execute, so a later refusal does not undo it. The statement
// carries the value as elliptCCD.
void SetCcdRatio(bool ccd) {
    ModifyCurrentParameters([ccd](ParameterSet& set) { set.mode_e = ccd ? 1 : 0; });
}

std::array<std::string, 8> PhaseScanningTexts(const ParameterSet& s) {
    return {Format("%d", s.p),           Format("%10.3f", s.xlp),   Format("%10.3f", s.xleta),
            Format("%10.3f", s.xlbeta),  Format("%10.3f", s.xlneb), Format("%10.3f", s.xlbneb),
            Format("%10.2f", s.vr0),     Format("%10.2f", s.corrv)};
}

PhaseFields PhaseDefaultFields(const ParameterSet& set) {
    PhaseFields f;
    for (int i = 0; i < 4; ++i)
        f.outputs[static_cast<std::size_t>(i)] =
            set.workingDirectory + "/" + PhaseOutputDefaultName(static_cast<PhaseOutput>(i));
    f.editXl1 = LoadMidText(set);
    // The inner box starts as the whole image, from 1,1 to lx,ly, which are also the limits
    // StorePhaseFields accepts.
    f.editX1 = '1';
    f.editY1 = '1';
    f.editX2 = std::to_string(set.lx);
    f.editY2 = std::to_string(set.ly);
    // Execute reads these texts back into the set, so even an untouched field is rounded to the
    // digits shown here: a centre of 128.456 is stored as 128.46.
    f.editXc = Format("%8.2f", set.xc);
    f.editYc = Format("%8.2f", set.yc);
    f.editEllipt = Format("%8.5f", set.ellipt);
    f.editMinAngle = Format("%8.3f", set.min_a);
    f.editMaxAngle = Format("%8.3f", set.max_a);
    f.editMinRadius = Format("%8.2f", set.min_r);
    f.editMaxRadius = Format("%8.2f", set.max_r);
    f.compute = set.mode_c == 0;
    return f;
}

MaybeRefusal CheckPhaseNames(const PhaseFields& f) {
    const auto& o = f.outputs;
    return FirstRefusal(
        [&] { return RequireNames({&f.inputName, &o[0], &o[1], &o[2], &o[3]}, kPhaseNamesNotKnown); },
        [&] { return RefuseBlankNames({&f.inputName, &o[0], &o[1], &o[2], &o[3]}); });
}

std::array<std::string, 4> ExistingPhaseOutputs(const PhaseFields& f) {
    // A line stays at its output's index even when others are empty: if only the parabolic phase
    // exists, the result is empty, its name, empty, empty.
    std::array<std::string, 4> lines;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (FileExists(f.outputs[i])) lines[i] = ShownPath(f.outputs[i]);
    return lines;
}

DialogOutcome<PhaseValues> StorePhaseFields(const PhaseFields& f, ParameterSet& set,
                                            MaskSettings& mask) {
    PhaseValues v;
    // Each measurement's key holds only for its algorithm; the field of the other is read
    // but not held to a domain.
    const OtherKeyValue algorithm = [&](std::string_view key) -> std::optional<double> {
        // These numbers must agree with the algorithm key that BuildPhaseMacro writes: 2 for fixed
        // levels, 1 for the slope.
        return key == "algorithm" ? std::optional<double>(f.fixedLevels ? 2 : 1) : std::nullopt;
    };
    // The checks run in this order and stop at the first refusal. With lx 512, an X2 of 600 is
    // refused after xl1, X1 and Y1 have already been stored, while Y2 and everything after it keep
    // their former values.
    const MaybeRefusal refusal = FirstRefusal(
        [&] { return ReadFloatEdit(f.editXl1, "Invalid wavelength reference for channel 1", set.xl1); },
        [&] { return ReadBoxCorner(f.editX1, set.lx, mask.innerX1); },
        [&] { return ReadBoxCorner(f.editY1, set.ly, mask.innerY1); },
        [&] { return ReadBoxCorner(f.editX2, set.lx, mask.innerX2); },
        [&] { return ReadBoxCorner(f.editY2, set.ly, mask.innerY2); },
        [&] { return ReadFloatEdit(f.editXc, "Invalid value for the center of the rings", set.xc); },
        [&] { return ReadFloatEdit(f.editYc, "Invalid value for the center of the rings", set.yc); },
        [&] { return ReadFloatEdit(f.editEllipt, "Invalid value for X/Y pixel ratio", set.ellipt); },
        [&] { return ReadFloatEdit(f.editMinAngle, "Invalid value in the selective sector box", set.min_a); },
        [&] { return ReadFloatEdit(f.editMaxAngle, "Invalid value in the selective sector box", set.max_a); },
        [&] { return ReadFloatEdit(f.editMinRadius, "Invalid value in the selective sector box", set.min_r); },
        [&] { return ReadFloatEdit(f.editMaxRadius, "Invalid value in the selective sector box", set.max_r); },
        [&] {
            // Stored before the slope is read, so a bad slope or mono value still leaves the new
            // centre choice in the set.
            set.mode_c = f.compute ? 0 : 1;
            return ReadKeyField("PHASE", "chg_chnls", f.editSlope, {},
                                {"Invalid value in Nb of channels profile measurement", "", ""}, v.slope,
                                algorithm);
        },
        [&] {
            return ReadKeyField("PHASE", "pc_mono", f.editMono, {},
                                {"Invalid value in Mono ch profile measurement", "", ""}, v.mono, algorithm);
        });
    if (refusal) return *refusal;
    v.fin = f.inputName;
    v.outputs = f.outputs;
    v.fixedLevels = f.fixedLevels;
    // This copy is taken before the derived values are recomputed; ExecutePhase replaces it
    // afterwards. maskKeys is left empty here for the caller to fill.
    v.set = set;
    return v;
}

DialogOutcome<PhaseValues> ExecutePhase(const PhaseFields& f, MaskSettings& mask,
                                        const PhaseReselectPrompt& reselect) {
    if (const MaybeRefusal refusal = CheckPhaseNames(f)) return *refusal;
    const std::array<std::string, 4> lines = ExistingPhaseOutputs(f);
    bool anyExists = false;
    for (const std::string& line : lines) anyExists = anyExists || !line.empty();
    // An empty prompt function skips the question, and Execute then goes on despite the existing
    // files.
    if (anyExists && reselect && reselect(lines)) return SilentRefusal();

    // Starts as a refusal, so only a successful store turns it into values.
    DialogOutcome<PhaseValues> outcome = DialogRefusal{};
    ModifyCurrentParameters([&](ParameterSet& set) {
        outcome = StorePhaseFields(f, set, mask);
        if (auto* values = std::get_if<PhaseValues>(&outcome)) {
            UpdateDerivedParameters(set);
            // Refreshes the copy with the derived values, since the parameter file and the
            // statement are both made from it.
            values->set = set;
        }
    });
    // After a refusal nothing is written to disk, though the fields accepted before it remain in
    // the shared set and the mask. A failed write also ends in a refusal, with the shared set
    // already updated, and the remaining writes are skipped.
    auto* values = std::get_if<PhaseValues>(&outcome);
    if (!values) return outcome;
    // The task rewrites the file and its spare before it starts; the history line of the
    // ring-centre values is this dialog's alone.
    if (SaveParameterFile(values->set, 3) != 0 || SaveParameterFile(values->set, 1) != 0 ||
        SaveParameterFile(values->set, 2) != 0)
        return DialogRefusal{"Error writing the parameter file .QNP", values->set.parameterFileName,
                             "Is the disk full ? or the file busy ?"};
    return outcome;
}

std::string PhaseMaskKeys(const MaskSettings& mask, const ParameterSet& set) {
    return BuildMaskKeys(mask, set.lx, set.ly, set.lz);
}

std::string BuildPhaseMacro(const PhaseValues& v) {
    const ParameterSet& s = v.set;
    // The statement puts cal_sum before cal_rv, the reverse of the enum, so the outputs are picked
    // by enumerator and not by a running index.
    StatementBuilder b("PHASE");
    b.Add(" fin=%s", v.fin)
        .Add(" ph_bru=%s", v.outputs[kRoughPhase])
        .Add(" ph_prb=%s", v.outputs[kParabolicPhase])
        .Add(" cal_sum=%s", v.outputs[kCalibrationSum])
        .Add(" cal_rv=%s", v.outputs[kVelocityTest])
        .Add(" xl1=%f", s.xl1)
        .Append(Trimmed(" xc=%-8.2f", s.xc))
        .Append(Trimmed(" yc=%-8.2f", s.yc))
        .Append(Trimmed(" ellipt=%-8.2f", s.ellipt))
        .Add(" center=%d", s.mode_c)
        .Add(" elliptCCD=%d", s.mode_e)
        .Add(" p_pf=%d", s.p)
        .Append(Trimmed(" lmbd_p=%-10.3f", s.xlp))
        .Append(Trimmed(" lmbd_cal=%-10.3f", s.xleta))
        .Append(Trimmed(" lmbd_scancal=%-10.3f", s.xlbeta))
        .Append(Trimmed(" lmbd_obj=%-10.3f", s.xlneb))
        .Append(Trimmed(" lmbd_scanobj=%-10.3f", s.xlbneb))
        .Append(Trimmed(" minangle=%-10.3f", s.min_a))
        .Append(Trimmed(" maxangle=%-10.3f", s.max_a))
        .Append(Trimmed(" minradius=%-10.3f", s.min_r))
        .Append(Trimmed(" maxradius=%-10.3f", s.max_r))
        .Append(v.maskKeys);
    // Only the chosen algorithm's measurement is written. The other one was read without a domain
    // check and may be out of range.
    if (v.fixedLevels) b.Add(" algorithm=2 pc_mono=%d", v.mono);
    else b.Add(" algorithm=1 chg_chnls=%d", v.slope);
    return b.End();
}

}  // namespace qnw
