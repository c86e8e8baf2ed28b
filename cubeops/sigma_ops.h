#pragma once
// B12/D02 SIGMA: channels of every spectrum of a cube that stand more than A standard
// deviations off the spectrum's mean (on their value or on the mean of their two
// derivatives, the test that finds CCD cosmic-ray hits) take the mean of their two
// neighbours, pass after pass. The dialog model, the statement builder, the information
// writer and the task body.
#include <functional>
#include <span>
#include <string>

#include "nucleus/statement_language.h"
#include "nucleus/function_dialog_model.h"
#include "nucleus/task_body.h"
#include "nucleus/task_table.h"

namespace qnw {

constexpr int kSigmaOperSlot = NumberSlot("oper");
constexpr int kSigmaASlot = NumberSlot("sigma");
constexpr int kSigmaIterSlot = NumberSlot("iter");
constexpr int kSigmaDerivSlot = NumberSlot("deriv");
// The most passes a run makes, as many as the dialog offers.
constexpr int kSigmaMaxIterations = 1000;
inline constexpr const char* kSigmaOutputExtension = "QN3";

struct SigmaFields {
    std::string inputName, outputName;  // full names chosen with the file buttons
    std::string editA = "3.", editIter = "2";
    int oper = 0;   // 0 above, 1 below, 2 both
    int deriv = 1;  // 1: the mean of the two derivatives is tested
};
struct SigmaValues {
    std::string fin, fout;
    int oper = 0, nbIter = 2, deriv = 1;
    float a = 3.0f;
    std::string maskKeys;  // from the execution-mask dialog, "" without a mask
};
DialogOutcome<SigmaValues> ExecuteSigma(const SigmaFields& fields);
// The output button's check (two blanks before "extension", as users know the message).
MaybeRefusal CheckSigmaOutput(const std::string& path);

std::string BuildSigmaMacro(const SigmaValues& values);

// "Replace values > mean+a*sigma" ... for the operations 0..2.
std::string SigmaOperationText(int oper);
void WriteSigmaInfo(TaskBodyRuntime& body, const std::string& fin, const std::string& fout,
                    int oper, float a, int nbIter, int deriv);

// One spectrum corrected in place; `tested` is a work buffer of the same size and
// `channelMasked(value, k)` says whether channel k is left alone. Returns the number of
// channels whose value the passes changed in the spectrum: what reaches the output, each
// channel once however many passes replaced it, and none for a flagged channel beside a
// null, which keeps its value. The passes end early once one flags nothing, or
// when `stop`, asked every few thousand passes, answers true (the run is aborted).
long EliminateOnSigma(std::span<float> spectrum, std::span<float> tested, int oper, float a,
                      int nbIter, int deriv, const std::function<bool(float, int)>& channelMasked,
                      const std::function<bool()>& stop = {});

int RunSigma(TaskRun& run);

}  // namespace qnw
