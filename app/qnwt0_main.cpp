// QNwT0: runs a QNB file of macro runs through QNwT1, or stops them (--stop).
#include <iostream>

#include "nucleus/global_batch.h"

int main(int argc, char** argv) { return qnw::GlobalBatchMain(argc, argv, std::cout); }
