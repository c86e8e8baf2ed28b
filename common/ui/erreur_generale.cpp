/*
 * A modal error box is built once in the constructor, with a red title, three centred lines and an
 * OK button. SetLines replaces the three texts, so one box can serve for several errors, and each
 * time the program shows it the box is centred on the primary screen.
 */
#include "common/ui/erreur_generale.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>

namespace qnw {
namespace {
constexpr int kLineWidth = 480;
}

TErreurGenerale::TErreurGenerale(QWidget* owner) : QDialog(owner) {
    setObjectName("TErreurGenerale");
    setWindowTitle("QNw dialog error");
    setModal(true);

    Label0 = new QLabel("DADEVu dialog error", this);
    Label0->setObjectName("Label0");
    QFont titleFont = Label0->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
    Label0->setFont(titleFont);
    Label0->setStyleSheet("color: rgb(255, 0, 0);");
    Label0->setAlignment(Qt::AlignCenter);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label0);
    // The array holds the addresses of the three members, so the loop can create each label and
    // store it where SetLines looks for it.
    QLabel** lines[] = {&Label1, &Label2, &Label3};
    for (int i = 0; i < 3; ++i) {
        QLabel* label = new QLabel(this);
        label->setObjectName(QString("Label%1").arg(i + 1));
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
        label->setStyleSheet("color: rgb(0, 0, 0);");
        label->setAlignment(Qt::AlignCenter);
        label->setFixedWidth(kLineWidth);
        // By default QLabel guesses whether a text is rich text; a message or file name holding
        // tags would then be formatted instead of shown as it is.
        label->setTextFormat(Qt::PlainText);
        layout->addWidget(label, 0, Qt::AlignHCenter);
        *lines[i] = label;
    }

    BitBtn1 = new QPushButton("&OK", this);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn1->setDefault(true);
    BitBtn1->setAutoDefault(true);
    layout->addWidget(BitBtn1, 0, Qt::AlignHCenter);
    connect(BitBtn1, &QPushButton::clicked, this, &TErreurGenerale::BitBtn1Click);
}

TErreurGenerale::~TErreurGenerale() = default;

void TErreurGenerale::SetLines(const std::string& line1, const std::string& line2,
                               const std::string& line3) {
    Label1->setText(QString::fromStdString(line1));
    Label2->setText(QString::fromStdString(line2));
    Label3->setText(QString::fromStdString(line3));
    for (QLabel* label : {Label1, Label2, Label3}) label->setFixedWidth(kLineWidth);
}

void TErreurGenerale::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous()) return;
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Screen centre minus box centre gives the top left corner: 959,539 less 249,99 (a box of
        // 500 by 200) gives 710,440.
        move(area.center() - rect().center());
    }
}

void TErreurGenerale::BitBtn1Click() { accept(); }

}  // namespace qnw
