#pragma once
// The set-up of the window tests of the dialogs that take a profile measured in zones off a
// cube (night sky, continuum): a field whose working directory is a temporary one, the
// shared file dialogs answering with names in it, and the input cube and zone file that the
// interactive profile measures. Header-only, as the dialog fixture it extends.
#include <optional>
#include <string>
#include <vector>

#include "common/parameter_set.h"
#include "nucleus/ui/shared_file_dialogs.h"
#include "tests/common/recording_user_interface.h"
#include "tests/support/data_files.h"
#include "tests/support/dialog_test_fixture.h"
#include "tests/support/temp_dir.h"

namespace qnw::test {

// Chooses the input cube, the output cube and the zone file through the dialog's buttons.
template <typename Dialog>
void ChooseZoneFiles(Dialog* d) {
    d->ButtonFileIn->click();
    d->ButtonFileOut->click();
    d->ButtonFileZones->click();
}

class ZoneProfileDialogTest : public DialogTest {
protected:
    // The dialogs under a field of lx x ly x lz in the temporary directory; the shared file
    // dialogs answer "in.QN3", "out.QN3", "z.QNZ" and "ref.QN2" there.
    void MakeZoneDialogs(int lx, int ly, int lz) {
        ParameterSet set;
        set.lx = lx;
        set.ly = ly;
        set.lz = lz;
        set.workingDirectory = dir_.path().string();
        MakeDialogs(set);
        SetSharedFileDialogHook([this](SharedFileDialog which, const std::string&) -> std::optional<std::string> {
            switch (which) {
                case SharedFileDialog::OpenDialogData3D: return F("in.QN3");
                case SharedFileDialog::SaveDialogData3D: return F("out.QN3");
                case SharedFileDialog::OpenDialogZones: return F("z.QNZ");
                case SharedFileDialog::OpenDialogData2D: return F("ref.QN2");
                default: return std::nullopt;
            }
        });
    }
    std::string F(const std::string& name) const { return dir_.file(name); }

    // "in.QN3" with `spectrum` at every pixel of lx x ly, and "z.QNZ" holding `zones`.
    void WriteZoneInputs(int lx, int ly, const std::vector<float>& spectrum, const std::string& zones) {
        std::vector<float> cube;
        for (int i = 0; i < lx * ly; ++i) cube.insert(cube.end(), spectrum.begin(), spectrum.end());
        WriteCubeFile(F("in.QN3"), lx, ly, static_cast<int>(spectrum.size()), cube);
        WriteAll(F("z.QNZ"), zones);
    }

    TempDir dir_;
    RecordingUserInterface ui_;
};

}  // namespace qnw::test
