#pragma once
// H05 PECULIAR_CORR: repairs scanning Fabry-Perot cubes whose scan slipped by one channel in
// its second half (the HP-IB scanning of the Doderudu instrument). Operation 0 shifts the
// second half of every spectrum down by one channel; operation 1 mixes each of those
// channels with the next one. The dialog model, the statement builder, the information
// writer and the task body.
#include <span>
#include <string>

#include "nucleus/statement_language.h"
#include "nucleus/function_dialog_model.h"
#include "nucleus/task_body.h"
#include "nucleus/task_table.h"

namespace qnw {

constexpr int kPeculiarOperSlot = NumberSlot("oper");
inline constexpr const char* kPeculiarOutputExtension = "QN3";

struct PeculiarCorrFields {
    std::string inputName, outputName;  // full names chosen with the file buttons
    bool shift = false;                 // RadioButtonDoderudu1 (oper 0) checked, else oper 1
};
struct PeculiarCorrValues {
    std::string fin, fout;
    int oper = 1;
};
DialogOutcome<PeculiarCorrValues> ExecutePeculiarCorr(const PeculiarCorrFields& fields);

std::string BuildPeculiarCorrMacro(const PeculiarCorrValues& values);

void WritePeculiarCorrInfo(TaskBodyRuntime& body, const std::string& fin, const std::string& fout);

// The corrected spectrum `out` of `in` (same length) for the operation; any other operation
// copies the spectrum.
void CorrectPeculiarSpectrum(int oper, std::span<const float> in, std::span<float> out);

int RunPeculiarCorr(TaskRun& run);

}  // namespace qnw
