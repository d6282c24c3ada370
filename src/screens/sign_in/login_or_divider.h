#pragma once

#include <QWidget>

class ThemedLabel;

// A rule with a short text in its middle, between a form and the other ways of signing in.
class LoginOrDivider : public QWidget {
    Q_OBJECT

public:
    explicit LoginOrDivider(QWidget* parent = nullptr);

    ThemedLabel* label() const { return _label; }

private:
    ThemedLabel* _label;
};
