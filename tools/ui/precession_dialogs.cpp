/*
 * Builds and runs four windows for a list of sky objects: the list itself, a form for adding an
 * object, an air mass chart and a form for typing in a site. The list window owns the other three
 * and gives the chart its callbacks for asking for a site and for saving. The site in use is kept
 * only in the chart window, so the list window copies it from there whenever it writes a file. A
 * chart is made in two steps: the object is shown over a blank picture, then Execute computes and
 * draws. Adding or deleting an object, choosing a site or executing a chart rewrites the settings
 * file.
 */
#include "tools/ui/precession_dialogs.h"

#include <QComboBox>
#include <QDate>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include "common/error_box.h"
#include "common/help_pages.h"
#include "common/parameter_set.h"
#include "common/text_utils.h"
#include "common/ui/widget_helpers.h"
#include "nucleus/ui/shared_file_dialogs.h"
#include "tools/visibility_chart_drawing.h"

namespace qnw {
namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QLineEdit* e) { return e->text().toStdString(); }

// Plus is item 0, so setCurrentIndex(0) in the forms' reset code means a positive sign. The forms
// pass on the current text, not the index, so the two item texts are what the model code receives.
QComboBox* SignBox(const QString& name, QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->addItems({"+", "-"});
    return box;
}

// Packs the site for a file. Only degrees, minutes, seconds, LT-UT and the index into the site
// list go in; the decimal angles are left out because SiteOf works them out again.
QnrSite HeaderOf(const SiteFields& site, int index) {
    QnrSite h;
    h.siteIndex = index;
    h.latDeg = site.SiteLatDeg, h.latMin = site.SiteLatMin, h.latSec = site.SiteLatSec;
    h.longDeg = site.SiteLongDeg, h.longMin = site.SiteLongMin, h.longSec = site.SiteLongSec;
    h.ltUt = site.SiteLtUt;
    return h;
}

// Reverse of HeaderOf. The site index is not part of SiteFields, so callers must set ComboBoxSite
// from the header themselves.
SiteFields SiteOf(const QnrSite& h) {
    SiteFields s;
    s.SiteLatDeg = h.latDeg, s.SiteLatMin = h.latMin, s.SiteLatSec = h.latSec;
    s.SiteLongDeg = h.longDeg, s.SiteLongMin = h.longMin, s.SiteLongSec = h.longSec;
    s.SiteLtUt = h.ltUt;
    UpdateSiteDecimals(s);
    return s;
}

}  // namespace

// ---- TNewSite ----

