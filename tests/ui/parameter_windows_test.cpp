/*
 * Drives the parameter window, its small companion dialogs, the other-directory window and the
 * logbook with simulated clicks and keys. Modal windows block their caller, so each test queues
 * its actions first, through a zero-delay timer or AnswerNextModal, and then calls exec or clicks
 * the button that opens the box. Scripted prompt classes or the shared file dialog hook stand in
 * for the file choosers. The fixture swaps in a recording user interface and a private settings
 * directory, then restores the process-wide parameters that the tests overwrite.
 */
#include <QApplication>
#include <QGroupBox>
#include <QRadioButton>
#include <QTextBlock>
#include <QTreeView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "common/parameter_set.h"
#include "common/user_interface.h"
#include "nucleus/ui/log_book.h"
#include "nucleus/ui/other_directory_dialog.h"
#include "nucleus/ui/parameter_small_dialogs.h"
#include "nucleus/ui/parameters_dialog.h"
#include "nucleus/ui/shared_file_dialogs.h"
#include "tests/support/temp_dir.h"

namespace qnw {
namespace {

using E = ParameterEdit;

// Runs `answer` on the next modal dialog that opens (other than `except`), from the
// event loop of that dialog.
void AnswerNextModal(std::function<void(QDialog*)> answer, QWidget* except = nullptr) {
    // The timer lives on the heap because it outlasts this call: it polls every 10 ms until a
    // dialog is modal. Callers must therefore arm it before the blocking call, and whatever
    // `answer` captures by reference has to live until the dialog has been answered.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, answer, except] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // A window running in exec is itself the active modal widget, so a test that waits for a
        // box above it passes that window as `except`; otherwise the answer would go to the wrong
        // dialog.
        if (!dialog || dialog == except) return;
        // Stopped before answering, since the answer may run an event loop of its own in which
        // another tick would answer twice. Deletion is deferred because the timer is still
        // emitting its signal here.
        timer->stop();
        timer->deleteLater();
        answer(dialog);
    });
    timer->start();
}

// Looks a widget up by type and object name. A failed lookup is recorded with the name, and the
// null pointer is still returned.
template <typename T>
T* Child(QWidget* w, const char* name) {
    T* child = w->findChild<T*>(name);
    EXPECT_NE(child, nullptr) << name;
    return child;
}

// Types real keystrokes instead of calling setText, which would not emit textEdited. With
// everything selected, the first key replaces the old text.
void Retype(QLineEdit* edit, const QString& text) {
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

// Replaces the boxes a user would have to close: error boxes keep only their first line, warnings
// are dropped, and opening a document is reported as successful.
class SilentUi : public UserInterface {
public:
    void GeneralErrorBox(const std::string& l1, const std::string&, const std::string&) override {
        boxes.push_back(l1);
    }
    void OneLineWarning(const std::string&) override {}
    bool OpenDocument(const std::string& path) override {
        documents.push_back(path);
        return true;
    }
    std::vector<std::string> boxes, documents;
};

// Answers the parameter window's questions without showing anything. While `chosen` is unset the
// save chooser counts as cancelled; a new parameter file is always confirmed, and the offer to
// return to changed parameters is always declined.
class ScriptedParameterPrompts : public ParametersDialogPrompts {
public:
    std::optional<std::string> chosen;
    std::optional<std::string> ChooseParameterFileToSave(const FileDialogState&) override {
        return chosen;
    }
    void RefuseOtherDirectory() override {}
    bool ConfirmNewParameterFile() override { return true; }
    bool ReturnToChangedParameters() override { return false; }
};

// The current parameters and the user interface are global to the process, so they are put back
// after each test; otherwise one test's file names would leak into the next.
class ParameterWindows : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = CurrentParameters();
        SetUserInterface(&ui_);
        ::setenv("QNW_SETTINGS_DIR", dir_.file("settings").c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("QNW_SETTINGS_DIR");
        // The global pointer refers to a member of this fixture, so it is cleared before that
        // member is destroyed.
        SetUserInterface(nullptr);
        SetCurrentParameters(saved_);
    }
    ParameterSet saved_;
    SilentUi ui_;
    test::TempDir dir_;
};

