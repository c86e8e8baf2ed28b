/*
 * Computes curves that show how far a convolution or deconvolution of one pixel's spectrum is
 * undone by its inverse. RunProfileTest checks the edits against the dimensions of the parameter
 * set, reads the spectrum and, if asked, the profile from cubes, then applies the operation and
 * its opposite in turn. A refusal while checking or reading ends the run and comes back in the
 * outcome, with the curves left empty. The files are open only during the reading.
 */
#include "cubeops/profile_test_ops.h"

#include "common/file_table.h"
#include "cubeops/fft_kit.h"
#include "nucleus/task_data_files.h"
#include "nucleus/task_table.h"

namespace qnw {
namespace {

constexpr const char* kInUse = "File used by another application ?";

// The tester's files are closed however the computation ends.
struct ClosedOnExit {
    // Held by reference, so the table must outlive this guard. A destructor cannot return the
    // closing code, hence the cast to void.
    TFileTable& table;
    ~ClosedOnExit() { (void)KxeCloseAll(table); }
};

// The spectrum of pixel (x, y) (1-based) of the cube `name` as internal file `n`.
MaybeRefusal ReadPixelSpectrum(TFileTable& table, const ParameterSet& set, int n,
                               const std::string& name, int x, int y, std::vector<float>& spectrum,
                               bool reference) {
    int kind = 0;
    std::string shown, text;
    // The file is left open on every return, refusals included; closing is up to the ClosedOnExit
    // of the caller.
    if (OpenDataFile(table, set, n, name, kind, shown, text) != 0)
        return DialogRefusal{reference ? "Error opening the 3D input referrence file"
                                       : "Error opening the 3D input data file",
                             name, kInUse};
    if (kind != kDataKindCube)
        return DialogRefusal{reference ? "Error : the 3D input reference file is not 3D !"
                                       : "Error : the 3D input data file is not 3D !",
                             name, ""};
    // The read counts pixels from 0, so pixel (1, 1) is asked for as (0, 0). The size of
    // `spectrum` sets how many channels are read, so the caller must size it beforehand.
    if (KxeRead3D(table, n, x - 1, y - 1, static_cast<int>(spectrum.size()), spectrum) != 0)
        return DialogRefusal{reference ? "Error reading the reference 3D data file"
                                       : "Error reading the input 3D data file",
                             name, ""};
    return std::nullopt;
}

}  // namespace

DialogOutcome<ProfileTestPoint> CheckProfileTestFields(const ProfileTestFields& f, int lx, int ly,
                                                       int lz) {
    ProfileTestPoint p;
    const MaybeRefusal refusal = FirstRefusal(
        [&] { return ReadChannelField(f.editX, lx, "Invalid input X field", p.x); },
        [&] { return ReadChannelField(f.editY, ly, "Invalid input Y field", p.y); },
        [&] { return ReadChannelField(f.editFirst, lz, "Invalid first graph channel field", p.first); },
        [&] { return ReadChannelField(f.editLast, lz, "Invalid last graph channel field", p.last); },
        [&] {
            // Comes last because it compares two numbers filled in by the checks above. Channels 5
            // and 5 are refused, 5 and 6 pass.
            return p.last > p.first
                       ? std::nullopt
                       : MaybeRefusal(DialogRefusal{"graph_channel_end must be > graph_channel_start", "", ""});
        });
    if (refusal) return *refusal;
    return p;
}

ProfileTestOutcome RunProfileTest(const ProfileTestSetup& setup, const ProfileTestFields& fields,
                                  const ParameterSet& set) {
    ProfileTestOutcome outcome;
    const DialogOutcome<ProfileTestPoint> point = CheckProfileTestFields(fields, set.lx, set.ly, set.lz);
    if (const auto* refusal = std::get_if<DialogRefusal>(&point)) {
        outcome.refusal = *refusal;
        return outcome;
    }
    const ProfileTestPoint& p = std::get<ProfileTestPoint>(point);
    const std::size_t n = static_cast<std::size_t>(set.lz);
    std::vector<float> input(n), profile(n);
    {
        TFileTable& table = FileTableForSlot(kToolSlot);
        // The guard lives only in this block, so the files are closed before the transforms, and
        // also on the early return.
        ClosedOnExit closed{table};
        outcome.refusal = ReadPixelSpectrum(table, set, 0, setup.inputName, p.x, p.y, input, false);
        if (!outcome.refusal && setup.fromFile)
            outcome.refusal = ReadPixelSpectrum(table, set, 1, setup.referenceName, p.x, p.y, profile, true);
        if (outcome.refusal) return outcome;
    }
    if (!setup.fromFile) profile = MakeInstrumentalProfile(setup.filter, set.lz);

    ProfileTestCurves& c = outcome.curves;
    std::vector<float> first(n), second(n);
    // The second call takes the first result with the sign reversed: for sign -1 the spectrum is
    // deconvolved, then convolved again, to be compared with the input. Both codes are handed to
    // the caller and do not become refusals.
    c.firstCode = FftConvolveProfile(input, profile, first, setup.sign);
    c.secondCode = FftConvolveProfile(first, profile, second, -setup.sign);

    c.n = set.lz;
    c.positions = NextPowerOfTwo(set.lz);
    const std::size_t positions = static_cast<std::size_t>(c.positions);
    for (std::vector<float>* v : {&c.input, &c.profile, &c.first, &c.second}) v->assign(positions, 0.0f);
    // The input's peak places three of the curves, so a shift caused by the operation stays
    // visible; centring each result on its own peak would hide it.
    const int peak = PeakIndex(input);
    PeriodicView(input, peak, c.input);
    CentreSignalOnPeak(profile, c.profile);
    PeriodicView(first, peak, c.first);
    PeriodicView(second, peak, c.second);
    return outcome;
}

}  // namespace qnw
