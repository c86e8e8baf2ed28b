/*
 * Holds four small tools on the tabs of one window: building line profiles, building a rotation
 * velocity map, measuring contrast, and odd/even statistics. Each page gathers its fields as text
 * and hands them to a work function, which returns either nothing or a refusal that Report
 * displays. The chosen files live in WorkInputName and WorkOutputName, shared by the pages, while
 * the name edits show only a shortened form. FormShow clears both names at each opening, so files
 * have to be chosen before a run. Progress and status come back through WorkFeedback callbacks
 * while the work is running.
 */
#include "tools/ui/work_tools_dialog.h"

#include <chrono>
#include <memory>
#include <random>

#include <QButtonGroup>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "common/error_box.h"
#include "common/help_pages.h"
#include "common/parameter_set.h"
#include "common/text_utils.h"
#include "common/ui/widget_helpers.h"

namespace qnw {
namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QLineEdit* e) { return e->text().toStdString(); }

QRadioButton* Radio(const char* name, const QString& text, QWidget* parent) {
    auto* r = new QRadioButton(text, parent);
    r->setObjectName(name);
    return r;
}

QLabel* PageTitle(const QString& text, QWidget* parent) { return MakeTitle({}, text, parent); }

// A chosen name is shown, shortened, in an edit the user does not type into.
// Wide enough for a long name where the screen has room, narrower on a small screen.
QLineEdit* NameEdit(const char* name, QWidget* parent) {
    auto* e = new PreferringWidget<QLineEdit>(parent);
    e->setObjectName(name);
    e->SetPreferredSize({360, 0});
    e->setMinimumWidth(160);
    e->setReadOnly(true);
    ShowAsDisplay(e);
    return e;
}

}  // namespace

