/*
 * Builds the version-1 parameter window: five analogue inputs, each with an upper and a lower
 * limit, placed beside the shunt edits under the notes. ConfirmText lists the twelve values from
 * index 0 to 11 in the order valueIndex gives them.
 */
#include "pages/VOT1CfgSet1.h"

#include "app/PopupMenu.h"
#include "app/StringGrid.h"
#include "devices/VOT1.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

TVOT1CfgSet1Form* VOT1CfgSet1Form = nullptr;

namespace {

// These are the widths of the caption column, the upper-limit column and the lower-limit column.
const int Widths[3] = {112, 73, 71};

QStringList captions() {
    return {QString::fromUtf8("交流电压(V)"), QString::fromUtf8("直流电压(V)"),
            QString::fromUtf8("环境温度(℃)"), QString::fromUtf8("环境湿度(%)"),
            QString::fromUtf8("电池表面温度(℃)")};
}

} // namespace

TVOT1CfgSet1Form::TVOT1CfgSet1Form()
    : TVOT1CfgForm(1, captions(), {QString::fromUtf8("上限值"), QString::fromUtf8("下限值")}) {
    setObjectName("VOT1CfgSet1Form");
    setWindowFlags(Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(buildNotes(this));
    auto* middle = new QHBoxLayout;
    middle->addWidget(buildShunts(this));
    middle->addWidget(buildLimits(this, Widths), 1);
    layout->addLayout(middle, 1);
    layout->addWidget(buildButtons(this));
    // The stored size, or what the controls need where the fonts ask for
    // more: every limit row and column in sight, and the wrapped notes whole
    // above them at the stored width.
    const QSize stored(465, 400);
    // heightForWidth at the stored width of 465 gives the height that the wrapped notes need at
    // that width.
    resize(stored.expandedTo(minimumSizeHint())
               .expandedTo(QSize(stored.width(), heightForWidth(stored.width()))));
    // The window is centred on the available area of its screen.
    if (const QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
}

QString TVOT1CfgSet1Form::ConfirmText() const {
    // Without a device every value in the text is shown as 0.000.
    const float* v = VOT1Device ? VOT1Device->configFloats : nullptr;
    auto f = [v](int k) { return v ? static_cast<double>(v[k]) : 0.0; };
    // Each line pairs f(2r) with f(2r+1). For example, the AC voltage line shows index 2 as the
    // upper limit and index 3 as the lower, which matches grid row 1.
    return QString::asprintf(
        "请确认下列数据是否正确：\r\r电流1,2分流器系数: %9.3f    %9.3f\r交流电压上下限：   %9.3f    "
        "%9.3f\r直流电压上下限：   %9.3f    %9.3f\r环境温度上下限：   %9.3f    "
        "%9.3f\r环境湿度上下限：   %9.3f    %9.3f\r电池表面温度上下限:%9.3f    %9.3f\r\r",
        f(0), f(1), f(2), f(3), f(4), f(5), f(6), f(7), f(8), f(9), f(10), f(11));
}
