/*
 * Places a spinner in a one-cell grid, where the centre alignment keeps it from being stretched
 * with the view.
 */
#include "toolkit/spinner_view.h"

#include "toolkit/spinner.h"

#include <QGridLayout>

SpinnerView::SpinnerView(QWidget* parent)
    : QWidget(parent)
    , _spinner(new Spinner(this)) {
    setObjectName(QStringLiteral("spinner-view"));
    _spinner->setObjectName(QStringLiteral("spinner"));
    auto* layout = new QGridLayout(this);
    layout->addWidget(_spinner, 0, 0, Qt::AlignCenter);
}
