/*
 * Keeps a list of interference filters and plots their transmission for a chosen telescope beam,
 * object wavelength and temperature. The list window reads a file into Filters, shows it in a grid
 * and writes it back as the previous call's list whenever the grid is filled. Its Execute opens
 * the curve window, which works on the same filters. There the entries go through ReadFields into
 * Settings, and the drawing and the tilt computation use Settings. Handlers that change a box by
 * program must therefore be followed by a new reading before Settings agrees with it.
 */
#include "tools/ui/filter_dialogs.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QTableWidget>
#include <QVBoxLayout>

#include <fstream>
#include <iterator>

#include "common/error_box.h"
#include "common/help_pages.h"
#include "common/parameter_set.h"
#include "common/file_replacement.h"
#include "common/ui/widget_helpers.h"
#include "nucleus/ui/shared_file_dialogs.h"

namespace qnw {
namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
QString Fixed(const char* format, float v) { return QString::asprintf(format, static_cast<double>(v)); }

// Radio buttons with the same parent exclude one another in Qt, so the parent given here decides
// which buttons form a group.
QRadioButton* Radio(const char* name, const QString& text, QWidget* parent) {
    auto* r = new QRadioButton(text, parent);
    r->setObjectName(name);
    return r;
}

// An entry shown but not typed into.
QLineEdit* Display(const char* name, QWidget* parent) {
    QLineEdit* e = MakeEdit(name, parent);
    ShowAsDisplay(e);
    return e;
}

// The headings, the widths and the cells built in FillFilterGrid go by the same 13 column
// positions. A column added or moved must change in the three places, and in the literal 13 of the
// loops.
constexpr const char* kGridHeaders[] = {"Filter #", "Active", "Lambda0", "Width", "Transmission",
                                        "Thickness", "i ref", "Temp ref", "Delta temp", "i ref2",
                                        "Delta i", "Dimension", "Remarks"};
constexpr int kGridWidths[] = {64, 50, 50, 48, 49, 52, 53, 54, 53, 53, 54, 68, 95};

}  // namespace

// ---- TQuestionFiltre ----

TQuestionFiltre::TQuestionFiltre(QWidget* parent) : QDialog(parent) {
    setObjectName("TQuestionFiltre");
    setWindowTitle("H08b QNw filter validation");
    // The pale yellow ground sets this small question apart from the list window behind it.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(255, 255, 160));
    setPalette(palette);
    auto* v = new QVBoxLayout(this);
    LabelFiltre = MakeLabel("LabelFiltre", "", this);
    RadioButtonYes = Radio("RadioButtonYes", "Yes", this);
    RadioButtonNo = Radio("RadioButtonNo", "No", this);
    BitBtn1 = MakeButton("BitBtn1", "OK", this);
    BitBtn1->setDefault(true);
    v->addWidget(LabelFiltre);
    auto* row = new QHBoxLayout;
    row->addWidget(RadioButtonYes);
    row->addWidget(RadioButtonNo);
    v->addLayout(row);
    v->addWidget(BitBtn1);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
}

// Asks whether one filter is active and returns the answer. The button for the present state is
// checked beforehand, so confirming at once changes nothing. The result of exec is not used:
// closing the window without OK also returns whichever button is then checked.
bool TQuestionFiltre::AskActive(const std::string& identification, bool active) {
    LabelFiltre->setText(QString("Is the filter %1 active ?").arg(Q(identification)));
    (active ? RadioButtonYes : RadioButtonNo)->setChecked(true);
    exec();
    return !RadioButtonNo->isChecked();
}

// ---- TFctFilters ----

