// The start dialog prepares every one of its showings: the parameter file dialogs' names,
// the parameters dialog's update mark, and the settings of other dialogs that a session
// begins with.
#include <QComboBox>
#include <QLineEdit>
#include <gtest/gtest.h>

#include "fabryperot/seeing_ops.h"
#include "fabryperot/ui/seeing_dialogs.h"
#include "nucleus/parameters_dialog_model.h"
#include "nucleus/ui/small_dialogs.h"
#include "nucleus/ui/start_dialog.h"
#include "tests/support/dialog_test_fixture.h"
#include "tools/ui/sidereal_clock_dialog.h"

namespace qnw {
namespace {

using StartDialog = test::DialogTest;

TEST_F(StartDialog, EveryShowingResetsWhatASessionBeginsWith) {
    MakeDialogs();
    auto& seeing = Made<TFctSeeing>();
    auto& clock = Made<TFctTS>();
    TErrorReadParams readError;
    TDebut start(readError);
    ParametersDialogModel& par = SharedParametersDialog();
    for (int showing = 0; showing < 2; ++showing) {
        SCOPED_TRACE(showing);
        par.openDialogQNP.fileName = "/obs/old.QNP";
        par.saveDialogQNP.fileName = "/obs/old.QNP";
        par.updateMark = 1;
        seeing.EditX->setText("7");
        seeing.ComboBoxPix->setCurrentIndex(2);
        clock.ComboBoxSite->setCurrentIndex(5);
        start.show();
        EXPECT_EQ(par.openDialogQNP.fileName, "");
        EXPECT_EQ(par.saveDialogQNP.fileName, "no_name.QNP");
        EXPECT_EQ(par.updateMark, 0);
        EXPECT_EQ(seeing.EditX->text(), "1");
        EXPECT_EQ(seeing.ComboBoxPix->currentIndex(), kSeeingDefaultBoxChoice);
        EXPECT_EQ(clock.ComboBoxSite->currentIndex(), 2);
        start.hide();
    }
}

}  // namespace
}  // namespace qnw
