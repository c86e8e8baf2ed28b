/*
 * Builds the controls for choosing a smoothing kernel and keeps them in step with a
 * SmoothingDialogState held by reference. Picking a filter stores its kind in the state and runs
 * the dialog's update callback, which is meant to reach Refresh. Refresh reads the widgets into
 * the state, has the cells recomputed and writes the state back to the widgets, so whatever
 * changes the state directly must call Show before the next refresh, or the old widget texts win.
 * Saving and loading a user matrix follow the same cycle. The free functions at the end serve the
 * dialogs that hold these controls: file rows, file choice, printing and the placing of the grid.
 */
#include "cubeops/ui/kernel_controls.h"

#include <algorithm>

#include <QFontMetrics>

#include <QButtonGroup>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QBoxLayout>
#include <QScreen>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

#include "common/error_box.h"
#include "common/text_utils.h"
#include "nucleus/ui/small_dialogs.h"
#include "common/ui/widget_helpers.h"

namespace qnw {
namespace {

// Height of a grid row and least width of a column, in pixels. Refresh computes the grid's height
// from it, so the rows must keep exactly this size.
constexpr int kCellPixels = 30;

QFrame* Marker(QWidget* parent) {
    auto* f = new QFrame(parent);
    f->setFixedSize(10, 10);
    f->setAutoFillBackground(true);
    f->setStyleSheet("background-color: #00b000;");
    return f;
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

void ShowRefusal(const DialogRefusal& r) { ShowGeneralError(r.line1, r.line2, r.line3); }

// Row by row index into the state's cells: with 17 cells a side, row 1, column 2 is cell 19. Read
// and Show must both go through it so that a weight returns to the cell it came from.
std::size_t Cell(int row, int column) { return static_cast<std::size_t>(row * kKernelSide + column); }

}  // namespace

// The state is kept by reference and must outlive this object. The constructor only stores the
// callback and never runs it, so a dialog can finish its own layout before the first refresh.
KernelControls::KernelControls(SmoothingDialogState& state, QWidget* parent,
                               std::function<void()> update)
    : QObject(parent),
      GetValue(std::make_unique<TGetValuef>(parent)),
      ShowValueDialog([](TGetValuef& d) { d.exec(); }),
      state_(state),
      update_(std::move(update)) {
    // The grid with its four markers around it.
    GridArea = new QWidget(parent);
    auto* gridBox = new QGridLayout(GridArea);
    gridBox->setContentsMargins(0, 0, 0, 0);
    StringGrid1 = new QTableWidget(kKernelSide, kKernelSide, GridArea);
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
    // Measured with the reduced font, so the font must be settled first. A text 38 pixels wide
    // gives cells of 44, while one of 20 pixels falls back to the minimum of 30.
    const int cell = std::max(kCellPixels, QFontMetrics(small).horizontalAdvance("-0.625") + 6);
    StringGrid1->horizontalHeader()->setMinimumSectionSize(cell);
    StringGrid1->horizontalHeader()->setDefaultSectionSize(cell);
    StringGrid1->verticalHeader()->setMinimumSectionSize(kCellPixels);
    StringGrid1->verticalHeader()->setDefaultSectionSize(kCellPixels);
    // Each cell needs its item from the start: Read and Show use item(r, c) without testing for
    // null.
    for (int r = 0; r < kKernelSide; ++r)
        for (int c = 0; c < kKernelSide; ++c) StringGrid1->setItem(r, c, new QTableWidgetItem("0."));
    // The scroll bars are off, so the view must hold all the columns itself: cells of 44 pixels
    // make it 17 * 44 + 2 = 750 wide.
    StringGrid1->setFixedWidth(kKernelSide * cell + 2);
    Panel1 = Marker(GridArea);
    Panel2 = Marker(GridArea);
    Panel3 = Marker(GridArea);
    Panel4 = Marker(GridArea);
    // The markers sit at the middle of each side of the grid: Panel3 above, Panel1 left, Panel2
    // right, Panel4 below.
    gridBox->addWidget(Panel3, 0, 1, Qt::AlignHCenter);
    gridBox->addWidget(Panel1, 1, 0, Qt::AlignVCenter);
    gridBox->addWidget(StringGrid1, 1, 1);
    gridBox->addWidget(Panel2, 1, 2, Qt::AlignVCenter);
    gridBox->addWidget(Panel4, 2, 1, Qt::AlignHCenter);
    // Row 3 is empty and takes the spare height, which keeps the markers close to the grid when
    // the dialog grows.
    gridBox->setRowStretch(3, 1);

    FilterArea = new QGroupBox(parent);
    auto* filters = new QGridLayout(FilterArea);
    RadioButtonSquare = new QRadioButton("Square        pixels=", FilterArea);
    RadioButtonGauss = new QRadioButton("Gaussian   FWHM=", FilterArea);
    RadioButtonLorentz = new QRadioButton("Lorentzian FWHM=", FilterArea);
    RadioButton5pix = new QRadioButton(FilterArea);
    RadioButtonUser = new QRadioButton(FilterArea);
    // The group makes the five radio buttons exclusive, so checking one from code, as the lists
    // and the FWHM edits do, also clears the others.
    auto* group = new QButtonGroup(this);
    for (QRadioButton* b :
         {RadioButtonSquare, RadioButtonGauss, RadioButtonLorentz, RadioButton5pix, RadioButtonUser})
        group->addButton(b);
    ComboBoxSquare = new QComboBox(FilterArea);
    // The position in the list is what the state stores as squareItem, and Refresh compares it
    // with kSquareTypeYourself, so the items must be added in table order.
    for (const SquareSizeItem& item : kSquareSizeItems) ComboBoxSquare->addItem(item.text);
    ComboBoxOther = new QComboBox(FilterArea);
    for (const char* name : kPredefinedKernelNames) ComboBoxOther->addItem(name);
    Esigma = new QLineEdit(FilterArea);
    Ewidth = new QLineEdit(FilterArea);
    filters->addWidget(RadioButtonSquare, 0, 0);
    filters->addWidget(ComboBoxSquare, 0, 1);
    filters->addWidget(RadioButtonGauss, 1, 0);
    filters->addWidget(Esigma, 1, 1);
    filters->addWidget(RadioButtonLorentz, 2, 0);
    filters->addWidget(Ewidth, 2, 1);
    filters->addWidget(RadioButton5pix, 3, 0);
    filters->addWidget(ComboBoxOther, 3, 1);
    filters->addWidget(RadioButtonUser, 4, 0);

    Edition = new QLabel("Cells edition allowed !", parent);
    Edition->setStyleSheet("color: red;");

    Actions = new QWidget(parent);
    auto* actions = new QHBoxLayout(Actions);
    actions->setContentsMargins(0, 0, 0, 0);
    ButtonUpdate = new QPushButton("&Update matrix", Actions);
    ButtonPrint = new QPushButton("&Print matrix", Actions);
    ButtonSave = new QPushButton("&Save user values", Actions);
    ButtonLoad = new QPushButton("&Load user values", Actions);
    for (QPushButton* b : {ButtonUpdate, ButtonPrint, ButtonSave, ButtonLoad}) actions->addWidget(b);

    const std::pair<QObject*, const char*> names[] = {
        {StringGrid1, "StringGrid1"}, {Panel1, "Panel1"}, {Panel2, "Panel2"}, {Panel3, "Panel3"},
        {Panel4, "Panel4"}, {Edition, "Edition"}, {RadioButtonSquare, "RadioButtonSquare"},
        {RadioButtonGauss, "RadioButtonGauss"}, {RadioButtonLorentz, "RadioButtonLorentz"},
        {RadioButton5pix, "RadioButton5pix"}, {RadioButtonUser, "RadioButtonUser"},
        {ComboBoxSquare, "ComboBoxSquare"}, {ComboBoxOther, "ComboBoxOther"}, {Esigma, "Esigma"},
        {Ewidth, "Ewidth"}, {ButtonUpdate, "ButtonUpdate"}, {ButtonPrint, "ButtonPrint"},
        {ButtonSave, "ButtonSave"}, {ButtonLoad, "ButtonLoad"}};
    for (const auto& [object, name] : names) object->setObjectName(name);

    // Only the user's own actions count: refreshing the controls emits nothing here.
    connect(RadioButtonSquare, &QRadioButton::clicked, this, [this] { Select(kFilterSquare); });
    connect(RadioButtonGauss, &QRadioButton::clicked, this, [this] { Select(kFilterGauss); });
    connect(RadioButtonLorentz, &QRadioButton::clicked, this, [this] { Select(kFilterLorentz); });
    connect(RadioButton5pix, &QRadioButton::clicked, this, [this] { Select(kFilterPredefined); });
    connect(RadioButtonUser, &QRadioButton::clicked, this, [this] { Select(kFilterUser); });
    // activated comes only from the user, and also when the current entry is picked again, so the
    // same size can be applied twice. setChecked emits no clicked signal, so Select runs once.
    connect(ComboBoxSquare, &QComboBox::activated, this, [this] {
        RadioButtonSquare->setChecked(true);
        Select(kFilterSquare);
    });
    connect(ComboBoxOther, &QComboBox::activated, this, [this] {
        RadioButton5pix->setChecked(true);
        Select(kFilterPredefined);
    });
    // A typed FWHM selects its filter; the grid follows at the next refresh.
    connect(Esigma, &QLineEdit::textEdited, this, [this] {
        RadioButtonGauss->setChecked(true);
        // Select is not called here, because it would refresh on each keystroke and evaluate
        // half-typed numbers such as "2.".
        state_.filterKind = kFilterGauss;
    });
    connect(Ewidth, &QLineEdit::textEdited, this, [this] {
        RadioButtonLorentz->setChecked(true);
        state_.filterKind = kFilterLorentz;
    });
    connect(ButtonUpdate, &QPushButton::clicked, this, [this] { update_(); });
    connect(ButtonPrint, &QPushButton::clicked, this, [parent] { PrintWindow(parent); });
    // ButtonSave is not connected here, since SaveMatrix needs a title that only the dialog can
    // give.
    connect(ButtonLoad, &QPushButton::clicked, this, &KernelControls::LoadMatrix);
}

// Defined here rather than in the header because the unique_ptr needs the complete TGetValuef to
// delete it, and the header only declares that class.
KernelControls::~KernelControls() = default;

// The kind is stored before the callback runs, because Refresh decides from it what to ask,
// compute and enable.
void KernelControls::Select(int kind) {
    state_.filterKind = kind;
    update_();
}

// Copies the texts as they stand, without checking them, and includes the rows hidden in spectral
// mode. The filter kind is not read from the radio buttons: their handlers have already stored it.
void KernelControls::Read() {
    state_.squareItem = ComboBoxSquare->currentIndex();
    state_.otherItem = ComboBoxOther->currentIndex();
    state_.esigma = Esigma->text().toStdString();
    state_.ewidth = Ewidth->text().toStdString();
    for (int r = 0; r < kKernelSide; ++r)
        for (int c = 0; c < kKernelSide; ++c) state_.cells[Cell(r, c)] = StringGrid1->item(r, c)->text().toStdString();
}

void KernelControls::Show() {
    QRadioButton* radios[] = {RadioButtonSquare, RadioButtonGauss, RadioButtonLorentz,
                              RadioButton5pix, RadioButtonUser};
    // The array follows the order of the filter kinds, which count from 1, so kind 1 checks
    // radios[0]. A kind outside the range leaves the radio buttons as they are.
    if (state_.filterKind >= kFilterSquare && state_.filterKind <= kFilterUser)
        radios[state_.filterKind - 1]->setChecked(true);
    ComboBoxSquare->setCurrentIndex(state_.squareItem);
    ComboBoxOther->setCurrentIndex(state_.otherItem);
    Esigma->setText(Q(state_.esigma));
    Ewidth->setText(Q(state_.ewidth));
    for (int r = 0; r < kKernelSide; ++r)
        for (int c = 0; c < kKernelSide; ++c) StringGrid1->item(r, c)->setText(Q(state_.cells[Cell(r, c)]));
}

// The order matters: read the controls, ask for a typed size, recompute, show, and only then
// report errors.
void KernelControls::Refresh() {
    const bool spectral = state_.mode == kSmoothingSpectral;
    // Spectral mode needs a single row of weights. The other rows are hidden, not removed, so
    // their items remain for Read and Show.
    for (int r = 1; r < kKernelSide; ++r) StringGrid1->setRowHidden(r, spectral);
    // Gives 1 * 30 + 2 = 32 pixels in spectral mode and 17 * 30 + 2 = 512 otherwise.
    StringGrid1->setFixedHeight((spectral ? 1 : kKernelSide) * kCellPixels + 2);
    Panel1->setVisible(!spectral);
    Panel2->setVisible(!spectral);
    Panel4->setVisible(!spectral);

    // Must come before the cells are recomputed: Show rewrites the widgets from the state below,
    // and anything typed since the last refresh would be lost.
    Read();
    const bool user = state_.filterKind == kFilterUser;
    StringGrid1->setEnabled(user);
    Edition->setVisible(user);
    // Saving and loading stay off while the size is asked and the cells are recomputed; they come
    // back at the end, for the user kernel only.
    ButtonSave->setEnabled(false);
    ButtonLoad->setEnabled(false);
    // The size is asked at each refresh while this item is chosen, the Update button's included.
    // The edit's text is taken however the dialog was closed.
    if (state_.filterKind == kFilterSquare && state_.squareItem == kSquareTypeYourself) {
        ShowValueDialog(*GetValue);
        state_.typedSize = GetValue->Edit1->text().toStdString();
    }
    const SmoothingRefresh refresh = RefreshSmoothingCells(state_);
    // After a refusal the edit takes the state's text, so that the next showing starts from the
    // same size as the state.
    if (refresh.typedSizeRefused) GetValue->Edit1->setText(Q(state_.typedSize));
    Show();
    ButtonSave->setEnabled(user);
    ButtonLoad->setEnabled(user);
    // Reported after Show, so the grid behind the error box already holds the refreshed cells.
    if (refresh.ErrorBox()) ShowRefusal(CellErrorLines());
    ButtonUpdate->setDefault(true);
}

void KernelControls::SaveMatrix(const char* title) {
    // The refresh brings the latest cell texts into the state, which is what gets written. A
    // cancelled file choice then leaves the files untouched.
    update_();
    const std::optional<std::string> chosen =
        RunSharedFileDialog(SharedFileDialog::SaveDialogTxt, qobject_cast<QWidget*>(parent()));
    if (!chosen) return;
    if (const MaybeRefusal refusal = SaveUserMatrix(state_, *chosen, title)) ShowRefusal(*refusal);
}

// Unlike SaveMatrix, it hands the refusal to the caller instead of showing it. An empty result
// means either saved or cancelled, and the caller cannot tell which.
MaybeRefusal KernelControls::SaveAtExecute(const char* title) {
    update_();
    const std::optional<std::string> chosen =
        RunSharedFileDialog(SharedFileDialog::SaveDialogTxt, qobject_cast<QWidget*>(parent()));
    return chosen ? SaveUserMatrix(state_, *chosen, title) : std::nullopt;
}

void KernelControls::LoadMatrix() {
    const std::optional<std::string> chosen =
        RunSharedFileDialog(SharedFileDialog::OpenDialogTxt, qobject_cast<QWidget*>(parent()));
    if (chosen) {
        const MaybeRefusal refusal = LoadUserMatrix(state_, *chosen);
        // Must precede update_: the refresh begins by reading the grid, and would replace the
        // loaded cells with the old ones still on screen.
        Show();
        if (refusal) ShowRefusal(*refusal);
    }
    update_();
}

// The widgets belong to `parent`, but the returned layout has no parent until the caller places
// it. The labels are left empty for the caller's captions.
QGridLayout* MakeFileRows(QWidget* parent, QLabel*& label4, QPushButton*& button4, QLineEdit*& efi,
                          QLabel*& label5, QPushButton*& button5, QLineEdit*& efo) {
    auto* files = new QGridLayout;
    label4 = new QLabel(parent);
    label5 = new QLabel(parent);
    button4 = new QPushButton("Choose  f&ile", parent);
    button5 = new QPushButton("Ch&oose  file", parent);
    efi = new QLineEdit(parent);
    efo = new QLineEdit(parent);
    for (QLineEdit* e : {efi, efo}) {
        // Read-only because the edit shows a shortened name, which could not be turned back into a
        // path if it were changed by hand.
        e->setReadOnly(true);
        e->setMinimumWidth(260);
    }
    files->addWidget(label4, 0, 0);
    files->addWidget(button4, 0, 1);
    files->addWidget(efi, 0, 2);
    files->addWidget(label5, 1, 0);
    files->addWidget(button5, 1, 1);
    files->addWidget(efo, 1, 2);
    const std::pair<QObject*, const char*> names[] = {{label4, "Label4"}, {label5, "Label5"},
                                                      {button4, "Button4"}, {button5, "Button5"},
                                                      {efi, "Efi"}, {efo, "Efo"}};
    for (const auto& [object, name] : names) object->setObjectName(name);
    return files;
}

void PrintWindow(QWidget* window) {
    QPrinter printer;
    QPrintDialog dialog(&printer, window);
    dialog.setObjectName("PrintDialog1");
    if (dialog.exec() != QDialog::Accepted) return;
    QPainter painter(&printer);
    const QRect page = painter.viewport();
    // The smaller ratio keeps the whole window on the page without distortion: a 1200 x 800 window
    // on a 4800 x 6800 page has ratios 4 and 8.5, and is scaled by 4.
    const double scale = std::min(static_cast<double>(page.width()) / window->width(),
                                  static_cast<double>(page.height()) / window->height());
    painter.scale(scale, scale);
    window->render(&painter);
}

// `name` and `edit` change together, and only once a file is chosen and passes the check; a cancel
// or a refusal leaves both as they were.
bool ChooseDataFile(QWidget* parent, SharedFileDialog which, std::string& name, QLineEdit* edit,
                    std::size_t room, MaybeRefusal (*check)(const std::string&)) {
    const std::optional<std::string> chosen = RunSharedFileDialog(which, parent);
    if (!chosen) return false;
    if (check) {
        if (const MaybeRefusal refusal = check(*chosen)) {
            ShowRefusal(*refusal);
            return false;
        }
    }
    // The full name goes to `name` and only the shortened one to the edit, so later steps must use
    // `name`.
    name = *chosen;
    edit->setText(Q(AbbreviateText(*chosen, room)));
    return true;
}

void PlaceKernelBesideFields(QBoxLayout* columns, QWidget* body, QWidget* window) {
    // Starts from side by side at each call, so a window stacked earlier can return to one row on
    // a wider screen.
    columns->setDirection(QBoxLayout::LeftToRight);
    // The width side by side, of the grid as well while a showing has not made it visible
    // yet: the cells' sizes, not the layout's last arrangement.
    int wide = body->contentsMargins().left() + body->contentsMargins().right() +
               columns->contentsMargins().left() + columns->contentsMargins().right();
    for (int i = 0; i < columns->count(); ++i) {
        QLayoutItem* item = columns->itemAt(i);
        // Spacing counts between items only, hence not before the first. A negative spacing counts
        // as zero.
        if (i > 0) wide += std::max(0, columns->spacing());
        if (QWidget* w = item->widget()) wide += w->sizeHint().width();
        else if (QLayout* l = item->layout()) wide += l->sizeHint().width();
    }
    const QScreen* shown = window->screen();
    const QMargins margins = window->layout() ? window->layout()->contentsMargins() : QMargins();
    // With no known screen the row stays side by side. BottomToTop puts the grid, the first item,
    // at the bottom without moving any item in the layout.
    if (shown && wide + margins.left() + margins.right() + kAssumedWindowFrame.width() >
                     shown->availableGeometry().width())
        columns->setDirection(QBoxLayout::BottomToTop);
}

}  // namespace qnw
