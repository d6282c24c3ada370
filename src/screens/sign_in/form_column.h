#pragma once

#include <QScrollArea>

class QVBoxLayout;

// The body of the sign-in forms: one column, centred across the window and at most `maxWidth`
// wide, with a margin all round; centred top to bottom while it fits and scrolling when the
// window is shorter. Put the form's rows into `column()`.
class FormColumn : public QScrollArea {
    Q_OBJECT

public:
    FormColumn(int maxWidth, int margin, QWidget* parent = nullptr);

    QVBoxLayout* column() const { return _column; }
    // The widget that holds the column's rows.
    QWidget* content() const { return _content; }

private:
    QWidget* _content;
    QVBoxLayout* _column;
};
