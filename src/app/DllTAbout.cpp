/*
 * Builds the about window: a vertical layout holding a drawn picture, the version and date labels,
 * and a right-aligned button whose click closes the window.
 */
#include "app/DllTAbout.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

// Starts null; the About menu item does nothing until something assigns it.
TAbout* About = nullptr;

namespace {
// The picture is drawn rather than stored: a plain gradient with the name.
QPixmap aboutPicture() {
    // The pixmap starts with undefined contents; the gradient fill over its whole rect covers
    // every pixel before the text goes on.
    QPixmap pm(320, 120);
    QPainter p(&pm);
    QLinearGradient g(0, 0, 320, 120);
    g.setColorAt(0, QColor(0, 70, 140));
    g.setColorAt(1, QColor(0, 150, 110));
    p.fillRect(pm.rect(), g);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setPixelSize(36);
    f.setBold(true);
    p.setFont(f);
    p.drawText(pm.rect(), Qt::AlignCenter, "ZEB2000");
    return pm;
}
} // namespace

// Qt::Window makes it a separate top-level window even with a parent.
TAbout::TAbout(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("About");
    setWindowTitle("About");
    auto* v = new QVBoxLayout(this);
    Image1 = new QLabel(this);
    Image1->setObjectName("Image1");
    Image1->setPixmap(aboutPicture());
    Image1->setAlignment(Qt::AlignCenter);
    Label1 = new QLabel("Zeb2000 Version 3.0 ", this);
    Label1->setObjectName("Label1");
    Label2 = new QLabel("2003.07.04", this);
    Label2->setObjectName("Label2");
    Button1 = new QPushButton(QString::fromUtf8("返回"), this);
    Button1->setObjectName("Button1");
    // Stretch 1 gives the picture any spare height; the labels and button keep their own sizes.
    v->addWidget(Image1, 1);
    v->addWidget(Label1);
    v->addWidget(Label2);
    v->addWidget(Button1, 0, Qt::AlignRight);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
}

void TAbout::Button1Click() {
    // Only hides the window, as WA_DeleteOnClose is not set, so About stays valid for the next
    // show.
    close();
}
