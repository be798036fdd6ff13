/*
 * Drives Qt widgets with synthetic mouse, key, wheel and accessibility input for tests. Some
 * helpers go through QTest. Others build QMouseEvent or QWheelEvent and hand it with sendEvent to
 * the widget computed from geometry: a grid's cell or header viewport, a combo box's style
 * sub-controls, or a slider's handle rectangle. Grid helpers start from TStringGrid::CellRect in
 * grid coordinates and map into the target widget's coordinates. TypeIntoCell pumps the event loop
 * while it waits for the cell editor to appear and close. ModalCloser closes modal windows from a
 * repeating timer.
 */
#include "support/WidgetInput.h"

#include "app/PopupMenu.h"
#include "app/StringGrid.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionSlider>
#include <QTableWidget>
#include <QTest>
#include <QWheelEvent>

namespace zebtest {

namespace {

// button is the one that changes; held is the button state after the event.
void send(QSlider* slider, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent event(type, QPointF(at), QPointF(slider->mapToGlobal(at)), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(slider, &event);
}

} // namespace

void GridMouse(TStringGrid* grid, QEvent::Type type, Qt::MouseButton button, QPoint at) {
    QWidget* target = grid->Table()->viewport();
    // Points above the viewport's origin go to the column header, and points left of it go to the
    // row header. With the origin at (30, 25), (50, 10) reaches the horizontal header and (10, 50)
    // the vertical one. (10, 10) also reaches the horizontal header, as y is tested first.
    const QPoint cellsOrigin = target->mapTo(grid, QPoint(0, 0));
    if (at.y() < cellsOrigin.y())
        target = grid->Table()->horizontalHeader()->viewport();
    else if (at.x() < cellsOrigin.x())
        target = grid->Table()->verticalHeader()->viewport();
    const QPointF local = target->mapFrom(grid, at);
    QMouseEvent e(type, local, target->mapToGlobal(local), button,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : button, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &e);
}

void Click(QWidget* w, QPoint at) {
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at);
}

void Key(QWidget* w, int key, Qt::KeyboardModifiers mods) {
    QTest::keyClick(w, static_cast<Qt::Key>(key), mods);
}

void Wheel(QWidget* w, QPoint at, int notches) {
    // 120 units of angle delta make one notch, and positive y scrolls up, so -2 notches send -240.
    // The pixel delta is left empty.
    QWheelEvent e(QPointF(at), QPointF(w->mapToGlobal(at)), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(w, &e);
}

void ClickCell(TStringGrid* grid, int c, int r) {
    QWidget* viewport = grid->Table()->viewport();
    // CellRect is in grid coordinates, so its centre is mapped into the viewport before the click.
    Click(viewport, viewport->mapFrom(grid, grid->CellRect(c, r).center()));
}

void DoubleClickCell(TStringGrid* grid, int c, int r) {
    QWidget* viewport = grid->Table()->viewport();
    const QPoint at = viewport->mapFrom(grid, grid->CellRect(c, r).center());
    Click(viewport, at);
    // The second click goes to what lies there now: press, the double
    // click Qt makes of it, release.
    QWidget* target = viewport->childAt(at);
    // Climbs from the deepest child to the viewport's direct child, so an editor's inner widget
    // resolves to the editor.
    while (target && target->parentWidget() != viewport)
        target = target->parentWidget();
    // Falls back to the viewport when nothing lies there or the child is hidden.
    if (!target || !target->isVisible()) target = viewport;
    const QPoint local = target->mapFrom(viewport, at);
    QTest::mousePress(target, Qt::LeftButton, Qt::NoModifier, local);
    QTest::mouseDClick(target, Qt::LeftButton, Qt::NoModifier, local);
    QTest::mouseRelease(target, Qt::LeftButton, Qt::NoModifier, local);
}

namespace {

QRect comboPart(QComboBox* box, QStyle::SubControl part) {
    QStyleOptionComboBox opt;
    // The option is filled from the box so the style lays out the parts as it paints them;
    // editable changes where the edit field lies.
    opt.initFrom(box);
    opt.editable = box->isEditable();
    opt.subControls = QStyle::SC_All;
    return box->style()->subControlRect(QStyle::CC_ComboBox, &opt, part, box);
}

} // namespace

QPoint ComboArrow(QComboBox* box) {
    return comboPart(box, QStyle::SC_ComboBoxArrow).center();
}

QPoint ComboText(QComboBox* box) {
    return comboPart(box, QStyle::SC_ComboBoxEditField).center();
}

bool ClickListEntry(QComboBox* box, int index) {
    QAbstractItemView* list = box->view();
    // The list is visible only while the drop-down is open.
    if (!list->isVisible()) return false;
    const QRect item = list->visualRect(list->model()->index(index, box->modelColumn()));
    // An index past the model gives an invalid rectangle, and a centre outside the viewport means
    // the entry is scrolled away.
    if (!item.isValid() || !list->viewport()->rect().contains(item.center())) return false;
    const QPoint at = item.center();
    // The pointer comes over the entry first, as a real one does.
    QTest::mouseMove(list->viewport(), at);
    Click(list->viewport(), at);
    return true;
}

void RightClickCell(TStringGrid* grid, int c, int r) {
    const QPoint at = grid->CellRect(c, r).center();
    GridMouse(grid, QEvent::MouseButtonPress, Qt::RightButton, at);
    GridMouse(grid, QEvent::MouseButtonRelease, Qt::RightButton, at);
    // Hides the menu the click opened, when the grid has one.
    if (grid->PopupMenu()) grid->PopupMenu()->hide();
}

bool DragSliderHandle(QSlider* slider, int dx) {
    // The handle's rectangle depends on range, position, orientation, steps and direction, so the
    // option mirrors all of them from the slider.
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.subControls = QStyle::SC_None;
    option.activeSubControls = QStyle::SC_None;
    option.orientation = slider->orientation();
    option.maximum = slider->maximum();
    option.minimum = slider->minimum();
    option.tickPosition = slider->tickPosition();
    option.tickInterval = slider->tickInterval();
    option.upsideDown = slider->invertedAppearance();
    option.direction = slider->layoutDirection();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    option.singleStep = slider->singleStep();
    option.pageStep = slider->pageStep();
    const QRect handle =
        slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
    // False when the style gives no handle or its centre lies outside the slider.
    if (!handle.isValid() || !slider->rect().contains(handle.center())) return false;
    const QPoint from = handle.center();
    const QPoint to = from + QPoint(dx, 0);
    send(slider, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    // Four moves at quarter steps with integer division: dx 10 moves by 2, 5, 7 and 10, so the
    // last move lands on the release point.
    for (int step = 1; step <= 4; ++step)
        send(slider, QEvent::MouseMove, from + QPoint(dx * step / 4, 0), Qt::NoButton, Qt::LeftButton);
    send(slider, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    return true;
}

bool AccessibleAction(QWidget* widget, const QString& action) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(widget);
    // doAction reports no result, so true only means the action was requested.
    if (!a || !a->actionInterface()) return false;
    a->actionInterface()->doAction(action);
    return true;
}

bool AccessibleToggle(QWidget* widget) {
    return AccessibleAction(widget, QAccessibleActionInterface::toggleAction());
}

bool TypeIntoCell(TStringGrid* grid, int c, int r, const QString& text) {
    // The window is activated and the table focused so key clicks arrive as typed; SetSelection
    // selects just cell (c, r).
    grid->window()->activateWindow();
    QCoreApplication::processEvents();
    grid->Table()->setFocus(Qt::OtherFocusReason);
    grid->SetSelection({c, r, c, r});
    // The editor is a visible QLineEdit inside the viewport. It is searched for again each time,
    // since it appears only after the first key.
    auto editor = [grid]() -> QLineEdit* {
        for (QLineEdit* e : grid->Table()->viewport()->findChildren<QLineEdit*>())
            if (e->isVisible()) return e;
        return nullptr;
    };
    for (QChar ch : text) {
        QWidget* target = editor() ? static_cast<QWidget*>(editor()) : grid->Table();
        QTest::keyClick(target, static_cast<char>(ch.unicode()));
        // Waits up to 500 rounds of 10 ms, about 5 s, for the editor; once it is open the loop
        // does not run.
        for (int i = 0; i < 500 && !editor(); ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    QLineEdit* e = editor();
    if (!e) return false;
    QTest::keyClick(e, Qt::Key_Return);
    // The view takes the text and closes the editor a moment later.
    for (int i = 0; i < 500 && editor(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // True only when the editor closed within the wait, i.e. the view took the text.
    return !editor();
}

ModalCloser::ModalCloser() {
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        // Each tick closes at most one modal window, the topmost, and counts it.
        if (QWidget* m = QApplication::activeModalWidget()) {
            m->close();
            ++closed_;
        }
    });
}

} // namespace zebtest
