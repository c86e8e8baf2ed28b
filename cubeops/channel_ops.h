#pragma once
// B01-B04: the sum of a range of channels of a cube (SUM3D2D), one channel copied out of a
// cube (EXTRACT3D2D) or written into one in place (INSERT2D3D), and the extremes of an
// image or a cube (MINMAX). For each: the dialog model (fields in, refusal or values out),
// the statement builder, the information writer and the task body.
#include <string>

#include "nucleus/statement_language.h"
#include "nucleus/function_dialog_model.h"
#include "nucleus/task_body.h"
#include "nucleus/task_table.h"

namespace qnw {

// Numeric parameter slots of the keys.
constexpr int kChnlSlot = NumberSlot("chnl");
constexpr int kFirstSlot = NumberSlot("first");
constexpr int kLastSlot = NumberSlot("last");

// Extensions the output buttons require.
inline constexpr const char* kSumOutputExtension = "QN2";
inline constexpr const char* kExtractOutputExtension = "QN2";
inline constexpr const char* kInsertOutputExtension = "QN3";

// ---- dialog models ----

struct SumFields {
    std::string inputName, outputName;  // full names chosen with the file buttons
    std::string editFirst = "1", editLast;
};
struct SumValues {
    std::string fin, fout;
    int first = 1, last = 1;
    int lz = 1;  // the statement leaves out a last channel equal to it
};
DialogOutcome<SumValues> ExecuteSum(const SumFields& fields, int lz);

// B02 and B03 share their fields: two names and a channel.
struct ChannelFields {
    std::string inputName, outputName;
    std::string editChannel = "1";
};
struct ChannelValues {
    std::string fin, fout;
    int channel = 1;        // 1-based
    std::string maskKeys;   // from the execution-mask dialog, "" without a mask
};
DialogOutcome<ChannelValues> ExecuteExtract(const ChannelFields& fields, int lz);
DialogOutcome<ChannelValues> ExecuteInsert(const ChannelFields& fields, int lz);

struct MinMaxFields {
    std::string inputName;
};
struct MinMaxValues {
    std::string fin;
    std::string maskKeys;
};
DialogOutcome<MinMaxValues> ExecuteMinMax(const MinMaxFields& fields);

// ---- statements ----

std::string BuildSum3D2DMacro(const SumValues& values);
std::string BuildExtract3D2DMacro(const ChannelValues& values);
std::string BuildInsert2D3DMacro(const ChannelValues& values);
std::string BuildMinMaxMacro(const MinMaxValues& values);

// ---- information files (channel 0-based, printed 1-based) ----

void WriteSum3D2DInfo(TaskBodyRuntime& body, const std::string& fin, const std::string& fout);
void WriteExtract3D2DInfo(TaskBodyRuntime& body, const std::string& fin, const std::string& fout,
                          int channel);
void WriteInsert2D3DInfo(TaskBodyRuntime& body, const std::string& fin, const std::string& fout,
                         int channel);
void WriteMinMaxInfo(TaskBodyRuntime& body, const std::string& fin);

// ---- task bodies ----

// Whether the sum keeps channel k (1-based): first..last, or, with first above last, the
// channels from first to lz and from 1 to last.
bool SumKeepsChannel(int first, int last, int k);

int RunSum3D2D(TaskRun& run);
int RunExtract3D2D(TaskRun& run);
int RunInsert2D3D(TaskRun& run);
int RunMinMax(TaskRun& run);

}  // namespace qnw
