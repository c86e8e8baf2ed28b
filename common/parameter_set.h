#pragma once
// The parameter set of one observation: what the working directory's parameter file
// (QNP) holds, plus the names of the files it lives in. A plain value: task runs take
// a snapshot of the shared set when they start, so a change made under them never
// tears what they read.
#include <cstdint>
#include <functional>
#include <string>

namespace qnw {

constexpr float kNullValue = -3.1e38f;      // a blank pixel
constexpr float kNullThreshold = -3.0e38f;  // below this a value is null
constexpr float kNoUpperLimit = 3.1e38f;
constexpr float kDefaultClight = 299705.0f; // km/s, as the parameter file carries it

inline bool IsNull(float v) { return v < kNullThreshold; }

struct ParameterSet {
    int32_t numcom = 0;                 // last command number executed
    std::string ident = "Dummy object"; // identification, at most 70 characters kept
    int32_t lx = 512, ly = 512, lz = 24;
    int32_t ix0 = 1, iy0 = 1, iz0 = 1;
    int32_t modefp = 1;                 // 1 Fabry-Perot, 2 spectrograph
    int32_t p = 793;                    // interference order at xlp
    float xlp = 6562.78f;
    float xleta = 6598.953f;
    float xlbeta = 6598.953f;
    float xlneb = 6562.78f;
    float xlbneb = 6562.78f;
    float xl1 = 6562.78f;
    float xil = 0.0f;                   // derived in Fabry-Perot mode
    float xikms = 0.0f;                 // derived
    float clight = kDefaultClight;
    float vr0 = 0.0f;
    float corrv = 0.0f;
    int32_t p1 = 0;                     // derived: order at channel 1
    int32_t validationMark = 0;         // 1 when the last check of the dialog's edits failed
    std::string parameterFileName;      // full name of the QNP file
    std::string historyFileName;        // full name of the QNL file
    int32_t errorLine = 0;              // line being read by ReadParameterFile
    std::string errorReason;            // what that line holds wrong ("lx=4.5 is not a whole
                                        // number", "xlp holds no number"); empty when the
                                        // file ended or could not be read
    float echelle = 1.0f;               // arcseconds per pixel
    std::string workingDirectory;
    float xc = -2000.0f, yc = 0.0f;     // ring centre, pixels from 1
    float ellipt = 0.0f;
    int32_t mode_c = 0;
    int32_t mode_e = 1;
    float min_a = 0.0f, max_a = 360.0f;
    float min_r = 0.0f, max_r = 99999.0f;
    int32_t alphaHours = 0, alphaMinutes = 0;
    int32_t deltaDegrees = 0, deltaMinutes = 0;
    int32_t timeHours = 0, timeDay = 0, timeMonth = 0, timeYear = 0;
    int32_t intSpare = 0;
    float alphaSeconds = 0.0f, deltaSeconds = 0.0f;
    float referenceYear = 0.0f;
    float timeMinutes = 0.0f;
    float floatSpare = 0.0f;
    int32_t changedFlag = 0;            // the parameters dialog holds unapplied changes
};

// Loads the defaults of a new observation. The derived values (xil, xikms, p1), yc,
// ellipt, the time month and the file and directory names keep what they hold; the
// dialogs reset their own copies.
inline void SetDefaultParameters(ParameterSet& set) {
    set.numcom = 0;
    set.ident = "Dummy object";
    set.lx = 512;
    set.ly = 512;
    set.lz = 24;
    set.ix0 = 1;
    set.iy0 = 1;
    set.iz0 = 1;
    set.modefp = 1;
    set.p = 793;
    set.xlp = 6562.78f;
    set.xleta = 6598.953f;
    set.xlbeta = 6598.953f;
    set.xlneb = 6562.78f;
    set.xlbneb = 6562.78f;
    set.xl1 = 6562.78f;
    set.clight = kDefaultClight;
    set.vr0 = 0.0f;
    set.corrv = 0.0f;
    set.echelle = 1.0f;
    set.xc = -2000.0f;
    set.mode_c = 0;
    set.mode_e = 1;
    set.min_a = 0.0f;
    set.max_a = 360.0f;
    set.min_r = 0.0f;
    set.max_r = 99999.0f;
    set.alphaHours = set.alphaMinutes = 0;
    set.deltaDegrees = set.deltaMinutes = 0;
    set.timeHours = set.timeDay = set.timeYear = 0;
    set.intSpare = 0;
    set.alphaSeconds = set.deltaSeconds = 0.0f;
    set.referenceYear = 0.0f;
    set.timeMinutes = 0.0f;
    set.floatSpare = 0.0f;
    set.changedFlag = 0;
}

// The shared parameter set of the session (what the parameters dialog shows).
// Readers get a consistent copy; writers replace or modify it under one lock.
ParameterSet CurrentParameters();
void SetCurrentParameters(const ParameterSet& set);
void ModifyCurrentParameters(const std::function<void(ParameterSet&)>& change);

}  // namespace qnw
