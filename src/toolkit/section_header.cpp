/*
 * Sets a themed label's style, weight, colour role and wrapping once, at construction.
 */
#include "toolkit/section_header.h"

SectionHeader::SectionHeader(const QString& text, QWidget* parent)
    : ThemedLabel(text, TextStyle::titleSmall, parent) {
    setTextStyle(TextStyle::titleSmall, 600);
    setColorRole(theme_color::muted);
    setWordWrap(true);
}