TNewSite::TNewSite(QWidget* parent) : QDialog(parent) {
    setObjectName("TNewSite");
    setWindowTitle("H06c QNw new obsrving site");
    auto* v = new QVBoxLayout(this);
    v->addWidget(MakeTitle("LabelTitle", "Defining an observing site", this));
    auto* grid = new QGridLayout;
    ComboBoxLat = SignBox("ComboBoxLat", this);
    ComboBoxLong = SignBox("ComboBoxLong", this);
    EditLatd = MakeEdit("EditLatd", this), EditLatm = MakeEdit("EditLatm", this);
    EditLats = MakeEdit("EditLats", this), EditLongd = MakeEdit("EditLongd", this);
    EditLongm = MakeEdit("EditLongm", this), EditLongs = MakeEdit("EditLongs", this);
    EditTLTU = MakeEdit("EditTLTU", this);
    grid->addWidget(new QLabel("Latitude", this), 0, 0);
    grid->addWidget(ComboBoxLat, 0, 1);
    grid->addWidget(EditLatd, 0, 2), grid->addWidget(new QLabel("d", this), 0, 3);
    grid->addWidget(EditLatm, 0, 4), grid->addWidget(new QLabel("'", this), 0, 5);
    grid->addWidget(EditLats, 0, 6), grid->addWidget(new QLabel("\"", this), 0, 7);
    grid->addWidget(new QLabel("Longitude", this), 1, 0);
    grid->addWidget(ComboBoxLong, 1, 1);
    grid->addWidget(EditLongd, 1, 2), grid->addWidget(new QLabel("d", this), 1, 3);
    grid->addWidget(EditLongm, 1, 4), grid->addWidget(new QLabel("'", this), 1, 5);
    grid->addWidget(EditLongs, 1, 6), grid->addWidget(new QLabel("\"", this), 1, 7);
    grid->addWidget(new QLabel("LT - UT", this), 2, 0);
    grid->addWidget(EditTLTU, 2, 2);
    v->addLayout(grid);
    v->addWidget(new QLabel("  Note : longitude is negative to the west  ", this));
    auto* buttons = new QHBoxLayout;
    BitBtn1 = MakeButton("BitBtn1", "Acquire these values", this);
    BitBtn2 = MakeButton("BitBtn2", "&Quit without acquiring", this);
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    v->addLayout(buttons);
    // target_ is set only while Run is executing, so a click outside Run stores nothing. stored_
    // carries the outcome back to Run, because accept() is called for a refused site too and the
    // dialog result cannot tell the two apart.
    connect(BitBtn1, &QPushButton::clicked, this, [this] {
        // A refusal shows its box; either way the dialog closes.
        if (target_) stored_ = AcquireNewSite(Model(), *target_);
        accept();
    });
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

// Hands over the fields as raw text; no number is parsed here, so AcquireNewSite has to cope with
// empty or malformed input.
NewSiteModel TNewSite::Model() const {
    NewSiteModel m;
    m.SiteForClock = SiteForClock;
    m.ComboBoxLat = ComboBoxLat->currentText().toStdString();
    m.ComboBoxLong = ComboBoxLong->currentText().toStdString();
    m.EditLatd = S(EditLatd), m.EditLatm = S(EditLatm), m.EditLats = S(EditLats);
    m.EditLongd = S(EditLongd), m.EditLongm = S(EditLongm), m.EditLongs = S(EditLongs);
    m.EditTLTU = S(EditTLTU);
    return m;
}

// Runs the form modally and returns whether a site was stored in target. The fields start empty
// with plus signs, not with the target's present values. The caller's object is written through
// target_ by the Acquire button, so it must outlive the call.
bool TNewSite::Run(int siteForClock, SiteFields& target) {
    SiteForClock = siteForClock;
    for (QLineEdit* e : {EditLatd, EditLatm, EditLats, EditLongd, EditLongm, EditLongs, EditTLTU})
        e->clear();
    ComboBoxLat->setCurrentIndex(0);
    ComboBoxLong->setCurrentIndex(0);
    target_ = &target;
    // Cleared before exec so that quitting, or closing the window, does not report the result of
    // an earlier run.
    stored_ = false;
    exec();
    // The pointer is dropped as soon as the dialog closes, since the caller's object may not live
    // any longer than this call.
    target_ = nullptr;
    // The decimal angles are refreshed only for a stored site; otherwise target's decimals are
    // left alone.
    if (stored_) UpdateSiteDecimals(target);
    return stored_;
}

// ---- TVisibility ----

TVisibility::TVisibility(QWidget* parent) : QDialog(parent) {
    setObjectName("TVisibility");
    setWindowTitle("H06b QNw Object visibility");
    auto* v = new QVBoxLayout(this);
    v->addWidget(MakeTitle("LabelTitle", "Graph for precessions and object visibilitiy", this));
    auto* fields = new QGridLayout;
    EditName = MakeEdit("EditName", this), EditAlpha = MakeEdit("EditAlpha", this);
    EditDelta = MakeEdit("EditDelta", this), EditEpoch = MakeEdit("EditEpoch", this);
    for (QLineEdit* e : {EditName, EditAlpha, EditDelta, EditEpoch}) ShowAsDisplay(e);
    fields->addWidget(EditName, 0, 0), fields->addWidget(EditAlpha, 0, 1);
    fields->addWidget(EditDelta, 0, 2), fields->addWidget(EditEpoch, 0, 3);
    ComboBoxSite = new QComboBox(this);
    ComboBoxSite->setObjectName("ComboBoxSite");
    // Items are added in SiteListItem order, so the combo index is the very site index written to
    // the files. Reordering the sites would make existing files point at other ones.
    for (int i = 0; i < kSiteCount; ++i) ComboBoxSite->addItem(QString::fromUtf8(SiteListItem(i)));
    EditLatitude = MakeEdit("EditLatitude", this), EditLongitude = MakeEdit("EditLongitude", this);
    ShowAsDisplay(EditLatitude), ShowAsDisplay(EditLongitude);
    EditTLTU = MakeEdit("EditTLTU", this);
    fields->addWidget(new QLabel("Choose site", this), 1, 0);
    fields->addWidget(ComboBoxSite, 1, 1), fields->addWidget(EditLatitude, 1, 2);
    fields->addWidget(EditLongitude, 1, 3);
    fields->addWidget(new QLabel("Local Time - Universal Time (LT-UT)", this), 2, 0);
    fields->addWidget(EditTLTU, 2, 1);
    fields->addWidget(new QLabel("hours    Check LT-UT : value can change with seasons ! ", this), 2, 2, 1, 2);
    ComboBoxDay = new QComboBox(this), ComboBoxMonth = new QComboBox(this);
    ComboBoxYear = new QComboBox(this), ComboBoxHoursGraph = new QComboBox(this);
    ComboBoxDay->setObjectName("ComboBoxDay"), ComboBoxMonth->setObjectName("ComboBoxMonth");
    ComboBoxYear->setObjectName("ComboBoxYear");
    ComboBoxHoursGraph->setObjectName("ComboBoxHoursGraph");
    // These lists turn an index into a date by a fixed offset: day and month are index + 1, the
    // year is index + 2000. ShowObject and BitBtnExecClick both rely on that, so a change of the
    // first year must be made in all three places.
    for (int d = 1; d <= 31; ++d) ComboBoxDay->addItem(QString::number(d));
    ComboBoxMonth->addItems({"january", "february", "march", "april", "may", "june", "july",
                             "august", "september", "october", "november", "december"});
    for (int y = 2000; y <= 2050; ++y) ComboBoxYear->addItem(QString::number(y));
    // Index 1 means 24 hours in BitBtnExecClick and every other index 16, so the order of these
    // two items matters.
    ComboBoxHoursGraph->addItems({"16 hours", "24 hours"});
    auto* date = new QHBoxLayout;
    date->addWidget(new QLabel("Choose graph date", this));
    date->addWidget(ComboBoxDay), date->addWidget(ComboBoxMonth), date->addWidget(ComboBoxYear);
    date->addWidget(new QLabel("graph width", this)), date->addWidget(ComboBoxHoursGraph);
    date->addStretch();
    v->addLayout(fields);
    v->addLayout(date);
    LabelCompute = new QLabel("Press Execute to get the air mass curve", this);
    LabelComputing = new QLabel(" computing....", this);
    LabelNotVisible = new QLabel(" This object is not visible ! ", this);
    LabelNotVisible->setObjectName("LabelNotVisible");
    LabelReadout = new QLabel(this);
    LabelReadout->setObjectName("LabelReadout");
    auto* labels = new QHBoxLayout;
    for (QLabel* l : {LabelCompute, LabelComputing, LabelNotVisible, LabelReadout}) labels->addWidget(l);
    labels->addStretch();
    v->addLayout(labels);
    Image1 = new QLabel(this);
    Image1->setObjectName("Image1");
    Image1->setFixedSize(673, 393);
    Image1->setCursor(Qt::CrossCursor);
    // Without tracking, Qt sends mouse moves only while a button is held down, and the readout
    // would not follow a plain hover.
    Image1->setMouseTracking(true);
    // The label receives the mouse moves, not the dialog, so the dialog watches it through
    // eventFilter.
    Image1->installEventFilter(this);
    v->addWidget(Image1);
    auto* buttons = new QHBoxLayout;
    BitBtnExec = MakeButton("BitBtnExec", "E&xecute", this);
    ButtonSave = MakeButton("ButtonSave", "Save to BMP", this);
    ButtonPrint = MakeButton("ButtonPrint", "Print this window", this);
    ButtonHelp = MakeButton("ButtonHelp", "&Help", this);
    ButtonAbort = MakeButton("ButtonAbort", "&Quit", this);
    for (QPushButton* b : {BitBtnExec, ButtonSave, ButtonPrint, ButtonHelp, ButtonAbort})
        buttons->addWidget(b);
    v->addLayout(buttons);

    // activated fires only when the user picks an item, not on setCurrentIndex. The list window
    // can therefore set the index after reading a file without running the site selection and
    // replacing the site just read.
    connect(ComboBoxSite, &QComboBox::activated, this, [this](int i) { ComboBoxSiteChange(i); });
    connect(BitBtnExec, &QPushButton::clicked, this, [this] { BitBtnExecClick(); });
    connect(ButtonSave, &QPushButton::clicked, this, [this] { ButtonSaveClick(); });
    connect(ButtonPrint, &QPushButton::clicked, this, [this] { ButtonPrintClick(); });
    connect(ButtonHelp, &QPushButton::clicked, this, [] { OpenHelpPage(8, 6); });
    connect(ButtonAbort, &QPushButton::clicked, this, &QDialog::reject);
}

// Writes the angles from Site, not from the selection, so Site must be up to date before the call.
// The LT-UT field is touched only if the selection says so, which otherwise leaves what the user
// typed.
void TVisibility::ShowSiteTexts(const SiteSelection& s) {
    EditLatitude->setText(Q(FormatSiteAngle(Site.SiteLatDeg, Site.SiteLatMin, Site.SiteLatSec)));
    EditLongitude->setText(Q(FormatSiteAngle(Site.SiteLongDeg, Site.SiteLongMin, Site.SiteLongSec)));
    if (s.ltUtShown) EditTLTU->setText(Q(s.ltUtText));
}

// Prepares the window for one object without computing anything. It keeps its own copy of the
// entry, which Execute uses later, and puts back the blank picture and today's date each time.
void TVisibility::ShowObject(const TObjectEntry& o) {
    Object = o;
    LabelCompute->show();
    LabelComputing->hide();
    LabelNotVisible->hide();
    LabelReadout->clear();
    // The third argument is 1 here and 0 when the user picks a site. The returned selection is not
    // used, because the site fields are filled from Site further down.
    SelectSiteVisibility(Site, ComboBoxSite->currentIndex(), 1, RunSiteDialog);
    char text[96];
    EditName->setText(Q(o.Name));
    // %2.2d pads to two digits, while the seconds are not padded: 5, 7 and 3.5 give "05h 07m
    // 3.500s".
    std::snprintf(text, sizeof text, "%2.2dh %2.2dm %.3fs", o.AlphaH, o.AlphaM, static_cast<double>(o.AlphaS));
    EditAlpha->setText(text);
    // The sign is held apart from the degrees, so a declination between 0 and -1 degree keeps its
    // minus: sign other than 1 with 0, 30 and 0 gives "- 00d 30' 0.000"".
    std::snprintf(text, sizeof text, "%s %2.2dd %2.2d' %.3f\"", o.DeltaSign == 1 ? "+" : "-", o.DeltaD,
                  o.DeltaM, static_cast<double>(o.DeltaS));
    EditDelta->setText(text);
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(o.Epoch));
    EditEpoch->setText(text);
    UpdateSiteDecimals(Site);
    ShowSiteTexts(SiteSelection{});
    // LT-UT is written directly from Site, so the field shows the stored value whatever the empty
    // selection passed above contains.
    EditTLTU->setText(QString::number(Site.SiteLtUt));
    const QDate today = QDate::currentDate();
    ComboBoxDay->setCurrentIndex(today.day() - 1);
    ComboBoxMonth->setCurrentIndex(today.month() - 1);
    // The list covers 2000 to 2050, indexes 0 to 50. A clock outside that range gets the nearest
    // end: 2053 gives 53, clamped to 50, which shows 2050.
    ComboBoxYear->setCurrentIndex(std::clamp(today.year() - 2000, 0, 50));
    Picture = BlankChart();
    Image1->setPixmap(QPixmap::fromImage(Picture));
    // setup_ may still hold the previous object's chart, so this flag has to be reset together
    // with the picture; ShowReadout shows no air mass until Execute sets it to 1.
    ChartReady = 0;
}

