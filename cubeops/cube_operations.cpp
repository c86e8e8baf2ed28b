#include "cubeops/cube_operations.h"

#include "cubeops/channel_ops.h"

namespace qnw {

void RegisterCubeOperations() { RegisterChannelOperations(); }

}  // namespace qnw
