#pragma once
// The small fixed windows of the workbench. None computes anything: each shows its
// fixed texts or what its caller wrote, and answers through a field the caller reads.
#include <array>
#include <string>

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

namespace qnw {

// Screen warning: sizes and density as found; answer 0 continue, 1 quit.
class TWarningScreen : public QDialog {
    Q_OBJECT
public:
    explicit TWarningScreen(QWidget* parent = nullptr);
    void SetScreen(int width, int height, int ppi);
    int answer = 0;
    QLabel* Label4;
    QLabel* LabelSize;
    QLabel* Label6;
    QLabel* LabelPPI;
    QPushButton* BitBtn1;  // "&Continue execution"
    QPushButton* BitBtn2;  // "&Quit the program now"
};

// The second screen warning when the density is not 96; quitting is its own answer.
class TInsist : public QDialog {
    Q_OBJECT
public:
    explicit TInsist(QWidget* parent = nullptr);
    void SetPpi(int ppi);
    bool quitChosen = false;
    QLabel* Label3;
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;
};

class TNothread : public QDialog {
    Q_OBJECT
public:
    explicit TNothread(QWidget* parent = nullptr);
};

// Output files exist: DialogResult 1 reselect, 0 overwrite.
class TFilesExist : public QDialog {
    Q_OBJECT
public:
    explicit TFilesExist(QWidget* parent = nullptr);
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QPushButton* BitBtnReselect;
    QPushButton* BitBtnOverwrite;
protected:
    void showEvent(QShowEvent* e) override;
};

// The existing-outputs window asked modally from a function dialog, one line per output
// ("" for an output that does not exist): true when the user chooses to reselect names.
// The function dialog's own DialogResult is kept.
bool AskFilesExist(QWidget* owner, const std::array<std::string, 4>& lines);

// "In test" notice: answer 1 do not open the function, 0 open it.
class TFctNotReady : public QDialog {
    Q_OBJECT
public:
    explicit TFctNotReady(QWidget* parent = nullptr);
    int answer = 0;
    QPushButton* BitBtn1;
    QPushButton* SpeedButton1;
protected:
    void showEvent(QShowEvent* e) override;
};

class TGetValuef : public QDialog {
    Q_OBJECT
public:
    explicit TGetValuef(QWidget* parent = nullptr);
    QLineEdit* Edit1;
};

class TQNwWarning : public QDialog {
    Q_OBJECT
public:
    explicit TQNwWarning(QWidget* parent = nullptr);
    QLabel* Label2;
};

// Termination notice, shown for four seconds; a newer text restarts the four seconds.
class TTermination : public QWidget {
    Q_OBJECT
public:
    explicit TTermination(QWidget* parent = nullptr);
    void ShowFor4Seconds(const QString& text, const QPoint& mainTopLeft, double screenScale);
    QLabel* Label1;
private:
    QTimer hide_timer_;
};

// Quit while tasks run: DialogResult 1 quit, 0 go on.
class TQuit : public QDialog {
    Q_OBJECT
public:
    explicit TQuit(QWidget* parent = nullptr);
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;
};

class TEndProgram : public QWidget {
    Q_OBJECT
public:
    explicit TEndProgram(QWidget* parent = nullptr);
};

// The parameter file could not be read; the caller fills NumLine.
class TErrorReadParams : public QDialog {
    Q_OBJECT
public:
    explicit TErrorReadParams(QWidget* parent = nullptr);
    QLabel* NumLine;
};

// A stand-in picture for the splash and the end notice (100 x 150).
QLabel* MakeProgramPicture(QWidget* parent);
// Paints a label's background.
void SetLabelColours(QLabel* label, const QColor& background, const QColor& text);

}  // namespace qnw
