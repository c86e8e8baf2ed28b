// One row per function: its statement keyword, its task body and its dialog. A new
// function adds its row here and nothing anywhere else in the layer.
#include "cubeops/ui/cube_functions.h"

#include "cubeops/ui/arithmetic_dialogs.h"
#include "cubeops/ui/channel_dialogs.h"
#include "cubeops/ui/convolution_dialog.h"
#include "cubeops/ui/dummy_and_peculiar_dialogs.h"
#include "cubeops/ui/enhance_dialog.h"
#include "cubeops/ui/geometry_dialog.h"
#include "cubeops/ui/mosaic_dialog.h"
#include "cubeops/ui/sigma_continuum_correct_dialogs.h"
#include "cubeops/ui/smoothing_dialog.h"
#include "cubeops/ui/sub_entity_dialogs.h"
#include "nucleus/ui/function_table.h"

namespace qnw {

bool RegisterCubeFunctions() {
    static const FunctionRow rows[] = {
        {"SUM3D2D", RunSum3D2D, DialogOf<TFctSum>},
        {"EXTRACT3D2D", RunExtract3D2D, DialogOf<TFctExtract>},
        {"INSERT2D3D", RunInsert2D3D, DialogOf<TFctInsert>},
        {"MINMAX", RunMinMax, DialogOf<TFctMinmax>},
        {"ARITHM", RunArithm, DialogOf<TFctArithm>},
        {"ARITHM2", RunArithm2, DialogOf<TFctArithm2>},
        {"ARITHM3", RunArithm3, DialogOf<TFctArithm32>},
        // B08/D01 (mode 1) and B09 (mode 2) share one dialog.
        {"SMOOTHZ", RunSmoothZ, DialogOf<TFctSmoothing>},
        {"SMOOTHXY", RunSmoothXY, nullptr},
        // B18/D05 (mode 1) and B19 (mode 2) share one dialog.
        {"CONVOLZ", RunConvolZ, DialogOf<TFctDeconvolution>},
        {"DECONVOLZ", RunDeconvolZ, nullptr},
        {"CONVOLXY", RunConvolXY, nullptr},
        {"DECONVOLXY", RunDeconvolXY, nullptr},
        {"2D_ENHANCE", Run2DEnhance, DialogOf<TFctImageEnhancement>},
        {"SUB_ENTITY", RunSubEntity, DialogOf<TFctSub>},
        {"GEOMETRY", RunGeometry, DialogOf<TFctRotat>},
        {"SIGMA", RunSigma, DialogOf<TFctSigma>},
        {"SUBSTR_CONT", RunSubstrCont, DialogOf<TFctContinuum>},
        {"CORRECT", RunCorrect, DialogOf<TFctCorrect>},
        {"MOSAIC", RunMosaic, DialogOf<TFctMosaic>},
        {"USER_CUBE", RunUserCube, DialogOf<TFctUserCubes>},
        {"FILL_DUMMY", RunFillDummy, DialogOf<TFctFillDummy>},
        {"PECULIAR_CORR", RunPeculiarCorr, DialogOf<TFctDoderudu>},
    };
    return RegisterFunctionRows(rows);
}

}  // namespace qnw
