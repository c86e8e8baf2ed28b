#include "cubeops/cube_operations.h"

#include "cubeops/channel_ops.h"
#include "cubeops/smoothing_ops.h"

namespace qnw {

void RegisterCubeOperations() {
    RegisterChannelOperations();
    RegisterSmoothingOperations();
}

}  // namespace qnw
