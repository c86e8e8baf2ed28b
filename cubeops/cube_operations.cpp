// Temporary, see cube_operations.h.
#include "cubeops/cube_operations.h"

#include "cubeops/arithmetic_ops.h"
#include "cubeops/channel_ops.h"
#include "cubeops/continuum_ops.h"
#include "cubeops/correct_ops.h"
#include "cubeops/dummy_file_ops.h"
#include "cubeops/mosaic_ops.h"
#include "cubeops/peculiar_corr_ops.h"
#include "cubeops/sigma_ops.h"
#include "cubeops/smoothing_ops.h"
#include "cubeops/sub_entity_ops.h"
#include "cubeops/user_cube_ops.h"
#include "nucleus/statement_parser.h"

namespace qnw {

// Each pair ties the keyword that opens a statement to the function that runs it; the bodies are
// handed over as functions and not called here. SUM3D2D, EXTRACT3D2D, INSERT2D3D and MINMAX are
// grouped so that one call registers the four.
void RegisterChannelOperations() {
    RegisterTaskBody("SUM3D2D", RunSum3D2D);
    RegisterTaskBody("EXTRACT3D2D", RunExtract3D2D);
    RegisterTaskBody("INSERT2D3D", RunInsert2D3D);
    RegisterTaskBody("MINMAX", RunMinMax);
}
void RegisterArithmeticOperations() {
    RegisterTaskBody("ARITHM", RunArithm);
    RegisterTaskBody("ARITHM2", RunArithm2);
    RegisterTaskBody("ARITHM3", RunArithm3);
}
void RegisterSmoothingOperations() {
    RegisterTaskBody("SMOOTHZ", RunSmoothZ);
    RegisterTaskBody("SMOOTHXY", RunSmoothXY);
}
// The name must match the keyword the statement builder writes: BuildFillDummyMacro opens its
// statement with FILL_DUMMY, so a change of spelling on one side alone would leave that statement
// without this body.
void RegisterFillDummy() { RegisterTaskBody("FILL_DUMMY", RunFillDummy); }
void RegisterPeculiarCorr() { RegisterTaskBody("PECULIAR_CORR", RunPeculiarCorr); }
void RegisterMosaic() { RegisterTaskBody("MOSAIC", RunMosaic); }
void RegisterSigma() { RegisterTaskBody("SIGMA", RunSigma); }
void RegisterSubstrCont() { RegisterTaskBody("SUBSTR_CONT", RunSubstrCont); }
void RegisterCorrect() { RegisterTaskBody("CORRECT", RunCorrect); }
void RegisterSubEntity() { RegisterTaskBody("SUB_ENTITY", RunSubEntity); }
void RegisterUserCube() { RegisterTaskBody("USER_CUBE", RunUserCube); }

}  // namespace qnw
