#pragma once
// H07: the sidereal clock. Twice a second, from a Qt timer (never from a loop inside a
// handler), it shows the computer's time, the universal time, the local sidereal time of
// the chosen site and the Julian day; "adjust" sets the computer's clock.
#include <QDateTime>
#include <QDialog>
#include <QTimer>
#include <functional>

#include "tools/observing_sites.h"
#include "tools/sidereal_clock.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace qnw {

class TNewSite;

class TFctTS : public QDialog {
    Q_OBJECT
public:
    explicit TFctTS(QWidget* parent = nullptr);
    ~TFctTS() override;

    QComboBox* ComboBoxSite;
    QLineEdit *EditLongitude, *EditLatitude, *EditTLTU, *EditTCTU, *EditH, *EditM, *EditS;
    QLabel *LabelDate, *LabelJD;
    QLabel *LabelTCh, *LabelTCm, *LabelTCs, *LabelTUh, *LabelTUm, *LabelTUs, *LabelTSh, *LabelTSm,
        *LabelTSs;
    QGroupBox* GroupBoxClock;
    QPushButton *ButtonAdjust, *ButtonStart, *ButtonHelp, *ButtonQuit;

    SiteFields Site;
    int ComputerMinusUt = 0;
    int ClockRunning = 0;
    // The computer's date and time, and the clock setter: tests put fakes here.
    std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };
    ClockSetter SetClock = SetComputerTimeOfDay;

    void FormShow();
    void ComboBoxSiteChange(int index);
    void ButtonStartClick();
    void ButtonAdjustClick();
    void ButtonQuitClick();
    // One update of the clock rows.
    void UpdateClock();
    bool TimerActive() const { return timer_.isActive(); }

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    void ShowSite(const SiteSelection& s);
    TNewSite* newSite_;
    QTimer timer_;
};

}  // namespace qnw
