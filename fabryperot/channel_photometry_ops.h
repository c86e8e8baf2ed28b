#pragma once
// B15: a QNX file of photometric coefficients applied to a cube (PHOTOM_CHNL): every value
// of channel k inside the execution mask becomes A(k) x value + B(k). The dialog model,
// the statement builder, the information writer and the task body.
#include <string>

#include "nucleus/function_dialog_model.h"
#include "nucleus/task_body.h"
#include "nucleus/task_table.h"

namespace qnw {

inline constexpr const char* kPhotomOutputExtensionText =
    "The data output file must have a .QN3 extension";
// Records read beyond lz, listed in the book but not used.
constexpr int kPhotomSpareRecords = 20;

struct PhotomFields {
    std::string inputName, outputName, qnxName;  // full names
};
struct PhotomValues {
    std::string fin, fout, fphotom;
    std::string maskKeys;
};

// The output button's check: QN3 in any case.
MaybeRefusal CheckPhotomOutput(const std::string& path);
DialogOutcome<PhotomValues> ExecutePhotom(const PhotomFields& fields);
std::string BuildPhotomChnlMacro(const PhotomValues& values);

void WritePhotomChnlInfo(TaskBodyRuntime& body, const std::string& fin, const std::string& fout,
                         const std::string& fphotom);
int RunPhotomChnl(TaskRun& run);

}  // namespace qnw
