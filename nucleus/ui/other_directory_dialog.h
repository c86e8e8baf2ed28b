#pragma once
// The other-directory window: opens or creates the output directory of a function whose
// output has other dimensions, and chooses the output data file and its new parameter
// file there. Callers read the names from model() after exec() returned Accepted.
#include <QDialog>

#include "nucleus/other_directory_model.h"

class QComboBox;
class QFileSystemModel;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeView;

namespace qnw {

class TFctOtherDirectory : public QDialog, private OtherDirectoryPrompts {
    Q_OBJECT
public:
    explicit TFctOtherDirectory(QWidget* parent = nullptr,
                                OtherDirectoryModel& model = SharedOtherDirectoryDialog());

    OtherDirectoryModel& model() { return model_; }
    // The two save dialogs; the window's own file dialogs unless replaced (tests).
    void setPrompts(OtherDirectoryPrompts* prompts);

    QLineEdit* EditPresent;
    QLineEdit* EditNew;
    QPushButton* ButtonCreate;
    QPushButton* ButtonValid;
    QLabel* LabelValidate;
    QPushButton* ButtonOpen;
    QLabel* LabelChoose1;
    QLabel* LabelChoose2;
    QComboBox* DriveComboBox1;
    QTreeView* DirectoryListBox1;
    QLabel* LabelDir1;
    QLabel* LabelDir2;
    QPushButton* ButtonChoose;
    QLabel* LabelOutputData;
    QLineEdit* EditOutputData;
    QPushButton* ButtonOutputData;
    QLabel* LabelOutputADP;
    QLineEdit* EditOutputADP;
    QPushButton* ButtonADP;
    QPushButton* ButtonReturn;
    QPushButton* ButtonAbort;
    QPlainTextEdit* Memo1;

    void ButtonCreateClick();
    void ButtonValidClick();
    void ButtonOpenClick();
    void ButtonChooseClick();
    void ButtonOutputDataClick();
    void ButtonADPClick();
    void ButtonReturnClick();
    void ButtonAbortClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::optional<std::string> ChooseDataFileToSave(const FileDialogState& state) override;
    std::optional<std::string> ChooseParameterFileToSave(const FileDialogState& state) override;

    void showModel();
    void pointListAt(const std::string& dir);
    void listPicked();

    OtherDirectoryModel& model_;
    OtherDirectoryPrompts* prompts_;
    QFileSystemModel* directories_;
};

}  // namespace qnw
