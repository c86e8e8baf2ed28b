/*
 * Builds seven groups of dialogs, hands them all the same parent widget and keeps them in
 * unique_ptr members. They are created in the order the header declares the members and destroyed
 * in the reverse order.
 */
#include "cubeops/ui/cube_operation_dialogs.h"

#include "cubeops/ui/arithmetic_dialogs.h"
#include "cubeops/ui/channel_dialogs.h"
#include "cubeops/ui/dummy_and_peculiar_dialogs.h"
#include "cubeops/ui/mosaic_dialog.h"
#include "cubeops/ui/sigma_continuum_correct_dialogs.h"
#include "cubeops/ui/smoothing_dialog.h"
#include "cubeops/ui/sub_entity_dialogs.h"

namespace qnw {

CubeOperationDialogs::CubeOperationDialogs(QWidget* parent)
    : channel_(std::make_unique<ChannelDialogs>(parent)),
      dummyAndPeculiar_(std::make_unique<DummyAndPeculiarDialogs>(parent)),
      arithmetic_(std::make_unique<ArithmeticDialogs>(parent)),
      smoothing_(std::make_unique<SmoothingDialogs>(parent)),
      mosaic_(std::make_unique<MosaicDialogs>(parent)),
      sigmaContinuumCorrect_(std::make_unique<SigmaContinuumCorrectDialogs>(parent)),
      subEntity_(std::make_unique<SubEntityDialogs>(parent)) {}

// Defaulted here and not in the header, which only forward-declares the group classes: unique_ptr
// needs the complete type to delete its object.
CubeOperationDialogs::~CubeOperationDialogs() = default;

}  // namespace qnw
