#pragma once

#include <QWidget>

class AppLocalizations;
class ThemedLabel;

// A warning in a box washed with the error container's colour: a warning icon and a small text.
class WarningBox : public QWidget {
    Q_OBJECT

public:
    using Message = QString (AppLocalizations::*)() const;

    explicit WarningBox(Message text, QWidget* parent = nullptr);

    ThemedLabel* label() const { return _label; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ThemedLabel* _label;
};
