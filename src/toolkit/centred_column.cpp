/*
 * Wraps a column in a holder that centres it.
 */
#include "toolkit/centred_column.h"

#include <QHBoxLayout>
#include <QWidget>

QWidget* centredColumn(QWidget* column, int maxWidth) {
    auto* holder = new QWidget;
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    column->setParent(holder);
    column->setMaximumWidth(maxWidth);
    row->addStretch(1);
    // The large stretch gives the column nearly all the width until its maximum stops it.
    row->addWidget(column, 1000);
    row->addStretch(1);
    return holder;
}
