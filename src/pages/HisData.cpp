/*
 * Shows one channel's history records as a curve with a cursor line, plus a list of the records,
 * in a fixed-size dialog. TakeRecords checks and stores the records, derives scaled points with
 * HisCurvePoints, fills the list and puts the cursor on the first record. The slider, the spin box
 * and the selected list row then keep each other in step through TrackBarChange, LRArrowClick and
 * the list's row handler. A transparent layer over the bevel paints through PaintCurve, and
 * closing the window empties records, curve and list.
 */
#include "pages/HisData.h"

#include "app/Startup.h"
#include "devices/NumberText.h"
#include "platform/ui_hooks.h"

#include <QCloseEvent>
#include <QFont>
#include <QFrame>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QShowEvent>
#include <QSlider>
#include <QSpinBox>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>
#include <string>

// The single form, created and deleted only by the hooks in RegisterHisDataForm.
THisDataForm* HisDataForm = nullptr;

// Returns a curve with no points, so nothing is painted, when there are fewer than two records or
// any value is not finite. Otherwise x is spaced by integer division and y is scaled between min
// and max. Example: frame 402 by 202 pixels with five values from 10 to 20 gives dx = 400 / 4 =
// 100 and sy = 200 / 10 = 20, so the value 15 sits 100 pixels above yb.
HisCurve HisCurvePoints(const std::vector<HisDataRecord>& records, const QRect& frame) {
    HisCurve c;
    c.x0 = frame.left() + 1;
    c.yb = frame.top() + frame.height() - 2;
    const int n = static_cast<int>(records.size());
    if (n < 2) return c;
    for (const HisDataRecord& r : records) {
        if (!std::isfinite(r.value)) return c;
        if (r.value > c.max) c.max = r.value;
        if (r.value < c.min) c.min = r.value;
    }
    // Integer division: when there are more gaps than width - 2 pixels, dx is 0 and every point
    // stacks on x0.
    c.dx = (frame.width() - 2) / (n - 1);
    c.range = static_cast<double>(c.max) - static_cast<double>(c.min);
    // A flat or nearly flat series still divides by at least 1. For example, all values 3.0 give
    // sy = height - 2 and every point lies on yb.
    if (c.range < 1.0) c.range = 1.0;
    c.sy = (frame.height() - 2) / c.range;
    c.points.reserve(records.size());
    for (int i = 0; i < n; ++i) {
        const double v = records[static_cast<std::size_t>(i)].value;
        const double y = c.yb - (v - c.min) * c.sy;
        // Truncation toward zero, not rounding, places each point's pixel row.
        c.points.emplace_back(c.x0 + i * c.dx, static_cast<int>(std::trunc(y)));
    }
    return c;
}

QString HisDataTimeText(const HisDataRecord& r) {
    return QString::asprintf("%02d月%02d日 %02d:%02d:%02d", r.month, r.day, r.hour, r.minute, r.second);
}

QString HisDataValueText(const HisDataRecord& r) {
    return QString::asprintf("%12.3f", static_cast<double>(r.value));
}

QString HisDataPointText(const HisDataRecord& r) {
    return QString::asprintf("%02d月%02d日 %02d:%02d:%02d 数据:%12.3f      ", r.month, r.day, r.hour,
                             r.minute, r.second, static_cast<double>(r.value));
}

