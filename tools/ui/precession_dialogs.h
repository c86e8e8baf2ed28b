#pragma once
// H06: the object list (TFctPrecess) with its entry dialog (TNewPrecess), the visibility
// chart of a listed object (TVisibility) and the observing-site dialog (TNewSite) that the
// chart and the sidereal clock share. Everything runs in the main thread; no statement.
#include <QDialog>
#include <functional>
#include <memory>
#include <string>

#include "tools/object_list.h"
#include "tools/observing_sites.h"
#include "tools/visibility_chart.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace qnw {

class TNewSite : public QDialog {
    Q_OBJECT
public:
    explicit TNewSite(QWidget* parent = nullptr);
    QComboBox *ComboBoxLat, *ComboBoxLong;
    QLineEdit *EditLatd, *EditLatm, *EditLats, *EditLongd, *EditLongm, *EditLongs, *EditTLTU;
    QPushButton *BitBtn1, *BitBtn2;
    int SiteForClock = 0;

    // Shows the dialog modally for the site fields of its caller; true when it stored them.
    bool Run(int siteForClock, SiteFields& target);

private:
    NewSiteModel Model() const;
    SiteFields* target_ = nullptr;
    bool stored_ = false;
};

class TVisibility : public QDialog {
    Q_OBJECT
public:
    explicit TVisibility(QWidget* parent = nullptr);
    QLineEdit *EditName, *EditAlpha, *EditDelta, *EditEpoch, *EditTLTU, *EditLongitude,
        *EditLatitude;
    QComboBox *ComboBoxSite, *ComboBoxDay, *ComboBoxMonth, *ComboBoxYear, *ComboBoxHoursGraph;
    QPushButton *BitBtnExec, *ButtonSave, *ButtonPrint, *ButtonHelp, *ButtonAbort;
    QLabel *Image1, *LabelNotVisible, *LabelComputing, *LabelCompute, *LabelReadout;

    SiteFields Site;
    TObjectEntry Object;
    QImage Picture;
    int ChartReady = 0;
    // The site dialog for "site not in memory"; after a change the site is remembered
    // with the list (set by the list dialog).
    std::function<void(int siteForClock, SiteFields& site)> RunSiteDialog;
    std::function<void()> RememberSite;

    void ShowObject(const TObjectEntry& object);
    void ComboBoxSiteChange(int index);
    bool BitBtnExecClick();
    // The readout for a picture point.
    void ShowReadout(int x, int y);
    void ButtonSaveClick();
    void ButtonPrintClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowSiteTexts(const SiteSelection& s);
    VisibilitySetup setup_;
    int graphHours_ = 16;
};

class TNewPrecess : public QDialog {
    Q_OBJECT
public:
    explicit TNewPrecess(QWidget* parent = nullptr);
    QLineEdit *EditName, *EditAh, *EditAm, *EditAs, *EditDd, *EditDm, *EditDs, *EditEpoch;
    QComboBox* ComboBoxDelta;
    QPushButton *BitBtn1, *BitBtn2;
    int AddCancelled = 1;
    TObjectEntry Added;

    void FormShow();
    void BitBtn1Click();
};

class TFctPrecess : public QDialog {
    Q_OBJECT
public:
    explicit TFctPrecess(QWidget* parent = nullptr);
    ~TFctPrecess() override;
    QTableWidget* StringGrid1;
    QPushButton *ButtonAdd, *ButtonCompute, *ButtonDelete, *ButtonSave, *ButtonLoad, *ButtonHelp,
        *ButtonQuit;

    ObjectSlots ObjectList{};
    QnrSite Header;
    int SelectedObject = -1;
    TNewPrecess* NewPrecess;
    TVisibility* Visibility;
    TNewSite* NewSite;
    // How the chart is shown (modally); tests replace it.
    std::function<void(TVisibility&)> ShowChart;

    void FormShow();
    void FillGrid();
    void ButtonAddClick();
    void SelectRow(int row);  // StringGrid1Click
    void OpenChart(int row);  // StringGrid1DblClick
    void ButtonDeleteClick();
    void ButtonSaveClick();
    void ButtonLoadClick();
    void SaveSettingsList();

protected:
    void showEvent(QShowEvent* event) override;
};

}  // namespace qnw
