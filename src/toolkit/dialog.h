#pragma once

#include "toolkit/route.h"

#include <QPointer>
#include <QPushButton>

class QBoxLayout;
class QHBoxLayout;
class QLabel;
class RoutePanel;

// A dialog drawn inside the window: a card centred over a scrim, at most 440 wide, holding a
// title, a body and a row of buttons at the end. Buttons do nothing by themselves: the caller
// connects them and pops the dialog with its answer. Enter on the focused button presses it;
// Enter anywhere else in the dialog (but in a text field, which has its own) presses the
// default button: the last one added, the confirming one, unless another is set.
class Dialog : public Route {
    Q_OBJECT

public:
    // The look of a button, as the style sheet draws it.
    enum class ButtonStyle { text, filled, danger, outlined };

    explicit Dialog(QWidget* parent = nullptr);

    void setTitle(const QString& title);
    // A text under the title; word-wrapped.
    void setText(const QString& text);
    // A widget of the caller's under the title and the text; the dialog takes it.
    void setContent(QWidget* content);
    // Appends a button to the button row (the last one sits at the end).
    QPushButton* addButton(const QString& label, ButtonStyle style, const QString& objectName);
    // The same with a button of the caller's (a busy button); the dialog takes it.
    QPushButton* addButton(QPushButton* button, ButtonStyle style, const QString& objectName);

    QPushButton* defaultButton() const { return _default; }
    void setDefaultButton(QPushButton* button);

    // A confirmation or a notice that needs an answer: assistive technology announces it as an
    // alert rather than as a dialog.
    bool isAlert() const { return _alert; }
    void setAlert(bool alert) { _alert = alert; }

    QLabel* titleLabel() const { return _title; }
    QLabel* textLabel() const { return _text; }

protected:
    void layoutPanel() override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    RoutePanel* _card;
    QBoxLayout* _layout;
    QLabel* _title;
    QLabel* _text;
    QWidget* _content = nullptr;
    QHBoxLayout* _buttons;
    QPointer<QPushButton> _default;
    bool _alert = false;
};
