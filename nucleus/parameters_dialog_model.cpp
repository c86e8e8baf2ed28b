/*
 * Moves the instrument parameters between the texts of the parameters window and a ParameterSet,
 * checks them, and decides what saving and quitting do. FillParameterEdits writes the set into the
 * texts and ValidateParameterEdits reads them back; Update joins the two, with UpdateModeEdits
 * deriving the values that depend on the instrument mode. The set's validationMark, raised by a
 * failed check, keeps Update from overwriting faulty texts. Update and the mode switch work on the
 * set the caller passes, while Save and Quit work on a copy of the session's shared set.
 */
#include "nucleus/parameters_dialog_model.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <string_view>

#include "common/error_box.h"
#include "common/fabry_perot.h"
#include "common/numerics.h"
#include "common/parameter_file.h"
#include "common/session.h"
#include "common/text_utils.h"
#include "nucleus/function_dialog_model.h"
#include "nucleus/monitor_tick.h"

namespace qnw {
namespace {

constexpr std::size_t kFileNameRoom = 70;
constexpr std::size_t kIdentRoom = 70;

// Indexed by the value of ParameterEdit, so the order must follow the enum. A name left out would
// shift those after it and leave a null pointer at the end.
constexpr const char* kEditNames[kParameterEditCount] = {
    "Eident", "Elx",    "Ely",     "Elz",    "Eix0",   "Eiy0",   "Eiz0",
    "Ep",     "Exlp",   "Exleta",  "Exlbeta", "Exlneb", "Exlbneb", "Exil",
    "Exl1",   "Exikms", "Evr0",    "Ecorrv", "Eechelle"};

// Relies on the integer edits standing together in the enum, from Elx to Ep. A new integer edit
// must go inside that range and into IntField.
bool IsIntegerEdit(ParameterEdit e) {
    return e >= ParameterEdit::Elx && e <= ParameterEdit::Ep;
}

// Points into the caller's set, so writing through the result changes the set. Null means the edit
// is not an integer, which is how the loops below tell the two kinds apart.
int32_t* IntField(ParameterSet& s, ParameterEdit e) {
    switch (e) {
        case ParameterEdit::Elx: return &s.lx;
        case ParameterEdit::Ely: return &s.ly;
        case ParameterEdit::Elz: return &s.lz;
        case ParameterEdit::Eix0: return &s.ix0;
        case ParameterEdit::Eiy0: return &s.iy0;
        case ParameterEdit::Eiz0: return &s.iz0;
        case ParameterEdit::Ep: return &s.p;
        default: return nullptr;
    }
}

// FillParameterEdits uses the result without a null test, so an edit that is neither Eident nor
// known to IntField needs a case here.
float* FloatField(ParameterSet& s, ParameterEdit e) {
    switch (e) {
        case ParameterEdit::Exlp: return &s.xlp;
        case ParameterEdit::Exleta: return &s.xleta;
        case ParameterEdit::Exlbeta: return &s.xlbeta;
        case ParameterEdit::Exlneb: return &s.xlneb;
        case ParameterEdit::Exlbneb: return &s.xlbneb;
        case ParameterEdit::Exil: return &s.xil;
        case ParameterEdit::Exl1: return &s.xl1;
        case ParameterEdit::Exikms: return &s.xikms;
        case ParameterEdit::Evr0: return &s.vr0;
        case ParameterEdit::Ecorrv: return &s.corrv;
        case ParameterEdit::Eechelle: return &s.echelle;
        default: return nullptr;
    }
}

std::string TrimTrailing(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// The channel-1 order rounds to the nearest integer, an exact half toward zero;
// nothing the user typed may turn it into an undefined conversion.
std::optional<int32_t> OrderAtChannelOne(const ParameterSet& s) {
    // For p = 800, xlp = 6000 and xl1 = 6400 the ratio is 750. A zero xl1 gives an infinity or a
    // NaN, which the next test turns away.
    double ratio = static_cast<double>(s.p) * s.xlp / s.xl1;
    // The limit lies below the largest int32_t, 2147483647, so the rounded value fits.
    if (!std::isfinite(ratio) || std::fabs(ratio) > 2.0e9) return std::nullopt;
    int32_t q = RoundToInt(static_cast<float>(ratio));
    // UpdateModeEdits divides by the order, so a ratio such as 0.4, which rounds to 0, must give
    // nothing.
    if (q == 0) return std::nullopt;
    return q;
}

struct NameParts {
    std::string dir, base, ext;
};

NameParts SplitName(const std::string& path) {
    NameParts parts;
    SplitPath(path, parts.dir, parts.base, parts.ext);
    return parts;
}

}  // namespace

const char* ParameterEditName(ParameterEdit edit) {
    return kEditNames[static_cast<std::size_t>(edit)];
}

// An empty result means no number could be read; a typed 0 is a value like the others, and judging
// it is left to ValidateParameterEdits.
std::optional<int32_t> ReadEditInt(const std::string& text) {
    int value = 0;
    if (!ReadIntField(text, value)) return std::nullopt;
    return value;
}

std::optional<float> ReadEditFloat(const std::string& text) {
    float value = 0.0f;
    if (!ReadFloatField(text, value)) return std::nullopt;
    return value;
}

std::string FormatFixed(double value, int width, int precision) {
    // The longest finite double has 309 digits before the point, so sign, point and the few
    // decimals used here fit. A precision too large for the buffer would give "inf".
    char buf[400];
    auto [end, ec] =
        std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, precision);
    std::string text = ec == std::errc() ? std::string(buf, end) : std::string("inf");
    // The width is a minimum: 10.0 with width 9 and precision 3 gives "10.000" behind three
    // blanks, and a longer text is not cut. Width 0 adds no blanks.
    if (static_cast<int>(text.size()) < width)
        text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
    return text;
}

ParametersDialogModel::ParametersDialogModel() {
    // The km/s interfringe is derived in UpdateModeEdits, so its edit stays locked in both modes
    // and the checks skip it.
    edit(ParameterEdit::Exikms).enabled = false;
}

void ParametersDialogModel::FormShow(ParameterSet& set) {
    set.changedFlag = 0;
    bokEnabled = false;
    remarkVisible = false;
}

// Replaces the typed texts, so a caller that wants to keep them must save them first, as
// SwitchMode does. Floats are shown with three decimals, and a later check reads back that rounded
// value: 8.5333 returns as 8.533.
void ParametersDialogModel::FillParameterEdits(ParameterSet& set) {
    remarkVisible = false;
    efile = AbbreviateText(set.parameterFileName, kFileNameRoom);
    for (std::size_t i = 0; i < kParameterEditCount; ++i) {
        auto e = static_cast<ParameterEdit>(i);
        if (e == ParameterEdit::Eident)
            edits[i].text = set.ident;
        else if (int32_t* v = IntField(set, e))
            edits[i].text = std::to_string(*v);
        else
            edits[i].text = FormatFixed(*FloatField(set, e), 9, 3);
    }
    radioPF = set.modefp == 1;
    if (set.modefp == 1)
        groupPFVisible = true;
    else if (set.modefp == 2)
        groupPFVisible = false;
    set.validationMark = 0;
}

// Integers and most floats must be at least 1, the echelle value must be above 0, and Evr0 and
// Ecorrv only need a number. A typed "0" in Elx is stored, turns red and counts as an error; a
// text without a number also counts but leaves the old field value.
int ParametersDialogModel::ValidateParameterEdits(ParameterSet& set) {
    int errors = 0;
    for (std::size_t i = 0; i < kParameterEditCount; ++i) {
        auto e = static_cast<ParameterEdit>(i);
        if (e == ParameterEdit::Eident || e == ParameterEdit::Exikms) continue;
        ParameterEditView& view = edits[i];
        view.red = false;
        bool good = false;
        if (int32_t* intField = IntField(set, e)) {
            std::optional<int32_t> v = ReadEditInt(view.text);
            if (v) *intField = *v;
            good = v && *v >= 1;
        } else {
            float* field = FloatField(set, e);
            std::optional<float> v = ReadEditFloat(view.text);
            if (v) *field = *v;
            switch (e) {
                case ParameterEdit::Evr0:
                case ParameterEdit::Ecorrv: good = v.has_value(); break;
                case ParameterEdit::Eechelle: good = v && *v > 0.0f; break;
                default: good = v && *v >= 1.0f; break;
            }
            // A spectrograph has no object scan: a bad one quietly follows the line.
            if (e == ParameterEdit::Exlbneb && !good && set.modefp == 2) {
                // Exlneb comes before Exlbneb in the enum, so xlneb already holds the value read
                // in this pass. The continue skips the error count, and red was cleared above.
                set.xlbneb = set.xlneb;
                continue;
            }
        }
        if (!good) {
            view.red = true;
            ++errors;
        }
    }
    // Only raised here; Update and FillParameterEdits clear it.
    if (errors != 0) set.validationMark = 1;
    // Such an xc is replaced by the middle of the field. This must follow the loop to use the new
    // sizes, and the halves are whole numbers: lx = 513 gives 256.
    if (set.xc < -1000.0f) {
        set.xc = static_cast<float>(set.lx / 2);
        set.yc = static_cast<float>(set.ly / 2);
        set.ellipt = 1.0f;
        set.mode_c = 0;
        set.mode_e = 1;
    }
    return errors;
}

void ParametersDialogModel::UpdateModeEdits(ParameterSet& set) {
    ParameterEditView& exil = edit(ParameterEdit::Exil);
    ParameterEditView& exl1 = edit(ParameterEdit::Exl1);
    if (set.modefp == 1) {
        // The channel-1 wavelength belongs to the phase function, not to hand editing.
        exil.enabled = false;
        exl1.enabled = false;
        memoPFVisible = true;
        // These values stand when p is 0; xil also keeps its 10 when no usable order comes out,
        // and the text of Exil is then left alone.
        set.xil = 10.0f;
        set.xikms = 1000.0f;
        if (set.p != 0) {
            if (std::optional<int32_t> q = OrderAtChannelOne(set)) {
                // With xl1 = 6400 and order 750 the interfringe is about 8.5333.
                set.xil = set.xl1 / static_cast<float>(*q);
                exil.text = FormatFixed(set.xil, 12, 7);
            }
            set.xikms = set.clight / static_cast<float>(set.p);
            edit(ParameterEdit::Exikms).text = FormatFixed(set.xikms, 9, 3);
        }
    } else if (set.modefp == 2) {
        exil.enabled = true;
        exl1.enabled = true;
        memoPFVisible = false;
        // Stands when xl1 is 0 and the division below is impossible. The text of Exikms is not
        // touched in this branch; FillParameterEdits writes it.
        set.xikms = 100.0f;
        if (set.xl1 != 0.0f) set.xikms = (set.clight / set.xl1) * set.xil;
    }
}

void ParametersDialogModel::MarkParametersChanged(ParameterSet& set) {
    bokEnabled = false;
    remarkVisible = true;
    // Makes Quit ask before leaving when this is the session's set. Save clears the flag in the
    // shared set.
    set.changedFlag = 1;
}

int ParametersDialogModel::Update(ParameterSet& set) {
    // Cut first and trimmed afterwards, so blanks left at the end by the cut go too.
    set.ident = TrimTrailing(edit(ParameterEdit::Eident).text.substr(0, kIdentRoom));
    int errors = ValidateParameterEdits(set);
    if (set.modefp == 1) UpdateDerivedParameters(set);
    for (int pass = 0; pass < 2; ++pass) {
        UpdateModeEdits(set);
        // After an error the mark stays 1 through both passes, so the user still sees the faulty
        // texts as typed, in red.
        if (set.validationMark == 0) FillParameterEdits(set);
    }
    set.validationMark = 0;
    bokEnabled = true;
    updateMark = 1;
    remarkVisible = false;
    return errors;
}

void ParametersDialogModel::SwitchMode(ParameterSet& set, int modefp) {
    // The typed values survive the change of mode, reformatted; a text that gives no
    // number stays as typed.
    std::array<std::string, kParameterEditCount> kept;
    for (std::size_t i = 0; i < kParameterEditCount; ++i) {
        auto e = static_cast<ParameterEdit>(i);
        const std::string& text = edits[i].text;
        if (e == ParameterEdit::Eident) {
            kept[i] = text;
        } else if (IsIntegerEdit(e)) {
            // Must be read before FillParameterEdits below replaces the texts. The values go into
            // the texts only; the set receives them at the next Update.
            std::optional<int32_t> v = ReadEditInt(text);
            kept[i] = v ? std::to_string(*v) : text;
        } else {
            std::optional<float> v = ReadEditFloat(text);
            kept[i] = v ? FormatFixed(*v, 0, 3) : text;
        }
    }
    // Set before the two calls below, which both choose their branch by it.
    set.modefp = modefp;
    UpdateModeEdits(set);
    FillParameterEdits(set);
    MarkParametersChanged(set);
    for (std::size_t i = 0; i < kParameterEditCount; ++i) edits[i].text = kept[i];
}

void ParametersDialogModel::PrepareForShowing(ParameterSet& set) {
    for (int pass = 0; pass < 2; ++pass) {
        UpdateModeEdits(set);
        // Runs after UpdateModeEdits so that the edits show the derived values; the seven decimals
        // given to Exil there end as three.
        FillParameterEdits(set);
    }
}

void ParametersDialogModel::ResetForDefaults() {
    radioPF = true;
    bokEnabled = true;
    remarkVisible = false;
}

SaveOutcome ParametersDialogModel::Save(ParametersDialogPrompts& prompts) {
    // Replaces the folder that the other-directory window may have left in the shared save dialog.
    saveDialogQNP.initialDir = openDialogQNP.initialDir;
    std::optional<std::string> chosen = prompts.ChooseParameterFileToSave(saveDialogQNP);
    if (!chosen) return SaveOutcome::Cancelled;
    saveDialogQNP.fileName = *chosen;

    // The name changes below go into this copy, so a refused or cancelled save leaves the shared
    // set's names and command number as they were.
    ParameterSet set = CurrentParameters();
    bool renamed = false;
    NameParts parts;
    if (*chosen != set.parameterFileName) {
        parts = SplitName(*chosen);
        // An empty working directory means that no parameter file is in use yet, so the first save
        // may go anywhere and asks for no confirmation.
        if (parts.dir != set.workingDirectory && !set.workingDirectory.empty()) {
            prompts.RefuseOtherDirectory();
            return SaveOutcome::Refused;
        }
        if (!set.workingDirectory.empty() && openDialogQNP.fileName != saveDialogQNP.fileName) {
            if (!prompts.ConfirmNewParameterFile()) return SaveOutcome::Cancelled;
            openDialogQNP.fileName = saveDialogQNP.fileName;
        }
        if (parts.ext != "QNP" && !IsCommandLineBatch()) {
            ShowGeneralError("Parameter file name error", "The .QNP suffix is obligatory !!", "");
            return SaveOutcome::Refused;
        }
        // Only a save that will happen restarts the command numbers.
        renamed = true;
        set.numcom = 0;
        set.parameterFileName = *chosen;
        set.workingDirectory = parts.dir;
        set.historyFileName = HistoryFileName(*chosen);
    }

    int cause = 0;
    // The second write is tried only if the first succeeded, so cause belongs to the write that
    // failed.
    if (WriteParameterFile(set, kWriteParametersAndHistory, &cause) != 0 ||
        WriteParameterFile(set, kWriteSpareOnly, &cause) != 0) {
        // The set stays applied in memory; the user must know the file is not, and why.
        ShowGeneralError("Error writing the parameter file .QNP", set.parameterFileName,
                         SessionFileWriteCause(cause));
        return SaveOutcome::Refused;
    }
    // Changes single fields instead of copying the whole set back, so other values altered in the
    // shared set since the copy was taken are kept.
    ModifyCurrentParameters([&](ParameterSet& shared) {
        if (renamed) {
            shared.numcom = 0;
            shared.parameterFileName = set.parameterFileName;
            shared.workingDirectory = set.workingDirectory;
            shared.historyFileName = set.historyFileName;
        }
        UpdateDerivedParameters(shared);
        shared.changedFlag = 0;
    });
    // Done only after both writes succeeded, so the session moves to the new name only when its
    // file exists.
    if (renamed) {
        EnterWorkingDirectory(set.workingDirectory);
        RenameSessionLogParameterFile(set.parameterFileName);
    }
    SaveParameterDirectory(saveDialogQNP.fileName);
    return SaveOutcome::Saved;
}

QuitOutcome ParametersDialogModel::Quit(ParametersDialogPrompts& prompts) {
    ParameterSet set = CurrentParameters();
    if (set.changedFlag != 0) {
        // Changed only when the question is asked; otherwise the previous answer stays.
        discardAnswer = prompts.ReturnToChangedParameters() ? 1 : 0;
        if (discardAnswer == 1) return QuitOutcome::Stay;
    }
    return set.workingDirectory.empty() ? QuitOutcome::EndProgram : QuitOutcome::Close;
}

ParametersDialogModel& SharedParametersDialog() {
    // Built at the first call and kept until the program ends, so file names and folders carry
    // over from one showing to the next.
    static ParametersDialogModel model;
    return model;
}

}  // namespace qnw
