/*
 * Builds the pages' text-only tool-bar buttons and splits each "short|long" hint into tool tip and
 * status-line text.
 */
#include "app/ToolButtons.h"

#include "app/CheckButton.h"

#include <QToolBar>
#include <QToolButton>

void SetButtonHint(QAbstractButton* b, const QString& hint) {
    // Only the first '|' splits, so "a|b|c" gives tip "a" and status "b|c"; with no bar, cut is -1
    // and the whole hint serves both.
    const int cut = hint.indexOf('|');
    b->setToolTip(cut < 0 ? hint : hint.left(cut));
    b->setStatusTip(cut < 0 ? hint : hint.mid(cut + 1));
}

QToolButton* AddToolButton(QToolBar* bar, const char* name, const char* caption, const char* hint,
                           bool check) {
    QToolButton* b = check ? new CheckToolButton(bar) : new QToolButton(bar);
    b->setObjectName(name);
    b->setText(QString::fromUtf8(caption));
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    SetButtonHint(b, QString::fromUtf8(hint));
    bar->addWidget(b);
    return b;
}