TFctFilters::TFctFilters(QWidget* parent) : QDialog(parent) {
    setObjectName("TFctFilters");
    setWindowTitle("H08 QNw Interference filters");
    auto* v = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(MakeLabel("LabelDadevu", "DADEVu", this));
    top->addWidget(MakeTitle("LabelTitle", "Interference filters", this), 1, Qt::AlignCenter);
    LabelQnwT1 = MakeLabel("LabelQnwT1", "H08", this);
    top->addWidget(LabelQnwT1);
    v->addLayout(top);

    // The whole grid where the screen has room; on a narrower screen it scrolls.
    auto* grid = new PreferringWidget<QTableWidget>(0, 13, this);
    StringGrid1 = grid;
    StringGrid1->setObjectName("StringGrid1");
    // Cells cannot be typed into; the active state is changed by a click, through
    // StringGrid1Click, and the other columns only display the file.
    StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StringGrid1->verticalHeader()->setDefaultSectionSize(16);
    StringGrid1->verticalHeader()->hide();
    int gridWidth = 0;
    for (int c = 0; c < 13; ++c) {
        StringGrid1->setColumnWidth(c, kGridWidths[c]);
        gridWidth += kGridWidths[c];
    }
    // The widths add up to 743, so the first preferred width is 767; the extra 24 leaves room for
    // a vertical scroll bar and the frame. FillFilterGrid sets it again from the real column
    // widths.
    grid->SetPreferredSize({gridWidth + 24, 300});
    StringGrid1->setMinimumHeight(160);
    v->addWidget(StringGrid1, 1);

    auto* bottom = new QHBoxLayout;
    auto* source = new QGroupBox(" Filter list source ", this);
    source->setObjectName("GroupBoxSource");
    auto* sv = new QVBoxLayout(source);
    RadioButtonPrevious = Radio("RadioButtonPrevious", "Previous call list", source);
    RadioButtonDADEVu = Radio("RadioButtonDADEVu", "DADEVu generic filter list", source);
    RadioButtonUser = Radio("RadioButtonUser", "External user filter list", source);
    sv->addWidget(RadioButtonPrevious);
    sv->addWidget(RadioButtonDADEVu);
    sv->addWidget(RadioButtonUser);
    bottom->addWidget(source);
    auto* labels = new QVBoxLayout;
    LabelListFile = MakeLabel("LabelListFile", "", this);
    // A long folder name is cut at the window's edge rather than widening the window.
    LabelListFile->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    LabelNbFilters = MakeLabel("LabelNbFilters", "", this);
    labels->addWidget(LabelListFile);
    labels->addWidget(LabelNbFilters);
    labels->addWidget(MakeLabel("LabelHint", "Click in the \"Active\" column to validate a filter or not", this));
    bottom->addLayout(labels, 1);
    v->addLayout(bottom);

    auto* buttons = new QHBoxLayout;
    ButtonExec = MakeButton("ButtonExec", "E&xecute", this);
    ButtonHelp = MakeButton("ButtonHelp", "&Help", this);
    ButtonAbort = MakeButton("ButtonAbort", "&Abort", this);
    ButtonExec->setDefault(true);
    buttons->addWidget(ButtonExec);
    buttons->addWidget(ButtonHelp);
    buttons->addWidget(ButtonAbort);
    v->addLayout(buttons);

    // Both windows are created once as children and reused. The curve window receives Filters by
    // reference, at a time when no list has been read yet.
    Question = new TQuestionFiltre(this);
    Curves = new TFilterCurve(Filters, this);

    connect(RadioButtonPrevious, &QRadioButton::clicked, this, [this] { RadioButtonPreviousClick(); });
    connect(RadioButtonDADEVu, &QRadioButton::clicked, this, [this] { RadioButtonDADEVuClick(); });
    connect(RadioButtonUser, &QRadioButton::clicked, this, [this] { RadioButtonUserClick(); });
    connect(StringGrid1, &QTableWidget::cellClicked, this, [this](int r, int c) { StringGrid1Click(r, c); });
    connect(ButtonExec, &QPushButton::clicked, this, [this] { ButtonExecClick(); });
    connect(ButtonHelp, &QPushButton::clicked, this, [] { OpenHelpPage(8, 8); });
    connect(ButtonAbort, &QPushButton::clicked, this, &QDialog::reject);
}

// The list is read again when the program shows the window, but not when the window system does,
// as after minimising. Changes of source made meanwhile would otherwise be undone.
void TFctFilters::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous()) FormShow();
}

// Starts from the list of the previous call, with the active states set then, and falls back on
// the generic list.
void TFctFilters::FormShow() {
    LabelNbFilters->clear();
    LabelListFile->clear();
    QStringList headers;
    for (const char* h : kGridHeaders) headers << h;
    StringGrid1->setHorizontalHeaderLabels(headers);
    RadioButtonPrevious->setChecked(true);
    const std::string previous = PreviousFilterListFile();
    // The first reading is made without messages, since a missing previous list is an ordinary
    // case and has a fallback. The generic list has none, so its problems are reported.
    if (ReadFilterList(previous, false) == 0) {
        FillFilterGrid();
        LabelListFile->setText(Q("Read filter list file : " + previous));
        return;
    }
    RadioButtonDADEVu->setChecked(true);
    const std::string generic = GenericFilterListFile();
    ReadFilterList(generic, true);
    FillFilterGrid();
    LabelListFile->setText(Q("Read filter list file : " + generic));
}

// Reads a list file into Filters and returns 0 when the list was taken. On 1 nothing has been
// changed: Filters, the grid and the count keep the earlier list. The grid cells are not filled
// here; the caller does that with FillFilterGrid.
int TFctFilters::ReadFilterList(const std::string& path, bool report) {
    FilterListRead read;
    if (!ReadFilterListFile(path, read)) return 1;
    if (!read.read) {
        if (report) ShowGeneralError("Error reading filter list header", path, "");
        return 1;
    }
    Filters = std::move(read.filters);
    listRead_ = true;
    StringGrid1->setRowCount(static_cast<int>(Filters.size()));
    LabelNbFilters->setText(QString::asprintf("%d filters read", static_cast<int>(Filters.size())));
    // A list read in part is still used and counts as a success; the notice just tells the user
    // what happened.
    if (report && !read.notice.empty()) ShowGeneralError("Filter list read in part", path, read.notice);
    return 0;
}