// Takes the user's choice into Site, then refreshes the decimals and the texts, and saves last so
// that the file gets the finished site.
void TVisibility::ComboBoxSiteChange(int index) {
    const SiteSelection s = SelectSiteVisibility(Site, index, 0, RunSiteDialog);
    UpdateSiteDecimals(Site);
    ShowSiteTexts(s);
    if (RememberSite) RememberSite();
}

// Checks LT-UT first: on a refusal it returns false with the site, the picture and the saved file
// untouched. Otherwise it stores the value, computes, draws and returns true.
bool TVisibility::BitBtnExecClick() {
    const LtUtCheck c = CheckChartLtUt(S(EditTLTU));
    if (!c.ok) {
        ShowGeneralError(c.line1, c.line2, "");
        return false;
    }
    Site.SiteLtUt = c.ltUt;
    if (RememberSite) RememberSite();
    // The width is kept with setup_ because ShowReadout must use the one the chart was drawn with.
    // The user can change the combo afterwards without a redraw.
    graphHours_ = ComboBoxHoursGraph->currentIndex() == 1 ? 24 : 16;
    // PrepareVisibility below takes the decimal longitude and latitude, not the degree, minute and
    // second fields, so the decimals are brought up to date first.
    UpdateSiteDecimals(Site);
    setup_ = PrepareVisibility(Object, ComboBoxDay->currentIndex() + 1,
                               ComboBoxMonth->currentIndex() + 1, ComboBoxYear->currentIndex() + 2000,
                               Site.SiteLongitude, Site.SiteLatitude, Site.SiteLtUt);
    const ChartPicture chart = DrawVisibilityChart(
        setup_, graphHours_, ChartTitle(Object, setup_, ComboBoxSite->currentText().toStdString()));
    // Picture keeps the image for saving; the label only gets a pixmap made from it.
    Picture = chart.image;
    Image1->setPixmap(QPixmap::fromImage(Picture));
    LabelCompute->hide();
    LabelNotVisible->setVisible(!chart.visible);
    ChartReady = 1;
    return true;
}

