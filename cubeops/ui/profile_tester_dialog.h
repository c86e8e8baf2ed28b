#pragma once
// The profile tester of the convolution dialog ("Test computation"): one pixel's spectrum
// convolved or deconvolved and put back through the inverse operation, drawn as four
// curves and all together. It computes in the main thread (cubeops/profile_test_ops.h).
#include <array>
#include <functional>
#include <string>

#include <QDialog>
#include <QImage>

#include "cubeops/profile_test_ops.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace qnw {

class TTestProfile : public QDialog {
    Q_OBJECT
public:
    explicit TTestProfile(QWidget* parent = nullptr);

    // Set by the convolution dialog before it shows the tester.
    ProfileTestSetup Setup;
    bool CalledFromDialog = false;
    // The dialog's refresh, then the filter its controls stand for.
    std::function<ProfileFilter()> CurrentFilter;

    // Image1 all profiles; Image2..Image5 the input, the profile and the two results.
    std::array<QLabel*, 5> Image;
    std::array<QImage, 5> Pictures;
    // The text drawn on each picture besides its curve ("FFT error #1").
    std::array<QString, 5> Notes;
    QLabel *LabelTitle, *LabelOper;
    std::array<QLabel*, 5> LabelP, LabelMax, LabelMin;
    std::array<QLabel*, 5> LabelFirst, LabelLast;  // LabelChn1 / LabelChn2, LabelChn1g / LabelChn2g
    QLineEdit *EditX, *EditY, *EditChnDeb, *EditChnFin;
    QLabel *LabelX, *LabelY, *LabelC1, *LabelC2;
    QCheckBox* CheckBoxScale;
    QPushButton *BitBtnCompute, *BitBtn2;

    ProfileTestCurves Curves;  // of the last computation

    // "Compute and display".
    void Compute();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void PlotTestProfile(const std::vector<float>& values, int graph);
    void Note(int picture, const QString& text);
    void ShowTestGraphs(bool shown);
    void Present();

    bool uniqueScale_ = false;
    double sharedScale_ = 1.0, sharedMin_ = 0.0;
};

}  // namespace qnw
