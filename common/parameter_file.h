#pragma once
// Interim declarations of the parameter file (replaced by the real header when it lands).
#include <string>

#include "common/parameter_set.h"

namespace qnw {

void SetDefaultParameters(ParameterSet& set);
std::string HistoryFileName(const std::string& qnp);
int ReadParameterFile();
int SaveParameterDirectory(const std::string& parameterFileName);
std::string LoadParameterDirectory();

}  // namespace qnw
