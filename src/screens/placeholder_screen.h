#pragma once

#include <QList>
#include <QWidget>

#include <functional>

class AppLocalizations;
class QPushButton;
class QVBoxLayout;
class Route;

// Stands in for a screen that is not built yet: its class name, centred, so the gate and the
// tabs that show it can be used and tested.
class PlaceholderScreen : public QWidget {
public:
    PlaceholderScreen(const QString& className, QWidget* parent);

    // A button under the name that pushes a page built already, the way the real screen will
    // reach it; its label comes from the window's catalogue once shown.
    QPushButton* addLink(const QString& objectName,
                         std::function<QString(const AppLocalizations&)> label,
                         std::function<Route*()> page);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Link {
        QPushButton* button;
        std::function<QString(const AppLocalizations&)> label;
    };
    void _applyTexts();

    QVBoxLayout* _layout;
    QList<Link> _links;
};
