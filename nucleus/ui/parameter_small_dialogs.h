#pragma once
// The small companions of the parameters window: the error count, the question before
// changes are discarded, and the two warnings about a new parameter file. The error
// count also serves the execution-mask dialog.
#include <QDialog>

class QLabel;

namespace qnw {

class TErreurParam : public QDialog {
    Q_OBJECT
public:
    explicit TErreurParam(QWidget* parent = nullptr);
    // Writes the count into NbErrors.
    void setErrorCount(int count);
    QLabel* NbErrors;
};

class TParametersChanged : public QDialog {
    Q_OBJECT
public:
    explicit TParametersChanged(QWidget* parent = nullptr);
    // 1 "No, return to parameters", 0 "Yes, don't keep modified values and quit".
    int answer = 1;
};

class TQNPOtherPath : public QDialog {
    Q_OBJECT
public:
    explicit TQNPOtherPath(QWidget* parent = nullptr);
};

class TQNPWarning : public QDialog {
    Q_OBJECT
public:
    explicit TQNPWarning(QWidget* parent = nullptr);
    // 0 "Co&n&firm change", 1 "&Cancel save" (also when closed otherwise).
    int dialogResult = 1;
};

}  // namespace qnw
