#pragma once
// E01's second half: the options dialog's model, the INTEGR_QNA statement, its information
// file and the task body that integrates the chosen QNA photon-event files of one
// observation into a cube of lz channels, one channel per scan channel, with time
// normalisation, rejection of frames hit by TV parasites, remanence cleaning and a final
// division by the mean weight that keeps the mean flux.
//
// The formats, the frame reader, the remanence cleaning and the channel file are those of
// instruments/photon_files.h; the first dialog's table is instruments/qna_table_ops.h.
#include <string>

#include "nucleus/function_dialog_model.h"
#include "nucleus/statement_language.h"
#include "nucleus/task_body.h"
#include "nucleus/task_table.h"

namespace qnw {

// ---- statement keys ----

constexpr int kQnaFtmpSlot = StringSlot("ftmp");
constexpr int kQnaNormSlot = NumberSlot("norm");
constexpr int kQnaRemanSlot = NumberSlot("reman");
constexpr int kQnaRempixSlot = NumberSlot("rempix");
constexpr int kQnaParasitSlot = NumberSlot("parasit");
constexpr int kQnaSigmaParasitSlot = NumberSlot("sigma_parasit");

// ---- dialog model ----

inline constexpr const char* kQnaOutputExtension = "QN3";

// The remanence shifts the dialog offers; the item index is the shift in pixels.
inline constexpr const char* kRemanenceItems[] = {"same pixel", "3x3 pixels", "5x5 pixels",
                                                  "7x7 pixels"};

struct IntegrQnaFields {
    std::string inputName;   // the QNT log chosen in the first dialog
    std::string outputName;  // the QN3 cube
    std::string channelFile; // written by the first dialog
    bool time = true;        // "Normalize exposure from frame count (recommended)"
    bool parasites = true;   // "Suppress external TV parasites (recommended)"
    std::string editP = "5"; // sigmas of the discriminator
    bool reman = false;      // "Correct from remanence"
    int remanItem = 0;       // 0..3: same pixel .. 7x7 pixels
};

struct IntegrQnaValues {
    std::string fin, fout, ftmp;
    int norm = 1, reman = 0, rempix = 0, parasit = 1, sigmaParasit = 5;
};

// The output button's check: a QN3 cube, the extension compared without regard to case.
MaybeRefusal CheckIntegrQnaOutputName(const std::string& path);

// Execute: the three names given and free of blanks; an edit that reads no number keeps
// the sigma the values held before (`previous`).
DialogOutcome<IntegrQnaValues> ExecuteIntegrQna(const IntegrQnaFields& fields,
                                                const IntegrQnaValues& previous);
std::string BuildIntegrQnaMacro(const IntegrQnaValues& values);

// ---- task ----

// A remanence shift below 0 or above 10 stands for 1.
int CorrectedRemanenceShift(int rempix);

// The values the body works with, as read from its statement.
struct IntegrQnaSettings {
    std::string fin, fout, ftmp;
    int norm = 0, reman = 0, rempix = 0, parasit = 0, sigmaParasit = 0;
};
void WriteIntegrQnaInfo(TaskBodyRuntime& body, const IntegrQnaSettings& settings);

// The discriminator without parasite rejection: no camera frame holds that many photons.
inline constexpr int kNoDiscriminator = 32000;

// The whole cube is kept in memory when it can be; tests force the other way, which fills
// the output file in place channel by channel.
void ForceIntegrQnaFileMode(bool on);

int RunIntegrQna(TaskRun& run);

}  // namespace qnw
