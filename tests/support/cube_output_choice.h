#pragma once
// The output cube of the lens-array dialogs (F02, G01) chosen through the other-directory
// window behind their Button3: abandoned, refused for its extension, then taken. Header-only:
// it needs Qt Widgets and the dialog layers, which only the window test program links.
#include <string>

#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include "nucleus/function_dialog_model.h"
#include "nucleus/ui/other_directory_dialog.h"
#include "tests/support/dialog_test_fixture.h"

namespace qnw::test {

// Chooses in the other-directory window as its Return would, or abandons it.
inline void ChooseOtherDirectory(QPushButton* button, const std::string& data, const std::string& parameters,
                                 bool accept) {
    WhenModal("FctOtherDirectory", [=](QWidget* w) {
        auto* window = static_cast<TFctOtherDirectory*>(w);
        window->model().outputDataFileName = data;
        window->model().outputParameterFileName = parameters;
        if (accept)
            window->accept();
        else
            window->ButtonAbort->click();
    });
    button->click();
}

// The three choices in `out`: an abandoned one and a .QN2 one leave the output empty, a
// .QN3 one shows the cube and its parameter file.
template <typename Dialog>
void ChooseCubeOutput(Dialog* d, const std::string& out) {
    ChooseOtherDirectory(d->Button3, out + "/old.QN3", out + "/old.QNP", false);
    EXPECT_EQ(d->Efo->text(), "");
    ChooseOtherDirectory(d->Button3, out + "/cube.QN2", out + "/cube.QNP", true);
    EXPECT_EQ(d->Efo->text(), "");
    ChooseOtherDirectory(d->Button3, out + "/cube.QN3", out + "/cube.QNP", true);
    EXPECT_EQ(d->Efo->text().toStdString(), ShownPath(out + "/cube.QN3"));
    EXPECT_EQ(d->EfQNP->text().toStdString(), ShownPath(out + "/cube.QNP"));
}

}  // namespace qnw::test