// Turns a position within Image1 into time and air mass, using the setup and width of the last
// Execute. A negative air mass means there is nothing to show at that point, and the readout is
// cleared rather than left at its last value.
void TVisibility::ShowReadout(int x, int y) {
    float t = 0.0f;
    const float airMass = ChartAirMassAt(setup_, graphHours_, x, y, t);
    if (airMass < 0.0f || ChartReady != 1) {
        LabelReadout->clear();
        return;
    }
    LabelReadout->setText(Q(ReadoutText(t, airMass)));
}

bool TVisibility::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Image1 && event->type() == QEvent::MouseMove) {
        const auto* m = static_cast<QMouseEvent*>(event);
        ShowReadout(static_cast<int>(m->position().x()), static_cast<int>(m->position().y()));
    }
    // The move is passed on after the readout is updated, so the label still gets its events as
    // usual.
    return QDialog::eventFilter(watched, event);
}

// Writes the stored image, not a copy of the screen, so before Execute it saves the blank chart.
// Cancelling the file dialog does nothing.
void TVisibility::ButtonSaveClick() {
    const auto name = RunSharedFileDialog(SharedFileDialog::SaveDialogBmp, this,
                                          CurrentParameters().workingDirectory);
    if (!name) return;
    if (!SaveImageWhole(Picture, *name))
        ShowGeneralError("Impossible to save the chart", *name, "Check the directory and the free space");
}

