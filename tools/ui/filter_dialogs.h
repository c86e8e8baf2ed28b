#pragma once
// H08: the filter list in a grid, with its source and each filter's activation
// (TFctFilters, TQuestionFiltre), and the transmission curves of the filters around the
// object's line (TFilterCurve). The list is the filter dialog's; the curves read it while
// they are open above it.
#include <QDialog>
#include <QImage>
#include <string>
#include <vector>

#include "tools/filter_curves.h"
#include "tools/filter_curves_drawing.h"
#include "tools/filter_list.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;

namespace qnw {

class TQuestionFiltre : public QDialog {
    Q_OBJECT
public:
    explicit TQuestionFiltre(QWidget* parent = nullptr);
    QLabel* LabelFiltre;
    QRadioButton *RadioButtonYes, *RadioButtonNo;
    QPushButton* BitBtn1;
    // Asks about one filter, "Yes" preselected for an active one; whether the answer is
    // "Yes", however the dialog was closed.
    bool AskActive(const std::string& identification, bool active);
};

class TFilterCurve : public QDialog {
    Q_OBJECT
public:
    TFilterCurve(const std::vector<InterferenceFilter>& filters, QWidget* parent = nullptr);

    QRadioButton *RadioButtonTelescope, *RadioButtonAperture, *RadioButtonInclination;
    QComboBox* ComboBoxTelescope;
    QLineEdit *EditFocale, *EditDia1, *EditDia2, *EditFsN, *EditIncli, *EditMeanIncli;
    QLabel *LabelRemark, *LabelCm, *LabelFsN, *LabelWarning, *LabelIncli;
    QPushButton* ButtonUpdate2;
    QRadioButton *RadioButtonVr, *RadioButtonz, *RadioButtonLambda;
    QLineEdit *EditName, *EditLambda0, *EditVr, *Editz, *EditLambda1, *EditLambda;
    QPushButton* ButtonUpdate;
    QLineEdit *EditTemperature, *EditXmin, *EditXmax, *EditYmin;
    QRadioButton *RadioButtonSelected, *RadioButtonAll;
    QLabel *Image1, *LabelBlink;
    QPushButton *ButtonPrint, *ButtonSaveBMP, *ButtonFilterInclination;
    QGroupBox *GroupBoxExact, *GroupBoxResult;
    QLineEdit *EditNameFilter, *EditLambdaExact, *EditMean2, *EditTemp2;
    QPushButton* BitBtn1;
    QLineEdit *EditRdeg, *EditR50, *EditR75, *EditR100;
    QPushButton *ButtonExec, *ButtonHelp, *ButtonAbort;

    FilterCurveSettings Settings;
    FilterPlot Plot;               // the last picture drawn
    std::vector<bool> Hidden;      // one flag a legend box

    void FormShow();
    void ButtonExecClick();
    // A click on the picture at (x, y): a legend box hides or shows its curve.
    void Image1MouseDown(int x, int y);
    void BitBtn1Click();
    void ButtonSaveBMPClick();
    void UpdateRedshifts();
    void SelectTelescope();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool ReadFields();
    void ShowSettings();
    void ShowLambdaMode();
    void Redraw();
    void ReadFilterCurveSettings();
    void WriteFilterCurveSettings();

    const std::vector<InterferenceFilter>& filters_;
    std::vector<NightSkyLine> nightSky_;
};

class TFctFilters : public QDialog {
    Q_OBJECT
public:
    explicit TFctFilters(QWidget* parent = nullptr);

    QTableWidget* StringGrid1;
    QRadioButton *RadioButtonPrevious, *RadioButtonDADEVu, *RadioButtonUser;
    QLabel *LabelListFile, *LabelNbFilters, *LabelQnwT1;
    QPushButton *ButtonExec, *ButtonHelp, *ButtonAbort;
    TQuestionFiltre* Question;
    TFilterCurve* Curves;

    std::vector<InterferenceFilter> Filters;

    void FormShow();
    // 0 read; 1 the file cannot be opened (never reported) or its header is incomplete
    // (reported when `report`).
    int ReadFilterList(const std::string& path, bool report);
    void FillFilterGrid();
    void RadioButtonPreviousClick();
    void RadioButtonDADEVuClick();
    void RadioButtonUserClick();
    void StringGrid1Click(int row, int column);
    void ButtonExecClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ReadFrom(const std::string& path);
    bool listRead_ = false;  // a list was read: the previous call list may be rewritten
};

}  // namespace qnw