// Builds the pages in tab order and wires each button to its handler. Many handlers touch widgets
// of several rows, so signals that run them must not fire before the page is complete.
TFctWorktools::TFctWorktools(QWidget* parent) : QDialog(parent) {
    setObjectName("TFctWorktools");
    setWindowTitle("H11 QNw Work tools");
    auto* v = new QVBoxLayout(this);
    v->addWidget(MakeTitle("LabelTitle", "Miscellaneous work tools (mainly used to create checking files)", this));
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName("PageControl1");
    v->addWidget(PageControl1, 1);

    // ---- Build profiles ----
    Profile = new QWidget(PageControl1);
    Profile->setObjectName("Profile");
    {
        auto* page = new QVBoxLayout(Profile);
        page->addWidget(PageTitle("This function builds profiles in a 3D output from an input 2D velocity map", Profile));
        // All five radio buttons of this page have the same parent, and Qt would by default let
        // only one of them be checked. The two button groups make the reference mode and the noise
        // choice independent.
        auto* modes = new QButtonGroup(Profile);
        RadioButtonVelocities_1 = Radio("RadioButtonVelocities_1", "velocities from a 2D file", Profile);
        RadioButtonChannels_1 = Radio("RadioButtonChannels_1", "channel positions from a 2D file", Profile);
        RadioButtonConstant_1 = Radio("RadioButtonConstant_1", "constant reference (no 2D file)", Profile);
        auto* modeRow = new QHBoxLayout;
        for (QRadioButton* r : {RadioButtonVelocities_1, RadioButtonChannels_1, RadioButtonConstant_1}) {
            modes->addButton(r);
            modeRow->addWidget(r);
            // A change of mode emits toggled twice, for the button going off and for the one going
            // on. UpdateProfileControls reads the buttons afresh each time, so the second call
            // only repeats the result.
            connect(r, &QRadioButton::toggled, this, [this] { UpdateProfileControls(); });
        }
        page->addLayout(modeRow);
        auto* grid = new QGridLayout;
        int row = 0;
        // Places one line of the form and moves row on, so lines appear in the order of the calls.
        // A layout added without this helper, as for the noise buttons, has to advance row itself.
        auto add = [&](QLabel* label, QWidget* field, QWidget* extra = nullptr) {
            grid->addWidget(label, row, 0);
            grid->addWidget(field, row, 1);
            if (extra) grid->addWidget(extra, row, 2);
            ++row;
        };
        LabelChannel_1 = new QLabel("channel # (float)", Profile);
        EditChannel_1 = MakeEdit("EditChannel_1", Profile);
        add(LabelChannel_1, EditChannel_1);
        LabelFileIn_1 = new QLabel("Input 2D reference file", Profile);
        Efi_1 = NameEdit("Efi_1", Profile);
        ButtonFileIn_1 = MakeButton("ButtonFileIn_1", "Choose file", Profile);
        add(LabelFileIn_1, Efi_1, ButtonFileIn_1);
        EditWidth_1 = MakeEdit("EditWidth_1", Profile);
        add(new QLabel("gaussian half height width (fractional channels)", Profile), EditWidth_1);
        EditHeight_1 = MakeEdit("EditHeight_1", Profile);
        add(new QLabel("height (intensity)", Profile), EditHeight_1);
        auto* noise = new QButtonGroup(Profile);
        RadioButtonNoNoise_1 = Radio("RadioButtonNoNoise_1", "no noise", Profile);
        RadioButtonNoise_1 = Radio("RadioButtonNoise_1", "noisy", Profile);
        auto* noiseRow = new QHBoxLayout;
        for (QRadioButton* r : {RadioButtonNoNoise_1, RadioButtonNoise_1}) {
            noise->addButton(r);
            noiseRow->addWidget(r);
            connect(r, &QRadioButton::toggled, this, [this] { UpdateProfileControls(); });
        }
        grid->addLayout(noiseRow, row++, 0, 1, 2);
        LabelSN_1 = new QLabel("S/N ratio", Profile);
        EditSN_1 = MakeEdit("EditSN_1", Profile);
        add(LabelSN_1, EditSN_1);
        EditStackz_1 = MakeEdit("EditStackz_1", Profile);
        UpDown1 = new QSpinBox(Profile);
        UpDown1->setObjectName("UpDown1");
        // The link goes one way: the spin box writes into the edit, but typing in the edit does
        // not move the spin box. The edit is what ButtonExecClick reads.
        connect(UpDown1, &QSpinBox::valueChanged, this, [this](int value) { EditStackz_1->setText(QString::number(value)); });
        add(new QLabel("channel resolution (channels)", Profile), EditStackz_1, UpDown1);
        Efo_1 = NameEdit("Efo_1", Profile);
        Button1 = MakeButton("Button1", "Choose file", Profile);
        add(new QLabel("Output 3D file", Profile), Efo_1, Button1);
        page->addLayout(grid);
        page->addWidget(new QLabel("S/N will be maintained (S/N divided by sqrt(z_stack) for computations)", Profile));
        auto* buttons = new QHBoxLayout;
        ButtonExec = MakeButton("ButtonExec", "E&xecute", Profile);
        BitBtn2 = MakeButton("BitBtn2", "H&elp", Profile);
        buttons->addWidget(ButtonExec), buttons->addWidget(BitBtn2), buttons->addStretch();
        page->addLayout(buttons);
        page->addStretch();
        connect(ButtonFileIn_1, &QPushButton::clicked, this,
                [this] { ChooseInput(SharedFileDialog::OpenDialogData2D, Efi_1); });
        connect(Button1, &QPushButton::clicked, this,
                [this] { ChooseOutput(SharedFileDialog::SaveDialogData3D, "QN3", Efo_1); });
        connect(ButtonExec, &QPushButton::clicked, this, [this] { ButtonExecClick(); });
        connect(BitBtn2, &QPushButton::clicked, this, [] { OpenHelpPage(8, 111); });
    }
    PageControl1->addTab(Profile, "Build profiles");

    // ---- Theo RotV ----
    Theo_Vrot = new QWidget(PageControl1);
    Theo_Vrot->setObjectName("Theo_Vrot");
    {
        auto* page = new QVBoxLayout(Theo_Vrot);
        page->addWidget(PageTitle("This function builds a theoretical rotational 2D velocity map", Theo_Vrot));
        auto* columns = new QHBoxLayout;
        auto* form = new QFormLayout;
        Efo_2 = NameEdit("Efo_2", Theo_Vrot);
        ButtonFileOut = MakeButton("ButtonFileOut", "Choose file", Theo_Vrot);
        auto* out = new QHBoxLayout;
        out->addWidget(Efo_2), out->addWidget(ButtonFileOut);
        form->addRow("Output 2D file", out);
        EXc_2 = MakeEdit("EXc_2", Theo_Vrot), EYc_2 = MakeEdit("EYc_2", Theo_Vrot);
        EMA_2 = MakeEdit("EMA_2", Theo_Vrot), EIncli_2 = MakeEdit("EIncli_2", Theo_Vrot);
        EVs_2 = MakeEdit("EVs_2", Theo_Vrot);
        // The empty widget fills the field column, so this caption stands alone as a heading for
        // the two centre lines below it.
        form->addRow("Center if the curve in fractional pixels", new QWidget(Theo_Vrot));
        form->addRow("Center Xc", EXc_2);
        form->addRow("Center Yc", EYc_2);
        form->addRow("MA (Major axis in degrees)", EMA_2);
        form->addRow("Incli (Plane inclination in degrees)", EIncli_2);
        form->addRow("Vs (Systemic velocity in degrees)", EVs_2);
        EPoly_2 = MakeEdit("EPoly_2", Theo_Vrot);
        UpDown2 = new QSpinBox(Theo_Vrot);
        UpDown2->setObjectName("UpDown2");
        UpDown2->setRange(0, kMaxPolyDegree);
        auto* poly = new QHBoxLayout;
        poly->addWidget(EPoly_2), poly->addWidget(UpDown2);
        form->addRow("Polynomial power (0 to 9)", poly);
        columns->addLayout(form, 2);
        // Column 0 holds the coefficient's name and column 1 its value; PolyDegreeChanged sets the
        // real number of rows.
        StringGrid_2 = new QTableWidget(1, 2, Theo_Vrot);
        StringGrid_2->setObjectName("StringGrid_2");
        StringGrid_2->horizontalHeader()->hide();
        StringGrid_2->verticalHeader()->hide();
        StringGrid_2->setMinimumWidth(180);
        columns->addWidget(StringGrid_2, 1);
        page->addLayout(columns);
        page->addWidget(new QLabel("Vrot = a0 + a1*r + a2*r^2+ ... +a9*r^9       (r in pixels in the plane of the galay)", Theo_Vrot));
        auto* buttons = new QHBoxLayout;
        BitBtn1 = MakeButton("BitBtn1", "E&xecute", Theo_Vrot);
        BitBtn3 = MakeButton("BitBtn3", "H&elp", Theo_Vrot);
        buttons->addWidget(BitBtn1), buttons->addWidget(BitBtn3), buttons->addStretch();
        page->addLayout(buttons);
        page->addStretch();
        // The edit is written first because PolyDegreeChanged takes the degree from it, not from
        // the spin box.
        connect(UpDown2, &QSpinBox::valueChanged, this, [this](int value) {
            EPoly_2->setText(QString::number(value));
            PolyDegreeChanged();
        });
        // textEdited fires for typing only. With textChanged, the setText in the spin box handler
        // would run PolyDegreeChanged a second time.
        connect(EPoly_2, &QLineEdit::textEdited, this, [this] { PolyDegreeChanged(); });
        connect(ButtonFileOut, &QPushButton::clicked, this,
                [this] { ChooseOutput(SharedFileDialog::SaveDialogData2D, "QN2", Efo_2); });
        connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
        connect(BitBtn3, &QPushButton::clicked, this, [] { OpenHelpPage(8, 112); });
    }
    PageControl1->addTab(Theo_Vrot, "Theo RotV");

    // ---- Control_disp ----
    Control_disp = new QWidget(PageControl1);
    Control_disp->setObjectName("Control_disp");
    {
        auto* page = new QVBoxLayout(Control_disp);
        auto* file = new QHBoxLayout;
        Efi_3 = NameEdit("Efi_3", Control_disp);
        Button2 = MakeButton("Button2", "Choose  f&ile", Control_disp);
        file->addWidget(new QLabel("Input 2D Vrot TXT file (from QN2 QNK)", Control_disp));
        file->addWidget(Efi_3, 1), file->addWidget(Button2);
        page->addLayout(file);
        auto* grid = new QGridLayout;
        const char* const heads[] = {"hors 1", "verrue", "hors 2"};
        // Each heading spans the two columns of its band: c = 0, 1, 2 start at grid columns 1, 3
        // and 5.
        for (int c = 0; c < 3; ++c) grid->addWidget(new QLabel(heads[c], Control_disp), 0, 1 + 2 * c, 1, 2, Qt::AlignHCenter);
        for (int r = 0; r < 3; ++r) {
            grid->addWidget(new QLabel(QString("#%1").arg(r + 1), Control_disp), r + 1, 0);
            // Names run from E1a to E3f and the edits are stored row by row: r = 1, c = 2 is E2c
            // at index 8. FormShow and BitBtn4Click use the same index for ContrastLimits, so this
            // order must match the order of the limits there.
            for (int c = 0; c < 6; ++c) {
                const QString name = QString("E%1%2").arg(r + 1).arg(QChar('a' + c));
                QLineEdit* e = MakeEdit(name, Control_disp);
                e->setMaximumWidth(70);
                BandEdits[static_cast<std::size_t>(6 * r + c)] = e;
                grid->addWidget(e, r + 1, 1 + c);
            }
        }
        // The edits end at column 6, so the empty column 7 takes the spare width and keeps them
        // together on the left.
        grid->setColumnStretch(7, 1);
        page->addLayout(grid);
        auto* buttons = new QHBoxLayout;
        BitBtn4 = MakeButton("BitBtn4", "E&xecute", Control_disp);
        BitBtn5 = MakeButton("BitBtn5", "H&elp", Control_disp);
        Button4 = MakeButton("Button4", "RAZ output TXT", Control_disp);
        Label_3 = MakeLabel("Label_3", "Info", Control_disp);
        buttons->addWidget(BitBtn4), buttons->addWidget(BitBtn5), buttons->addWidget(Button4);
        buttons->addWidget(Label_3), buttons->addStretch();
        page->addLayout(buttons);
        page->addWidget(new QLabel("Results :", Control_disp));
        Label_r1 = MakeLabel("Label_r1", "", Control_disp);
        Label_r2 = MakeLabel("Label_r2", "", Control_disp);
        Label_r3 = MakeLabel("Label_r3", "", Control_disp);
        for (QLabel* l : {Label_r1, Label_r2, Label_r3}) {
            // Lets the user select a result with the mouse and copy it.
            l->setTextInteractionFlags(Qt::TextSelectableByMouse);
            page->addWidget(l);
        }
        page->addStretch();
        connect(Button2, &QPushButton::clicked, this, [this] { ChooseInput(SharedFileDialog::OpenDialogTxt, Efi_3); });
        connect(BitBtn4, &QPushButton::clicked, this, [this] { BitBtn4Click(); });
        connect(BitBtn5, &QPushButton::clicked, this, [] { OpenHelpPage(8, 113); });
        connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
    }
    PageControl1->addTab(Control_disp, "Control_disp");

    // ---- Odd/Even ----
    TabSheetPair = new QWidget(PageControl1);
    TabSheetPair->setObjectName("TabSheetPair");
    {
        auto* page = new QVBoxLayout(TabSheetPair);
        page->addWidget(PageTitle("This function computes odd/even statistics", TabSheetPair));
        auto* form = new QGridLayout;
        Efi_pair = NameEdit("Efi_pair", TabSheetPair);
        Button5 = MakeButton("Button5", "Choose  f&ile", TabSheetPair);
        Efo_pair = NameEdit("Efo_pair", TabSheetPair);
        Button6 = MakeButton("Button6", "Ch&oose  file", TabSheetPair);
        form->addWidget(new QLabel("Input 2D reference file", TabSheetPair), 0, 0);
        form->addWidget(Efi_pair, 0, 1), form->addWidget(Button5, 0, 2);
        form->addWidget(new QLabel("Output 2D file", TabSheetPair), 1, 0);
        form->addWidget(Efo_pair, 1, 1), form->addWidget(Button6, 1, 2);
        page->addLayout(form);
        auto* buttons = new QHBoxLayout;
        Button7 = MakeButton("Button7", "Execute", TabSheetPair);
        Label37 = MakeLabel("Label37", "", TabSheetPair);
        buttons->addWidget(Button7), buttons->addWidget(Label37), buttons->addStretch();
        page->addLayout(buttons);
        page->addStretch();
        connect(Button5, &QPushButton::clicked, this,
                [this] { ChooseInput(SharedFileDialog::OpenDialogData2D3D, Efi_pair); });
        connect(Button6, &QPushButton::clicked, this,
                [this] { ChooseOutput(SharedFileDialog::SaveDialogData2D, "QN2", Efo_pair); });
        connect(Button7, &QPushButton::clicked, this, [this] { Button7Click(); });
    }
    PageControl1->addTab(TabSheetPair, "Odd/Even");

    auto* bottom = new QHBoxLayout;
    LabelBar = MakeLabel("LabelBar", "", this);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName("ProgressBar1");
    ProgressBar1->setRange(0, 100);
    ButtonHelp = MakeButton("ButtonHelp", "&Help", this);
    ButtonAbort = MakeButton("ButtonAbort", "&Quit", this);
    bottom->addWidget(LabelBar), bottom->addWidget(ProgressBar1, 1);
    bottom->addStretch();
    bottom->addWidget(ButtonHelp), bottom->addWidget(ButtonAbort);
    v->addLayout(bottom);
    connect(ButtonHelp, &QPushButton::clicked, this, [] { OpenHelpPage(8, 11); });
    connect(ButtonAbort, &QPushButton::clicked, this, &QDialog::accept);
    // Push buttons in a QDialog are auto-default, so Enter in an edit could press one of them and
    // start a run or open a file dialog. The loop stands after the last button is made because
    // findChildren finds only those that exist.
    for (QPushButton* b : findChildren<QPushButton*>()) b->setAutoDefault(false);
    // This emits toggled and so runs UpdateProfileControls, which uses labels and edits made well
    // after the radio buttons. Checking the button where it is created would reach pointers not
    // yet set.
    RadioButtonVelocities_1->setChecked(true);
}