void TVisibility::ButtonPrintClick() {
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted) return;
    QPainter painter(&printer);
    // Renders the whole dialog with its fields and buttons, not just the chart image, and at the
    // widget's own size unless the painter is scaled.
    render(&painter);
}

// ---- TNewPrecess ----

TNewPrecess::TNewPrecess(QWidget* parent) : QDialog(parent) {
    setObjectName("TNewPrecess");
    setWindowTitle("H06b QNw new object for precession");
    auto* v = new QVBoxLayout(this);
    v->addWidget(MakeTitle("LabelTitle", "New object for precession", this));
    auto* form = new QFormLayout;
    EditName = MakeEdit("EditName", this);
    form->addRow("Object name", EditName);
    // Puts several widgets on one form line. They already have the dialog as parent, and addRow
    // hands the layout to the form, so nothing here needs deleting.
    auto row = [&](const QString& label, std::initializer_list<QWidget*> widgets) {
        auto* h = new QHBoxLayout;
        for (QWidget* w : widgets) h->addWidget(w);
        form->addRow(label, h);
    };
    EditAh = MakeEdit("EditAh", this), EditAm = MakeEdit("EditAm", this), EditAs = MakeEdit("EditAs", this);
    row("Alpha (h m s)", {EditAh, EditAm, EditAs});
    ComboBoxDelta = SignBox("ComboBoxDelta", this);
    EditDd = MakeEdit("EditDd", this), EditDm = MakeEdit("EditDm", this), EditDs = MakeEdit("EditDs", this);
    row("Delta (d ' \")", {ComboBoxDelta, EditDd, EditDm, EditDs});
    EditEpoch = MakeEdit("EditEpoch", this);
    form->addRow("Epoch", EditEpoch);
    v->addLayout(form);
    auto* buttons = new QHBoxLayout;
    BitBtn1 = MakeButton("BitBtn1", "&Add this object to the list", this);
    BitBtn2 = MakeButton("BitBtn2", "&Quit without adding object", this);
    buttons->addWidget(BitBtn1), buttons->addWidget(BitBtn2);
    v->addLayout(buttons);
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] {
        AddCancelled = 1;
        reject();
    });
}

