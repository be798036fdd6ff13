#include "app/LampList.h"

#include <QPainter>
#include <QPainterPath>

namespace {

// Fill colours, the five named ones as the legend of the SIJ-1 page gives
// them: "绿色:正常  黄色:低于下限  红色:高于上限  白色:未用  兰色:故障".
const QRgb LampColours[TLampList::Count] = {
    qRgb(255, 255, 255), // 0 white: not used
    qRgb(0, 200, 0),     // 1 green: normal
    qRgb(255, 255, 0),   // 2 yellow: below the lower limit
    qRgb(255, 0, 0),     // 3 red: above the upper limit
    qRgb(160, 96, 32),   // 4
    qRgb(0, 0, 255),     // 5 blue: fault
    qRgb(0, 192, 192),   // 6
    qRgb(160, 0, 160),   // 7 purple: OR-combined output
    qRgb(128, 128, 128), // 8
    qRgb(192, 192, 192), // 9 grey: relay open
    qRgb(255, 128, 0),   // 10 orange: relay closed
    qRgb(0, 96, 192),    // 11 analogue signal: its wave
    qRgb(0, 128, 0),     // 12 switch signal: its lever
};

} // namespace

TLampList::TLampList() {
    for (int i = 0; i < Count; ++i) {
        QPixmap pm(Width, Height);
        pm.fill(Qt::transparent);
        QPainter paint(&pm);
        paint.setRenderHint(QPainter::Antialiasing);
        paint.setPen(QPen(QColor(64, 64, 64), 1));
        if (i == AnalogSignal) {
            // A sine-like wave in a frame.
            paint.setBrush(Qt::white);
            paint.drawRect(QRectF(1.5, 1.5, Width - 3, Height - 3));
            paint.setPen(QPen(QColor(LampColours[i]), 1.5));
            QPainterPath wave(QPointF(3, 8));
            wave.cubicTo(QPointF(5, 1), QPointF(7, 1), QPointF(8, 8));
            wave.cubicTo(QPointF(9, 15), QPointF(11, 15), QPointF(13, 8));
            paint.setBrush(Qt::NoBrush);
            paint.drawPath(wave);
        } else if (i == SwitchSignal) {
            // An open switch: two contacts and a lever.
            paint.setBrush(Qt::white);
            paint.drawRect(QRectF(1.5, 1.5, Width - 3, Height - 3));
            paint.setPen(QPen(QColor(LampColours[i]), 1.5));
            paint.drawLine(QPointF(3, 11), QPointF(6, 11));
            paint.drawLine(QPointF(6, 11), QPointF(12, 5));
            paint.drawLine(QPointF(10, 11), QPointF(13, 11));
        } else {
            paint.setBrush(QColor(LampColours[i]));
            paint.drawEllipse(QRectF(1.5, 1.5, Width - 3, Height - 3));
        }
        paint.end();
        pixmaps_[i] = pm;
        icons_[i] = QIcon(pm);
    }
}

QColor TLampList::Colour(int index) {
    return Has(index) ? QColor(LampColours[index]) : QColor();
}

QPixmap TLampList::Pixmap(int index) const {
    return Has(index) ? pixmaps_[index] : QPixmap();
}

QIcon TLampList::Icon(int index) const {
    return Has(index) ? icons_[index] : QIcon();
}

void TLampList::Draw(QPainter& canvas, int x, int y, int index) const {
    if (Has(index)) canvas.drawPixmap(x, y, pixmaps_[index]);
}

int TLampList::AlarmLamp(int code) {
    if (code == 0xF0) return LampFault;
    if (code == 0x20) return LampUnused;
    return code + 1;
}