// Follows one session in order: a refused entry, its correction, a change of mode and the save.
// Later steps depend on the state left by earlier ones.
TEST_F(ParameterWindows, ParametersWindowChecksUpdatesAndSaves) {
    ParameterSet set;
    set.workingDirectory = dir_.path().string();
    set.parameterFileName = dir_.file("obs.QNP");
    set.historyFileName = dir_.file("obs.QNL");
    set.xl1 = 6590.0f;  // set by the phase function only: the window cannot type it
    SetCurrentParameters(set);
    ParametersDialogModel model;
    TPar par(nullptr, model);
    EXPECT_EQ(par.windowTitle(), "A01 QNw parameters");
    // The model is filled from the current parameters before the window is shown, so that the
    // fields read below already hold the values of `set`.
    ModifyCurrentParameters([&](ParameterSet& s) { model.PrepareForShowing(s); });
    par.show();
    // Saving stays locked until Update has been clicked, which the test does further down.
    EXPECT_FALSE(par.BOK->isEnabled());
    EXPECT_EQ(Child<QLabel>(&par, "Title")->text(), "DADEVu      Basic 3D parameters");
    EXPECT_EQ(par.Efile->text().toStdString(), set.parameterFileName);
    EXPECT_EQ(Child<QLineEdit>(&par, "Elx")->text(), "512");
    EXPECT_FALSE(par.edit(E::Exl1)->isEnabled());
    QTest::mouseClick(par.BitBtn3, Qt::LeftButton);
    EXPECT_EQ(ui_.documents.size(), 1u);  // the window's help page

    // A typed edit marks the change; a text without a number is counted at Update.
    QLineEdit* elx = Child<QLineEdit>(&par, "Elx");
    // The field accepts letters while typing; they only raise the remark. Nothing is counted or
    // coloured before Update.
    elx->clear();
    QTest::keyClicks(elx, "abc");
    EXPECT_TRUE(par.Remark->isVisibleTo(&par));
    EXPECT_EQ(par.Remark->text(), "  Parameters changed. You must UPDATE before saving.  ");
    QString shownCount;
    // Armed before the Update click because that click does not return until the error box is
    // closed. The count is copied out, as the label belongs to the box.
    AnswerNextModal([&](QDialog* box) {
        EXPECT_EQ(box->windowTitle(), "QNw error");
        shownCount = Child<QLabel>(box, "NbErrors")->text();
        Child<QPushButton>(box, "BitBtn1")->click();
    }, &par);
    QTest::mouseClick(par.Bupdate, Qt::LeftButton);
    EXPECT_EQ(shownCount, "1");
    EXPECT_EQ(elx->palette().color(QPalette::Text), QColor(Qt::red));
    // An error found by Update does not keep saving locked: the bad field turns red, yet the
    // button is enabled.
    EXPECT_TRUE(par.BOK->isEnabled());

    // The worked example: the interfringe shown is that of the order at the reference.
    Retype(elx, "512");
    Retype(par.edit(E::Exlp), "6562.78");
    // Dividing the speed of light, 299792.458 km/s, by 793 would give about 378.05. The expected
    // 377.938 corresponds to an order near 793.23, so the typed order is not used as it stands.
    Retype(par.edit(E::Ep), "793");
    // No answer is armed this time, so Update has to find no error; an error box would wait for a
    // click that never comes.
    QTest::mouseClick(par.Bupdate, Qt::LeftButton);
    EXPECT_EQ(par.edit(E::Exikms)->text(), "  377.938");
    EXPECT_EQ(elx->palette().color(QPalette::Text), QColor(Qt::black));

    // Spectrography hides the Fabry-Perot order and unlocks the channel-1 wavelength.
    QTest::mouseClick(par.RadioButtonSP, Qt::LeftButton);
    EXPECT_FALSE(par.GroupPF->isVisibleTo(&par));
    EXPECT_TRUE(par.edit(E::Exl1)->isEnabled());
    // The mode reaches the current parameters with the click itself, as no Update has been made
    // since.
    EXPECT_EQ(CurrentParameters().modefp, 2);
    QTest::mouseClick(par.RadioButtonPF, Qt::LeftButton);
    // Puts the window back in Fabry-Perot mode and updates, so the save below starts from accepted
    // values.
    par.BupdateClick();

    ScriptedParameterPrompts prompts;
    // Saves under the name the set already has; the prompts object only has to supply it to the
    // window.
    prompts.chosen = set.parameterFileName;
    par.setPrompts(&prompts);
    QTest::mouseClick(par.BOK, Qt::LeftButton);
    EXPECT_FALSE(par.isVisible());
    // The window was opened with show, not exec, so its outcome is read from result. The cleared
    // changed flag shows that the save went through.
    EXPECT_EQ(par.result(), QDialog::Accepted);
    EXPECT_EQ(CurrentParameters().changedFlag, 0);
}