// Must be called before each exec, as ButtonAddClick does. Starting with AddCancelled at 1 makes
// the close box and Escape count as cancelling; only a successful Add sets it to 0.
void TNewPrecess::FormShow() {
    for (QLineEdit* e : {EditName, EditAh, EditAm, EditAs, EditDd, EditDm, EditDs}) e->clear();
    EditEpoch->setText("2000.");
    ComboBoxDelta->setCurrentIndex(0);
    AddCancelled = 1;
}

// CheckNewObject both validates the texts and fills Added. Added is meant to be read only when
// AddCancelled is 0.
void TNewPrecess::BitBtn1Click() {
    NewObjectFields f;
    f.EditName = S(EditName), f.EditAh = S(EditAh), f.EditAm = S(EditAm), f.EditAs = S(EditAs);
    f.ComboBoxDelta = ComboBoxDelta->currentText().toStdString();
    f.EditDd = S(EditDd), f.EditDm = S(EditDm), f.EditDs = S(EditDs), f.EditEpoch = S(EditEpoch);
    std::string error;
    if (!CheckNewObject(f, Added, error)) {
        ShowGeneralError(error, "", "");  // the dialog stays open with the fields as typed
        return;
    }
    AddCancelled = 0;
    accept();
}

// ---- TFctPrecess ----

