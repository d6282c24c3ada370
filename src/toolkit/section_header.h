#pragma once

#include "toolkit/themed_label.h"

// The title over a group of rows: the small title style, semi-bold, in the muted colour.
class SectionHeader : public ThemedLabel {
    Q_OBJECT

public:
    explicit SectionHeader(const QString& text = {}, QWidget* parent = nullptr);
};