// Starts from a default set with no parameter file named. Quitting then has to go past the
// warning, call the end handler and return kEndProgram from exec.
TEST_F(ParameterWindows, QuittingBeforeTheFirstParameterFileEndsTheProgram) {
    ParameterSet set;
    SetCurrentParameters(set);
    ParametersDialogModel model;
    TPar par(nullptr, model);
    bool ended = false;
    par.setEndProgramHandler([&] { ended = true; });
    // Armed ahead of exec, with the parameter window itself excluded because it is modal too.
    AnswerNextModal([&](QDialog* box) {
        EXPECT_EQ(box->windowTitle(), "QNw warning");
        Child<QPushButton>(box, "BitBtn2")->click();  // discard and quit
    }, &par);
    // Runs once exec has started its event loop. The parameters are marked as changed first, so
    // that quitting has something to warn about.
    QTimer::singleShot(0, [&] {
        ModifyCurrentParameters([&](ParameterSet& s) { model.MarkParametersChanged(s); });
        par.BitBtn2->click();
    });
    EXPECT_EQ(par.exec(), TPar::kEndProgram);
    EXPECT_TRUE(ended);
}

// Most of these dialogs are clicked without being shown, since click works on hidden buttons and
// the answer is kept in a member. The numbering is not uniform: BitBtn1 gives 1 in the first
// dialog but 0 in the second.
TEST_F(ParameterWindows, CompanionDialogsAnswerThroughTheirButtons) {
    TParametersChanged changed;
    EXPECT_EQ(changed.windowTitle(), "QNw warning");
    Child<QPushButton>(&changed, "BitBtn2")->click();
    EXPECT_EQ(changed.answer, 0);
    Child<QPushButton>(&changed, "BitBtn1")->click();
    EXPECT_EQ(changed.answer, 1);

    TQNPWarning warning;
    EXPECT_EQ(Child<QPushButton>(&warning, "BitBtn1")->text(), "Co&n&firm change");
    Child<QPushButton>(&warning, "BitBtn1")->click();
    EXPECT_EQ(warning.dialogResult, 0);
    Child<QPushButton>(&warning, "BitBtn2")->click();
    EXPECT_EQ(warning.dialogResult, 1);

    TQNPOtherPath other;
    EXPECT_EQ(other.windowTitle(), "QNw warning parameter file");
    // This dialog is really executed, so its button must be pressed from the event loop.
    AnswerNextModal([](QDialog* box) { Child<QPushButton>(box, "BitBtn1")->click(); });
    EXPECT_EQ(other.exec(), QDialog::Accepted);

    TErreurParam errors;
    errors.setErrorCount(3);
    EXPECT_EQ(errors.NbErrors->text(), "3");
}