// Rebuilds the grid from Filters, fits the columns and saves the list for the next call. Because
// the saving is done here, a change to Filters followed by this method is kept without a further
// step.
void TFctFilters::FillFilterGrid() {
    StringGrid1->clearContents();
    StringGrid1->setRowCount(static_cast<int>(Filters.size()));
    for (std::size_t i = 0; i < Filters.size(); ++i) {
        const InterferenceFilter& f = Filters[i];
        // The order is that of kGridHeaders. The file's flag marks inactive filters while the
        // column says active, so a nonzero flag gives N and zero gives Y.
        const QString cells[] = {Q(f.identification), f.inactive ? "N" : "Y", Fixed("%.2f", f.lambda0),
                                 Fixed("%.2f", f.width), Fixed("%.2f", f.transmission),
                                 Fixed("%.2f", f.thickness), Fixed("%.2f", f.iRef),
                                 Fixed("%.2f", f.tempRef), Fixed("%.2f", f.deltaTemp),
                                 Fixed("%.2f", f.iRef2), Fixed("%.2f", f.deltaI), Q(f.dimension),
                                 Q(f.remarks)};
        for (int c = 0; c < 13; ++c)
            StringGrid1->setItem(static_cast<int>(i), c, new QTableWidgetItem(cells[c]));
    }
    // The given widths are the least; the fonts of the desktop may need more.
    StringGrid1->resizeColumnsToContents();
    int gridWidth = 0;
    for (int c = 0; c < 13; ++c) {
        // A column fitted to short texts may come out narrower than its listed width; it is then
        // widened to that width. A column of 64 fitted to 40 goes back to 64, and one fitted to 90
        // stays at 90.
        if (StringGrid1->columnWidth(c) < kGridWidths[c]) StringGrid1->setColumnWidth(c, kGridWidths[c]);
        gridWidth += StringGrid1->columnWidth(c);
    }
    // The cast is valid because the constructor stores a PreferringWidget in StringGrid1; putting
    // another kind of table there would break this line.
    static_cast<PreferringWidget<QTableWidget>*>(StringGrid1)->SetPreferredSize({gridWidth + 24, 300});
    // Until a list was read there is nothing to keep: an empty previous call list would
    // hide the generic one at the next call.
    if (listRead_) WriteFilterList(PreviousFilterListFile(), Filters);
}

// Common path of the three source buttons. After a failed reading the grid and the file label go
// on describing the list that is still in Filters.
void TFctFilters::ReadFrom(const std::string& path) {
    if (ReadFilterList(path, true) != 0) return;
    FillFilterGrid();
    LabelListFile->setText(Q("Read filter list file : " + path));
}

void TFctFilters::RadioButtonPreviousClick() { ReadFrom(PreviousFilterListFile()); }
void TFctFilters::RadioButtonDADEVuClick() { ReadFrom(GenericFilterListFile()); }

void TFctFilters::RadioButtonUserClick() {
    const auto chosen = RunSharedFileDialog(SharedFileDialog::OpenDialogTxt, this,
                                            CurrentParameters().workingDirectory);
    // A cancelled file dialog leaves the present list in place.
    if (chosen) ReadFrom(*chosen);
}

void TFctFilters::StringGrid1Click(int row, int column) {
    // Column 1 is Active, the one column that reacts to a click. The row is checked against
    // Filters because it is used as an index just below.
    if (column != 1 || row < 0 || row >= static_cast<int>(Filters.size())) return;
    InterferenceFilter& f = Filters[static_cast<std::size_t>(row)];
    // The field and the question have opposite senses, hence two inversions. A flag of 0 asks with
    // active = true, and the answer Yes stores 0 again; the answer No stores 1.
    f.inactive = Question->AskActive(f.identification, f.inactive == 0) ? 0 : 1;
    // Refilling shows the new letter and also writes the changed list to the previous call file.
    FillFilterGrid();
}

// Runs the curve window modally, then closes this one, however the curve window was left.
void TFctFilters::ButtonExecClick() {
    Curves->exec();
    accept();
}

// ---- TFilterCurve ----

