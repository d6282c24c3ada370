/*
 * Stacks a header over a card in a new parentless widget; adding them to its layout makes it their
 * parent.
 */
#include "widgets/section_block.h"

#include <QVBoxLayout>
#include <QWidget>

namespace {

constexpr int kHeaderGap = 8;

} // namespace

QWidget* sectionBlock(QWidget* header, QWidget* card) {
    auto* block = new QWidget;
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kHeaderGap);
    column->addWidget(header);
    column->addWidget(card);
    return block;
}