// Only a showing asked for by the program resets the pages; when the window system restores a
// minimised window, the fields and chosen files stay.
void TFctWorktools::showEvent(QShowEvent* event) {
    if (!event->spontaneous()) FormShow();
    QDialog::showEvent(event);
}

// Puts the fields back to their starting values and opens the first page. The reference mode of
// the profile page is not touched and stays as last chosen. The two update calls come last because
// they work from the texts and buttons set before them.
void TFctWorktools::FormShow() {
    ProgressBar1->hide();
    LabelBar->clear();
    PageControl1->setCurrentWidget(Profile);
    // The names shown are the names used: both are chosen again after a showing.
    WorkInputName.clear(), WorkOutputName.clear();
    for (QLineEdit* e : {EditChannel_1, Efi_1, EditWidth_1, EditHeight_1, Efo_1, Efo_2, EXc_2, EYc_2,
                         EMA_2, EIncli_2, EVs_2, Efi_3, Efi_pair, Efo_pair})
        e->clear();
    RadioButtonNoise_1->setChecked(true);
    EditSN_1->setText("5");
    // At least 1, so that the range below is never upside down when lz is 0. It is read at each
    // showing, so the limit follows the current parameters.
    const int lz = std::max(1, CurrentParameters().lz);
    UpDown1->setRange(1, lz);
    UpDown1->setValue(1);
    // Needed beside setValue: a spin box already at 1 emits no valueChanged, and a text typed
    // earlier would stay in the edit.
    EditStackz_1->setText("1");
    // setText does not emit textEdited, so this degree takes effect only with the
    // PolyDegreeChanged call below, which then gives the rows a0, a1 and a2.
    EPoly_2->setText("2");
    const ContrastLimits limits = DefaultContrastLimits();
    for (std::size_t i = 0; i < limits.size(); ++i) BandEdits[i]->setText(Q(limits[i]));
    Label_3->setText("Info");
    for (QLabel* l : {Label_r1, Label_r2, Label_r3, Label37}) l->clear();
    PolyDegreeChanged();
    UpdateProfileControls();
}