TFctPrecess::TFctPrecess(QWidget* parent) : QDialog(parent) {
    setObjectName("TFctPrecess");
    setWindowTitle("H06 QNw Precessions and object visibility");
    // The three dialogs are made once as children of this window and reused, so they keep their
    // state between openings unless it is reset, and Qt deletes them with it.
    NewPrecess = new TNewPrecess(this);
    Visibility = new TVisibility(this);
    NewSite = new TNewSite(this);
    // The chart does not know the site form; it reaches it through this callback. The result of
    // Run is dropped, so the chart sees only whether the site itself has changed.
    Visibility->RunSiteDialog = [this](int forClock, SiteFields& site) { NewSite->Run(forClock, site); };
    // Saving the site rewrites the object list as well, since both share one file.
    Visibility->RememberSite = [this] { SaveSettingsList(); };
    // exec blocks, so OpenChart returns only once the chart is closed. Being a replaceable
    // callable, it lets the window be shown in some other way.
    ShowChart = [](TVisibility& chart) { chart.exec(); };

    auto* v = new QVBoxLayout(this);
    v->addWidget(MakeTitle("LabelTitle", "Precessions and object visibilitiy", this));
    auto* grid = new PreferringWidget<QTableWidget>(kObjectListSize, kGridColumns, this);
    StringGrid1 = grid;
    StringGrid1->setObjectName("StringGrid1");
    StringGrid1->verticalHeader()->hide();
    StringGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    StringGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    // The grid only displays ObjectList and is never read back, so an edit made in a cell would be
    // lost at the next FillGrid.
    StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    const int widths[kGridColumns] = {40, 156, 40, 40, 40, 21, 40, 40, 40, 57};
    // The listed widths add up to 514; with 12 pixels more for each of the ten columns they come
    // to 634.
    for (int c = 0; c < kGridColumns; ++c) StringGrid1->setColumnWidth(c, widths[c] + 12);
    QStringList header;
    for (const std::string& h : ObjectGridHeader()) header << Q(h);
    StringGrid1->setHorizontalHeaderLabels(header);
    // Every column whole beside the rows' scroll bar where the screen has room.
    grid->SetPreferredSize({grid->horizontalHeader()->length() + grid->verticalScrollBar()->sizeHint().width() +
                                2 * grid->frameWidth(),
                            300});
    StringGrid1->setMinimumSize(320, 200);
    v->addWidget(new QLabel(" Click in the array to seclect an object    Double click in the array to compute ", this));
    v->addWidget(StringGrid1, 1);
    auto* buttons = new QGridLayout;
    ButtonAdd = MakeButton("ButtonAdd", "Add a new object to the list", this);
    ButtonCompute = MakeButton("ButtonCompute", " select first object in the list ", this);
    ButtonDelete = MakeButton("ButtonDelete", "Delete selected object", this);
    ButtonSave = MakeButton("ButtonSave", "Save object array into a file", this);
    ButtonLoad = MakeButton("ButtonLoad", "Load object array from a file", this);
    ButtonHelp = MakeButton("ButtonHelp", "&Help", this);
    ButtonQuit = MakeButton("ButtonQuit", "&Quit", this);
    buttons->addWidget(ButtonAdd, 0, 0), buttons->addWidget(ButtonCompute, 0, 1);
    buttons->addWidget(ButtonDelete, 0, 2), buttons->addWidget(ButtonSave, 1, 0);
    buttons->addWidget(ButtonLoad, 1, 1), buttons->addWidget(ButtonHelp, 1, 2);
    buttons->addWidget(ButtonQuit, 1, 3);
    v->addLayout(buttons);

    connect(ButtonAdd, &QPushButton::clicked, this, [this] { ButtonAddClick(); });
    connect(ButtonDelete, &QPushButton::clicked, this, [this] { ButtonDeleteClick(); });
    connect(ButtonSave, &QPushButton::clicked, this, [this] { ButtonSaveClick(); });
    connect(ButtonLoad, &QPushButton::clicked, this, [this] { ButtonLoadClick(); });
    connect(ButtonHelp, &QPushButton::clicked, this, [] { OpenHelpPage(8, 6); });
    connect(ButtonQuit, &QPushButton::clicked, this, &QDialog::accept);
    // "Compute for selected object" opens the chart as the double click does.
    connect(ButtonCompute, &QPushButton::clicked, this, [this] {
        // SelectedObject is -1 when no row is chosen; OpenChart checks the row again for range and
        // use.
        if (SelectedObject >= 0) OpenChart(SelectedObject);
    });
    connect(StringGrid1, &QTableWidget::cellClicked, this, [this](int row, int) { SelectRow(row); });
    // Qt reports the first click of a double click as cellClicked, so SelectRow has already run
    // for the row when OpenChart is called.
    connect(StringGrid1, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { OpenChart(row); });
}

TFctPrecess::~TFctPrecess() = default;

// Each showing starts again from the settings file, so a list that was loaded but never written
// there is replaced.
void TFctPrecess::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TFctPrecess::FormShow() {
    Visibility->ComboBoxHoursGraph->setCurrentIndex(0);
    SelectedObject = -1;
    ButtonCompute->setText(" select first object in the list ");
    ButtonCompute->setEnabled(false);
    ButtonDelete->setEnabled(false);
    // The header is read together with the list and supplies both the site index and the site for
    // the two lines after next.
    Header = ReadObjectList(ObjectListSettingsFile(), ObjectList);
    // The index comes from a file and may be out of range: -1 becomes 0, and anything past the end
    // becomes the last site.
    Visibility->ComboBoxSite->setCurrentIndex(std::clamp(Header.siteIndex, 0, kSiteCount - 1));
    Visibility->Site = SiteOf(Header);
    FillGrid();
}

