/*
 * Shows the state of an OtherDirectoryModel and passes the user's actions on to it. Most button
 * handlers follow one pattern: call the model's method of the same name, then let showModel() copy
 * the model's texts and visibility flags back into the widgets. The steps of the dialogue are
 * therefore decided in the model, not here. Showing the window starts the model afresh from the
 * current working directory. File names are asked for through the OtherDirectoryPrompts interface,
 * which the window implements itself until setPrompts() puts another object in its place.
 */
#include "nucleus/ui/other_directory_dialog.h"

#include <QComboBox>
#include <QDir>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeView>

#include "common/parameter_set.h"
#include "nucleus/ui/parameters_dialog.h"
#include "nucleus/ui/shared_file_dialogs.h"

namespace qnw {

// The model is held by reference, so it must outlive the window. prompts_ points to the window
// itself through the private base, a conversion that only code inside the class can make.
TFctOtherDirectory::TFctOtherDirectory(QWidget* parent, OtherDirectoryModel& model)
    : QDialog(parent), model_(model), prompts_(this) {
    setObjectName("FctOtherDirectory");
    setWindowTitle("QNw other directory");

    // Returns the same pointer type it was given, so a widget can be created, named and stored in
    // one expression. The widgets are made without a parent; the grid, installed on the dialog,
    // adopts them in addWidget().
    auto named = [](auto* w, const char* name) {
        w->setObjectName(name);
        return w;
    };
    auto* grid = new QGridLayout(this);
    // The last widget of each line advances row with row++, the ones before it use plain row.
    // Memo1 takes row 0, the present directory row 1, the new one row 2, and the three buttons
    // share row 3. A widget inserted in a line must keep the increment on the last one.
    int row = 0;
    Memo1 = named(new QPlainTextEdit, "Memo1");
    Memo1->setReadOnly(true);
    Memo1->setPlainText(
        "The output file of this function has other dimensions than those of the current "
        "parameters, so it cannot be created in the current directory.\n"
        "Define (open or create) a new directory: the output file will be written there, "
        "together with a new parameter file holding the new dimensions.");
    Memo1->setMaximumHeight(90);
    grid->addWidget(Memo1, row++, 0, 1, 3);

    grid->addWidget(new QLabel("The current input directory is"), row, 0);
    EditPresent = named(new QLineEdit, "EditPresent");
    EditPresent->setReadOnly(true);
    grid->addWidget(EditPresent, row++, 1, 1, 2);
    grid->addWidget(new QLabel("New output directory"), row, 0);
    EditNew = named(new QLineEdit, "EditNew");
    grid->addWidget(EditNew, row++, 1, 1, 2);

    ButtonCreate = named(new QPushButton("&Create a directory"), "ButtonCreate");
    ButtonOpen = named(new QPushButton("&Open a directory"), "ButtonOpen");
    ButtonValid = named(new QPushButton("&Validate the new directory"), "ButtonValid");
    LabelValidate = named(new QLabel("Edit the new directory and validate"), "LabelValidate");
    grid->addWidget(ButtonCreate, row, 0);
    grid->addWidget(ButtonOpen, row, 1);
    grid->addWidget(ButtonValid, row++, 2);
    grid->addWidget(LabelValidate, row++, 1, 1, 2);

    LabelChoose1 = named(new QLabel("Choose one existing directory"), "LabelChoose1");
    LabelChoose2 = named(new QLabel("then press the button \"Open this directory\""),
                         "LabelChoose2");
    grid->addWidget(LabelChoose1, row, 0);
    grid->addWidget(LabelChoose2, row++, 1, 1, 2);
    DriveComboBox1 = named(new QComboBox, "DriveComboBox1");
    // Filled before currentTextChanged is connected below: the first item added becomes current
    // and would otherwise already call the model's DriveChanged.
    for (const QFileInfo& drive : QDir::drives()) DriveComboBox1->addItem(drive.absoluteFilePath());
    grid->addWidget(DriveComboBox1, row++, 0);
    directories_ = new QFileSystemModel(this);
    directories_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    // The file system model reads nothing until it has a root path.
    directories_->setRootPath(QDir::rootPath());
    DirectoryListBox1 = named(new QTreeView, "DirectoryListBox1");
    DirectoryListBox1->setModel(directories_);
    // Column 0 is the name; the remaining columns (size, type, date) are hidden.
    for (int column = 1; column < directories_->columnCount(); ++column)
        DirectoryListBox1->hideColumn(column);
    DirectoryListBox1->header()->hide();
    grid->addWidget(DirectoryListBox1, row++, 0, 1, 3);
    LabelDir1 = named(new QLabel("Selected directory : "), "LabelDir1");
    LabelDir2 = named(new QLabel, "LabelDir2");
    ButtonChoose = named(new QPushButton("Open &this directory"), "ButtonChoose");
    grid->addWidget(LabelDir1, row, 0);
    grid->addWidget(LabelDir2, row, 1);
    grid->addWidget(ButtonChoose, row++, 2);

    LabelOutputData = named(new QLabel("Output data file name (QN2 or QN3)"), "LabelOutputData");
    EditOutputData = named(new QLineEdit, "EditOutputData");
    EditOutputData->setReadOnly(true);
    ButtonOutputData = named(new QPushButton("Choose  file"), "ButtonOutputData");
    grid->addWidget(LabelOutputData, row, 0);
    grid->addWidget(EditOutputData, row, 1);
    grid->addWidget(ButtonOutputData, row++, 2);
    LabelOutputADP = named(new QLabel("New QNP parameter file name"), "LabelOutputADP");
    EditOutputADP = named(new QLineEdit, "EditOutputADP");
    EditOutputADP->setReadOnly(true);
    ButtonADP = named(new QPushButton("Choose  f&ile"), "ButtonADP");
    grid->addWidget(LabelOutputADP, row, 0);
    grid->addWidget(EditOutputADP, row, 1);
    grid->addWidget(ButtonADP, row++, 2);

    ButtonReturn = named(new QPushButton("&Return to previous menu"), "ButtonReturn");
    ButtonReturn->setDefault(true);
    ButtonAbort = named(new QPushButton("&Abort"), "ButtonAbort");
    grid->addWidget(ButtonReturn, row, 0);
    grid->addWidget(ButtonAbort, row++, 2);

    connect(ButtonCreate, &QPushButton::clicked, this, &TFctOtherDirectory::ButtonCreateClick);
    connect(ButtonValid, &QPushButton::clicked, this, &TFctOtherDirectory::ButtonValidClick);
    connect(ButtonOpen, &QPushButton::clicked, this, &TFctOtherDirectory::ButtonOpenClick);
    connect(ButtonChoose, &QPushButton::clicked, this, &TFctOtherDirectory::ButtonChooseClick);
    connect(ButtonOutputData, &QPushButton::clicked, this,
            &TFctOtherDirectory::ButtonOutputDataClick);
    connect(ButtonADP, &QPushButton::clicked, this, &TFctOtherDirectory::ButtonADPClick);
    connect(ButtonReturn, &QPushButton::clicked, this, &TFctOtherDirectory::ButtonReturnClick);
    connect(ButtonAbort, &QPushButton::clicked, this, &TFctOtherDirectory::ButtonAbortClick);
    // textEdited comes only from typing, not from setText(), so showModel() can fill the line
    // without writing back into the model.
    connect(EditNew, &QLineEdit::textEdited, this,
            [this](const QString& text) { model_.editNew = text.toStdString(); });
    connect(DriveComboBox1, &QComboBox::currentTextChanged, this, [this](const QString& drive) {
        model_.DriveChanged(drive.toStdString());
        pointListAt(model_.listDirectory);
    });
    // Both signals end in listPicked(), which reads the tree's current index. A double click also
    // sends clicked, so the same directory is then picked more than once.
    connect(DirectoryListBox1, &QTreeView::clicked, this, [this] { listPicked(); });
    connect(DirectoryListBox1, &QTreeView::doubleClicked, this, [this] { listPicked(); });
}

// Null brings back the window's own file dialogs. The object is not owned and must stay valid as
// long as it is set.
void TFctOtherDirectory::setPrompts(OtherDirectoryPrompts* prompts) {
    prompts_ = prompts ? prompts : this;
}

void TFctOtherDirectory::showEvent(QShowEvent* event) {
    // FormShow must come first, since the two calls after it display what it has set in the model.
    model_.FormShow(CurrentParameters().workingDirectory);
    pointListAt(model_.listDirectory);
    showModel();
    QDialog::showEvent(event);
}

// An empty path, or one the file system model cannot find, leaves the tree where it is. Moving the
// current index from here sends no clicked signal, so the model does not take it for a pick by the
// user.
void TFctOtherDirectory::pointListAt(const std::string& dir) {
    if (dir.empty()) return;
    QModelIndex index = directories_->index(QString::fromStdString(dir));
    if (!index.isValid()) return;
    DirectoryListBox1->setCurrentIndex(index);
    DirectoryListBox1->expand(index);
    DirectoryListBox1->scrollTo(index);
}

void TFctOtherDirectory::listPicked() {
    QModelIndex index = DirectoryListBox1->currentIndex();
    if (!index.isValid()) return;
    model_.DirectoryPicked(directories_->filePath(index).toStdString());
    showModel();
}

// The one place where the whole model state reaches the widgets. A handler that changes the model
// must call it afterwards, or the window keeps showing the old step.
void TFctOtherDirectory::showModel() {
    EditPresent->setText(QString::fromStdString(model_.editPresent));
    EditNew->setText(QString::fromStdString(model_.editNew));
    EditNew->setReadOnly(model_.editNewReadOnly);
    ButtonCreate->setVisible(model_.createVisible);
    ButtonOpen->setVisible(model_.openVisible);
    ButtonReturn->setVisible(model_.returnVisible);
    ButtonAbort->setVisible(model_.abortVisible);
    ButtonValid->setVisible(model_.validVisible);
    LabelValidate->setVisible(model_.labelValidateVisible);
    // The casts give the list a single element type; a braced list of different pointer types does
    // not compile in a range-for. These seven widgets appear and vanish together.
    for (QWidget* w : {static_cast<QWidget*>(LabelChoose1), static_cast<QWidget*>(LabelChoose2),
                       static_cast<QWidget*>(DriveComboBox1),
                       static_cast<QWidget*>(DirectoryListBox1), static_cast<QWidget*>(LabelDir1),
                       static_cast<QWidget*>(LabelDir2), static_cast<QWidget*>(ButtonChoose)})
        w->setVisible(model_.chooserVisible);
    LabelDir2->setText(model_.labelDir2.empty() ? QString("Double click to select directory")
                                                : QString::fromStdString(model_.labelDir2));
    LabelOutputData->setVisible(model_.dataPartVisible);
    EditOutputData->setVisible(model_.dataPartVisible);
    ButtonOutputData->setVisible(model_.dataPartVisible);
    LabelOutputADP->setVisible(model_.parameterPartVisible);
    EditOutputADP->setVisible(model_.parameterPartVisible);
    // The button has a flag of its own, so the parameter file name can be shown without offering
    // to change it.
    ButtonADP->setVisible(model_.parameterButtonVisible);
    EditOutputData->setText(QString::fromStdString(model_.editOutputData));
    EditOutputADP->setText(QString::fromStdString(model_.editOutputADP));
}

void TFctOtherDirectory::ButtonCreateClick() {
    model_.ButtonCreateClick();
    showModel();
    // Done after showModel(), when the line already has its new read-only state.
    EditNew->setFocus();
}

void TFctOtherDirectory::ButtonValidClick() {
    // Read again from the widget because text set by code sends no textEdited and would not be in
    // the model yet.
    model_.editNew = EditNew->text().toStdString();
    model_.ButtonValidClick();
    showModel();
}

void TFctOtherDirectory::ButtonOpenClick() {
    model_.ButtonOpenClick();
    showModel();
}

void TFctOtherDirectory::ButtonChooseClick() {
    model_.ButtonChooseClick();
    showModel();
}

void TFctOtherDirectory::ButtonOutputDataClick() {
    // The model receives the interface, not the window. With the default prompts, its calls arrive
    // in ChooseDataFileToSave() and ChooseParameterFileToSave() below.
    model_.ButtonOutputDataClick(*prompts_);
    showModel();
}

void TFctOtherDirectory::ButtonADPClick() {
    model_.ButtonADPClick(*prompts_);
    showModel();
}

void TFctOtherDirectory::ButtonReturnClick() {
    // The window closes only if the model agrees. On false it stays open, and showModel() has
    // already displayed whatever the model changed.
    bool ok = model_.ButtonReturnClick();
    showModel();
    if (ok) accept();
}

// Ends with Rejected without calling the model, which keeps the names it holds at that moment.
void TFctOtherDirectory::ButtonAbortClick() { reject(); }

// Of the state only the initial directory is used; the shared save dialog gets nothing else from
// it.
std::optional<std::string> TFctOtherDirectory::ChooseDataFileToSave(const FileDialogState& state) {
    return RunSharedFileDialog(SharedFileDialog::SaveDialogData2D3D, this, state.initialDir);
}

std::optional<std::string> TFctOtherDirectory::ChooseParameterFileToSave(
    const FileDialogState& state) {
    // The state is const here; the dialog works on a copy, so nothing it changes reaches the
    // caller.
    FileDialogState copy = state;
    return RunSaveDialogQNP(this, copy);
}

}  // namespace qnw