// Returns the preset names whatever state the chooser is given, so a save is never cancelled here;
// an empty string would still count as a choice.
class ScriptedSaveDialogs : public OtherDirectoryPrompts {
public:
    std::string data, parameters;
    std::optional<std::string> ChooseDataFileToSave(const FileDialogState&) override {
        return data;
    }
    std::optional<std::string> ChooseParameterFileToSave(const FileDialogState&) override {
        return parameters;
    }
};

// Runs the same window twice: first creating a directory and choosing both output names, then
// opening the chooser and aborting.
TEST_F(ParameterWindows, OtherDirectoryWindowCreatesTheDirectoryAndReturnsTheNames) {
    std::string work = dir_.file("work");
    std::filesystem::create_directory(work);
    ParameterSet set;
    set.workingDirectory = work;
    SetCurrentParameters(set);
    OtherDirectoryModel model;
    TFctOtherDirectory window(nullptr, model);
    EXPECT_EQ(window.windowTitle(), "QNw other directory");
    // Only `work` exists at this point. The window has to create `out` itself, which is checked on
    // disk afterwards.
    std::string out = dir_.file("out");
    ScriptedSaveDialogs saves;
    saves.data = out + "/small.QN3";
    saves.parameters = out + "/small.QNP";
    window.setPrompts(&saves);
    // The order matters: the output data button is hidden at first, so the directory is created
    // and validated before the files are chosen.
    QTimer::singleShot(0, [&] {
        EXPECT_EQ(window.EditPresent->text().toStdString(), work);
        EXPECT_FALSE(window.ButtonOutputData->isVisible());
        QTest::mouseClick(window.ButtonCreate, Qt::LeftButton);
        EXPECT_FALSE(window.EditNew->isReadOnly());
        window.EditNew->clear();
        QTest::keyClicks(window.EditNew, QString::fromStdString(out));
        QTest::mouseClick(window.ButtonValid, Qt::LeftButton);
        QTest::mouseClick(window.ButtonOutputData, Qt::LeftButton);
        // The field shows the bare file name, while the model keeps the full path that is compared
        // after exec.
        EXPECT_EQ(window.EditOutputData->text(), "small.QN3");
        QTest::mouseClick(window.ButtonADP, Qt::LeftButton);
        QTest::mouseClick(window.ButtonReturn, Qt::LeftButton);
    });
    EXPECT_EQ(window.exec(), QDialog::Accepted);
    EXPECT_TRUE(std::filesystem::is_directory(out));
    EXPECT_EQ(model.outputDataFileName, out + "/small.QN3");
    EXPECT_EQ(model.outputParameterFileName, out + "/small.QNP");
    EXPECT_EQ(model.dialogResult, 0);
    EXPECT_TRUE(ui_.boxes.empty());

    // Opening the chooser shows the directory list of the working directory.
    QTimer::singleShot(0, [&] {
        QTest::mouseClick(window.ButtonOpen, Qt::LeftButton);
        EXPECT_TRUE(window.DirectoryListBox1->isVisible());
        EXPECT_EQ(window.LabelDir2->text(), "Double click to select directory");
        // Nothing has been picked in the list, so choosing takes the directory it opened on, the
        // working directory.
        QTest::mouseClick(window.ButtonChoose, Qt::LeftButton);
        EXPECT_EQ(window.EditNew->text().toStdString(), work);
        QTest::mouseClick(window.ButtonAbort, Qt::LeftButton);
    });
    EXPECT_EQ(window.exec(), QDialog::Rejected);
}

