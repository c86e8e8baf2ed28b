#pragma once
// E01's first window and its two small ones: the acquisition-log dialog TFctQNA1 (choose the
// QNT log, scan it, look at its pages, edit the channel-by-cycle table, Compute), TFctQNA3
// (select or unselect a whole cycle) and TFctQNA4 (select, unselect or replace one box).
// QnaTableModel decides; these windows show it.
#include <string>

#include <QDialog>

#include "instruments/qna_table_ops.h"
#include "nucleus/ui/function_dialog.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTableWidget;

namespace qnw {

class TFctQNA3 : public QDialog {
    Q_OBJECT
public:
    explicit TFctQNA3(QWidget* parent = nullptr);
    // Shows the dialog modally for a table of `cycles` cycles.
    void Ask(int cycles);

    QLabel* Label1;
    QLineEdit* EditCycle;
    QSpinBox* UpDown1;
    QRadioButton* RadioButtonSelect;
    QRadioButton* RadioButtonUnselect;
    QPushButton* BitBtnOK;
    QPushButton* BitBtnNo;

    bool Cancelled = true;
    int Cycle = 0;
    int Mode = -1;  // 1 select, -1 unselect

private:
    void OkClick();
    int cycles_ = 0;
};

class TFctQNA4 : public QDialog {
    Q_OBJECT
public:
    explicit TFctQNA4(QWidget* parent = nullptr);
    // Shows the dialog modally for the clicked box of the model's table.
    void Ask(QnaTableModel& model, int cycle, int channel);

    QLabel* Label1;
    QRadioButton* RadioButtonUnselect;
    QRadioButton* RadioButtonSelect;
    QRadioButton* RadioButtonReplace;
    QLabel* LabelChannel;
    QLineEdit* EditChannel;
    QLabel* LabelCycle;
    QLineEdit* EditCycle;
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;

    bool Cancelled = true;
    int CycleClicked = 0, ChannelClicked = 0;
    std::optional<int> ReplacingCycle;  // set when the replacing box changed

private:
    void ShowReplacement(bool shown);
    void DoItClick();
    QnaTableModel* model_ = nullptr;
};

class TFctQNA1 : public TFunctionDialog {
    Q_OBJECT
public:
    explicit TFctQNA1(QWidget* parent = nullptr);

    QLineEdit* Efi;
    QPushButton* ButtonFileIn;
    QLabel* LabelCan;
    QLabel* LabelComplet;
    QLabel* LabelDoIt;
    QLabel* LabelWait;
    QPushButton* BitBtnScan;
    QPushButton* BitBtnChoose;
    QPushButton* BitBtnContinue;
    QPushButton* BitBtnReturn;
    QLabel* LabelOverview;
    QTabWidget* PageControlOverview;
    QWidget* TabInfo;
    QWidget* TabObserver;
    QWidget* TabAcq;
    QWidget* TabFullQNT;
    QWidget* TabManquants;
    QWidget* TabChannels;
    QPlainTextEdit* RichEdit1;
    QPlainTextEdit* RichEdit2;
    QPlainTextEdit* RichEdit3;
    QPlainTextEdit* RichEditQNT;
    QPlainTextEdit* RichEdit4;
    QTableWidget* StringGridChannels;
    QPushButton* ButtonSelectCycle;
    QLabel* LabelTmp;
    TFctQNA3* FctQNA3;
    TFctQNA4* FctQNA4;

    // Shows the dialog; DialogResult 0 once Compute wrote the channel file (the options
    // dialog follows), 1 after Return or a close by the window frame. The table is
    // forgotten on every way out.
    void ShowForMenu(int mode = 0) override;

    const QnaTableModel& Model() const { return model_; }
    const std::string& ChannelFileName() const { return channelFile_; }

public slots:
    void reject() override;  // Return, Escape and the window frame alike

protected:
    std::variant<DialogRefusal, std::string> ExecuteModel() override;
    void LoadDefaults() override;

private:
    void ChooseFileClick();
    void ScanClick();
    void ChooseClick();
    void ComputeClick();
    void SelectCycleClick();
    void CellClicked(int row, int column);
    void RedrawRow(int cycle);
    void PageChanged(int index);

    QnaTableModel model_;
    std::string qntPath_, channelFile_;
    bool returned_ = true;
};

}  // namespace qnw
