/*
 * Carries a user-chosen channel scale from dialog texts to a resampled cube. The dialog side turns
 * the edits into a wavelength scale, deriving wavelengths from velocities or the reverse, then
 * checks the names and that scale before the values are written as a USER_CUBE statement. The task
 * side reads the same values back from the statement's slots, derives the output's parameter set
 * from the input's, and resamples the spectra one at a time. Both sides meet only in the statement
 * text, so its rounding decides the scale that is really run.
 */
#include "cubeops/user_cube_ops.h"

#include <cmath>
#include <vector>

#include "common/cyclic_analysis.h"
#include "common/numerics.h"
#include "cubeops/arithmetic_ops.h"
#include "cubeops/sub_entity_ops.h"
#include "nucleus/statement_builder.h"
#include "nucleus/statement_parser.h"
#include "nucleus/task_data_files.h"

namespace qnw {

// With xlneb 5000, clight 300000 and corrv 0, a lambda of 5010 gives 10 / 5000 * 300000 = 600.
float UserCubeVelocity(const ParameterSet& set, float lambda) {
    if (set.xlneb == 0.0f) return 0.0f;
    return (lambda - set.xlneb) / set.xlneb * set.clight + set.corrv;
}

UserCubeFields UserCubeDefaults(const ParameterSet& set) {
    UserCubeFields f;
    // A set without channels divides by 1, so the two step fields then show the whole interfringe,
    // while editNb still shows the stored lz.
    const float lz = static_cast<float>(set.lz > 0 ? set.lz : 1);
    f.editNb = Format("%d", set.lz);
    f.editL1 = Format("%.2f", static_cast<double>(set.xl1));
    f.editL1c = Format("%.2f", static_cast<double>(set.xil / lz));
    f.editV1 = Format("%.2f", static_cast<double>(UserCubeVelocity(set, set.xl1)));
    f.editV1c = Format("%.2f", static_cast<double>(set.xikms / lz));
    return f;
}

DialogOutcome<UserCubeScale> ValidateUserCubeEdits(const UserCubeFields& f,
                                                   const ParameterSet& set) {
    UserCubeScale s;
    if (!ReadIntField(f.editNb, s.channels))
        return DialogRefusal{"Invalid NUMBER OF CHANNELS value", "", ""};
    if (auto r = CheckKeyValue("USER_CUBE", "nb_channels", s.channels, {}, {"NUMBER OF CHANNELS is 0 !", "", ""}))
        return *r;
    const bool reference = set.xlneb != 0.0f;
    // Only the checked mode's two edits are parsed, so unreadable text in the other mode's pair
    // refuses nothing.
    if (!f.velocity) {
        if (!ReadFloatField(f.editL1, s.lambda1))
            return DialogRefusal{"Invalid 1ST CHANNEL ANGSTROEMS value", "", ""};
        if (!ReadFloatField(f.editL1c, s.dlambda))
            return DialogRefusal{"Invalid ONE CHANNEL ANGSTROEMS value", "", ""};
        s.v1 = UserCubeVelocity(set, s.lambda1);
        // A step is a difference of two velocities, so corrv cancels out and is not added: 0.5 at
        // xlneb 5000 and clight 300000 gives 30.
        s.dv = reference ? s.dlambda / set.xlneb * set.clight : 0.0f;
    } else {
        if (!ReadFloatField(f.editV1, s.v1))
            return DialogRefusal{"Invalid 1ST CHANNEL KM/S value", "", ""};
        if (!ReadFloatField(f.editV1c, s.dv))
            return DialogRefusal{"Invalid ONE CHANNEL KM/S value", "", ""};
        // Without a velocity of light no wavelength follows from a velocity.
        if (set.clight == 0.0f) return DialogRefusal{"Invalid 1ST CHANNEL KM/S value", "", ""};
        // The inverse of UserCubeVelocity; the two formulas must change together. With xlneb 0
        // both wavelength values come out 0, which is left to the key checks in ExecuteUserCube.
        s.lambda1 = (s.v1 - set.corrv) / set.clight * set.xlneb + set.xlneb;
        s.dlambda = s.dv / set.clight * set.xlneb;
    }
    return s;
}

std::pair<float, float> SpreadUserCubeChannels(const ParameterSet& set, int channels) {
    if (set.p1 == 0 || channels <= 0) return {0.0f, 0.0f};
    const float p1 = static_cast<float>(set.p1);
    const float n = static_cast<float>(channels);
    // Dividing by the order gives one interfringe, and dividing by n gives its share per channel.
    // For xl1 6000, p1 800, clight 300000 and 24 channels: 7.5 / 24 = 0.3125 and 375 / 24 =
    // 15.625.
    return {set.xl1 / p1 / n, set.clight / p1 / n};
}

namespace {

// A key's value as the statement writes it, read back as the statement check reads it.
MaybeRefusal CarriedKeyValue(std::string_view key, const std::string& written, const char* message) {
    // Only the verdict on the text is used; the value read back is dropped, and the scale keeps
    // its unrounded floats until the statement is built.
    float carried = 0.0f;
    return ReadKeyField("USER_CUBE", key, written, {}, {message, "", ""}, carried);
}

}  // namespace

DialogOutcome<UserCubeValues> ExecuteUserCube(const UserCubeFields& f, const ParameterSet& set) {
    UserCubeScale scale;
    // The order matters: the third check fills scale, which the two after it read.
    const auto refusal = FirstRefusal(
        [&] {
            return RequireNames({&f.inputName, &f.outputName, &f.parameterName}, kNamesNotKnown);
        },
        [&] { return RefuseBlankNames({&f.inputName, &f.outputName, &f.parameterName}); },
        [&]() -> MaybeRefusal {
            auto outcome = ValidateUserCubeEdits(f, set);
            if (auto* r = std::get_if<DialogRefusal>(&outcome)) return *r;
            scale = std::get<UserCubeScale>(outcome);
            return std::nullopt;
        },
        // The scale is held to its keys' domains as the statement carries it: lambda1 to
        // two decimals (0.004 would run as 0), the step to four significant digits. A
        // zero step would put every channel on one wavelength and leave the new
        // parameter file without an interfringe.
        [&] {
            // This format and the one for lambda1 below must stay the same as those in
            // BuildUserCubeMacro, or the check would judge another text than the one that is run.
            return CarriedKeyValue("delta_lambda", Format("%-10.4G", static_cast<double>(scale.dlambda)),
                                   "Illegal 1 channel (Angstroems)");
        },
        [&] {
            return CarriedKeyValue("lambda1", Format("%.2f", static_cast<double>(scale.lambda1)),
                                   "Illegal1st channel (Angstroems)");
        });
    if (refusal) return *refusal;
    return UserCubeValues{f.inputName, f.outputName, f.parameterName, scale.channels,
                          scale.lambda1, scale.dlambda};
}

std::string BuildUserCubeMacro(const UserCubeValues& v) {
    return StatementBuilder("USER_CUBE")
        .Add(" fin=%s", v.fin)
        .Add(" fout=%s", v.fout)
        .Add(" fadp=%s", v.fadp)
        .Add(" nb_channels=%d", v.channels)
        .Add(" lambda1=%.2f", v.lambda1)
        .Add(" delta_lambda=%-10.4G", v.dlambda)
        .End();
}

// The input's xil and the values' channels, dlambda and lambda1 are all divisors here, directly or
// through xilNew, so none may be 0. Fields not assigned below keep the input's values.
ParameterSet UserCubeParameters(const ParameterSet& input, const UserCubeValues& v) {
    ParameterSet set = input;
    const float xilOld = input.xil;
    const float xilNew = static_cast<float>(v.channels) * v.dlambda;
    set.xil = xilNew;
    // The velocity range grows in proportion to the wavelength range, and the orders shrink by the
    // same ratio. From xil 7.5, xikms 375 and p 800, 24 channels of 0.625 give xil 15, xikms 750
    // and p 400.
    set.xikms = input.xikms * xilNew / xilOld;
    set.p1 = RoundToInt((static_cast<float>(input.p1) * input.xl1 / v.lambda1) * xilOld / xilNew);
    set.xl1 = v.lambda1;
    set.p = RoundToInt(static_cast<float>(input.p) * xilOld / xilNew);
    set.parameterFileName = v.fadp;
    set.lz = v.channels;
    return set;
}

// The input must hold at least one channel, since its size is the modulus for the neighbour index.
// Every element of out is overwritten, so the caller can reuse the buffer.
void ResampleUserSpectrum(std::span<const float> in, float xl1, float xil, float lambda1,
                          float dlambda, std::span<float> out) {
    const int lz = static_cast<int>(in.size());
    const float flz = static_cast<float>(lz);
    for (std::size_t k = 0; k < out.size(); ++k) {
        const float l = static_cast<float>(k) * dlambda + lambda1;
        // Position in input channels, 0 at xl1. With 24 channels, xl1 6000 and xil 7.5, a
        // wavelength of 5999 gives -3.2, which wraps to 20.8: channels 20 and 21 with a fraction
        // of 0.8.
        float s = flz * (l - xl1) / xil;
        // The spectrum is one interfringe: positions wrap around it. fmod brings far
        // positions back at once, the two tests catch what its rounding leaves.
        s = std::fmod(s, flz);
        if (s < 0.0f) s += flz;
        // The negated test also catches NaN, which must not reach the conversion to int. The upper
        // test is needed because a tiny negative position plus flz can round to flz itself.
        if (!(s >= 0.0f) || s >= flz) s = 0.0f;
        int i0 = static_cast<int>(s);
        if (i0 >= lz) i0 = lz - 1;
        const float f = s - static_cast<float>(i0);
        // The last channel's neighbour is the first: position 23.5 of 24 lies halfway between
        // channels 23 and 0.
        const int i1 = (i0 + 1) % lz;
        out[k] = GuardedLinearValue(in[static_cast<std::size_t>(i0)], in[static_cast<std::size_t>(i1)], f);
    }
}

void WriteUserCubeInfo(TaskBodyRuntime& body, const UserCubeValues& v) {
    body.WriteInformation(
        "Special user cubes",
        {Format("-> Input file  : %s\n", v.fin.c_str()),
         Format("-> Output file : %s\n", v.fout.c_str()),
         Format("-> New parameters file : %s\n", v.fadp.c_str()),
         Format("-> Nb of output channels= %d\n", v.channels),
         Format("-> Lambda first channel (Angstroems)= %f\n", static_cast<double>(v.lambda1)),
         Format("-> Lambda between 2 channels= %f\n", static_cast<double>(v.dlambda))});
}

int RunUserCube(TaskRun& run) {
    TaskBodyRuntime body(run);
    UserCubeValues v;
    v.fin = body.Name(kFinSlot);
    v.fout = body.Name(kFoutSlot);
    v.fadp = body.Name(kFadpSlot);
    v.channels = body.Int(kNbChannelsSlot);
    v.lambda1 = run.ParamValues[kLambda1Slot];
    v.dlambda = run.ParamValues[kDeltaLambdaSlot];
    // The statement check has refused no channels and a zero step or first wavelength; an
    // input without an interfringe would still divide by zero below: the parameter file's
    // field it follows from is named.
    if (body.RequireMemory("the output spectrum", double(v.channels) * sizeof(float)) ||
        body.RequireFileValues({FileValue::kInterfringe}))
        return 1;
    // Resampling needs the scale of the input; the set built by UserCubeParameters describes the
    // output.
    const float xl1 = run.Parameters.xl1;
    const float xil = run.Parameters.xil;

    int kind = 0;
    if (body.OpenInput(0, v.fin, kind, kOpenHintName, kDataKindCube,
                       "Input file dimension is not 3D"))
        return 1;
    // The input is opened and its kind checked first, so a file that is not 3D ends the task
    // before this output step.
    if (WriteOtherDirectoryOutput(body, UserCubeParameters(run.Parameters, v), 1, kDataKindCube,
                                  v.fout))
        return 1;
    WriteUserCubeInfo(body, v);
    // The two buffers differ in length: in follows the input's depth, out the requested number of
    // channels. Both are reused for every spectrum.
    std::vector<float> in(static_cast<std::size_t>(body.Lz()));
    std::vector<float> out(static_cast<std::size_t>(v.channels));
    body.MarkStart();
    const int lx = body.Lx();
    const int failed = body.ForEachRow([&](int y) {
        run.Checkpoint();
        for (int x = 0; x < lx; ++x) {
            // Input spectra are taken in sequence while the output is placed by x and y, so each
            // pixel must make exactly one read, x fastest, or the spectra would land on the wrong
            // pixels.
            if (body.ReadNextSpectrum(0, in, v.fin, kReadCubeMessage)) return 1;
            ResampleUserSpectrum(in, xl1, xil, v.lambda1, v.dlambda, out);
            if (body.WriteSpectrum(1, x, y, out, v.fout, "Error writing the 3D output data file"))
                return 1;
        }
        return 0;
    });
    // A failed read or write ends the task with 1 without calling Finish.
    return failed ? 1 : body.Finish();
}

}  // namespace qnw
