#include "cubeops/ui/smoothing_dialog.h"

#include <algorithm>
#include <QFontMetrics>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "common/error_box.h"
#include "common/help_pages.h"
#include "common/text_utils.h"
#include "nucleus/ui/small_dialogs.h"

namespace qnw {
namespace {

constexpr int kCellPixels = 30;
constexpr std::size_t kShownRoom = 36;

QFrame* Marker(QWidget* parent, int w, int h) {
    auto* f = new QFrame(parent);
    f->setFixedSize(w, h);
    f->setAutoFillBackground(true);
    f->setStyleSheet("background-color: #00b000;");
    return f;
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

void ShowRefusal(const DialogRefusal& r) { ShowGeneralError(r.line1, r.line2, r.line3); }

}  // namespace

TFctSmoothing::TFctSmoothing(QWidget* parent)
    : TFunctionDialog("B09 QNw spatial smoothing", "2D or 3D spatial smoothing", "B09", 2, 9,
                      parent),
      GetValue(std::make_unique<TGetValuef>(this)),
      ShowValueDialog([](TGetValuef& d) { d.exec(); }) {
    setObjectName("TFctSmoothing");
    Label2 = LabelTitle;
    Label2->setObjectName("Label2");

    auto* body = new QWidget(this);
    auto* columns = new QHBoxLayout(body);

    // The grid with its four markers around it.
    auto* gridBox = new QGridLayout;
    StringGrid1 = new QTableWidget(kKernelSide, kKernelSide, body);
    StringGrid1->setObjectName("StringGrid1");
    StringGrid1->horizontalHeader()->hide();
    StringGrid1->verticalHeader()->hide();
    StringGrid1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    StringGrid1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QFont small = StringGrid1->font();
    small.setPointSizeF(small.pointSizeF() * 0.75);
    StringGrid1->setFont(small);
    // Every weight shows whole on one line ("0.625", "10.0", "-2."): the cells are as wide
    // as the widest such text in the grid's font, never cut or wrapped.
    StringGrid1->setWordWrap(false);
    StringGrid1->setTextElideMode(Qt::ElideNone);
    const int cell = std::max(kCellPixels, QFontMetrics(small).horizontalAdvance("-0.625") + 6);
    StringGrid1->horizontalHeader()->setMinimumSectionSize(cell);
    StringGrid1->verticalHeader()->setMinimumSectionSize(kCellPixels);
    StringGrid1->horizontalHeader()->setDefaultSectionSize(cell);
    StringGrid1->verticalHeader()->setDefaultSectionSize(kCellPixels);
    for (int r = 0; r < kKernelSide; ++r)
        for (int c = 0; c < kKernelSide; ++c) StringGrid1->setItem(r, c, new QTableWidgetItem("0."));
    StringGrid1->setFixedWidth(kKernelSide * cell + 2);
    Panel1 = Marker(body, 10, 10);
    Panel2 = Marker(body, 10, 10);
    Panel3 = Marker(body, 10, 10);
    Panel4 = Marker(body, 10, 10);
    gridBox->addWidget(Panel3, 0, 1, Qt::AlignHCenter);
    gridBox->addWidget(Panel1, 1, 0, Qt::AlignVCenter);
    gridBox->addWidget(StringGrid1, 1, 1);
    gridBox->addWidget(Panel2, 1, 2, Qt::AlignVCenter);
    gridBox->addWidget(Panel4, 2, 1, Qt::AlignHCenter);
    auto* left = new QVBoxLayout;
    left->addLayout(gridBox);
    left->addStretch();
    columns->addLayout(left);

    // Files, filters and the grid's actions.
    auto* right = new QVBoxLayout;
    auto* files = new QGridLayout;
    Label4 = new QLabel(body);
    Label5 = new QLabel(body);
    Button4 = new QPushButton("Choose  f&ile", body);
    Button5 = new QPushButton("Ch&oose  file", body);
    Efi = new QLineEdit(body);
    Efo = new QLineEdit(body);
    for (QLineEdit* e : {Efi, Efo}) {
        e->setReadOnly(true);
        e->setMinimumWidth(260);
    }
    files->addWidget(Label4, 0, 0);
    files->addWidget(Button4, 0, 1);
    files->addWidget(Efi, 0, 2);
    files->addWidget(Label5, 1, 0);
    files->addWidget(Button5, 1, 1);
    files->addWidget(Efo, 1, 2);
    right->addLayout(files);

    auto* filters = new QGridLayout;
    RadioButtonSquare = new QRadioButton("Square        pixels=", body);
    RadioButtonGauss = new QRadioButton("Gaussian   FWHM=", body);
    RadioButtonLorentz = new QRadioButton("Lorentzian FWHM=", body);
    RadioButton5pix = new QRadioButton("Smoothing 5 pix", body);
    RadioButtonUser = new QRadioButton("User smoothing", body);
    auto* group = new QButtonGroup(this);
    for (QRadioButton* b :
         {RadioButtonSquare, RadioButtonGauss, RadioButtonLorentz, RadioButton5pix, RadioButtonUser})
        group->addButton(b);
    ComboBoxSquare = new QComboBox(body);
    for (const SquareSizeItem& item : kSquareSizeItems) ComboBoxSquare->addItem(item.text);
    ComboBoxOther = new QComboBox(body);
    for (const char* name : kPredefinedKernelNames) ComboBoxOther->addItem(name);
    Esigma = new QLineEdit(body);
    Ewidth = new QLineEdit(body);
    filters->addWidget(RadioButtonSquare, 0, 0);
    filters->addWidget(ComboBoxSquare, 0, 1);
    filters->addWidget(RadioButtonGauss, 1, 0);
    filters->addWidget(Esigma, 1, 1);
    filters->addWidget(RadioButtonLorentz, 2, 0);
    filters->addWidget(Ewidth, 2, 1);
    filters->addWidget(RadioButton5pix, 3, 0);
    filters->addWidget(ComboBoxOther, 3, 1);
    filters->addWidget(RadioButtonUser, 4, 0);
    right->addLayout(filters);

    LabelB18 = new QLabel(
        "To smooth gaussian or lorentzian larger than 17 channels, use function B18 (FFT convolution)",
        body);
    LabelB18->setWordWrap(true);
    LabelB18->setStyleSheet("color: white; background-color: red;");
    Edition = new QLabel("Cells edition allowed !", body);
    Edition->setStyleSheet("color: red;");
    right->addWidget(LabelB18);
    right->addWidget(Edition);
    for (const char* note : {"Every filter but the square is limited to 17 pixels.",
                             "User smoothing starts from the kernel shown; its cells can then be "
                             "edited, saved and loaded.",
                             "At Execute the user values are written to a text file, which the "
                             "statement names."})
        right->addWidget(new QLabel(note, body));

    auto* actions = new QHBoxLayout;
    ButtonUpdate = new QPushButton("&Update matrix", body);
    ButtonPrint = new QPushButton("&Print matrix", body);
    ButtonSave = new QPushButton("&Save user values", body);
    ButtonLoad = new QPushButton("&Load user values", body);
    for (QPushButton* b : {ButtonUpdate, ButtonPrint, ButtonSave, ButtonLoad}) actions->addWidget(b);
    right->addLayout(actions);
    CheckBoxMask = new QCheckBox("Use an execution mask", body);
    right->addWidget(CheckBoxMask);
    right->addStretch();
    columns->addLayout(right);

    // Before the dialog's own buttons, in the scrolled area of the fields.
    AddWidgetRow(body);

    const std::pair<QObject*, const char*> names[] = {
        {Panel1, "Panel1"}, {Panel2, "Panel2"}, {Panel3, "Panel3"}, {Panel4, "Panel4"},
        {Label4, "Label4"}, {Label5, "Label5"}, {LabelB18, "LabelB18"}, {Edition, "Edition"},
        {RadioButtonSquare, "RadioButtonSquare"}, {RadioButtonGauss, "RadioButtonGauss"},
        {RadioButtonLorentz, "RadioButtonLorentz"}, {RadioButton5pix, "RadioButton5pix"},
        {RadioButtonUser, "RadioButtonUser"}, {ComboBoxSquare, "ComboBoxSquare"},
        {ComboBoxOther, "ComboBoxOther"}, {Esigma, "Esigma"}, {Ewidth, "Ewidth"},
        {ButtonUpdate, "ButtonUpdate"}, {ButtonPrint, "ButtonPrint"}, {ButtonSave, "ButtonSave"},
        {ButtonLoad, "ButtonLoad"}, {Button4, "Button4"}, {Button5, "Button5"}, {Efi, "Efi"},
        {Efo, "Efo"}, {CheckBoxMask, "CheckBoxMask"}};
    for (const auto& [object, name] : names) object->setObjectName(name);

    // Only the user's own actions count: refreshing the controls emits nothing here.
    connect(RadioButtonSquare, &QRadioButton::clicked, this, [this] { SelectFilter(kFilterSquare); });
    connect(RadioButtonGauss, &QRadioButton::clicked, this, [this] { SelectFilter(kFilterGauss); });
    connect(RadioButtonLorentz, &QRadioButton::clicked, this, [this] { SelectFilter(kFilterLorentz); });
    connect(RadioButton5pix, &QRadioButton::clicked, this, [this] { SelectFilter(kFilterPredefined); });
    connect(RadioButtonUser, &QRadioButton::clicked, this, [this] { SelectFilter(kFilterUser); });
    connect(ComboBoxSquare, &QComboBox::activated, this, [this] {
        RadioButtonSquare->setChecked(true);
        SelectFilter(kFilterSquare);
    });
    connect(ComboBoxOther, &QComboBox::activated, this, [this] {
        RadioButton5pix->setChecked(true);
        SelectFilter(kFilterPredefined);
    });
    // A typed FWHM selects its filter; the grid follows at the next refresh.
    connect(Esigma, &QLineEdit::textEdited, this, [this] {
        RadioButtonGauss->setChecked(true);
        State.filterKind = kFilterGauss;
    });
    connect(Ewidth, &QLineEdit::textEdited, this, [this] {
        RadioButtonLorentz->setChecked(true);
        State.filterKind = kFilterLorentz;
    });
    connect(ButtonUpdate, &QPushButton::clicked, this, &TFctSmoothing::UpdateSmoothingDialog);
    connect(ButtonPrint, &QPushButton::clicked, this, &TFctSmoothing::PrintForm);
    connect(ButtonSave, &QPushButton::clicked, this, &TFctSmoothing::SaveSmoothingMatrix);
    connect(ButtonLoad, &QPushButton::clicked, this, &TFctSmoothing::LoadSmoothingMatrix);
    connect(Button4, &QPushButton::clicked, this, &TFctSmoothing::ChooseInput);
    connect(Button5, &QPushButton::clicked, this, &TFctSmoothing::ChooseOutput);
    // The page follows the mode, not the page fixed at construction.
    disconnect(ButtonHelp, &QPushButton::clicked, nullptr, nullptr);
    connect(ButtonHelp, &QPushButton::clicked, this,
            [this] { OpenHelpPage(2, State.mode == kSmoothingSpectral ? 8 : 9); });

    ResetSmoothingDialog();
    UpdateSmoothingDialog();
}

TFctSmoothing::~TFctSmoothing() = default;

void TFctSmoothing::ShowForMenu(int mode) {
    SetMode(mode);
    ResetSmoothingDialog();
    UpdateSmoothingDialog();
    TFunctionDialog::ShowForMenu(mode);
}

void TFctSmoothing::ResetSmoothingDialog() {
    ResetSmoothingState(State);
    ShowState();
    Efi->clear();
    Efo->clear();
    CheckBoxMask->setChecked(false);
}

void TFctSmoothing::LoadDefaults() {
    State.inputName.clear();
    State.outputName.clear();
    Efi->clear();
    Efo->clear();
    CheckBoxMask->setChecked(false);
    const bool spectral = State.mode == kSmoothingSpectral;
    LabelQnwT1->setText(spectral ? "B08" : "B09");
    setWindowTitle(spectral ? "B08 QNw spectral smoothing" : "B09 QNw spatial smoothing");
    LabelB18->setVisible(spectral);
}

void TFctSmoothing::UpdateSmoothingDialog() {
    const bool spectral = State.mode == kSmoothingSpectral;
    for (int r = 1; r < kKernelSide; ++r) StringGrid1->setRowHidden(r, spectral);
    StringGrid1->setFixedHeight((spectral ? 1 : kKernelSide) * kCellPixels + 2);
    Panel1->setVisible(!spectral);
    Panel2->setVisible(!spectral);
    Panel4->setVisible(!spectral);
    Label2->setText(spectral ? "3D spectral smoothing" : "2D or 3D spatial smoothing");
    Label4->setText(spectral ? "Input 3D file" : "Input 2D or 3D file");
    Label5->setText(spectral ? "Output 3D file" : "Output 2D or 3D file");

    ReadControls();
    const bool user = State.filterKind == kFilterUser;
    StringGrid1->setEnabled(user);
    Edition->setVisible(user);
    ButtonSave->setEnabled(false);
    ButtonLoad->setEnabled(false);
    if (State.filterKind == kFilterSquare && State.squareItem == kSquareTypeYourself) {
        ShowValueDialog(*GetValue);
        State.typedSize = GetValue->Edit1->text().toStdString();
    }
    const SmoothingRefresh refresh = RefreshSmoothingCells(State);
    if (refresh.typedSizeRefused) GetValue->Edit1->setText(Q(State.typedSize));
    ShowState();
    if (user) {
        ButtonSave->setEnabled(true);
        ButtonLoad->setEnabled(true);
    }
    if (refresh.ErrorBox()) ShowRefusal(CellErrorLines());
    ButtonUpdate->setDefault(true);
    update();
}

void TFctSmoothing::ReadControls() {
    State.squareItem = ComboBoxSquare->currentIndex();
    State.otherItem = ComboBoxOther->currentIndex();
    State.esigma = Esigma->text().toStdString();
    State.ewidth = Ewidth->text().toStdString();
    for (int r = 0; r < kKernelSide; ++r)
        for (int c = 0; c < kKernelSide; ++c)
            State.cells[static_cast<std::size_t>(r * kKernelSide + c)] =
                StringGrid1->item(r, c)->text().toStdString();
}

void TFctSmoothing::ShowState() {
    QRadioButton* radios[] = {RadioButtonSquare, RadioButtonGauss, RadioButtonLorentz,
                              RadioButton5pix, RadioButtonUser};
    if (State.filterKind >= kFilterSquare && State.filterKind <= kFilterUser)
        radios[State.filterKind - 1]->setChecked(true);
    ComboBoxSquare->setCurrentIndex(State.squareItem);
    ComboBoxOther->setCurrentIndex(State.otherItem);
    Esigma->setText(Q(State.esigma));
    Ewidth->setText(Q(State.ewidth));
    for (int r = 0; r < kKernelSide; ++r)
        for (int c = 0; c < kKernelSide; ++c)
            StringGrid1->item(r, c)->setText(Q(State.cells[static_cast<std::size_t>(r * kKernelSide + c)]));
}

void TFctSmoothing::SelectFilter(int kind) {
    State.filterKind = kind;
    UpdateSmoothingDialog();
}

void TFctSmoothing::ChooseInput() {
    const bool spectral = State.mode == kSmoothingSpectral;
    const std::optional<std::string> chosen = RunSharedFileDialog(
        spectral ? SharedFileDialog::OpenDialogData3D : SharedFileDialog::OpenDialogData2D3D, this);
    if (!chosen) return;
    State.inputName = *chosen;
    Efi->setText(Q(AbbreviateText(*chosen, kShownRoom)));
}

void TFctSmoothing::ChooseOutput() {
    const bool spectral = State.mode == kSmoothingSpectral;
    const std::optional<std::string> chosen = RunSharedFileDialog(
        spectral ? SharedFileDialog::SaveDialogData3D : SharedFileDialog::SaveDialogData2D3D, this);
    if (!chosen) return;
    if (const MaybeRefusal refusal = CheckSmoothingOutput(*chosen)) {
        ShowRefusal(*refusal);
        return;
    }
    State.outputName = *chosen;
    Efo->setText(Q(AbbreviateText(*chosen, kShownRoom)));
}

void TFctSmoothing::SaveSmoothingMatrix() {
    UpdateSmoothingDialog();
    const std::optional<std::string> chosen = RunSharedFileDialog(SharedFileDialog::SaveDialogTxt, this);
    if (!chosen) return;
    if (const MaybeRefusal refusal = SaveUserMatrix(State, *chosen)) ShowRefusal(*refusal);
}

void TFctSmoothing::LoadSmoothingMatrix() {
    const std::optional<std::string> chosen = RunSharedFileDialog(SharedFileDialog::OpenDialogTxt, this);
    if (chosen) {
        const MaybeRefusal refusal = LoadUserMatrix(State, *chosen);
        ShowState();
        if (refusal) ShowRefusal(*refusal);
    }
    UpdateSmoothingDialog();
}

std::variant<DialogRefusal, std::string> TFctSmoothing::ExecuteModel() {
    UpdateSmoothingDialog();  // its error boxes do not stop the statement
    if (const MaybeRefusal refusal = CheckSmoothingFiles(State)) return *refusal;
    if (State.filterKind == kFilterUser) {
        UpdateSmoothingDialog();
        const std::optional<std::string> chosen =
            RunSharedFileDialog(SharedFileDialog::SaveDialogTxt, this);
        // Cancelled: the statement names the matrix file saved or loaded last.
        if (chosen) {
            // A kernel that did not reach its file must not run from a stale one.
            if (const MaybeRefusal refusal = SaveUserMatrix(State, *chosen)) return *refusal;
        }
    }
    const DialogOutcome<SmoothingValues> outcome = ExecuteSmoothing(State);
    if (const auto* refusal = std::get_if<DialogRefusal>(&outcome)) return *refusal;
    Values = std::get<SmoothingValues>(outcome);
    Values.maskKeys = AskMaskKeys(CheckBoxMask->isChecked());
    return BuildSmoothingMacro(Values);
}

void TFctSmoothing::PrintForm() {
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    dialog.setObjectName("PrintDialog1");
    if (dialog.exec() != QDialog::Accepted) return;
    QPainter painter(&printer);
    const QRect page = painter.viewport();
    const double scale = std::min(static_cast<double>(page.width()) / width(),
                                  static_cast<double>(page.height()) / height());
    painter.scale(scale, scale);
    render(&painter);
}

}  // namespace qnw