// Without scripted prompts the data file comes from the main window's shared data save
// dialog, opened in the new output directory.
TEST_F(ParameterWindows, OtherDirectoryWindowChoosesTheDataFileThroughTheSharedDialog) {
    std::string work = dir_.file("work");
    std::string out = dir_.file("out");
    std::filesystem::create_directory(work);
    std::filesystem::create_directory(out);
    ParameterSet set;
    set.workingDirectory = work;
    SetCurrentParameters(set);
    std::vector<std::pair<SharedFileDialog, std::string>> asked;
    // Records which dialog is requested and where it would open, then answers with a file in
    // `out`. The explicit optional gives the lambda the return type the hook expects.
    SetSharedFileDialogHook([&](SharedFileDialog which, const std::string& dir) {
        asked.emplace_back(which, dir);
        return std::optional<std::string>(out + "/small.QN2");
    });
    OtherDirectoryModel model;
    TFctOtherDirectory window(nullptr, model);
    QTimer::singleShot(0, [&] {
        QTest::mouseClick(window.ButtonOpen, Qt::LeftButton);
        model.DirectoryPicked(out);  // as a click in the directory list does
        // Choosing takes over the directory just picked, which is why the save dialog must then
        // start in `out` and not in `work`.
        QTest::mouseClick(window.ButtonChoose, Qt::LeftButton);
        QTest::mouseClick(window.ButtonOutputData, Qt::LeftButton);
        // The window is aborted, yet the name already chosen stays in the model and is checked
        // below.
        QTest::mouseClick(window.ButtonAbort, Qt::LeftButton);
    });
    window.exec();
    // The hook holds references to this test's locals, so it is removed before they go out of
    // scope.
    SetSharedFileDialogHook(nullptr);
    // Exactly one request is expected, and the test stops here otherwise, before the list is
    // indexed.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].first, SharedFileDialog::SaveDialogData2D3D);
    EXPECT_EQ(asked[0].second, out);
    EXPECT_EQ(model.outputDataFileName, out + "/small.QN2");
}

TEST_F(ParameterWindows, LogBookShowsTheHistoryFromItsLastLineAndFollowsResizing) {
    std::string history = dir_.file("obs.QNL");
    std::string text;
    // Each line starts with its break instead of ending with one, so the text does not end in an
    // empty line and the last block is "Run 200 of QNwT1".
    for (int run = 1; run <= 200; ++run) text += "\nRun " + std::to_string(run) + " of QNwT1";
    test::WriteAll(history, text);
    ParameterSet set;
    set.historyFileName = history;
    SetCurrentParameters(set);

    TLogBook book;
    EXPECT_EQ(book.windowTitle(), "QNw logbook");
    EXPECT_EQ(book.Label0->text(), "DADEVu global logbook");
    // The checks need the window on screen, so they run inside showHistory's event loop; the final
    // click closes it as accepted.
    QTimer::singleShot(0, [&] {
        EXPECT_EQ(book.LabelLogbook->text().toStdString(), "Global logbook file is " + history);
        QTextCursor cursor = book.RichEditLogbook->textCursor();
        EXPECT_EQ(cursor.block().text(), "Run 200 of QNwT1");
        // The cursor sits at the start of the last line, not at the end of the text.
        EXPECT_EQ(cursor.positionInBlock(), 0);
        QSize before = book.RichEditLogbook->size();
        // The text area must take up the whole growth, 100 by 50 pixels, leaving the margins
        // around it unchanged.
        book.resize(book.size() + QSize(100, 50));
        EXPECT_EQ(book.RichEditLogbook->size(), before + QSize(100, 50));
        QTest::mouseClick(book.BitBtn1, Qt::LeftButton);
    });
    EXPECT_EQ(book.showHistory(), QDialog::Accepted);

    QPrinter printer;
    // Writing to a PDF file needs no real printer on the machine running the test.
    printer.setOutputFormat(QPrinter::PdfFormat);
    std::string pdf = dir_.file("logbook.pdf");
    printer.setOutputFileName(QString::fromStdString(pdf));
    book.printTo(printer);
    // The test never sets the document name, so it can only come from printTo. The size is read
    // while the printer still exists, so printTo must have finished the file by itself.
    EXPECT_EQ(printer.docName(), "DADEVu QNwT1: global logbook");
    EXPECT_GT(std::filesystem::file_size(pdf), 0u);
}

}  // namespace
}  // namespace qnw