// Shows only the fields that the chosen options use: the constant reference needs a channel and no
// file, the other two modes a file and no channel, and the S/N ratio goes with noise. Hidden edits
// keep their text, and ButtonExecClick passes it on with the mode and the noise flag.
void TFctWorktools::UpdateProfileControls() {
    const bool fromFile = !RadioButtonConstant_1->isChecked();
    // The list type is written out because a label, an edit and a button have different pointer
    // types, from which the compiler could not deduce a common one.
    for (QWidget* w : std::initializer_list<QWidget*>{LabelFileIn_1, Efi_1, ButtonFileIn_1}) w->setVisible(fromFile);
    LabelChannel_1->setVisible(!fromFile);
    EditChannel_1->setVisible(!fromFile);
    const bool noisy = RadioButtonNoise_1->isChecked();
    LabelSN_1->setVisible(noisy);
    EditSN_1->setVisible(noisy);
}

// Takes the degree from its edit into PolyDegree, then fits the coefficient table and the spin box
// to it. It runs for typing, for the spin box, at each showing and again before a rotation map is
// built. A degree of n needs n + 1 rows, from a0 to an.
void TFctWorktools::PolyDegreeChanged() {
    if (!ReadPolyDegree(S(EPoly_2), PolyDegree))
        ShowGeneralError("Illegal polynomial degree value !", "", "");
    // Rows past the degree keep their coefficients for when it grows again.
    StringGrid_2->setRowCount(PolyDegree + 1);
    for (int r = 0; r <= PolyDegree; ++r) {
        auto* label = new QTableWidgetItem(QString("a%1").arg(r));
        // Enabled without the editable flag: the names in column 0 can be read but not typed over.
        // The table owns its items, and setItem deletes the label it replaces.
        label->setFlags(Qt::ItemIsEnabled);
        StringGrid_2->setItem(r, 0, label);
        // Only a missing cell is created, so coefficients already typed in the rows that remain
        // are not wiped by a change of degree.
        if (!StringGrid_2->item(r, 1)) StringGrid_2->setItem(r, 1, new QTableWidgetItem(""));
    }
    // Without the blocker, setValue would emit valueChanged, whose handler rewrites the edit under
    // the user's cursor and calls this method again.
    const QSignalBlocker quiet(UpDown2);
    UpDown2->setValue(PolyDegree);
}

