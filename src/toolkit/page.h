#pragma once

#include "toolkit/route.h"

class BackButton;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;

// A full page over the window: a top bar (back button, title at the start, action widgets at the
// end) on the screen background, and the body beneath it. Screens derive from it or fill one.
class Page : public Route {
    Q_OBJECT

public:
    explicit Page(QWidget* parent = nullptr);

    QString title() const;
    void setTitle(const QString& title);

    // Appends a widget to the end of the top bar (icon buttons, a menu); the page takes it.
    void addTopBarAction(QWidget* action);

    // The widget under the top bar; the page takes it and deletes an earlier one.
    QWidget* body() const { return _body; }
    void setBody(QWidget* body);

    BackButton* backButton() const { return _back; }

private:
    QWidget* _topBar;
    QHBoxLayout* _topBarLayout;
    BackButton* _back;
    QLabel* _title;
    QVBoxLayout* _layout;
    QWidget* _body = nullptr;
};
