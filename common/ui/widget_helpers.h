#pragma once
// The small widget makers every window uses: a widget is found by its object name (tests,
// screenshots), so each maker names what it makes. The function dialogs and the nucleus
// windows use these too; they live here because this layer cannot reach theirs.
#include <QSize>
#include <QString>

#include <initializer_list>
#include <string>

class QImage;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QWidget;

namespace qnw {

// A label; an empty name leaves it unnamed.
QLabel* MakeLabel(const QString& name, const QString& text, QWidget* parent);
QPushButton* MakeButton(const QString& name, const QString& text, QWidget* parent);
QLineEdit* MakeEdit(const QString& name, QWidget* parent);
// An edit with its up-down arrows: a spin box named `upDownName`, from `minimum` to
// `maximum` in steps of `step`, whose own text field is the edit named `editName`
// (returned; bind it as any edit, and place and show the spin box). Typing keeps to
// whole numbers in the range, so no negative count can be typed.
// Up-down counts of channels go no higher than this (no cube has as many).
inline constexpr int kMaxUpDownChannels = 99999;
QLineEdit* MakeUpDownEdit(const QString& editName, const QString& upDownName, int minimum,
                          int maximum, int step, QSpinBox*& upDown, QWidget* parent);
// A read-only edit drawn as the display it is (the window's colour, no caret), so that it
// does not invite typing that it would ignore.
void ShowAsDisplay(QLineEdit* edit);
// Brings a window inside the free area of its screen: no larger than it (down to what its
// layout allows) and placed so that its frame does not leave it.
void FitWindowToScreen(QWidget* window);
// A screen with less free height than this (in the windows' own pixels) is a short one,
// as 1024 lines are at scale 1.5: windows made for it put their buttons in columns.
inline constexpr int kShortScreenHeight = 800;
// The room a window's frame takes (title bar and borders), also before the window manager
// has framed it: then a usual frame's size is assumed.
inline constexpr QSize kAssumedWindowFrame{8, 36};
QSize WindowFrameExtra(const QWidget* window);
// A widget of kind W that asks for at least `preferred` room while it can still be made as
// small as its own least size: a window holding it opens with it whole where the screen has
// room, and still fits a smaller or scaled screen (a grid or a list then scrolls, a name
// field shows less of its name). W's own header must be included before the use.
template <typename W>
class PreferringWidget : public W {
public:
    using W::W;
    void SetPreferredSize(QSize preferred) {
        preferred_ = preferred;
        this->updateGeometry();
    }
    QSize sizeHint() const override { return W::sizeHint().expandedTo(preferred_); }

private:
    QSize preferred_;
};
// A scrolled area that asks for its content's whole size: a window holding it opens as
// large as its content and can still be made smaller than it (a small or scaled screen),
// the area then scrolling.
QWidget* MakeFittingScrollArea(QWidget* content, QWidget* parent);
// The widgets side by side on one row (no margins, the rest of the row left empty), for a
// form's own rows.
QWidget* MakeRow(QWidget* parent, std::initializer_list<QWidget*> widgets);
// A label in bold: the titles at the top of the windows.
QLabel* MakeTitle(const QString& name, const QString& text, QWidget* parent);
// Saves a picture as a BMP file, written beside its name and renamed only once whole: a
// failed save (full disk, no right to write) keeps an older file of that name as it was.
bool SaveImageWhole(const QImage& image, const std::string& fileName);

}  // namespace qnw
