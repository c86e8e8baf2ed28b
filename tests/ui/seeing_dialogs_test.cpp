// The C06 and C07 dialogs offscreen: the box list and its edit, the entries kept or reset
// at each showing.
#include <QComboBox>
#include <QLineEdit>
#include <gtest/gtest.h>

#include "common/parameter_set.h"
#include "fabryperot/ui/seeing_dialogs.h"

namespace qnw {
namespace {

TEST(SeeingDialog, BoxListDrivesTheEditAndEntriesStay) {
    TFctSeeing d;
    EXPECT_EQ(d.windowTitle(), "C06 QNw seeing analysis");
    ASSERT_EQ(d.ComboBoxPix->count(), kSeeingBoxChoiceCount);
    EXPECT_EQ(d.ComboBoxPix->currentText(), "21x21 pixels");
    EXPECT_EQ(d.EditBox->text(), "21");
    EXPECT_FALSE(d.EditBox->isEnabled());
    d.ComboBoxPix->setCurrentIndex(13);
    EXPECT_EQ(d.EditBox->text(), "51");
    d.ComboBoxPix->setCurrentIndex(0);
    EXPECT_TRUE(d.EditBox->isEnabled());
    EXPECT_EQ(d.EditBox->text(), "51");
    d.EditBox->setText("33");
    d.EditX->setText("40");
    d.Fields.inputName = "/obs/a.QN3";
    d.show();  // a showing empties the names, keeps the star and the box
    EXPECT_EQ(d.Fields.inputName, "");
    EXPECT_EQ(d.EditX->text(), "40");
    EXPECT_EQ(d.Fields.editBox, "33");
    d.close();
}

TEST(MixSeeingDialog, WeightsAndBitmapBackAtEveryShowing) {
    ParameterSet set = CurrentParameters();
    set.workingDirectory = "/obs";
    SetCurrentParameters(set);
    TFctMixQNS d;
    EXPECT_EQ(d.windowTitle(), "C07 QNw mix QNX ");
    d.show();
    d.Edit[2]->setText("3");
    EXPECT_EQ(d.Fields.weights[2], "3");
    d.close();
    d.show();
    for (int i = 0; i < kMixInputCount; ++i) EXPECT_EQ(d.Edit[i]->text(), "1.") << i;
    EXPECT_EQ(d.Fields.bitmapName, "/obs/Seeing.BMP");
    d.close();
}

}  // namespace
}  // namespace qnw
