#pragma once
// C01: the phase map of a calibration cube (PHASE). The rough phase of every pixel, the
// ring centre and ratio, the parabolic phase map with the scanning corrections, the sum
// of the calibration channels and the velocity test image. The dialog composes the
// statement; the body runs it from the workbench, macros and batch mode alike.
#include <string>

#include "nucleus/statement_language.h"
#include "nucleus/task_body.h"
#include "nucleus/task_table.h"

namespace qnw {

// String slots of the outputs (and internal file numbers of the body).
constexpr int kPhBruSlot = StringSlot("ph_bru");
constexpr int kPhPrbSlot = StringSlot("ph_prb");
constexpr int kCalRvSlot = StringSlot("cal_rv");
constexpr int kCalSumSlot = StringSlot("cal_sum");

// Numeric slots of the keys.
constexpr int kPhaseXl1Slot = NumberSlot("xl1");
constexpr int kXcSlot = NumberSlot("xc");
constexpr int kYcSlot = NumberSlot("yc");
constexpr int kElliptSlot = NumberSlot("ellipt");
constexpr int kCenterSlot = NumberSlot("center");
constexpr int kPPfSlot = NumberSlot("p_pf");
constexpr int kLmbdPSlot = NumberSlot("lmbd_p");
constexpr int kLmbdCalSlot = NumberSlot("lmbd_cal");
constexpr int kLmbdScancalSlot = NumberSlot("lmbd_scancal");
constexpr int kLmbdObjSlot = NumberSlot("lmbd_obj");
constexpr int kLmbdScanobjSlot = NumberSlot("lmbd_scanobj");
constexpr int kMinAngleSlot = NumberSlot("minangle");
constexpr int kMaxAngleSlot = NumberSlot("maxangle");
constexpr int kMinRadiusSlot = NumberSlot("minradius");
constexpr int kMaxRadiusSlot = NumberSlot("maxradius");
constexpr int kElliptCcdSlot = NumberSlot("elliptCCD");
constexpr int kAlgorithmSlot = NumberSlot("algorithm");
constexpr int kPcMonoSlot = NumberSlot("pc_mono");
constexpr int kChgChnlsSlot = NumberSlot("chg_chnls");

// center: 0 compute and check, 1 enforce the given values, other values compute only.
constexpr int kCenterChecked = 0;
constexpr int kCenterEnforced = 1;
// algorithm: how a line is measured.
constexpr int kSlopeChange = 1;
constexpr int kFixedLevels = 2;

// What the statement gives; angles in degrees, the centre in pixels from 1.
struct PhaseSettings {
    std::string fin, phBru, phPrb, calRv, calSum;
    float xl1 = 0.0f;
    float xc = 0.0f, yc = 0.0f, ellipt = 0.0f;
    int center = 0;
    int elliptCcd = 0;
    int pPf = 0;
    float lmbdP = 0.0f, lmbdCal = 0.0f, lmbdScancal = 0.0f, lmbdObj = 0.0f, lmbdScanobj = 0.0f;
    float minAngle = 0.0f, maxAngle = 0.0f;
    float minRadius = 0.0f, maxRadius = 0.0f;
    int algorithm = kSlopeChange;
    int pcMono = 0;
    int chgChnls = 0;
};

PhaseSettings ReadPhaseSettings(const TaskRun& run);

void WritePhaseInfo(TaskBodyRuntime& body, const PhaseSettings& s);

int RunPhase(TaskRun& run);

}  // namespace qnw
