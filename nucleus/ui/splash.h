#pragma once
// The start-up window: shown while the forms are made, then destroyed.
#include <QProgressBar>
#include <QWidget>

namespace qnw {

class TSplashForm : public QWidget {
    Q_OBJECT
public:
    explicit TSplashForm(QWidget* parent = nullptr);
    // Sets the bar and paints at once: the event loop does not run yet.
    void SetProgress(int value);
    QProgressBar* ProgressBar1;
};

}  // namespace qnw
