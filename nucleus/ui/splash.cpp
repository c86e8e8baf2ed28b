/*
 * Shows a frameless start-up window with the program picture, title lines, version and a progress
 * bar that the loading code advances.
 */
#include "nucleus/ui/splash.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

#include "nucleus/task_table.h"
#include "nucleus/ui/small_dialogs.h"

namespace qnw {

TSplashForm::TSplashForm(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint) {
    setWindowTitle("QNw loading QNwT1");
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0, 255, 255));
    setAutoFillBackground(true);
    setPalette(pal);
    auto* h = new QHBoxLayout(this);
    h->addWidget(MakeProgramPicture(this));
    auto* v = new QVBoxLayout;
    h->addLayout(v);
    for (const char* text : {"DADEVu", "Loading QNwT1 module...", "for Windows 32 bits",
                             "Data", "Analysis", "Device for", "Extended", "Velocity fields"})
        v->addWidget(new QLabel(text, this));
    auto* version = new QLabel(kProgramVersion, this);
    version->setObjectName("LabelVersion");
    v->addWidget(version);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    v->addWidget(ProgressBar1);
    // Must precede the move: rect() has its final size only after this, and centring uses it.
    // Without a primary screen the window is not moved.
    adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}

void TSplashForm::SetProgress(int value) {
    ProgressBar1->setValue(value);
    repaint();
    // Handles pending paint and window system events but leaves clicks and keys queued, so no user
    // input is acted on in the middle of loading.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace qnw
