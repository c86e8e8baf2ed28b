#pragma once
// The task bodies of the cube and image operations, registered with the dispatcher once
// at start-up (the workbench and command-line batch mode alike).
namespace qnw {

void RegisterCubeOperations();

}  // namespace qnw