// setItem takes ownership of the new item and deletes the one it replaces, so refilling the grid
// does not leak. The row limit matches the table, which has kObjectListSize rows.
void TFctPrecess::FillGrid() {
    const std::vector<GridRow> rows = FillObjectGrid(ObjectList);
    for (int r = 0; r < static_cast<int>(rows.size()) && r < kObjectListSize; ++r)
        for (int c = 0; c < kGridColumns; ++c)
            StringGrid1->setItem(r, c, new QTableWidgetItem(Q(rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)])));
}

// Rebuilds Header from the chart window first, because changes of site are made there and not in
// Header.
void TFctPrecess::SaveSettingsList() {
    Header = HeaderOf(Visibility->Site, Visibility->ComboBoxSite->currentIndex());
    WriteObjectList(ObjectListSettingsFile(), Header, ObjectList);
}

void TFctPrecess::ButtonAddClick() {
    NewPrecess->FormShow();
    NewPrecess->exec();
    if (NewPrecess->AddCancelled != 0) return;
    // The new entry goes in at the top, so the other objects move and row numbers taken before
    // this call may mean something else.
    InsertObjectAtTop(ObjectList, NewPrecess->Added);
    FillGrid();
    SaveSettingsList();
}

void TFctPrecess::SelectRow(int row) {
    SelectedObject = row;
    if (row < 0 || row >= kObjectListSize || !ObjectList[static_cast<std::size_t>(row)].Used) return;
    // Rows count from 0 and the captions from 1: row 4 reads "object # 5".
    ButtonCompute->setText(QString::asprintf("Compute for object # %d", row + 1));
    ButtonDelete->setText(QString::asprintf("Delete object # %d", row + 1));
    ButtonCompute->setEnabled(true);
    ButtonDelete->setEnabled(true);
}

void TFctPrecess::OpenChart(int row) {
    // Empty slots are rows of the grid too, so a double click on one must be turned away here.
    if (row < 0 || row >= kObjectListSize || !ObjectList[static_cast<std::size_t>(row)].Used) return;
    SelectedObject = row;
    ButtonCompute->setText(QString::asprintf("Compute for object # %d", row + 1));
    Visibility->ShowObject(ObjectList[static_cast<std::size_t>(row)]);
    ShowChart(*Visibility);
}

void TFctPrecess::ButtonDeleteClick() {
    if (SelectedObject < 0) return;
    DeleteObject(ObjectList, SelectedObject);
    FillGrid();
    SaveSettingsList();
    // The slot it pointed at now holds another object (or none): a second Delete must not
    // remove it unasked.
    SelectedObject = -1;
    StringGrid1->clearSelection();
    ButtonCompute->setText(" select first object in the list ");
    ButtonDelete->setText("Delete selected object");
    ButtonCompute->setEnabled(false);
    ButtonDelete->setEnabled(false);
}

void TFctPrecess::ButtonSaveClick() {
    const auto name = RunSharedFileDialog(SharedFileDialog::SaveDialogQNR, this,
                                          CurrentParameters().workingDirectory);
    if (!name) return;
    std::string dir, base, ext;
    SplitPath(*name, dir, base, ext);
    // The extension is compared without its dot and regardless of case, so "list.qnr" is accepted.
    // Any other name is refused before anything is written.
    if (QString::fromStdString(ext).compare("QNR", Qt::CaseInsensitive) != 0) {
        ShowGeneralError("The data output file must have a .QNR extension", "", "");
        return;
    }
    // The header is built from the site now in use and not taken from the Header member. The
    // settings file is not touched.
    WriteObjectList(*name, HeaderOf(Visibility->Site, Visibility->ComboBoxSite->currentIndex()), ObjectList);
}

void TFctPrecess::ButtonLoadClick() {
    const auto name = RunSharedFileDialog(SharedFileDialog::OpenDialogQNR, this,
                                          CurrentParameters().workingDirectory);
    if (!name) return;
    // Read only: a name that does not exist creates nothing.
    Header = ReadObjectList(*name, ObjectList, false);
    // As in FormShow, setting the index does not start a site selection, so the site from the file
    // on the next line stands. The loaded list reaches the settings file only at the next
    // SaveSettingsList.
    Visibility->ComboBoxSite->setCurrentIndex(std::clamp(Header.siteIndex, 0, kSiteCount - 1));
    Visibility->Site = SiteOf(Header);
    FillGrid();
}

}  // namespace qnw