namespace {

QLabel* MakeLabel(QWidget* parent, const char* name, const char* text, QRect where) {
    auto* l = new QLabel(QString::fromUtf8(text), parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setGeometry(where);
    return l;
}

// Stands exactly over Bevel1, above it, and draws the form's curve there.
class PlotLayer : public QWidget {
public:
    PlotLayer(THisDataForm& form) : QWidget(&form), form_(form) {
        setObjectName(QStringLiteral("PlotLayer"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(THisDataForm::PlotFrame);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter g(this);
        // PaintCurve works in form coordinates, so shifting by the frame's corner puts the form
        // point (PlotFrame.left() + 1, y) at the layer's x = 1.
        g.translate(-THisDataForm::PlotFrame.topLeft());
        form_.PaintCurve(g);
    }

private:
    THisDataForm& form_;
};

} // namespace

THisDataForm::THisDataForm()
    : QWidget(nullptr, Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("HisDataForm"));
    setWindowTitle(QStringLiteral("HisDataForm"));
    QFont f(QString::fromUtf8("宋体"));
    f.setPixelSize(12);
    setFont(f);
    setFixedSize(ClientWidth, ClientHeight);

    Label2 = MakeLabel(this, "Label2", "历史数据曲线", QRect(16, 4, 136, 16));
    Label1 = MakeLabel(this, "Label1", "   ", QRect(156, 4, 306, 16));

    Bevel1 = new QFrame(this);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Bevel1->setGeometry(PlotFrame);
    // The curve is the form's own painting; the frame only draws its edge.
    Bevel1->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The layer, not Bevel1, draws the curve. Raising it keeps the curve above the sunken edge.
    plotLayer_ = new PlotLayer(*this);
    plotLayer_->raise();

    // The value labels and the spin box stand in a column 8 pixels right of the plot.
    const int side = PlotFrame.right() + 8;
    MaxVal = MakeLabel(this, "MaxVal", "0", QRect(side, PlotFrame.top(), 80, 16));
    Label3 = MakeLabel(this, "Label3", "最大值", QRect(side, PlotFrame.top() + 18, 80, 16));
    Label4 = MakeLabel(this, "Label4", "最小值", QRect(side, PlotFrame.bottom() - 33, 80, 16));
    MinVal = MakeLabel(this, "MinVal", "0", QRect(side, PlotFrame.bottom() - 15, 80, 16));

    TrackBar = new QSlider(Qt::Horizontal, this);
    TrackBar->setObjectName(QStringLiteral("TrackBar"));
    // Starts at the widest range. TakeRecords narrows it to the last record's index.
    TrackBar->setRange(0, MaxRecords - 1);
    TrackBar->setSingleStep(1);
    TrackBar->setPageStep(1);
    TrackBar->setTickInterval(1);
    TrackBar->setFocusPolicy(Qt::ClickFocus); // not a tab stop
    TrackBar->setGeometry(PlotFrame.left(), PlotFrame.bottom() + 2, PlotFrame.width(),
                          std::max(20, TrackBar->minimumSizeHint().height()));

    LRArrow = new QSpinBox(this);
    LRArrow->setObjectName(QStringLiteral("LRArrow"));
    LRArrow->setRange(0, MaxRecords - 1);
    LRArrow->setWrapping(false);
    // Between the scale's ends, beside the curve it steps through.
    const int arrowHeight = std::max(20, LRArrow->sizeHint().height());
    LRArrow->setGeometry(side, PlotFrame.center().y() - arrowHeight / 2, 60, arrowHeight);

    HisDataListView = new QTreeWidget(this);
    HisDataListView->setObjectName(QStringLiteral("HisDataListView"));
    HisDataListView->setColumnCount(2);
    HisDataListView->setHeaderLabels({QString::fromUtf8("时间"), QString::fromUtf8("采集值")});
    HisDataListView->setColumnWidth(0, 150);
    HisDataListView->setColumnWidth(1, 100);
    HisDataListView->setRootIsDecorated(false);
    HisDataListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    HisDataListView->setSelectionMode(QAbstractItemView::SingleSelection);
    HisDataListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    HisDataListView->setGeometry(0, ClientHeight - 96, ClientWidth, 96);

    // These three connections can feed each other without looping. A QSlider or QSpinBox emits
    // nothing when set to its current value, and selectListRow returns early when the row is
    // already current.
    connect(TrackBar, &QSlider::valueChanged, this, [this] { TrackBarChange(); });
    connect(LRArrow, &QSpinBox::valueChanged, this, [this] { LRArrowClick(); });
    // A row chosen in the list moves the cursor to its record.
    connect(HisDataListView, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* now) {
        if (now) TrackBar->setValue(HisDataListView->indexOfTopLevelItem(now));
    });

    // An empty curve leaves the plot blank until records arrive, while still setting x0 and yb for
    // the cursor.
    curve_ = HisCurvePoints({}, PlotFrame);
}

bool THisDataForm::TakeRecords(std::vector<HisDataRecord> records, int channel) {
    // Takes only 2 to MaxRecords records. Any other count is refused silently and the old data
    // stays.
    if (records.size() < 2 || records.size() > static_cast<std::size_t>(MaxRecords)) return false;
    // The scale compares every value; one that is no number is refused here,
    // where a box may be shown, never from inside painting.
    for (std::size_t i = 0; i < records.size(); ++i)
        if (!std::isfinite(records[i].value)) {
            // Names the index of the first bad value, and nothing already shown is replaced.
            ui::dialogs().messageBox("浮点数错误:" + std::to_string(i), "数据错误", ui::MB_OK);
            return false;
        }

    records_ = std::move(records);
    channel_ = channel;
    curve_ = HisCurvePoints(records_, PlotFrame);

    HisDataListView->clear();
    QList<QTreeWidgetItem*> rows;
    rows.reserve(static_cast<qsizetype>(records_.size()));
    for (const HisDataRecord& r : records_)
        rows.append(new QTreeWidgetItem(QStringList{HisDataTimeText(r), HisDataValueText(r)}));
    HisDataListView->addTopLevelItems(rows);

    const int last = static_cast<int>(records_.size()) - 1;
    // The maxima are narrowed before the value moves so the cursor cannot stand past the last
    // record.
    TrackBar->setMaximum(last);
    LRArrow->setMaximum(last);
    TrackBar->setValue(0);
    // setValue(0) emits nothing when the slider is already at 0, so the new first point would
    // otherwise not be shown.
    TrackBarChange(); // also when the cursor already stood on the first point

    MaxVal->setText(QString::fromStdString(FormatFixed3(curve_.max)));
    MinVal->setText(QString::fromStdString(FormatFixed3(curve_.min)));
    Label2->setText(QString::fromUtf8("第%1通道历史数据曲线").arg(channel_));
    update();
    plotLayer_->update();
    return true;
}

void THisDataForm::TrackBarChange() {
    const int p = TrackBar->value();
    LRArrow->setValue(p);
    // With no records, only the cursor moves back to the left edge. Label1 keeps its last text.
    if (p >= 0 && p < static_cast<int>(records_.size())) {
        cursorX_ = curve_.CursorX(p);
        Label1->setText(HisDataPointText(records_[static_cast<std::size_t>(p)]));
        selectListRow(p);
    } else {
        cursorX_ = curve_.x0;
    }
    update();
    plotLayer_->update();
}

void THisDataForm::selectListRow(int p) {
    QTreeWidgetItem* item = HisDataListView->topLevelItem(p);
    // Skipping the current row avoids needless scrolling and another trip through the
    // currentItemChanged handler.
    if (!item || HisDataListView->currentItem() == item) return;
    HisDataListView->setCurrentItem(item);
    HisDataListView->scrollToItem(item);
}

void THisDataForm::LRArrowClick() {
    TrackBar->setValue(LRArrow->value());
}

void THisDataForm::FormClose() {
    // Runs while the records are still present, so the list row and label follow record 0 before
    // everything is cleared. The slider keeps its last maximum.
    TrackBar->setValue(0);
    TrackBarChange();
    records_.clear();
    curve_ = HisCurvePoints(records_, PlotFrame);
    HisDataListView->clear();
    update();
    plotLayer_->update();
}

void THisDataForm::PaintCurve(QPainter& g) const {
    // Pen width 0 draws one-pixel cosmetic lines. The green cursor spans from just inside the
    // frame top down to the curve's base line yb.
    if (curve_.points.size() < 2) return;
    g.setPen(QPen(Qt::blue, 0, Qt::SolidLine));
    g.drawPolyline(curve_.points.data(), static_cast<int>(curve_.points.size()));
    g.setPen(QPen(Qt::green, 0, Qt::SolidLine));
    g.drawLine(cursorX_, PlotFrame.top() + 1, cursorX_, curve_.yb);
}

void THisDataForm::closeEvent(QCloseEvent* event) {
    FormClose();
    event->accept();
}

void THisDataForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Shows raised by the window system, such as a restore from minimised, keep the cursor where
    // it was. Only a show requested by the program centres the form once and resets the cursor.
    if (event->spontaneous()) return;
    if (!centred_) {
        centred_ = true;
        if (const QScreen* s = QGuiApplication::primaryScreen())
            move(s->availableGeometry().center() - rect().center());
    }
    // A reopened window starts on the first point.
    TrackBar->setValue(0);
    TrackBarChange();
}

// Creates the form only once across repeated start hooks. The end hook deletes it and clears the
// pointer so the form can be created again.
void RegisterHisDataForm() {
    RegisterStartupForm(
        [] {
            if (!HisDataForm) HisDataForm = new THisDataForm;
        },
        [] {
            delete HisDataForm;
            HisDataForm = nullptr;
        });
}
