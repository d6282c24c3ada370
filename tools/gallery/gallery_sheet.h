#pragma once

#include <QList>
#include <QString>

class QWidget;
class QVBoxLayout;

// The layout of a control sheet: sections of a title over a row of samples, in one column when
// narrow and two when wide, in a scroll area on the screen's background.
class GallerySheet {
public:
    explicit GallerySheet(bool wide);

    // A section in the next column slot; widgets are added to the returned column.
    QVBoxLayout* section(const QString& title);
    // The finished sheet; the caller owns it.
    QWidget* widget();

private:
    bool _wide;
    QWidget* _content;
    QList<QVBoxLayout*> _columns;
    int _sections = 0;
};
