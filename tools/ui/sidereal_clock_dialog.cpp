/*
 * Runs the sidereal clock window from showing to closing. FormShow puts the window in its waiting
 * state, restores the site and the computer's offset from the settings file and hides the clock
 * rows; ButtonStartClick reveals them and starts timer_, whose ticks call UpdateClock. The rows
 * are computed from two shared values, Site and ComputerMinusUt, which the edits' textChanged
 * handlers keep up to date even when the code itself sets the text. ClockRunning links opening and
 * closing: FormShow sets it, done() clears it, and UpdateClock stops the timer once it is no
 * longer 1.
 */
#include "tools/ui/sidereal_clock_dialog.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/error_box.h"
#include "common/help_pages.h"
#include "common/ui/widget_helpers.h"
#include "nucleus/dialog_registry.h"
#include "nucleus/function_dialog_model.h"
#include "tools/ui/precession_dialogs.h"

namespace qnw {
namespace {

// The rows show whole seconds, so with this period a new second appears at most about half a
// second late.
constexpr int kUpdateMilliseconds = 500;

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// newSite_ has this dialog as its Qt parent, so it is deleted with it and needs no delete in the
// destructor.
TFctTS::TFctTS(QWidget* parent) : QDialog(parent), newSite_(new TNewSite(this)) {
    setObjectName("TFctTS");
    setWindowTitle("H07 QNw Sideral Time");
    auto* v = new QVBoxLayout(this);
    v->addWidget(MakeTitle("LabelTitle", "Sideral Time clock", this));

    auto* siteBox = new QGroupBox("Site information", this);
    auto* siteForm = new QFormLayout(siteBox);
    ComboBoxSite = new QComboBox(siteBox);
    ComboBoxSite->setObjectName("ComboBoxSite");
    // Items are added in index order, so the row in the box is the site index that SelectSiteClock
    // and the settings file work with.
    for (int i = 0; i < kSiteCount; ++i) ComboBoxSite->addItem(QString::fromUtf8(SiteListItem(i)));
    ComboBoxSite->setCurrentIndex(2);  // La Silla until a settings file says otherwise
    EditLongitude = MakeEdit("EditLongitude", siteBox);
    EditLatitude = MakeEdit("EditLatitude", siteBox);
    ShowAsDisplay(EditLongitude), ShowAsDisplay(EditLatitude);
    EditTLTU = MakeEdit("EditTLTU", siteBox);
    siteForm->addRow("Site", ComboBoxSite);
    siteForm->addRow("Longitude", EditLongitude);
    siteForm->addRow("Latitude", EditLatitude);
    siteForm->addRow("Local Time - Universal Time  (LT-UT)", EditTLTU);
    siteForm->addRow("", new QLabel(" Check LT-UT : value can change with seasons ! ", siteBox));
    v->addWidget(siteBox);

    auto* computerBox = new QGroupBox("Computer information", this);
    auto* computerForm = new QFormLayout(computerBox);
    EditTCTU = MakeEdit("EditTCTU", computerBox);
    LabelDate = MakeLabel("LabelDate", "", computerBox);
    computerForm->addRow("Computer Time - Universal Time  (hours)", EditTCTU);
    computerForm->addRow("Date", LabelDate);
    auto* adjust = new QHBoxLayout;
    EditH = MakeEdit("EditH", computerBox), EditM = MakeEdit("EditM", computerBox);
    EditS = MakeEdit("EditS", computerBox);
    for (QLineEdit* e : {EditH, EditM, EditS}) {
        e->setMaximumWidth(50);
        adjust->addWidget(e);
    }
    ButtonAdjust = MakeButton("ButtonAdjust", "<-- adjust computer clock", computerBox);
    adjust->addWidget(ButtonAdjust);
    computerForm->addRow("Set time (H M S)", adjust);
    v->addWidget(computerBox);

    ButtonStart = MakeButton("ButtonStart", "Start clocks", this);
    v->addWidget(ButtonStart);
    GroupBoxClock = new QGroupBox(" Clocks ", this);
    GroupBoxClock->setObjectName("GroupBoxClock");
    auto* grid = new QGridLayout(GroupBoxClock);
    const char* columns[] = {"H", "M", "S"};
    for (int c = 0; c < 3; ++c) grid->addWidget(new QLabel(columns[c], GroupBoxClock), 0, c + 1);
    // Adds one clock row: the caption goes to column 0 and the three value labels to columns 1 to
    // 3. Each new label is also stored through out[c], which points at the dialog's own member, so
    // UpdateClock can write to it later.
    auto row = [&](int r, const char* caption, const char* names[3], QLabel** out[3]) {
        grid->addWidget(new QLabel(caption, GroupBoxClock), r, 0);
        for (int c = 0; c < 3; ++c) {
            *out[c] = MakeLabel(names[c], "00", GroupBoxClock);
            grid->addWidget(*out[c], r, c + 1);
        }
    };
    const char* tc[] = {"LabelTCh", "LabelTCm", "LabelTCs"};
    const char* tu[] = {"LabelTUh", "LabelTUm", "LabelTUs"};
    const char* ts[] = {"LabelTSh", "LabelTSm", "LabelTSs"};
    QLabel** tcOut[] = {&LabelTCh, &LabelTCm, &LabelTCs};
    QLabel** tuOut[] = {&LabelTUh, &LabelTUm, &LabelTUs};
    QLabel** tsOut[] = {&LabelTSh, &LabelTSm, &LabelTSs};
    row(1, "ComputerTime", tc, tcOut);
    row(2, "Universal Time", tu, tuOut);
    row(3, "Sideral Time", ts, tsOut);
    LabelJD = MakeLabel("LabelJD", "", GroupBoxClock);
    grid->addWidget(new QLabel("Julian day", GroupBoxClock), 4, 0);
    grid->addWidget(LabelJD, 4, 1, 1, 3);
    v->addWidget(GroupBoxClock);
    v->addStretch(1);  // the room of the hidden clocks goes below, not into the title

    auto* buttons = new QHBoxLayout;
    ButtonHelp = MakeButton("ButtonHelp", "&Help", this);
    ButtonQuit = MakeButton("ButtonQuit", "&Quit", this);
    buttons->addWidget(ButtonHelp), buttons->addWidget(ButtonQuit);
    v->addLayout(buttons);

    timer_.setInterval(kUpdateMilliseconds);
    connect(&timer_, &QTimer::timeout, this, [this] { UpdateClock(); });
    // activated comes only from a choice by the user, not from setCurrentIndex, so restoring the
    // site in FormShow cannot open the site dialog. It also comes when the same line is chosen
    // again.
    connect(ComboBoxSite, &QComboBox::activated, this, [this](int i) { ComboBoxSiteChange(i); });
    // textChanged also fires for setText, so the text written by FormShow reaches ComputerMinusUt
    // through here. Text that does not read as a whole number, such as a lone minus sign while
    // typing, leaves the last good value in place.
    connect(EditTCTU, &QLineEdit::textChanged, this, [this](const QString& t) {
        int v = 0;
        if (ReadIntField(t.toStdString(), v)) ComputerMinusUt = v;
    });
    // The same scheme for LT-UT: a value shown by ShowSite comes back through here into
    // Site.SiteLtUt.
    connect(EditTLTU, &QLineEdit::textChanged, this, [this](const QString& t) {
        int v = 0;
        if (ReadIntField(t.toStdString(), v)) Site.SiteLtUt = v;
    });
    connect(ButtonStart, &QPushButton::clicked, this, [this] { ButtonStartClick(); });
    connect(ButtonAdjust, &QPushButton::clicked, this, [this] { ButtonAdjustClick(); });
    connect(ButtonHelp, &QPushButton::clicked, this, [] { OpenHelpPage(8, 7); });
    connect(ButtonQuit, &QPushButton::clicked, this, [this] { ButtonQuitClick(); });
    // The reset is kept under the dialog's object name and captures this, so the destructor has to
    // replace it with nullptr under the same name.
    RegisterDialogReset(DialogResetMoment::kStartDialogShowing, objectName().toStdString(),
                        [this] { ComboBoxSite->setCurrentIndex(2); });
}

TFctTS::~TFctTS() {
    RegisterDialogReset(DialogResetMoment::kStartDialogShowing, objectName().toStdString(), nullptr);
}

void TFctTS::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

// Prepares a showing without starting the clock: ClockRunning is set, but the timer waits for
// ButtonStartClick. The offset text is put to 0 before the settings are read, so 0 is the value
// handed to ReadClockSettings.
void TFctTS::FormShow() {
    ClockRunning = 1;
    EditH->setText("00"), EditM->setText("00"), EditS->setText("00");
    EditTCTU->setText("0");
    GroupBoxClock->hide();
    ButtonStart->show();
    ClockSettings settings{ComboBoxSite->currentIndex(), ComputerMinusUt};
    ReadClockSettings(ClockSettingsFile(), settings);
    // An index outside 0 to kSiteCount - 1 is ignored and the box keeps its present site.
    if (settings.siteIndex >= 0 && settings.siteIndex < kSiteCount)
        ComboBoxSite->setCurrentIndex(settings.siteIndex);
    EditTCTU->setText(QString::number(settings.computerMinusUt));
    // setCurrentIndex does not run ComboBoxSiteChange, so the site is loaded explicitly here. The
    // empty callback means that no site dialog can open while the window is being shown.
    ShowSite(SelectSiteClock(Site, ComboBoxSite->currentIndex(), {}));
    const QDate today = Now().date();
    LabelDate->setText(QString::asprintf("%2.2d/%2.2d/%4.4d", today.day(), today.month(), today.year()));
}

// Brings the display in line with Site after a selection. UpdateSiteDecimals comes first because
// UpdateClock works from the decimal SiteLongitude, while the edits show degrees, minutes and
// seconds. When the selection has no LT-UT to show, the earlier text stays.
void TFctTS::ShowSite(const SiteSelection& s) {
    UpdateSiteDecimals(Site);
    EditLatitude->setText(Q(FormatSiteAngle(Site.SiteLatDeg, Site.SiteLatMin, Site.SiteLatSec)));
    EditLongitude->setText(Q(FormatSiteAngle(Site.SiteLongDeg, Site.SiteLongMin, Site.SiteLongSec)));
    if (s.ltUtShown) EditTLTU->setText(Q(s.ltUtText));
}

// The callback lets SelectSiteClock ask the user for a site through the modal site dialog. Its
// result is not looked at here: ShowSite then displays whatever Site holds.
void TFctTS::ComboBoxSiteChange(int index) {
    ShowSite(SelectSiteClock(Site, index, [this](int forClock, SiteFields& site) {
        newSite_->Run(forClock, site);
    }));
}

// The offset is read once more from its edit, and an unreadable text keeps the last good one.
// UpdateClock is called directly so that the rows are filled at once instead of showing 00 until
// the first tick.
void TFctTS::ButtonStartClick() {
    int v = 0;
    if (ReadIntField(EditTCTU->text().toStdString(), v)) ComputerMinusUt = v;
    ButtonStart->hide();
    GroupBoxClock->show();
    UpdateClock();
    timer_.start();
}

void TFctTS::UpdateClock() {
    if (ClockRunning != 1) {
        timer_.stop();
        return;
    }
    // The time is taken once, so that date and time belong to the same instant; two separate
    // readings around midnight could pair the old date with the new time.
    const QDateTime now = Now();
    const QDate d = now.date();
    const QTime t = now.time();
    const ClockReading r = ReadClock(d.day(), d.month(), d.year(), t.hour(), t.minute(), t.second(),
                                     ComputerMinusUt, Site.SiteLongitude);
    LabelTCh->setText(Q(ClockField(r.tcH))), LabelTCm->setText(Q(ClockField(r.tcM)));
    LabelTCs->setText(Q(ClockField(r.tcS)));
    // The offset is a whole number of hours, so universal time shares the computer's minutes and
    // seconds: with an offset of 2, 14:25:10 on the computer is 12:25:10 UT.
    LabelTUh->setText(Q(ClockField(r.utH))), LabelTUm->setText(Q(ClockField(r.tcM)));
    LabelTUs->setText(Q(ClockField(r.tcS)));
    LabelTSh->setText(Q(ClockField(r.tsH))), LabelTSm->setText(Q(ClockField(r.tsM)));
    LabelTSs->setText(Q(ClockField(r.tsS)));
    LabelJD->setText(Q(r.jdText));
}

// The three texts are passed on as typed, and only a failure gives a message. The setter is the
// SetClock member, so a replacement put there is used instead of the real clock.
void TFctTS::ButtonAdjustClick() {
    const AdjustOutcome o = AdjustComputerClock(EditH->text().toStdString(), EditM->text().toStdString(),
                                                EditS->text().toStdString(), SetClock);
    if (!o.ok()) ShowGeneralError(o.line1, o.line2, "");
}

// This is where the site and the offset are stored for the next FormShow. Closing by Escape or the
// close box goes straight to done(), which writes nothing.
void TFctTS::ButtonQuitClick() {
    WriteClockSettings(ClockSettingsFile(), ClockSettings{ComboBoxSite->currentIndex(), ComputerMinusUt});
    accept();
}

void TFctTS::done(int result) {
    // However the window closes (Quit, its close box, Escape), the clock stops with it.
    ClockRunning = 0;
    timer_.stop();
    ButtonStart->show();
    GroupBoxClock->hide();
    QDialog::done(result);
}

}  // namespace qnw
