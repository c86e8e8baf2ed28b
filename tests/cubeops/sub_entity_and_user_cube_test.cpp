// B10 SUB_ENTITY and C10 USER_CUBE: the dialog models and statements, the output's
// parameter set, the resampling, and the task bodies on tiny images and cubes whose
// output and parameter file go into another directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "common/file_table.h"
#include "common/numerics.h"
#include "common/parameter_file.h"
#include "cubeops/sub_entity_ops.h"
#include "cubeops/user_cube_ops.h"
#include "nucleus/statement_parser.h"
#include "nucleus/task_data_files.h"
#include "nucleus/task_log.h"
#include "tests/support/data_files.h"
#include "tests/support/dialog_outcome.h"
#include "tests/support/task_test_fixture.h"
#include "tests/support/temp_dir.h"

namespace qnw {
namespace {

// Tests compare against it with ==, which works because the null is an ordinary float value and
// not a NaN; a NaN would make the equality checks below fail.
constexpr float N = kNullValue;

using test::RefusalOf;

// The three paths are non-empty and free of blanks, so a refusal in a test using these fields
// comes from the axis edits unless the test changes a path afterwards. Each axis is given as from,
// to, step and mode.
SubEntityFields SubFields(bool cube, std::array<SubAxisFields, 3> axes) {
    SubEntityFields f;
    f.cube = cube;
    f.inputName = "/obs/in.QN3";
    f.outputName = "/other/out.QN3";
    f.parameterName = "/other/out.QNP";
    f.axes = axes;
    return f;
}

// ---- B10 dialog model ----

TEST(SubEntityModel, RefusalsInOrder) {
    // Valid on X, Y and Z of the 4 x 4 x 6 input used below, so each case has a single bad axis
    // and the expected text names it.
    const SubAxisFields ok{"1", "4", "1", 1};
    struct Case {
        SubAxisFields x, y, z;
        bool cube;
        const char* refusal;
    };
    const Case cases[] = {
        {{"0", "4", "1", 1}, ok, ok, true, "X from is invalid"},
        {{"1", "5", "1", 1}, ok, ok, true, "X to is invalid"},
        {{"3", "2", "1", 1}, ok, ok, true, "X from is lower than X to"},
        {{"1", "4", "0", 1}, ok, ok, true, "X step is invalid"},
        {{"1", "4", "x", 1}, ok, ok, true, "X step is invalid"},
        {ok, {"", "4", "1", 1}, ok, true, "Y from is invalid"},
        {ok, {"1", "4", "-2", 1}, ok, true, "Y step is invalid"},
        {ok, ok, {"1", "7", "1", 1}, true, "Z to is invalid"},
        {ok, ok, {"4", "3", "1", 1}, true, "Z from is lower than Z to"},
    };
    // Both entry points get the same fields and must give the same first line, so the check made
    // on the edits alone cannot drift from the one made on execution. With an input of 4 x 4 x 6,
    // an X end of 5 and a Z end of 7 each lie one past the last index.
    for (const Case& c : cases) {
        EXPECT_EQ(RefusalOf(ExecuteSubEntity(SubFields(c.cube, {c.x, c.y, c.z}), 4, 4, 6)).line1,
                  c.refusal);
        EXPECT_EQ(RefusalOf(ValidateSubEntityEdits(SubFields(c.cube, {c.x, c.y, c.z}), 4, 4, 6)).line1,
                  c.refusal);
    }
    // A sub-image does not read the hidden Z edits.
    EXPECT_TRUE(std::holds_alternative<SubEntityValues>(
        ExecuteSubEntity(SubFields(false, {ok, ok, {"9", "1", "0", 1}}), 4, 4, 6)));
    // The axes are valid here, so an empty parameter file name is enough for a refusal. The whole
    // refusal is compared, which also holds its second and third lines empty.
    SubEntityFields noQnp = SubFields(true, {ok, ok, ok});
    noQnp.parameterName.clear();
    EXPECT_EQ(RefusalOf(ExecuteSubEntity(noQnp, 4, 4, 6)),
              (DialogRefusal{"Input or output data file is not known", "", ""}));
    // A path with a blank is refused and shown on the second line. Values in the statement are
    // separated by blanks, so such a path could not be told from the next key.
    SubEntityFields blank = SubFields(true, {ok, ok, ok});
    blank.outputName = "/o b/x.QN3";
    EXPECT_EQ(RefusalOf(ExecuteSubEntity(blank, 4, 4, 6)).line2, "/o b/x.QN3");
}

TEST(SubEntityModel, DimensionsRoundDownAndStatementsAreExact) {
    // A dimension is the length of the range divided by the step, without the remainder. X holds
    // 10 positions, 10 / 3 gives 3 and one is left over, hence its rounded flag. Y runs from 2 to
    // 9, 8 positions, and 8 / 4 is exactly 2. Z keeps its 6.
    const auto dims = std::get<SubEntityDims>(ValidateSubEntityEdits(
        SubFields(true, {SubAxisFields{"1", "10", "3", 0}, SubAxisFields{"2", "9", "4", 1},
                         SubAxisFields{"1", "6", "1", 1}}),
        10, 10, 6));
    EXPECT_EQ(dims.newlx, 3);
    EXPECT_EQ(dims.newly, 2);
    EXPECT_EQ(dims.newlz, 6);
    EXPECT_EQ(dims.rounded, (std::array<bool, 3>{true, false, false}));
    // The choice between sampling and binning has a meaning when a step spans several positions;
    // with a step of 1 both would give the same value.
    EXPECT_TRUE(SubEntityModeBoxShown({"1", "4", "2", 1}));
    EXPECT_FALSE(SubEntityModeBoxShown({"1", "4", "1", 1}));

    // The statement is compared as a whole string, so key order, spacing and the closing semicolon
    // are part of what is held. Changing any of them in the builder breaks this test.
    const auto cube = std::get<SubEntityValues>(ExecuteSubEntity(
        SubFields(true, {SubAxisFields{"1", "10", "3", 0}, SubAxisFields{"2", "9", "4", 1},
                         SubAxisFields{"2", "5", "2", 1}}),
        10, 10, 6));
    EXPECT_EQ(BuildSubEntityMacro(cube),
              "SUB_ENTITY fin=/obs/in.QN3 fout=/other/out.QN3 fadp=/other/out.QNP nbdim=3 x1=1 "
              "x2=10 stepx=3 modex=0 y1=2 y2=9 stepy=4 modey=1 z1=2 z2=5 stepz=2 modez=1 ;");
    // The Z axis is left empty on purpose: a sub-image must be accepted without it, and its
    // statement carries nbdim=2 and no z keys.
    const auto image = std::get<SubEntityValues>(ExecuteSubEntity(
        SubFields(false, {SubAxisFields{"2", "3", "1", 1}, SubAxisFields{"1", "4", "1", 1}, {}}),
        4, 4, 6));
    EXPECT_EQ(BuildSubEntityMacro(image),
              "SUB_ENTITY fin=/obs/in.QN3 fout=/other/out.QN3 fadp=/other/out.QNP nbdim=2 x1=2 "
              "x2=3 stepx=1 modex=1 y1=1 y2=4 stepy=1 modey=1 ;");
}

TEST(SubEntityParameters, DescribeTheBoxAndItsWavelengths) {
    ParameterSet in;
    in.lx = 10; in.ly = 8; in.lz = 20;
    in.modefp = 1; in.xl1 = 6560.0f; in.xil = 8.0f;
    SubEntityValues v;
    v.fadp = "/other/new.QNP";
    v.axes = {SubAxis{1, 10, 1, 0}, SubAxis{1, 8, 1, 0}, SubAxis{1, 20, 1, 0}};
    // A box covering the whole cube with steps of 1 must leave the wavelength scale exactly as it
    // was, hence the strict equality. The file name does change, to the one given for the output.
    ParameterSet same = SubEntityParameters(in, v);
    EXPECT_EQ(same.xl1, in.xl1);
    EXPECT_EQ(same.xil, in.xil);
    EXPECT_EQ(same.parameterFileName, "/other/new.QNP");
    // X keeps 8 positions in steps of 3, giving 2; Y keeps 7; Z keeps 10 in steps of 3, giving 3.
    // The input channel is 8 / 20 = 0.4 wide, so starting at channel 5 moves the first wavelength
    // by 4 * 0.4 = 1.6.
    v.axes = {SubAxis{3, 10, 3, 1}, SubAxis{2, 8, 1, 0}, SubAxis{5, 14, 3, 1}};
    ParameterSet box = SubEntityParameters(in, v);
    EXPECT_EQ(box.lx, 2);
    EXPECT_EQ(box.ly, 7);
    EXPECT_EQ(box.lz, 3);
    EXPECT_EQ(box.ix0, 3);
    EXPECT_EQ(box.iy0, 2);
    EXPECT_EQ(box.iz0, 5);
    EXPECT_FLOAT_EQ(box.xl1, 6560.0f + 4 * 8.0f / 20);
    // Nine channels kept of the ten asked for: the tenth is dropped with its wavelength.
    EXPECT_FLOAT_EQ(box.xil, 9 * 8.0f / 20);
    // With modefp at 0 the first wavelength stays the input's, although the box still starts at
    // channel 5.
    in.modefp = 0;
    EXPECT_EQ(SubEntityParameters(in, v).xl1, in.xl1);
}

// ---- C10 dialog model and resampling ----

ParameterSet Observation() {
    // The numbers give easy defaults: 8 over 4 channels is 2.00 per channel, and 365 over 4 is
    // 91.25 km/s. The cases below rely on them.
    ParameterSet set;
    set.lx = 2; set.ly = 2; set.lz = 4;
    set.xlneb = 6562.78f; set.clight = 299705.0f; set.corrv = 0.0f;
    set.xl1 = 6560.0f; set.xil = 8.0f; set.xikms = 365.0f; set.p1 = 800; set.p = 793;
    return set;
}

TEST(UserCubeModel, RefusalsConversionsAndStatements) {
    const ParameterSet set = Observation();
    // The defaults describe the input's own scale, so accepting them unchanged asks for a cube
    // with the same channels.
    UserCubeFields f = UserCubeDefaults(set);
    EXPECT_EQ(f.editNb, "4");
    EXPECT_EQ(f.editL1, "6560.00");
    EXPECT_EQ(f.editL1c, "2.00");
    EXPECT_EQ(f.editV1c, "91.25");
    f.inputName = "/obs/in.QN3";
    f.outputName = "/other/out.QN3";
    f.parameterName = "/other/out.QNP";
    struct Case {
        std::string nb, l1, l1c, v1, v1c;
        bool velocity;
        const char* refusal;
    };
    const Case cases[] = {
        {"x", "1", "1", "0", "1", false, "Invalid NUMBER OF CHANNELS value"},
        {"0", "1", "1", "0", "1", false, "NUMBER OF CHANNELS is 0 !"},
        {"4", "abc", "1", "0", "1", false, "Invalid 1ST CHANNEL ANGSTROEMS value"},
        {"4", "6560", "", "0", "1", false, "Invalid ONE CHANNEL ANGSTROEMS value"},
        {"4", "6560", "1", "?", "1", true, "Invalid 1ST CHANNEL KM/S value"},
        {"4", "6560", "1", "0", "nan", true, "Invalid ONE CHANNEL KM/S value"},
        {"4", "6560", "0", "0", "1", false, "Illegal 1 channel (Angstroems)"},
        // Held as the statement carries them: lambda1 to two decimals runs as 0.
        {"4", "0.004", "1", "0", "1", false, "Illegal1st channel (Angstroems)"},
        {"4", "0.01", "1", "0", "1", false, "(accepted)"},
    };
    // The velocity flag decides which pair of edits is checked: the Angstroem messages are
    // expected with it off, the KM/S ones with it on. A text of nan must be refused as invalid.
    // The last case shows the smallest first wavelength that survives two decimals: 0.004 becomes
    // 0.00 and is refused, 0.01 stays and passes.
    for (const Case& c : cases) {
        UserCubeFields g = f;
        g.editNb = c.nb; g.editL1 = c.l1; g.editL1c = c.l1c; g.editV1 = c.v1; g.editV1c = c.v1c;
        g.velocity = c.velocity;
        EXPECT_EQ(RefusalOf(ExecuteUserCube(g, set)).line1, c.refusal) << c.refusal;
    }
    UserCubeFields g = f;
    g.inputName.clear();
    EXPECT_EQ(RefusalOf(ExecuteUserCube(g, set)).line1, "Input or output data file is not known");

    // Velocity entry: v1 = 0 is the reference wavelength.
    g = f;
    // The velocity step becomes a wavelength step through the reference: 10 / 299705 * 6562.78 is
    // about 0.21898. The statement carries it with three decimals, as 0.219, and the blanks before
    // the semicolon belong to the expected text.
    g.velocity = true;
    g.editV1 = "0";
    g.editV1c = "10";
    const auto scale = std::get<UserCubeScale>(ValidateUserCubeEdits(g, set));
    EXPECT_FLOAT_EQ(scale.lambda1, 6562.78f);
    EXPECT_NEAR(scale.dlambda, 10.0f / 299705.0f * 6562.78f, 1e-6);
    const auto values = std::get<UserCubeValues>(ExecuteUserCube(g, set));
    EXPECT_EQ(BuildUserCubeMacro(values),
              "USER_CUBE fin=/obs/in.QN3 fout=/other/out.QN3 fadp=/other/out.QNP nb_channels=4 "
              "lambda1=6562.78 delta_lambda=0.219      ;");
    // Wavelength and light speed are each divided by the order p1 and then by the channel count:
    // 6560 / 800 / 8 is 1.025 Angstroems, and 299705 / 800 / 8 is about 46.83 km/s.
    const auto spread = SpreadUserCubeChannels(set, 8);
    EXPECT_FLOAT_EQ(spread.first, 6560.0f / 800 / 8);
    EXPECT_FLOAT_EQ(spread.second, 299705.0f / 800 / 8);
    EXPECT_EQ(SpreadUserCubeChannels(ParameterSet{}, 8).first, 0.0f);
}

TEST(UserCubeResampling, SameScaleWrapAndLastToFirst) {
    // On this scale channel 1 lies at 6560 and each channel is 8 / 4 = 2 wide. The spectrum is
    // taken as periodic, so position 6568 is channel 1 again.
    const std::vector<float> in = {10, 20, 30, 40};
    std::vector<float> out(4);
    ResampleUserSpectrum(in, 6560.0f, 8.0f, 6560.0f, 2.0f, out);
    EXPECT_EQ(out, in);
    ResampleUserSpectrum(in, 6560.0f, 8.0f, 6568.0f, 2.0f, out);  // one interfringe on
    EXPECT_EQ(out[0], 10.0f);
    // The wrap has to work for negative positions and for about a million interfringes, where a
    // float has few digits left for the fraction of a channel. The tolerance of 1 is a tenth of
    // the difference between channels 1 and 2.
    ResampleUserSpectrum(in, 6560.0f, 8.0f, 6552.0f - 1e6f * 8.0f, 2.0f, out);  // far below
    EXPECT_NEAR(out[0], 10.0f, 1.0f);
    std::vector<float> one(1);
    // Position (6567 - 6560) / 2 = 3.5 lies halfway between the last channel and the first one of
    // the next period, so the result is (40 + 10) / 2 = 25.
    ResampleUserSpectrum(in, 6560.0f, 8.0f, 6567.0f, 2.0f, one);  // between channel 4 and 1
    EXPECT_FLOAT_EQ(one[0], 25.0f);
    const std::vector<float> nulls = {N, 20, 30, 40};
    ResampleUserSpectrum(nulls, 6560.0f, 8.0f, 6561.0f, 2.0f, one);
    EXPECT_EQ(one[0], N);  // a null neighbour under a weight gives null, no huge number
}

TEST(UserCubeParameters, ScaleTheInterfringeAndOrders) {
    const ParameterSet in = Observation();
    // Eight channels of 2 make an interfringe of 16, twice the input's 8. The velocity interfringe
    // doubles with it and the orders are halved: p1 is 800 * 6560 / 6562 / 2, about 399.88 before
    // rounding. Only p1 is also corrected for the new first wavelength.
    const ParameterSet out = UserCubeParameters(in, {"", "", "/o/n.QNP", 8, 6562.0f, 2.0f});
    EXPECT_EQ(out.lz, 8);
    EXPECT_FLOAT_EQ(out.xil, 16.0f);
    EXPECT_FLOAT_EQ(out.xikms, 365.0f * 2);
    EXPECT_EQ(out.p1, RoundToInt(800.0f * 6560.0f / 6562.0f * 8.0f / 16.0f));
    EXPECT_EQ(out.p, RoundToInt(793.0f / 2));
    EXPECT_EQ(out.xl1, 6562.0f);
    EXPECT_EQ(out.parameterFileName, "/o/n.QNP");
}

// ---- task bodies ----

class OtherDirectoryTasks : public test::TaskTest {
protected:
    // The images are 4 x 3 and the cubes have 5 channels. The two task bodies are registered under
    // the statement names that Run is given.
    OtherDirectoryTasks() : TaskTest(4, 3, 5, {{"SUB_ENTITY", RunSubEntity}, {"USER_CUBE", RunUserCube}}) {
        // An interfringe of 10 over 5 channels makes each channel 2 wide, which the expected
        // wavelengths below are built on.
        ModifyCurrentParameters([](ParameterSet& s) {
            s.modefp = 1; s.xl1 = 6560.0f; s.xil = 10.0f; s.xikms = 450.0f; s.p1 = 700; s.p = 700;
        });
        // The directory has to exist before a task runs: the tasks do not create it, as the
        // failure case with nodir shows.
        std::filesystem::create_directories(F("other"));
    }

