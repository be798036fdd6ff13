#include "support/ControlsInSight.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QTreeView>

namespace zebtest {

namespace {

// The class and name of w; an unnamed part of a named control (the table of a
// string grid) is named by its owner.
QString describe(const QWidget* w) {
    QString text =
        QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(w->metaObject()->className()), w->objectName());
    if (w->objectName().isEmpty())
        for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget())
            if (!p->objectName().isEmpty()) return text + QStringLiteral(" of \"%1\"").arg(p->objectName());
    return text;
}

QString rectText(const QRect& r) {
    return QStringLiteral("%1x%2 at (%3,%4)").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
}

// Inner parts of a composite control, which its owner places and sizes.
bool insideComposite(const QWidget* w) {
    for (const QWidget* p = w->parentWidget(); p && !p->isWindow(); p = p->parentWidget())
        if (qobject_cast<const QAbstractItemView*>(p) || qobject_cast<const QAbstractSpinBox*>(p) ||
            qobject_cast<const QComboBox*>(p) || qobject_cast<const QTextEdit*>(p) ||
            qobject_cast<const QPlainTextEdit*>(p) || qobject_cast<const QTabBar*>(p))
            return true;
    return false;
}

// The scroll area whose scrolled widget w is, if any.
const QScrollArea* scrolledBy(const QWidget* w) {
    const QWidget* viewport = w->parentWidget();
    if (!viewport) return nullptr;
    auto* area = qobject_cast<const QScrollArea*>(viewport->parentWidget());
    return area && area->widget() == w ? area : nullptr;
}

// A sibling drawn over w (later in its parent's stacking order) that takes
// the part of rect (in the parent's coordinates) it overlaps.
const QWidget* coveringSibling(const QWidget* w, const QRect& rect) {
    const QWidget* parent = w->parentWidget();
    if (!parent) return nullptr;
    const QObjectList& siblings = parent->children();
    bool above = false;
    for (const QObject* o : siblings) {
        if (o == w) {
            above = true;
            continue;
        }
        if (!above) continue;
        auto* s = qobject_cast<const QWidget*>(o);
        // A title laid over a grid's corner, transparent to the mouse, is
        // part of that grid's drawing.
        if (!s || s->isWindow() || !s->isVisible() || s->testAttribute(Qt::WA_TransparentForMouseEvents))
            continue;
        if (s->geometry().intersects(rect)) return s;
    }
    return nullptr;
}

// Walks from w up to its window: its rectangle must stay inside each widget
// it sits in and under no sibling. Empty when in sight, else the fault.
QString placementFault(const QWidget* w, const QWidget* window) {
    const QWidget* cur = w;
    QRect rect = w->rect(); // in cur's own coordinates
    while (cur != window) {
        if (const QScrollArea* area = scrolledBy(cur)) {
            // The area shows any part of its widget when scrolled to; what
            // lies inside that widget has been seen to on the way here.
            cur = area;
            rect = area->rect();
            continue;
        }
        const QWidget* parent = cur->parentWidget();
        if (!parent) return QStringLiteral("has no parent on the way to its window");
        const QRect inParent = rect.translated(cur->pos());
        if (const QWidget* s = coveringSibling(cur, inParent))
            return QStringLiteral("is covered by %1 (%2 over %3 in %4)")
                .arg(describe(s), rectText(s->geometry()), rectText(inParent), describe(parent));
        if (!parent->rect().contains(inParent))
            return QStringLiteral("is cut by %1: %2 inside %3x%4")
                .arg(parent == window ? QStringLiteral("the window's client area") : describe(parent),
                     rectText(inParent))
                .arg(parent->width())
                .arg(parent->height());
        cur = parent;
        rect = inParent;
    }
    return {};
}

