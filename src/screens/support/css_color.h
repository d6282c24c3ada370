#pragma once

#include <QColor>
#include <QString>

// A colour as a style sheet takes it, its opacity kept: "rgba(r, g, b, a)".
QString cssColor(const QColor& color);