// A cancelled dialog returns no name and changes nothing. The full path goes into WorkInputName
// and the edit gets the shortened one, so the edit must not be used as a file name. There is one
// input name for the three pages that read a file: the last choice on any of them is what the next
// run reads.
void TFctWorktools::ChooseInput(SharedFileDialog which, QLineEdit* shown) {
    const auto name = RunSharedFileDialog(which, this, CurrentParameters().workingDirectory);
    if (!name) return;
    WorkInputName = *name;
    shown->setText(Q(ShownPath(*name)));
}

// Works like ChooseInput for the output name, with a check of the extension first. A refused name
// is reported and not stored, so the previous choice and its display stay in force.
void TFctWorktools::ChooseOutput(SharedFileDialog which, const char* extension, QLineEdit* shown) {
    const auto name = RunSharedFileDialog(which, this, CurrentParameters().workingDirectory);
    if (!name) return;
    if (const MaybeRefusal r = CheckOutputExtension(*name, extension)) {
        Report(r);
        return;
    }
    WorkOutputName = *name;
    shown->setText(Q(ShownPath(*name)));
}

// Accepts an empty refusal and then does nothing, so callers can pass on a result without testing
// it.
void TFctWorktools::Report(const MaybeRefusal& refusal) {
    if (refusal) ShowGeneralError(refusal->line1, refusal->line2, refusal->line3);
}