// Sections of a header that do not lie wholly inside length pixels of the
// view's viewport, as "name i" lines.
QStringList sectionsOutOfSight(const QHeaderView* h, int length, int firstNumber, const QString& name) {
    QStringList out;
    for (int i = 0; i < h->count(); ++i) {
        if (h->isSectionHidden(i)) continue;
        const int pos = h->sectionViewportPosition(i);
        if (pos < 0 || pos + h->sectionSize(i) > length)
            out << QStringLiteral("%1 %2 (%3 px at %4 of %5)")
                       .arg(name)
                       .arg(i + firstNumber)
                       .arg(h->sectionSize(i))
                       .arg(pos)
                       .arg(length);
    }
    return out;
}

QStringList cellsOutOfSight(const QAbstractItemView* view) {
    const QWidget* vp = view->viewport();
    // A title row or column shown as a header counts as row or column 0.
    if (auto* table = qobject_cast<const QTableView*>(view)) {
        const int firstRow = table->horizontalHeader()->isVisible() ? 1 : 0;
        const int firstCol = table->verticalHeader()->isVisible() ? 1 : 0;
        return sectionsOutOfSight(table->verticalHeader(), vp->height(), firstRow, QStringLiteral("row")) +
               sectionsOutOfSight(table->horizontalHeader(), vp->width(), firstCol, QStringLiteral("column"));
    }
    if (auto* tree = qobject_cast<const QTreeView*>(view))
        return sectionsOutOfSight(tree->header(), vp->width(), 0, QStringLiteral("column"));
    return {};
}

void settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// The tab widgets of scope that no other tab widget of scope holds.
QList<QTabWidget*> outermostTabs(QWidget* scope) {
    QList<QTabWidget*> out;
    for (QTabWidget* t : scope->findChildren<QTabWidget*>()) {
        bool nested = false;
        for (QWidget* p = t->parentWidget(); p && p != scope; p = p->parentWidget())
            if (qobject_cast<QTabWidget*>(p)) nested = true;
        if (!nested) out << t;
    }
    return out;
}

void everyTab(QWidget* window, QWidget* scope, const QString& trail, QStringList& out) {
    for (QTabWidget* tabs : outermostTabs(scope)) {
        if (!tabs->isVisible()) continue;
        const int was = tabs->currentIndex();
        for (int i = 0; i < tabs->count(); ++i) {
            if (!tabs->isTabVisible(i) || !tabs->isTabEnabled(i)) continue;
            tabs->setCurrentIndex(i);
            settle();
            const QString here = trail + QStringLiteral(" / ") + tabs->tabText(i);
            for (const QString& fault : ControlsOutOfSight(window))
                out << here + QStringLiteral(": ") + fault;
            everyTab(window, tabs->widget(i), here, out);
        }
        tabs->setCurrentIndex(was);
        settle();
    }
}

} // namespace

bool ShowsOrTakesValue(const QWidget* w) {
    if (w->isWindow() || w->objectName().startsWith(QStringLiteral("qt_"))) return false;
    if (qobject_cast<const QScrollBar*>(w) || qobject_cast<const QHeaderView*>(w)) return false;
    if (insideComposite(w)) return false;
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
           qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
           qobject_cast<const QSlider*>(w) || qobject_cast<const QAbstractItemView*>(w) ||
           qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QTextEdit*>(w) ||
           qobject_cast<const QLabel*>(w) || qobject_cast<const QProgressBar*>(w) ||
           qobject_cast<const QLCDNumber*>(w);
}

QStringList ControlsOutOfSight(QWidget* window) {
    QStringList faults;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (w->window() != window || !w->isVisible() || !ShowsOrTakesValue(w)) continue;
        if (const QString fault = placementFault(w, window); !fault.isEmpty())
            faults << describe(w) + QStringLiteral(" ") + fault;
        if (auto* view = qobject_cast<QAbstractItemView*>(w))
            for (const QString& cell : cellsOutOfSight(view))
                faults << describe(w) + QStringLiteral(": ") + cell + QStringLiteral(" is out of sight");
    }
    return faults;
}

QStringList ControlsOutOfSightOnEveryTab(QWidget* window) {
    settle();
    QStringList faults = ControlsOutOfSight(window);
    everyTab(window, window, QString(), faults);
    faults.removeDuplicates();
    return faults;
}

} // namespace zebtest
