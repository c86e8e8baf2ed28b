/*
 * Runs one modal step between a subtraction dialog and its statement: measure the profile, hand it
 * to the shared editor, then save the working copy. Control stays in the single function, and the
 * editor is reached only when the measurement succeeds.
 */
#include "fabryperot/ui/zone_profile.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>

#include "common/error_box.h"
#include "common/parameter_set.h"
#include "fabryperot/profile_file.h"
#include "fabryperot/ui/profile_editor.h"

namespace qnw {

int EditZoneProfile(QLabel* label, QProgressBar* bar, const SubstractOHValues& v, const QString& title,
                    const QString& code) {
    label->show();
    bar->show();
    NightSkyProfile measured;
    DialogRefusal error;
    const bool ok = MeasureNightSkyProfile(
        CurrentParameters(), v,
        [bar](int percent) {
            // User input is held back while events are processed, so the bar repaints but no click
            // can start a second action during the measurement.
            bar->setValue(percent);
            QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        },
        measured, error);
    label->hide();
    bar->hide();
    if (!ok) {
        ShowGeneralError(error.line1, error.line2, error.line3);
        return 1;
    }
    // The editor is one shared object, so its model and titles are set again before ShowModal;
    // otherwise values of an earlier call would show.
    TDetailProfil& editor = SharedDetailProfil();
    editor.Model.working = measured.profile;
    editor.Model.zones = measured.zones;
    editor.Model.pixels = static_cast<int>(measured.pixels);
    editor.Model.referenceFlag = v.modeRef;
    editor.LabelTitre->setText(title);
    editor.LabelCode->setText(code);
    const int result = editor.ShowModal();
    if (!WriteProfileFile(v.fprof, editor.Model.working))
        ShowGeneralError("Impossible to create the output QN1 file", "", "");
    return result;
}

}  // namespace qnw
