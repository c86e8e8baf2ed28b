#pragma once
// The small widget makers every window uses: a widget is found by its object name (tests,
// screenshots), so each maker names what it makes. The function dialogs and the nucleus
// windows use these too; they live here because this layer cannot reach theirs.
#include <QString>

#include <initializer_list>
#include <string>

class QImage;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace qnw {

// A label; an empty name leaves it unnamed.
QLabel* MakeLabel(const QString& name, const QString& text, QWidget* parent);
QPushButton* MakeButton(const QString& name, const QString& text, QWidget* parent);
QLineEdit* MakeEdit(const QString& name, QWidget* parent);
// A read-only edit drawn as the display it is (the window's colour, no caret), so that it
// does not invite typing that it would ignore.
void ShowAsDisplay(QLineEdit* edit);
// Brings a window inside the free area of its screen: no larger than it (down to what its
// layout allows) and placed so that its frame does not leave it.
void FitWindowToScreen(QWidget* window);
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