TFilterCurve::TFilterCurve(const std::vector<InterferenceFilter>& filters, QWidget* parent)
    : QDialog(parent), filters_(filters) {
    // Builds the entries on the left and the picture on the right, then connects them. No values
    // are set here; FormShow does that at each showing.
    setObjectName("TFilterCurve");
    setWindowTitle("H08b QNw filter curve");
    // The settings beside the picture scroll together when the screen is smaller than they
    // are (a scaled one); the row of buttons below them stays in view.
    auto* outer = new QVBoxLayout(this);
    auto* content = new QWidget(this);
    outer->addWidget(MakeFittingScrollArea(content, this), 1);
    auto* main = new QHBoxLayout(content);
    main->setContentsMargins(0, 0, 0, 0);
    auto* left = new QVBoxLayout;
    main->addLayout(left);

    // Optics.
    auto* optics = new QGroupBox("Mean inclination of the beam", this);
    auto* og = new QGridLayout(optics);
    RadioButtonTelescope = Radio("RadioButtonTelescope", "Telescope", optics);
    RadioButtonAperture = Radio("RadioButtonAperture", "Aperture ratio", optics);
    RadioButtonInclination = Radio("RadioButtonInclination", "Inclination", optics);
    ComboBoxTelescope = new QComboBox(optics);
    ComboBoxTelescope->setObjectName("ComboBoxTelescope");
    // The item at index i is telescope i + 1, a shift that SelectTelescope and ShowSettings both
    // rely on. The blank item added after the loop has an index beyond the numbered telescopes.
    for (int t = 1; t <= kTelescopeCount; ++t) ComboBoxTelescope->addItem(Q(TelescopeOf(t)->item));
    ComboBoxTelescope->addItem(" ");
    EditFocale = Display("EditFocale", optics);
    EditDia1 = Display("EditDia1", optics);
    EditDia2 = Display("EditDia2", optics);
    LabelRemark = MakeLabel("LabelRemark", "", optics);
    LabelCm = MakeLabel("LabelCm", "[cm]  focal, M1, M2", optics);
    EditFsN = MakeEdit("EditFsN", optics);
    LabelFsN = MakeLabel("LabelFsN", "<-- n of F/n", optics);
    LabelWarning = MakeLabel("LabelWarning", "Warning : aperture ratio WITHOUT central obturation !", optics);
    EditIncli = MakeEdit("EditIncli", optics);
    LabelIncli = MakeLabel("LabelIncli", "<-- in degrees", optics);
    EditMeanIncli = Display("EditMeanIncli", optics);
    ButtonUpdate2 = MakeButton("ButtonUpdate2", "Update inclination", optics);
    og->addWidget(RadioButtonTelescope, 0, 0);
    og->addWidget(ComboBoxTelescope, 0, 1, 1, 3);
    og->addWidget(EditFocale, 1, 1), og->addWidget(EditDia1, 1, 2), og->addWidget(EditDia2, 1, 3);
    og->addWidget(LabelCm, 2, 1, 1, 2), og->addWidget(LabelRemark, 2, 3);
    og->addWidget(RadioButtonAperture, 3, 0), og->addWidget(EditFsN, 3, 1), og->addWidget(LabelFsN, 3, 2);
    og->addWidget(LabelWarning, 4, 0, 1, 4);
    og->addWidget(RadioButtonInclination, 5, 0), og->addWidget(EditIncli, 5, 1), og->addWidget(LabelIncli, 5, 2);
    og->addWidget(MakeLabel("", "Mean inclination (degrees)", optics), 6, 0);
    og->addWidget(EditMeanIncli, 6, 1), og->addWidget(ButtonUpdate2, 6, 2, 1, 2);
    left->addWidget(optics);

    // Object.
    auto* object = new QGroupBox("Object wavelength", this);
    auto* of = new QGridLayout(object);
    RadioButtonVr = Radio("RadioButtonVr", "Radial velocity (km/s)", object);
    RadioButtonz = Radio("RadioButtonz", "Redshift z", object);
    RadioButtonLambda = Radio("RadioButtonLambda", "Observed lambda (A)", object);
    EditName = MakeEdit("EditName", object);
    EditLambda0 = MakeEdit("EditLambda0", object);
    EditVr = MakeEdit("EditVr", object);
    Editz = MakeEdit("Editz", object);
    EditLambda1 = MakeEdit("EditLambda1", object);
    EditLambda = Display("EditLambda", object);
    ButtonUpdate = MakeButton("ButtonUpdate", "Update redshifts and wavelengths", object);
    of->addWidget(MakeLabel("", "Object name", object), 0, 0), of->addWidget(EditName, 0, 1);
    of->addWidget(MakeLabel("", "Lambda 0 (A)", object), 1, 0), of->addWidget(EditLambda0, 1, 1);
    of->addWidget(RadioButtonVr, 2, 0), of->addWidget(EditVr, 2, 1);
    of->addWidget(RadioButtonz, 3, 0), of->addWidget(Editz, 3, 1);
    of->addWidget(RadioButtonLambda, 4, 0), of->addWidget(EditLambda1, 4, 1);
    of->addWidget(MakeLabel("", "Selected lambda (A)", object), 5, 0), of->addWidget(EditLambda, 5, 1);
    of->addWidget(ButtonUpdate, 6, 0, 1, 2);
    left->addWidget(object);

    // Plot.
    auto* plot = new QGroupBox("Graph", this);
    auto* pf = new QGridLayout(plot);
    EditTemperature = MakeEdit("EditTemperature", plot);
    EditXmin = MakeEdit("EditXmin", plot);
    EditXmax = MakeEdit("EditXmax", plot);
    EditYmin = MakeEdit("EditYmin", plot);
    RadioButtonSelected = Radio("RadioButtonSelected", "selected", plot);
    RadioButtonAll = Radio("RadioButtonAll", "all filters", plot);
    pf->addWidget(MakeLabel("", "Temperature (C)", plot), 0, 0), pf->addWidget(EditTemperature, 0, 1);
    pf->addWidget(MakeLabel("", "Lambda min, max (A)", plot), 1, 0);
    pf->addWidget(EditXmin, 1, 1), pf->addWidget(EditXmax, 1, 2);
    pf->addWidget(MakeLabel("", "% transm. max", plot), 2, 0), pf->addWidget(EditYmin, 2, 1);
    pf->addWidget(RadioButtonSelected, 3, 0), pf->addWidget(RadioButtonAll, 3, 1);
    left->addWidget(plot);

    // Exact tilt.
    ButtonFilterInclination = MakeButton("ButtonFilterInclination", "Compute exact tilt for a filter", this);
    left->addWidget(ButtonFilterInclination);
    GroupBoxExact = new QGroupBox("Exact tilt", this);
    GroupBoxExact->setObjectName("GroupBoxExact");
    auto* ef = new QGridLayout(GroupBoxExact);
    EditNameFilter = MakeEdit("EditNameFilter", GroupBoxExact);
    EditLambdaExact = MakeEdit("EditLambdaExact", GroupBoxExact);
    EditMean2 = Display("EditMean2", GroupBoxExact);
    EditTemp2 = Display("EditTemp2", GroupBoxExact);
    BitBtn1 = MakeButton("BitBtn1", "Execute &computation", GroupBoxExact);
    ef->addWidget(MakeLabel("", "Filter #", GroupBoxExact), 0, 0), ef->addWidget(EditNameFilter, 0, 1);
    ef->addWidget(MakeLabel("", "Lambda (A)", GroupBoxExact), 0, 2), ef->addWidget(EditLambdaExact, 0, 3);
    ef->addWidget(MakeLabel("", "Mean incli.", GroupBoxExact), 1, 0), ef->addWidget(EditMean2, 1, 1);
    ef->addWidget(MakeLabel("", "Temp.", GroupBoxExact), 1, 2), ef->addWidget(EditTemp2, 1, 3);
    ef->addWidget(BitBtn1, 2, 0, 1, 4);
    GroupBoxResult = new QGroupBox("Tilt", GroupBoxExact);
    GroupBoxResult->setObjectName("GroupBoxResult");
    auto* rf = new QGridLayout(GroupBoxResult);
    EditRdeg = Display("EditRdeg", GroupBoxResult);
    EditR50 = Display("EditR50", GroupBoxResult);
    EditR75 = Display("EditR75", GroupBoxResult);
    EditR100 = Display("EditR100", GroupBoxResult);
    rf->addWidget(MakeLabel("", "degrees", GroupBoxResult), 0, 0), rf->addWidget(EditRdeg, 0, 1);
    rf->addWidget(MakeLabel("", "mm raised: 50 mm", GroupBoxResult), 1, 0), rf->addWidget(EditR50, 1, 1);
    rf->addWidget(MakeLabel("", "75 mm", GroupBoxResult), 2, 0), rf->addWidget(EditR75, 2, 1);
    rf->addWidget(MakeLabel("", "100 mm", GroupBoxResult), 3, 0), rf->addWidget(EditR100, 3, 1);
    ef->addWidget(GroupBoxResult, 3, 0, 1, 4);
    left->addWidget(GroupBoxExact);
    left->addStretch(1);

    auto* buttons = new QHBoxLayout;
    ButtonExec = MakeButton("ButtonExec", "E&xecute", this);
    ButtonHelp = MakeButton("ButtonHelp", "&Help", this);
    ButtonAbort = MakeButton("ButtonAbort", "&Quit", this);
    ButtonExec->setDefault(true);
    buttons->addWidget(ButtonExec), buttons->addWidget(ButtonHelp), buttons->addWidget(ButtonAbort);
    outer->addLayout(buttons);

    // The picture.
    auto* right = new QVBoxLayout;
    const FilterPlotFrame frame;
    Image1 = MakeLabel("Image1", "", this);
    // The label is as large as the plot frame, so a click position can be compared directly with
    // the legend positions in the picture.
    Image1->setFixedSize(frame.width, frame.height);
    Image1->installEventFilter(this);
    LabelBlink = MakeLabel("LabelBlink", " Click on the filter label to blink the curve ", this);
    ButtonPrint = MakeButton("ButtonPrint", "Print window", this);
    ButtonSaveBMP = MakeButton("ButtonSaveBMP", "Save graph to BMP", this);
    right->addWidget(Image1);
    right->addWidget(LabelBlink);
    auto* pictureButtons = new QHBoxLayout;
    pictureButtons->addWidget(ButtonPrint), pictureButtons->addWidget(ButtonSaveBMP);
    right->addLayout(pictureButtons);
    right->addStretch(1);
    main->addLayout(right);

    // These connections use textEdited, which Qt emits for typing but not for setText. The update
    // buttons thus appear when the user changes an entry and not when the program fills it.
    auto showUpdate = [this] { ButtonUpdate->show(); };
    for (QLineEdit* e : {EditLambda0, EditVr, Editz, EditLambda1})
        connect(e, &QLineEdit::textEdited, this, showUpdate);
    for (QLineEdit* e : {EditFsN, EditIncli})
        connect(e, &QLineEdit::textEdited, this, [this] { ButtonUpdate2->show(); });
    // textChanged is used here because the copy in the tilt box must also follow a temperature set
    // by the program.
    connect(EditTemperature, &QLineEdit::textChanged, this, [this](const QString& t) { EditTemp2->setText(t); });
    // A tilt belongs to one filter and one wavelength. Changing either, by hand or by program,
    // hides the result so that it does not stand beside other inputs.
    connect(EditNameFilter, &QLineEdit::textChanged, this, [this] { GroupBoxResult->hide(); });
    connect(EditLambdaExact, &QLineEdit::textChanged, this, [this] { GroupBoxResult->hide(); });
    for (QRadioButton* r : {RadioButtonTelescope, RadioButtonAperture, RadioButtonInclination})
        connect(r, &QRadioButton::clicked, this, [this] {
            // The modes are 1 for telescope, 2 for aperture ratio and 3 for inclination. clicked
            // comes from the user and not from setChecked, so showing stored settings does not
            // start this handler.
            Settings.opticsMode = RadioButtonTelescope->isChecked() ? 1 : RadioButtonAperture->isChecked() ? 2 : 3;
            SelectTelescope();
        });
    connect(ComboBoxTelescope, &QComboBox::activated, this, [this] { SelectTelescope(); });
    for (QRadioButton* r : {RadioButtonVr, RadioButtonz, RadioButtonLambda})
        connect(r, &QRadioButton::clicked, this, [this] {
            Settings.lambdaMode = RadioButtonVr->isChecked() ? 1 : RadioButtonz->isChecked() ? 2 : 3;
            ShowLambdaMode();
        });
    connect(ButtonUpdate, &QPushButton::clicked, this, [this] {
        UpdateRedshifts();
        ButtonUpdate->hide();
    });
    connect(ButtonUpdate2, &QPushButton::clicked, this, [this] {
        // The typed aperture or inclination must be in Settings before the mean inclination is
        // computed from it.
        ReadFields();
        SelectTelescope();
        ButtonUpdate2->hide();
    });
    connect(ButtonFilterInclination, &QPushButton::clicked, this, [this] { GroupBoxExact->show(); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(ButtonExec, &QPushButton::clicked, this, [this] { ButtonExecClick(); });
    connect(ButtonHelp, &QPushButton::clicked, this, [] { OpenHelpPage(8, 8); });
    connect(ButtonAbort, &QPushButton::clicked, this, &QDialog::reject);
    connect(ButtonSaveBMP, &QPushButton::clicked, this, [this] { ButtonSaveBMPClick(); });
    connect(ButtonPrint, &QPushButton::clicked, this, [this] {
        QPrinter printer;
        QPrintDialog dialog(&printer, this);
        if (dialog.exec() != QDialog::Accepted) return;
        QPainter painter(&printer);
        render(&painter);
    });
}

void TFilterCurve::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous()) FormShow();
}

