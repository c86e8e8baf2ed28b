#pragma once
// The abort confirmation of one task, shown modally by the nucleus (the tick for a
// request of slots 0..14, at once for the batch slot). It only answers; the nucleus
// carries out the abort or gives the slot its state back.
#include <string>

#include <QDialog>

class QLabel;
class QPushButton;

namespace qnw {

class TAbortRequest : public QDialog {
    Q_OBJECT
public:
    explicit TAbortRequest(QWidget* parent = nullptr);

    // Shows the two lines of the caller and waits; true for "&Abort task".
    bool Ask(const std::string& line1, const std::string& line2);

    QLabel* LabelAbort0;
    QLabel* LabelAbort1;
    QLabel* LabelAbort2;
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;

protected:
    void showEvent(QShowEvent* e) override;
};

// The confirmation of a global stop of the QNB run: DialogResult 1 stop, 0 go on.
class TAbortQNBRequest : public QDialog {
    Q_OBJECT
public:
    explicit TAbortQNBRequest(QWidget* parent = nullptr);
    // Shows the window modally; true when "&Abort QNB" was chosen.
    bool Ask();

    QLabel* Label1;
    QLabel* Label2;
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;
    int DialogResult = 0;
};

}  // namespace qnw
