#pragma once
// H12: the comparison of two etalons, in its own window (no statement, no help button; its
// page is reached from the tab's page).
#include <QDialog>
#include <QImage>

#include "tools/etalon_comparison.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace qnw {

class TFctCompPF : public QDialog {
    Q_OBJECT
public:
    explicit TFctCompPF(QWidget* parent = nullptr);
    QLineEdit *Edit_p1, *Edit_F1, *Edit_p2, *Edit_F2, *Edit_wl, *Edit_larg, *Edit_cont, *Edit_filtre;
    QLabel *LabelIsl, *LabelGagne, *LabelVR1, *LabelVR2, *Image1;
    QPushButton *Button1, *Button2;
    QImage Picture;
    RandomSource Random;  // seeded from the clock; tests give a fixed sequence

    void FormShow();
    void Button1Click();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Draw(const EtalonComparison& c);
};

}  // namespace qnw