// Turns a press on the picture into a legend click. Returning true consumes the event, so the
// label does not see the press; other events go on to the base class.
bool TFilterCurve::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Image1 && event->type() == QEvent::MouseButtonPress) {
        const auto* m = static_cast<QMouseEvent*>(event);
        Image1MouseDown(static_cast<int>(m->position().x()), static_cast<int>(m->position().y()));
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Sets the defaults first and then lets the stored settings, if they can be read, replace them.
// The results, the picture and its buttons stay hidden until something has been computed.
void TFilterCurve::FormShow() {
    for (QWidget* w : std::initializer_list<QWidget*>{Image1, GroupBoxExact, GroupBoxResult, LabelBlink,
                                                      ButtonPrint, ButtonSaveBMP})
        w->hide();
    EditNameFilter->clear();
    EditLambdaExact->setText("6562.78");
    Settings = FilterCurveSettings{};
    ShowSettings();
    // This name stays when there are no stored settings; otherwise reading them shows the settings
    // again, with their own name.
    EditName->setText("?????");
    ReadFilterCurveSettings();
    SelectTelescope();
    // The boxes and Settings have just been brought into line, so there is nothing to update yet.
    ButtonUpdate->hide();
    ButtonUpdate2->hide();
}

// Every entry and choice from the settings.
void TFilterCurve::ShowSettings() {
    // Writing rounds the numbers to the decimals shown, and ReadFields later reads these texts
    // back. A value can therefore return slightly changed without any typing.
    const FilterCurveSettings& s = Settings;
    EditFsN->setText(Fixed("%.3f", s.apertureN));
    EditIncli->setText(Fixed("%.3f", s.inclination));
    EditMeanIncli->setText(Fixed("%.3f", s.meanInclination));
    EditMean2->setText(EditMeanIncli->text());
    EditLambda->setText(Fixed("%.3f", s.lambda));
    EditLambda0->setText(Fixed("%.3f", s.lambda0));
    EditLambda1->setText(Fixed("%.3f", s.observed));
    EditVr->setText(Fixed("%.3f", s.vr));
    Editz->setText(Fixed("%.3f", s.z));
    EditTemperature->setText(Fixed("%.1f", s.temperature));
    EditXmin->setText(Fixed("%.1f", s.xmin));
    EditXmax->setText(Fixed("%.1f", s.xmax));
    EditYmin->setText(Fixed("%.1f", s.cut));
    EditName->setText(Q(s.name));
    (s.opticsMode == 2 ? RadioButtonAperture : s.opticsMode == 3 ? RadioButtonInclination : RadioButtonTelescope)
        ->setChecked(true);
    // Telescopes are numbered from 1 and the items of the box from 0.
    ComboBoxTelescope->setCurrentIndex(s.telescope - 1);
    (s.allFilters ? RadioButtonAll : RadioButtonSelected)->setChecked(true);
    ShowLambdaMode();
}

// Checks the button of the current mode and opens its entry: 2 for the redshift, 3 for the
// observed wavelength, any other value for the radial velocity. The other two entries are disabled
// and greyed, but ReadFields still passes on their texts.
void TFilterCurve::ShowLambdaMode() {
    const int mode = Settings.lambdaMode;
    (mode == 2 ? RadioButtonz : mode == 3 ? RadioButtonLambda : RadioButtonVr)->setChecked(true);
    const QLineEdit* active = mode == 2 ? Editz : mode == 3 ? EditLambda1 : EditVr;
    for (QLineEdit* e : {EditVr, Editz, EditLambda1}) {
        e->setEnabled(e == active);
        QPalette p = e->palette();
        p.setColor(QPalette::Base, e == active ? QColor(Qt::white) : QColor(192, 192, 192));
        e->setPalette(p);
    }
}

// Passes the texts of the boxes to the parser, which updates Settings. A refused entry is named in
// a message and gives false.
bool TFilterCurve::ReadFields() {
    // The values are positional and must follow the order of the members of FilterCurveEntries.
    // The computed boxes for mean inclination and selected wavelength are read back too, so they
    // must already show the new results when this runs.
    const FilterCurveEntries e{EditMeanIncli->text().toStdString(), EditIncli->text().toStdString(),
                               EditFsN->text().toStdString(), EditVr->text().toStdString(),
                               Editz->text().toStdString(), EditLambda1->text().toStdString(),
                               EditLambda0->text().toStdString(), EditLambda->text().toStdString(),
                               EditTemperature->text().toStdString(), EditXmin->text().toStdString(),
                               EditXmax->text().toStdString(), EditYmin->text().toStdString(),
                               EditName->text().toStdString(), RadioButtonAll->isChecked()};
    if (const auto word = ReadFilterCurveFields(e, Settings)) {
        ShowGeneralError("Input field error", *word, "");
        return false;
    }
    return true;
}

// Recomputes the selected wavelength from the entries, shows it in the main and the tilt box, and
// moves the plotted range when the wavelength has changed. The new texts reach Settings at the
// next ReadFields.
void TFilterCurve::UpdateRedshifts() {
    // The old wavelength must be kept before ReadFields, which may change Settings.
    const QString remembered = Fixed("%.3f", Settings.lambda);
    ReadFields();
    const float lambda = SelectedLambda(Settings, CurrentParameters().clight);
    const QString shown = Fixed("%.3f", lambda);
    EditLambda->setText(shown);
    EditLambdaExact->setText(shown);
    // Compared as shown: a wavelength read back from its own text is not a new one.
    if (shown != remembered) {
        float xmin = 0, xmax = 0;
        RecentreRange(lambda, xmin, xmax);
        EditXmin->setText(Fixed("%.1f", xmin));
        EditXmax->setText(Fixed("%.1f", xmax));
    }
}

// Brings the optics part into line with the chosen mode and telescope, and recomputes the mean
// inclination. It also hides the last tilt, which was computed for the earlier inclination.
void TFilterCurve::SelectTelescope() {
    GroupBoxResult->hide();
    // When the blank item gives no telescope, Settings.telescope and the displayed dimensions keep
    // their previous values.
    if (const Telescope* t = TelescopeOf(ComboBoxTelescope->currentIndex() + 1)) {
        Settings.telescope = ComboBoxTelescope->currentIndex() + 1;
        EditFocale->setText(Fixed("%.2f", t->focal));
        EditDia1->setText(Fixed("%.2f", t->m1));
        EditDia2->setText(Fixed("%.2f", t->m2));
        LabelRemark->setText(Q(t->remark));
    }
    // Modes 2 and 3 depend on a typed entry, while mode 1 takes its figures from the chosen
    // telescope. The reading must come before the computation below, because it also hands over
    // the old mean inclination still shown in its box.
    if (Settings.opticsMode != 1) ReadFields();
    // The tilt computation takes the inclination shown, without waiting for an Execute.
    Settings.meanInclination = MeanInclination(Settings);
    const float incli = Settings.meanInclination;
    EditMeanIncli->setText(Fixed("%.3f", incli));
    EditMean2->setText(EditMeanIncli->text());
    const int mode = Settings.opticsMode;
    // Just the entries of the current mode are visible; the hidden ones keep their texts and are
    // still read.
    for (QWidget* w : std::initializer_list<QWidget*>{ComboBoxTelescope, EditFocale, EditDia1, EditDia2,
                                                      LabelRemark, LabelCm})
        w->setVisible(mode == 1);
    for (QWidget* w : std::initializer_list<QWidget*>{EditFsN, LabelFsN, LabelWarning}) w->setVisible(mode == 2);
    for (QWidget* w : std::initializer_list<QWidget*>{EditIncli, LabelIncli}) w->setVisible(mode == 3);
}

// Loads the settings of an earlier session. A file that is absent or cannot be parsed ends the
// reading quietly, and the boxes go on showing the defaults.
void TFilterCurve::ReadFilterCurveSettings() {
    std::ifstream in(FilterCurveSettingsFile(), std::ios::binary);
    if (!in) return;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!ParseFilterCurveSettings(text, Settings)) return;
    ShowSettings();
    // The tilt box starts with the stored wavelength in place of the fixed one set by FormShow.
    EditLambdaExact->setText(EditLambda->text());
}

