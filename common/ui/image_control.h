#pragma once
// The window that shows the shared control graphic. It refuses to be closed by its own
// close box: the display control dialog shows and hides it.
#include <cstdint>

#include <QTimer>
#include <QWidget>

class QLabel;
class QPrinter;

namespace qnw {

class TImageControl : public QWidget {
    Q_OBJECT
public:
    explicit TImageControl(QWidget* owner = nullptr);
    ~TImageControl() override;

    // Shows the picture as it is now (the window also follows changes on its own).
    void Refresh();
    // Prints the picture, as large as the page allows.
    void PrintTo(QPrinter& printer);

    QLabel* Image1;

protected:
    void closeEvent(QCloseEvent* event) override;  // FormCloseQuery

private:
    void FollowChanges();

    QTimer timer_;
    uint64_t shown_revision_ = ~uint64_t{0};
};

}  // namespace qnw
