/*
 * Builds a sheet by dealing titled sections out to one or two columns and finally wrapping them in
 * a scroll area.
 */
#include "gallery_sheet.h"

#include "toolkit/section_header.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

GallerySheet::GallerySheet(bool wide)
    : _wide(wide)
    , _content(new QWidget) {
    auto* row = new QHBoxLayout(_content);
    row->setContentsMargins(24, 24, 24, 24);
    row->setSpacing(32);
    for (int i = 0; i < (wide ? 2 : 1); ++i) {
        auto* column = new QVBoxLayout;
        column->setSpacing(8);
        row->addLayout(column, 1);
        _columns.append(column);
    }
}

QVBoxLayout* GallerySheet::section(const QString& title) {
    // Deals sections out in turn: with two columns, sections 0, 1 and 2 go left, right, left.
    QVBoxLayout* column = _columns.at(_sections++ % _columns.size());
    if (column->count() > 0) {
        column->addSpacing(16);
    }
    column->addWidget(new SectionHeader(title));
    auto* body = new QVBoxLayout;
    body->setSpacing(8);
    column->addLayout(body);
    return body;
}

QWidget* GallerySheet::widget() {
    for (QVBoxLayout* column : std::as_const(_columns)) {
        // Pushes the sections to the top, so call widget() once, after the last section().
        column->addStretch(1);
    }
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The scroll area takes ownership of the content, so deleting the returned widget deletes the
    // whole sheet.
    scroll->setWidget(_content);
    return scroll;
}