// Gives a work function its way to the bottom line of the window. The work runs inside the click
// handler, so the event loop cannot paint meanwhile; repaint() draws at once, where an ordinary
// update would wait until the work ends. The callbacks capture this and are meant for a call made
// while the dialog exists.
WorkFeedback TFctWorktools::BarFeedback() {
    WorkFeedback f;
    f.progress = [this](float fraction) {
        ProgressBar1->show();
        // The fraction runs from 0 to 1 and the bar from 0 to 100, with decimals cut off: 0.257
        // shows as 25.
        ProgressBar1->setValue(static_cast<int>(fraction * 100.0f));
        ProgressBar1->repaint();
    };
    f.status = [this](const std::string& text) {
        LabelBar->setText(Q(text));
        LabelBar->show();
        LabelBar->repaint();
    };
    return f;
}

// Collects the profile page as text, leaving the reading of numbers to BuildProfiles. "Done..."
// appears only after success; a refusal leaves the last status on the bar.
void TFctWorktools::ButtonExecClick() {
    ProfileFields f;
    f.mode = RadioButtonVelocities_1->isChecked() ? ReferenceMode::kVelocities
             : RadioButtonChannels_1->isChecked() ? ReferenceMode::kChannels
                                                  : ReferenceMode::kConstant;
    f.channel = S(EditChannel_1), f.width = S(EditWidth_1), f.height = S(EditHeight_1);
    f.noisy = RadioButtonNoise_1->isChecked();
    f.sn = S(EditSN_1), f.stackz = S(EditStackz_1);
    // A generator placed in Random is used as it is, which makes a run repeatable; if there is
    // none, one is made here and seeded from the system clock.
    RandomDraw random = Random;
    if (!random) {
        // The engine is shared because a std::function may be copied: every copy then draws from
        // one continuing sequence instead of repeating the numbers of another copy.
        auto engine = std::make_shared<std::minstd_rand>(
            static_cast<unsigned>(std::chrono::system_clock::now().time_since_epoch().count()));
        // The remainder lies between 0 and n - 1, so n = 10 gives 0 to 9. n has to be positive, as
        // a remainder by 0 is undefined.
        random = [engine](int n) { return static_cast<int>((*engine)() % static_cast<unsigned>(n)); };
    }
    const MaybeRefusal r = BuildProfiles(f, WorkInputName, WorkOutputName, CurrentParameters(), random, BarFeedback());
    if (r) return Report(r);
    LabelBar->setText("Done...");
}

