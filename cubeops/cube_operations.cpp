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

namespace qnw {

void RegisterCubeOperations() {
    RegisterChannelOperations();
    RegisterFillDummy();
    RegisterPeculiarCorr();
    RegisterArithmeticOperations();
    RegisterSmoothingOperations();
    RegisterMosaic();
    RegisterSigma();
    RegisterSubstrCont();
    RegisterCorrect();
    RegisterSubEntity();
    RegisterUserCube();
}

}  // namespace qnw
