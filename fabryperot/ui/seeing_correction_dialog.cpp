/*
 * Gathers the input of the displacement and seeing correction and turns it into either a refusal
 * or a macro text. The constructor builds the widgets and ties them to Fields, by reference or
 * through small handlers, so Fields carries the user's choices until execution. Choosing a QNS
 * file also fills the seeing table and proposes its largest value as the limit. ExecuteModel hands
 * Fields to the model; the mask box is the exception, read straight from its widget at that
 * moment.
 */
#include "fabryperot/ui/seeing_correction_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

#include "common/error_box.h"
#include "common/parameter_set.h"

namespace qnw {

TFctCorrSeeing::TFctCorrSeeing(QWidget* parent)
    : TFunctionDialog("C08 QNw seeing correction", "Displacement and seeing correction", "C08", 3, 8,
                      parent) {
    setObjectName("TFctCorrSeeing");
    Efi = AddFileRow("Input not dephased 3D file", ButtonFileIn, Fields.inputName,
                     SharedFileDialog::OpenDialogData3D);
    Efo = AddFileRow("Output not dephased 3D file", ButtonFileOut, Fields.outputName,
                     SharedFileDialog::SaveDialogData3D, [](const std::string& name) {
                         // An accepted name gives an empty result, so r is tested before its first
                         // line is reworded for this output; the other lines of the refusal stay
                         // as they came.
                         MaybeRefusal r = CheckOutputExtension(name, "QN3");
                         if (r) r->line1 = "The data output file must have a .QN3 extension";
                         return r;
                     });
    Efs = AddFileRow("Input QNS seeing file", Button1, Fields.qnsName, SharedFileDialog::OpenDialogSeeing);
    Efp = AddFileRow("Input 2D parabolic phase", Button2, Fields.phaseName,
                     SharedFileDialog::OpenDialogData2D);
    Efi->setObjectName("Efi");
    Efo->setObjectName("Efo");
    Efs->setObjectName("Efs");
    Efp->setObjectName("Efp");
    ButtonFileIn->setObjectName("ButtonFileIn");
    // The ampersand marks the letter that reaches a button from the keyboard. The four captions
    // read alike, so each marks a different one: I, O, S and L.
    ButtonFileIn->setText("Choose  f&ile");
    ButtonFileOut->setObjectName("ButtonFileOut");
    ButtonFileOut->setText("Ch&oose  file");
    Button1->setObjectName("Button1");
    Button1->setText("Choo&se  file");
    Button2->setObjectName("Button2");
    Button2->setText("Choose  fi&le");
    // After the file row's own handler, which keeps the chosen name.
    connect(Button1, &QPushButton::clicked, this, [this] { LoadSeeingTable(); });

    auto* note = new QLabel(
        "Note : to simply correct a cube without phase, create a dummy parabolic\n"
        "phase 2D file using function #H03 and fill it with zeros",
        this);
    // Starts from the label's own palette so that only the text colour changes.
    QPalette green = note->palette();
    green.setColor(QPalette::WindowText, Qt::darkGreen);
    note->setPalette(green);
    AddWidgetRow(note);

    auto* operations = new QButtonGroup(this);
    RadioButtonSeeingDisplacement = AddRadioRow(operations, "Correct seeing and displacement",
                                                "RadioButtonSeeingDisplacement");
    RadioButtonSeeing = AddRadioRow(operations, "Correct seeing only ", "RadioButtonSeeing");
    RadioButtonDisplacement = AddRadioRow(operations, "Correct displacement only", "RadioButtonDisplacement");
    // A change of choice signals twice, once for the button going off and once for the one coming
    // on. The arguments are therefore ignored and the buttons themselves are read: going from
    // "seeing only" to "displacement only" ends with kCorrectDisplacementOnly whichever signal
    // comes last. With neither of these two checked, the operation is kCorrectBoth.
    connect(operations, &QButtonGroup::buttonToggled, this, [this](QAbstractButton*, bool) {
        Fields.oper = RadioButtonSeeing->isChecked()         ? kCorrectSeeingOnly
                      : RadioButtonDisplacement->isChecked() ? kCorrectDisplacementOnly
                                                             : kCorrectBoth;
    });

    auto* group = new QGroupBox(" Maximum seeing correction ", this);
    group->setObjectName("GroupBox1");
    // The seeing table beside the note that explains it, the limit below both: the window
    // then keeps within a screen of 683 lines (1024 at scale 1.5).
    auto* column = new QGridLayout(group);
    StringGrid1 = new QTableWidget(0, 2, group);
    StringGrid1->setObjectName("StringGrid1");
    StringGrid1->verticalHeader()->hide();
    StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StringGrid1->setMinimumHeight(140);
    column->addWidget(new QLabel("Scroll to get information of the seeing values", group), 0, 0, 1, 2);
    column->addWidget(StringGrid1, 1, 0);
    LabelSeeingMax = new QLabel(group);
    LabelSeeingMax->setObjectName("LabelSeeingMax");
    column->addWidget(LabelSeeingMax, 2, 0, 1, 2);
    auto* limit = new QHBoxLayout;
    limit->addWidget(new QLabel("Maximum seeing allowed (in pixels)", group));
    EmaxS = new QLineEdit(group);
    EmaxS->setObjectName("EmaxS");
    EmaxS->setMaximumWidth(100);
    limit->addWidget(EmaxS);
    limit->addStretch();
    column->addLayout(limit, 3, 0, 1, 2);
    Memo1 = new QPlainTextEdit(group);
    Memo1->setObjectName("Memo1");
    Memo1->setReadOnly(true);
    Memo1->setPlainText(
        "The correction will be done only for \nchannels for which the seeing is less than \n"
        "the maximum seeing.\nAt default, maximum seeing is put to the \nlargest value of the seeing "
        "of the \nchannels.\nYou can put it at any value (scroll table to \nsee the seeing values of "
        "the different \npixels).");
    // Its lines whole, as they were broken.
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    // With wrapping off, a narrower box would need sideways scrolling. The width is measured on
    // the note's longest line in the box's own font, so a change of that text has to be repeated
    // here.
    const QFontMetrics memoFont(Memo1->font());
    Memo1->setMinimumWidth(memoFont.horizontalAdvance("You can put it at any value (scroll table to ") + 24);
    column->addWidget(Memo1, 1, 1);
    AddWidgetRow(group);
    BindEdit(EmaxS, Fields.editMax);

    CheckBoxInterp = new QCheckBox("Avoid interpolations (win 50 to 80% excuting time)", this);
    CheckBoxInterp->setObjectName("CheckBoxInterp");
    AddWidgetRow(CheckBoxInterp);
    connect(CheckBoxInterp, &QCheckBox::toggled, this, [this](bool on) { Fields.avoidInterpolation = on; });
    CheckBoxMask = AddMaskBox();
}

void TFctCorrSeeing::ShowTableHeaders() {
    StringGrid1->setHorizontalHeaderLabels({"Channel #", "Seeing (pix)"});
}

// Replaces Fields as a whole, with names based on the working directory of the moment, then brings
// the widgets into line. ShowBoundFields has to follow the assignment, as it copies from Fields to
// the edits.
void TFctCorrSeeing::LoadDefaults() {
    Fields = CorrectSeeingDefaults(CurrentParameters().workingDirectory);
    ShowBoundFields();
    StringGrid1->setRowCount(0);
    ShowTableHeaders();
    LabelSeeingMax->setText("Waiting for input QNS file name");
    RadioButtonSeeingDisplacement->setChecked(true);
    CheckBoxInterp->setChecked(true);
    CheckBoxMask->setChecked(false);
    // Set directly as well: a button or box that is already checked sends no signal when checked
    // again, so on a second showing the handlers would not write these values into the new Fields.
    Fields.oper = kCorrectBoth;
    Fields.avoidInterpolation = true;
}

// Runs on every click of the QNS file button, whatever came of the file choice: without a name
// there is nothing to show, and a name already held is read again.
void TFctCorrSeeing::LoadSeeingTable() {
    if (Fields.qnsName.empty()) return;
    const int lz = CurrentParameters().lz;
    // Emptied before the file is read, so a refused file does not leave the rows of the preceding
    // one on screen.
    StringGrid1->setRowCount(0);
    ShowTableHeaders();
    const DialogOutcome<SeeingTablePreview> outcome = PreviewSeeingTable(Fields.qnsName, lz);
    if (const auto* refusal = std::get_if<DialogRefusal>(&outcome)) {
        ShowGeneralError(refusal->line1, refusal->line2, refusal->line3);
        return;
    }
    const SeeingTablePreview& preview = std::get<SeeingTablePreview>(outcome);
    // The rows must exist before they are filled, since setItem does not take an item for a cell
    // outside the table. Once placed, the items belong to the table, which deletes them.
    StringGrid1->setRowCount(static_cast<int>(preview.rows.size()));
    for (int r = 0; r < static_cast<int>(preview.rows.size()); ++r) {
        const auto& row = preview.rows[static_cast<std::size_t>(r)];
        StringGrid1->setItem(r, 0, new QTableWidgetItem(QString::fromStdString(row.first)));
        StringGrid1->setItem(r, 1, new QTableWidgetItem(QString::fromStdString(row.second)));
    }
    LabelSeeingMax->setText(QString::fromStdString(preview.label));
    // Overwrites a limit typed earlier, because that one belonged to the file chosen before.
    EmaxS->setText(QString::fromStdString(preview.maximum));
}

std::variant<DialogRefusal, std::string> TFctCorrSeeing::ExecuteModel() {
    return Compose(ExecuteCorrectSeeing(Fields), Values, CheckBoxMask->isChecked(), BuildCorrectSeeingMacro);
}

}  // namespace qnw
