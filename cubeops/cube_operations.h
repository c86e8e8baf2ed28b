#pragma once
// Temporary: the per-function registrations that the core tests of this layer still call
// (RegisterChannelOperations and kin, declared beside their bodies). The program registers
// its functions from the rows of cubeops/ui/cube_functions.cpp; once the tests register
// their bodies themselves, this file and those declarations go.
