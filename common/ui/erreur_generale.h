#pragma once
// The general error box: a title and the three lines of one error, with OK.
#include <string>

#include <QDialog>

class QLabel;
class QPushButton;

namespace qnw {

class TErreurGenerale : public QDialog {
    Q_OBJECT
public:
    explicit TErreurGenerale(QWidget* owner = nullptr);
    ~TErreurGenerale() override;

    // The lines arrive already cut to their display length.
    void SetLines(const std::string& line1, const std::string& line2, const std::string& line3);

    QLabel* Label0;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QPushButton* BitBtn1;

protected:
    void showEvent(QShowEvent* event) override;

private slots:
    void BitBtn1Click();
};

}  // namespace qnw
