#include "cubeops/cube_operations.h"

#include "cubeops/arithmetic_ops.h"
#include "cubeops/channel_ops.h"

namespace qnw {

void RegisterCubeOperations() {
    RegisterChannelOperations();
    RegisterArithmeticOperations();
}

}  // namespace qnw
