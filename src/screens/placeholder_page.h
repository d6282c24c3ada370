#pragma once

#include "toolkit/page.h"

// Stands in for a pushed screen that is not built yet: a page titled with the screen's class name,
// the name again in the middle of its body, so the tile or row that opens it can be used and
// tested.
class PlaceholderPage : public Page {
    Q_OBJECT

public:
    explicit PlaceholderPage(const QString& className, QWidget* parent = nullptr);
};