// Reads the boxes first, so the file receives what is on the screen. ButtonExecClick also relies
// on this reading to bring the new wavelength and range into Settings before drawing.
void TFilterCurve::WriteFilterCurveSettings() {
    ReadFields();
    (void)ReplaceFileWhole(FilterCurveSettingsFile(), FormatFilterCurveSettings(Settings));
}

// The order matters. UpdateRedshifts and SelectTelescope write their results into the boxes,
// WriteFilterCurveSettings reads the boxes into Settings and stores them, and Redraw then works
// from Settings.
void TFilterCurve::ButtonExecClick() {
    UpdateRedshifts();
    SelectTelescope();
    WriteFilterCurveSettings();
    // A new Execute shows the filters hidden by earlier legend clicks again.
    Hidden.assign(kFilterCapacity, false);
    Image1->show();
    // The night sky data are kept in the member so that the redraws after legend clicks need not
    // read the file again.
    nightSky_ = ReadNightSkyFile(NightSkyFile());
    Redraw();
}

// Draws from Settings and the hidden flags without reading the boxes, so a legend click does not
// take in entries typed since they were last read.
void TFilterCurve::Redraw() {
    Plot = DrawFilterPlot(filters_, Settings, Hidden, nightSky_);
    Image1->setPixmap(QPixmap::fromImage(Plot.image));
    // The filter that the plot names as best is proposed for the tilt computation. With no such
    // filter the name already in the box stays.
    if (!Plot.bestName.empty()) EditNameFilter->setText(Q(Plot.bestName));
    LabelBlink->show();
    ButtonPrint->show();
    ButtonSaveBMP->show();
}

