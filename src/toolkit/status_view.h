#pragma once

#include <QIcon>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QVBoxLayout;

// What a page shows in place of its content when it cannot show it: an icon, a title, a text and
// one filled button, centred, the texts wrapped.
class StatusView : public QWidget {
    Q_OBJECT

public:
    explicit StatusView(QWidget* parent = nullptr);

    // The icon at `size` × `size`, or an image of the caller's; none hides it.
    void setIcon(const QIcon& icon, int size = 56);
    void setPixmap(const QPixmap& pixmap);
    void setTitle(const QString& title);
    void setText(const QString& text);
    // The button and what it does; an empty label hides it.
    void setButton(const QString& label, std::function<void()> action);

    QLabel* titleLabel() const { return _title; }
    QLabel* textLabel() const { return _text; }
    QPushButton* button() const { return _button; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QVBoxLayout* _layout;
    QLabel* _icon;
    QLabel* _title;
    QLabel* _text;
    QPushButton* _button;
    std::function<void()> _action;
};
