// A dialog's edit reads its number as a statement reads a key's value: whole.
#include <gtest/gtest.h>

#include <cfloat>
#include <string>

#include "nucleus/function_dialog_model.h"

namespace qnw {
namespace {

TEST(DialogField, ReadsTheWholeTextAsOneFiniteNumber) {
    struct Case {
        const char* text;
        bool intOk;
        int intValue;
        bool floatOk;
        float floatValue;
    };
    const Case cases[] = {
        {"12", true, 12, true, 12.0f},
        {"  -7 ", true, -7, true, -7.0f},      // blanks about the number are no part of it
        {"+3", true, 3, true, 3.0f},
        {"2.7", true, 2, true, 2.7f},          // a whole key truncates toward zero
        {"-2.7", true, -2, true, -2.7f},
        {"2.", true, 2, true, 2.0f},
        {".5", true, 0, true, 0.5f},
        {"1e3", true, 1000, true, 1000.0f},
        {"1e-50", true, 0, true, 0.0f},        // underflow reads as 0
        {"1e-400", true, 0, true, 0.0f},
        {"3.4028235e38", false, 0, true, FLT_MAX},
        {"2147483647", true, 2147483647, true, 2147483647.0f},
        {"-2147483648", true, -2147483647 - 1, true, -2147483648.0f},
        {"2147483648", false, 0, true, 2147483648.0f},
        {"1e39", false, 0, false, 0.0f},       // no float holds it
        {"1e400", false, 0, false, 0.0f},
        {"4x0", false, 0, false, 0.0f},
        {"3abc", false, 0, false, 0.0f},
        {"1.5x", false, 0, false, 0.0f},
        {"1 2", false, 0, false, 0.0f},
        {"0x10", false, 0, false, 0.0f},
        {"", false, 0, false, 0.0f},
        {"   ", false, 0, false, 0.0f},
        {"-", false, 0, false, 0.0f},
        {".", false, 0, false, 0.0f},
        {"+-1", false, 0, false, 0.0f},
        {"1e", false, 0, false, 0.0f},
        {"nan", false, 0, false, 0.0f},
        {"inf", false, 0, false, 0.0f},
        {"-inf", false, 0, false, 0.0f},
        {"1,5", false, 0, false, 0.0f},        // never the locale's decimal mark
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "'");
        int i = -99;
        EXPECT_EQ(ReadIntField(c.text, i), c.intOk);
        EXPECT_EQ(i, c.intOk ? c.intValue : -99);  // a refused edit leaves the value alone
        float f = -99.0f;
        EXPECT_EQ(ReadFloatField(c.text, f), c.floatOk);
        EXPECT_EQ(f, c.floatOk ? c.floatValue : -99.0f);
    }
}

TEST(DialogField, AChannelEditWithTrailingLettersIsRefusedWithTheDialogsLine) {
    int channel = 0;
    EXPECT_EQ(ReadChannelField("3abc", 10, "Bad first channel", channel),
              (DialogRefusal{"Bad first channel", "", ""}));
    EXPECT_EQ(ReadChannelField("11", 10, "Bad first channel", channel),
              (DialogRefusal{"Bad first channel", "", ""}));
    EXPECT_FALSE(ReadChannelField(" 3 ", 10, "Bad first channel", channel));
    EXPECT_EQ(channel, 3);
}

}  // namespace
}  // namespace qnw