// PolyDegreeChanged is called first so that the table has the rows for the degree now in the edit
// before they are read.
void TFctWorktools::BitBtn1Click() {
    RotationFields f{S(EXc_2), S(EYc_2), S(EMA_2), S(EIncli_2), S(EVs_2), {}};
    PolyDegreeChanged();
    // Coefficients are added from a0 upwards, so the position in the list is the power of r: a0 =
    // 10 and a1 = 2 give 20 at r = 5. An empty or missing cell is passed on as an empty string.
    for (int r = 0; r <= PolyDegree; ++r) {
        const QTableWidgetItem* item = StringGrid_2->item(r, 1);
        f.coefficients.push_back(item ? item->text().toStdString() : std::string());
    }
    const MaybeRefusal r = BuildRotationMap(f, WorkOutputName, CurrentParameters(), BarFeedback());
    if (r) return Report(r);
    LabelBar->setText("Done...");
}

// Measures the contrast from the eighteen band limits. The result labels are emptied before the
// run, so after a refusal no older figures are left on the page. Status goes to this page's own
// Label_3 instead of the bottom line.
void TFctWorktools::BitBtn4Click() {
    ContrastLimits limits;
    for (std::size_t i = 0; i < limits.size(); ++i) limits[i] = S(BandEdits[i]);
    for (QLabel* l : {Label_r1, Label_r2, Label_r3}) l->clear();
    WorkFeedback f;
    f.status = [this](const std::string& text) {
        Label_3->setText(Q(text));
        Label_3->repaint();
    };
    const std::string results = WorkResultsFile(CurrentParameters(), "contraste.txt");
    const ContrastOutcome o = MeasureContrast(limits, WorkInputName, results, f);
    if (o.refusal) return Report(o.refusal);
    Label_r1->setText(Q(o.labels[0]));
    Label_r2->setText(Q(o.labels[1]));
    Label_r3->setText(Q(o.labels[2]));
    // Failing to write the file does not lose the measurement: the labels are already filled when
    // this message appears.
    if (!o.appendError.empty()) ShowGeneralError("Impossible to write the results file", results, o.appendError);
}

// The file name has to stay the same as in BitBtn4Click, since this button removes the results
// written there.
void TFctWorktools::Button4Click() {
    const std::string results = WorkResultsFile(CurrentParameters(), "contraste.txt");
    if (!DeleteFileIfPresent(results)) ShowGeneralError("Impossible to delete the results file", results, "");
}

// Runs the odd/even statistics on the shared input and output names, with a second results file,
// pair.txt, and reports progress on the common bar.
void TFctWorktools::Button7Click() {
    // The callback's bar is a copy of the original status function, taken before f.status is
    // replaced; calling f.status from inside would only call itself. The exact text "Executing..."
    // goes to the bottom line and other texts go to Label37, so the comparison depends on the
    // wording used by the work function.
    WorkFeedback f = BarFeedback();
    // The block's end goes to the page's own label.
    f.status = [this, bar = f.status](const std::string& text) {
        if (text == "Executing...") return bar(text);
        Label37->setText(Q(text));
        Label37->repaint();
    };
    // One copy of the parameters serves both the results path and the computation, so the two
    // cannot differ.
    const ParameterSet set = CurrentParameters();
    const MaybeRefusal r =
        MeasureOddEvenColumns(WorkInputName, WorkOutputName, WorkResultsFile(set, "pair.txt"), set, f);
    if (r) return Report(r);
    LabelBar->setText("Done...");
}

}  // namespace qnw
