#pragma once
// B05-B07: value-by-value arithmetic. ARITHM computes a new image or cube from one file
// with constants A and B; ARITHM2 combines two images or two cubes with A, B and C
// (arithmetic, comparison and masking); ARITHM3 combines every channel of a cube with
// the image value at the same pixel. For each: the dialog model, the statement builder,
// the information writer and the task body, and the value rule on its own so that it
// can be checked without files.
#include <array>
#include <optional>
#include <string>

#include "nucleus/statement_language.h"
#include "nucleus/function_dialog_model.h"
#include "nucleus/task_body.h"
#include "nucleus/task_table.h"

namespace qnw {

// Numeric parameter slots of the keys.
constexpr int kOperSlot = NumberSlot("oper");
constexpr int kASlot = NumberSlot("a");
constexpr int kBSlot = NumberSlot("b");
constexpr int kCSlot = NumberSlot("c");

// What the "Set ... to minimum (null)" and "Set ... to maximum" buttons write.
inline constexpr const char* kNullEditText = "-3.1E+38";
inline constexpr const char* kMaximumEditText = "+3.1E+38";

// ---- operations ----

constexpr int kArithmOperationCount = 8;
constexpr int kArithm2OperationCount = 13;
constexpr int kArithm3OperationCount = 4;

// The list items of the dialogs, item index = oper.
extern const std::array<const char*, kArithmOperationCount> kArithmListItems;
extern const std::array<const char*, kArithm2OperationCount> kArithm2ListItems;
extern const std::array<const char*, kArithm3OperationCount> kArithm3ListItems;
// The names the information files and the books print ("" for an unknown oper).
const char* ArithmOperationName(int oper);
const char* Arithm2OperationName(int oper);
const char* Arithm3OperationName(int oper);

// The value of one processed value, null rules included: a result not above -3.0E38 is
// -3.1E38; one beyond the float range is an infinity and one that is not a number a NaN,
// which the writer makes null and counts (the value written is ResultValue of it).
// ARITHM: F1 null is kept; oper outside 0..7 is refused by the body before it gets here.
float ArithmValue(int oper, float f1, float a, float b);
// ArithmValue over every value, the operation chosen once.
void ArithmRow(int oper, std::span<float> values, float a, float b);
// ARITHM2: an oper outside 0..12 keeps F1.
float Arithm2Value(int oper, float f1, float f2, float a, float b, float c);
// ARITHM3: either value null gives null.
float Arithm3Value(int oper, float f1, float f2, float a, float b, float c);

// ---- dialog models ----

// An output name whose extension is QN2 or QN3, whatever the case; else `message` and the
// shown path.
MaybeRefusal RequireQn2OrQn3Output(const std::string& path, const char* message);

struct ArithmFields {
    std::string inputName, outputName;  // full names chosen with the file buttons
    std::string editA = "1.", editB = "0.";
    int oper = 0;  // the list's current item
};
struct ArithmValues {
    std::string fin, fout;
    int oper = 0;
    float a = 1.0f, b = 0.0f;
    std::string maskKeys;  // from the execution-mask dialog, "" without a mask
};
DialogOutcome<ArithmValues> ExecuteArithm(const ArithmFields& fields);

// ARITHM2 and ARITHM3 share their fields; only the defaults differ.
struct Arithm2Fields {
    std::string input1Name, input2Name, outputName;
    std::string editA = "1.", editB = "1.", editC = "0.";
    int oper = 0;
};
struct Arithm2Values {
    std::string fin1, fin2, fout;
    int oper = 0;
    float a = 1.0f, b = 1.0f, c = 0.0f;
    std::string maskKeys;
};
Arithm2Fields Arithm3DefaultFields();  // A "1.", B "0.", C "0."
DialogOutcome<Arithm2Values> ExecuteArithm2(const Arithm2Fields& fields);
DialogOutcome<Arithm2Values> ExecuteArithm3(const Arithm2Fields& fields);

// The values A, B, C an ARITHM2 operation loads when it is chosen; nothing for the
// operations that change nothing (3 to 6).
std::optional<std::array<float, 3>> Arithm2OperationDefaults(int oper);

// The output buttons' extension checks.
MaybeRefusal CheckArithmOutputExtension(const std::string& path);   // QN3 or QN2 (B05, B06)
MaybeRefusal CheckArithm3OutputExtension(const std::string& path);  // QN3 (B07)

// ---- statements ----

std::string BuildArithmMacro(const ArithmValues& values);
std::string BuildArithm2Macro(const Arithm2Values& values);
std::string BuildArithm3Macro(const Arithm2Values& values);

// ---- information files ----

void WriteArithmInfo(TaskBodyRuntime& body, const std::string& fin, const std::string& fout,
                     int oper, float a, float b);
void WriteArithm2Info(TaskBodyRuntime& body, const std::string& fin1, const std::string& fin2,
                      const std::string& fout, int oper, float a, float b, float c);
void WriteArithm3Info(TaskBodyRuntime& body, const std::string& fin1, const std::string& fin2,
                      const std::string& fout, int oper, float a, float b, float c);

// ---- task bodies ----

int RunArithm(TaskRun& run);
int RunArithm2(TaskRun& run);
int RunArithm3(TaskRun& run);

}  // namespace qnw