    // The path is put into the set first because the reader takes it from there and fills the same
    // set. The result also gives ReadValues the output's dimensions, which differ from those of
    // the current set.
    ParameterSet NewParameters(const std::string& qnp) {
        ParameterSet set;
        set.parameterFileName = qnp;
        EXPECT_EQ(ReadParameterFile(set), 0) << qnp;
        return set;
    }
};

TEST_F(OtherDirectoryTasks, SubImageSamplesOrBinsAndSkipsNulls) {
    // 4 x 3 image, values 0..11 row by row; a null at (1, 0).
    std::vector<float> img = test::Ramp(12);
    img[1] = N;
    WriteImage(F("in.QN2"), img);
    const ParameterSet before = CurrentParameters();
    struct Case {
        std::string axes;
        int lx, ly;
        std::vector<float> values;
    };
    // In the binned case 3 rows in steps of 2 make a single group, so row 3 is dropped. The first
    // group holds 0, 4 and 5 beside the null and is divided by 3, not 4, giving 3. In the sampled
    // case rows 2 and 3 start at values 4 and 8.
    const Case cases[] = {
        {"x1=1 x2=4 stepx=1 modex=0 y1=1 y2=3 stepy=1 modey=0", 4, 3, img},
        // binning 2 x 2 on rows 1-2: the null is skipped.
        {"x1=1 x2=4 stepx=2 modex=1 y1=1 y2=3 stepy=2 modey=1", 2, 1,
         {(0 + 4 + 5) / 3.0f, (2 + 3 + 6 + 7) / 4.0f}},
        // sampling every third column from column 1 of a range of 4: one value per row.
        {"x1=1 x2=4 stepx=3 modex=0 y1=2 y2=3 stepy=1 modey=0", 1, 2, {4, 8}},
    };
    for (const Case& c : cases) {
        const std::string statement = "SUB_ENTITY fin=" + F("in.QN2") + " fout=" + F("other/o.QN2") +
                                      " fadp=" + F("other/o.QNP") + " nbdim=2 " + c.axes + " ;";
        // The cases write to the same output names, so a later run must replace the files of the
        // one before it.
        ASSERT_EQ(Run(statement), 0) << statement << " " << Errors().ErrorMessage;
        const ParameterSet out = NewParameters(F("other/o.QNP"));
        EXPECT_EQ(out.lx, c.lx);
        EXPECT_EQ(out.ly, c.ly);
        EXPECT_EQ(ReadValues(F("other/o.QN2"), out), c.values) << c.axes;
        EXPECT_TRUE(std::filesystem::exists(F("other/o.QNQ")));
    }
    // A group of nulls only gives a null: an output without a value is no result, and the
    // last run's files stay.
    const std::vector<float> kept = ReadValues(F("other/o.QN2"), NewParameters(F("other/o.QNP")));
    // Column 2 of row 1 is the null written at index 1, and the box is that one pixel, so nothing
    // usable can come out.
    ExpectFailure("SUB_ENTITY fin=" + F("in.QN2") + " fout=" + F("other/o.QN2") + " fadp=" +
                      F("other/o.QNP") +
                      " nbdim=2 x1=2 x2=2 stepx=1 modex=1 y1=1 y2=1 stepy=1 modey=1 ;",
                  {"Nothing found: no usable value in the output data file", F("other/o.QN2"),
                   "Does the input hold usable values ?"});
    EXPECT_EQ(ReadValues(F("other/o.QN2"), NewParameters(F("other/o.QNP"))), kept);
    // The working directory's set was never touched.
    EXPECT_EQ(CurrentParameters().lx, before.lx);
    EXPECT_EQ(CurrentParameters().parameterFileName, before.parameterFileName);
    // The log holds the text of the last run alone, and that run failed: the description of the
    // box is written before the lack of a usable value is found.
    EXPECT_EQ(Info(),
              "=> Extraction of a sub_entity <=\n-> Input file  : " + F("in.QN2") +
                  "\n-> Output file : " + F("other/o.QN2") +
                  "\n-> 2D: XY output dimensions : 1 1\n-> New parameters file : " +
                  F("other/o.QNP") +
                  "\n-> X coordinates: dep=2 end=2 step=1\n-> X mode= binning\n"
                  "-> Y coordinates: dep=1 end=1 step=1\n-> Y mode= binning\n");
}

TEST_F(OtherDirectoryTasks, SubCubeBinsChannelsAndMovesTheFirstWavelength) {
    // A cube stores each spectrum as 5 consecutive values, so the ramp puts channel c (from 0) of
    // pixel (x, y) at 5 * (4 * y + x) + c.
    WriteCube(F("in.QN3"), test::Ramp(60));
    const std::string statement = "SUB_ENTITY fin=" + F("in.QN3") + " fout=" + F("other/c.QN3") +
                                  " fadp=" + F("other/c.QNP") +
                                  " nbdim=3 x1=2 x2=3 stepx=2 modex=1 y1=3 y2=3 stepy=1 modey=0"
                                  " z1=2 z2=5 stepz=2 modez=1 ;";
    ASSERT_EQ(Run(statement), 0) << Errors().ErrorMessage;
    const ParameterSet out = NewParameters(F("other/c.QNP"));
    EXPECT_EQ(out.lx, 1);
    EXPECT_EQ(out.ly, 1);
    EXPECT_EQ(out.lz, 2);
    // Starting at channel 2 moves the first wavelength by one channel of 2, to 6562. Two bins of
    // two channels keep 4 * 2 = 8 as the interfringe.
    EXPECT_FLOAT_EQ(out.xl1, 6560.0f + 1 * 10.0f / 5);
    EXPECT_FLOAT_EQ(out.xil, 4 * 10.0f / 5);
    // Pixels (1,2) and (2,2), 0-based: spectra start at 45 and 50; channels 1-2, 3-4.
    const float p = 5.0f * (2 * 4 + 1), q = 5.0f * (2 * 4 + 2);
    // Each output value is the mean over 2 columns, 1 row and 2 channels: 46, 47, 51 and 52 give
    // 49, and 48, 49, 53 and 54 give 51.
    EXPECT_EQ(ReadValues(F("other/c.QN3"), out),
              (std::vector<float>{(p + 1 + p + 2 + q + 1 + q + 2) / 4,
                                  (p + 3 + p + 4 + q + 3 + q + 4) / 4}));
    EXPECT_EQ(CurrentParameters().lz, 5);
}

TEST_F(OtherDirectoryTasks, SubEntityFailures) {
    WriteCube(F("in.QN3"), test::Ramp(60));
    const std::string head = "SUB_ENTITY fin=" + F("in.QN3") + " fout=" + F("other/c.QN3") +
                             " fadp=" + F("other/c.QNP") + " ";
    struct Case {
        std::string rest;
        std::string message, file;
    };
    // Several cases carry nbdim=3 without z keys. They still expect the x or y message, so those
    // axes must be checked before Z is asked for. The limits are the cube's: 4 columns and 5
    // channels, hence x2=5 and z2=6 fail. A file name is expected only where the file itself does
    // not fit the request.
    const Case cases[] = {
        {"nbdim=3 x1=0 x2=2 stepx=1 modex=0 y1=1 y2=3 stepy=1 modey=0 ;",
         "x1 parameter value is illegal", ""},
        {"nbdim=3 x1=2 x2=1 stepx=1 modex=0 y1=1 y2=3 stepy=1 modey=0 z1=1 z2=2 stepz=1 modez=0 ;",
         "parameter x1 is > x2", ""},
        {"nbdim=3 x1=1 x2=5 stepx=1 modex=0 y1=1 y2=3 stepy=1 modey=0 ;",
         "x2 parameter value is illegal", ""},
        {"nbdim=3 x1=1 x2=2 stepx=1 modex=0 y1=1 y2=3 stepy=0 modey=0 ;", "stepy value is illegal", ""},
        {"nbdim=3 x1=1 x2=2 stepx=1 modex=0 y1=1 y2=3 stepy=1 modey=2 ;",
         "parameter modey is illegal", ""},
        {"nbdim=3 x1=1 x2=2 stepx=1 modex=0 y1=1 y2=3 stepy=1 modey=0 z1=1 z2=6 stepz=1 modez=0 ;",
         "z2 parameter value is illegal", ""},
        {"nbdim=4 x1=1 x2=2 stepx=1 modex=0 y1=1 y2=3 stepy=1 modey=0 ;",
         "parameter nbdim is illegal (not 2 or 3)", ""},
        {"nbdim=2 x1=1 x2=2 stepx=1 modex=0 y1=1 y2=3 stepy=1 modey=0 ;",
         "Input file dimension is not 2D", F("in.QN3")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(head + c.rest), 1) << c.rest;
        EXPECT_EQ(Errors().ErrorMessage, c.message);
        EXPECT_EQ(Errors().ErrorFile, c.file);
    }
    // Each statement above was refused, and a refused one must not leave a parameter file behind.
    EXPECT_FALSE(std::filesystem::exists(F("other/c.QNP")));
    // The statement is valid for this cube, so the missing directory is what makes it fail. The
    // reported error is the parameter file's, although the data file was to go to the same place.
    EXPECT_EQ(Run("SUB_ENTITY fin=" + F("in.QN3") + " fout=" + F("nodir/c.QN3") + " fadp=" +
                  F("nodir/c.QNP") +
                  " nbdim=3 x1=1 x2=2 stepx=1 modex=0 y1=1 y2=3 stepy=1 modey=0 z1=1 z2=5 stepz=1 "
                  "modez=0 ;"),
              1);
    EXPECT_EQ(Errors().ErrorMessage, "Error writing the new parameters file");
}

TEST_F(OtherDirectoryTasks, UserCubeResamplesEverySpectrum) {
    std::vector<float> cube = test::Ramp(60);
    WriteCube(F("in.QN3"), cube);
    // Same scale: the cube comes back; then 10 channels of half a channel each.
    const std::string head = "USER_CUBE fin=" + F("in.QN3") + " fout=" + F("other/u.QN3") +
                             " fadp=" + F("other/u.QNP");
    ASSERT_EQ(Run(head + " nb_channels=5 lambda1=6560.00 delta_lambda=2 ;"), 0)
        << Errors().ErrorMessage;
    ParameterSet out = NewParameters(F("other/u.QNP"));
    EXPECT_EQ(ReadValues(F("other/u.QN3"), out), cube);
    // The channels are now 1 wide, half an input channel. Output channel 2 lies between input
    // values 0 and 1, giving 0.5. The last, at 6569, lies halfway between channel 5 and the
    // wrapped channel 1, giving 2. The 120 values are 12 spectra of 10.
    ASSERT_EQ(Run(head + " nb_channels=10 lambda1=6560.00 delta_lambda=1 ;"), 0);
    out = NewParameters(F("other/u.QNP"));
    EXPECT_EQ(out.lz, 10);
    EXPECT_FLOAT_EQ(out.xil, 10.0f);
    const std::vector<float> values = ReadValues(F("other/u.QN3"), out);
    ASSERT_EQ(values.size(), 120u);
    EXPECT_FLOAT_EQ(values[1], 0.5f);
    EXPECT_FLOAT_EQ(values[9], 4.0f * 0.5f + 0.0f * 0.5f);  // between channel 5 and 1
    EXPECT_EQ(CurrentParameters().lz, 5);
    EXPECT_NE(Info().find("-> Nb of output channels= 10\n"), std::string::npos);

    // A plain image has no spectrum to resample, so it must be refused even though the other
    // parameters are usable.
    WriteImage(F("img.QN2"), test::Ramp(12));
    EXPECT_EQ(Run("USER_CUBE fin=" + F("img.QN2") + " fout=" + F("other/v.QN3") + " fadp=" +
                  F("other/v.QNP") + " nb_channels=5 lambda1=6560 delta_lambda=2 ;"),
              1);
    EXPECT_EQ(Errors().ErrorMessage, "Input file dimension is not 3D");
    EXPECT_EQ(Run(head + " nb_channels=0 lambda1=6560 delta_lambda=2 ;"), 1);
    EXPECT_EQ(Errors().ErrorMessage, "nb_channels parameter value is illegal");
    EXPECT_EQ(Run(head + " nb_channels=5 lambda1=6560 delta_lambda=0 ;"), 1);
    EXPECT_EQ(Errors().ErrorMessage, "delta_lambda parameter value is illegal");
}

// One null channel: every written value is null or within the input's usable values, and
// a channel the null does not reach is the clean run's, to the bit.
TEST_F(OtherDirectoryTasks, UserCubeKeepsANullChannelOutOfItsNeighbours) {
    std::vector<float> cube = test::Ramp(60);
    // The new channels are about a third of an input channel apart and start 0.15 of a channel in,
    // so they fall between input channels and their values depend on two neighbours.
    const std::string statement = "USER_CUBE fin=" + F("in.QN3") + " fout=" + F("other/u.QN3") + " fadp=" +
                                  F("other/u.QNP") + " nb_channels=15 lambda1=6560.30 delta_lambda=0.6667 ;";
    WriteCube(F("in.QN3"), cube);
    ASSERT_EQ(Run(statement), 0) << Errors().ErrorMessage;
    // The same set serves for reading the second run as well, because the same statement gives the
    // same dimensions.
    const ParameterSet out = NewParameters(F("other/u.QNP"));
    const std::vector<float> clean = ReadValues(F("other/u.QN3"), out);
    for (std::size_t p = 0; p < 12; ++p) cube[p * 5 + 2] = N;  // channel 3 of every spectrum
    WriteCube(F("in.QN3"), cube);
    ASSERT_EQ(Run(statement), 0) << Errors().ErrorMessage;
    const std::vector<float> held = ReadValues(F("other/u.QN3"), out);
    ASSERT_EQ(held.size(), clean.size());
    int nulls = 0;
    for (std::size_t i = 0; i < held.size(); ++i) {
        if (held[i] == N) {
            ++nulls;
            continue;
        }
        // The ramp runs from 0 to 59 and an interpolated value cannot leave that range, so a null
        // that had entered a weighted mean would show here.
        EXPECT_GE(held[i], 0.0f) << i;
        EXPECT_LE(held[i], 59.0f) << i;
        EXPECT_EQ(held[i], clean[i]) << i;
    }
    // Each spectrum loses the new channels between input channels 2 and 4, no more.
    EXPECT_GT(nulls, 0);
    // Counting input channels from 0, the null at 2 is reached from positions between 1 and 3. New
    // channel k lies near 0.15 + k / 3, so k = 3 to 8 are hit, six per spectrum; the bound leaves
    // room for one more.
    EXPECT_LE(nulls, 12 * 7);
}

}  // namespace
}  // namespace qnw