// A click on a filter's label hides its curve, and the next click on it shows the curve again.
// Before the first plot there is no legend to look in.
void TFilterCurve::Image1MouseDown(int x, int y) {
    if (Plot.image.isNull()) return;
    const int k = FilterLegendAt(Plot, x, y);
    // A negative index means that the click was not on a label; it must not reach Hidden as an
    // index.
    if (k < 0) return;
    Hidden[static_cast<std::size_t>(k)] = !Hidden[static_cast<std::size_t>(k)];
    Redraw();
}

// Computes the tilt that brings one filter to the wanted wavelength. The four results are cleared
// first, so after an error no earlier figures remain in them.
void TFilterCurve::BitBtn1Click() {
    for (QLineEdit* e : {EditRdeg, EditR50, EditR75, EditR100}) e->clear();
    const ExactTilt t = ComputeExactTilt(filters_, EditNameFilter->text().toStdString(),
                                         EditLambdaExact->text().toStdString(), Settings.temperature,
                                         Settings.meanInclination);
    if (!t.error.empty()) {
        // The error may have fewer than the three lines the message box takes; missing ones become
        // empty texts. An error of one line gives that line and two empty ones.
        const auto line = [&](std::size_t k) { return k < t.error.size() ? t.error[k] : std::string(); };
        ShowGeneralError(line(0), line(1), line(2));
        return;
    }
    EditRdeg->setText(Fixed("%.3f", t.tilt));
    EditR50->setText(Fixed("%.3f", t.r50));
    EditR75->setText(Fixed("%.3f", t.r75));
    EditR100->setText(Fixed("%.3f", t.r100));
    // Shown last, when the four figures are in place; a change of filter name or wavelength hides
    // the group again.
    GroupBoxResult->show();
}

// Saves the image of the last Redraw, with hidden curves left out as on the screen. Redraw is what
// makes this button visible, so a plot exists by then.
void TFilterCurve::ButtonSaveBMPClick() {
    const auto name = RunSharedFileDialog(SharedFileDialog::SaveDialogBmp, this,
                                          CurrentParameters().workingDirectory);
    if (!name) return;
    if (!SaveImageWhole(Plot.image, *name))
        ShowGeneralError("Impossible to save the graph", *name, "Check the directory and the free space");
}

}  // namespace qnw
