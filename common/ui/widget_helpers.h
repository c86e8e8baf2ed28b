#pragma once
// The small widget makers every window uses: a widget is found by its object name (tests,
// screenshots), so each maker names what it makes. The function dialogs and the nucleus
// windows use these too; they live here because this layer cannot reach theirs.
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace qnw {

// A label; an empty name leaves it unnamed.
QLabel* MakeLabel(const QString& name, const QString& text, QWidget* parent);
QPushButton* MakeButton(const QString& name, const QString& text, QWidget* parent);
QLineEdit* MakeEdit(const QString& name, QWidget* parent);
// A label in bold: the titles at the top of the windows.
QLabel* MakeTitle(const QString& name, const QString& text, QWidget* parent);

}  // namespace qnw
