#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QWidget;

// Makes a run of controls (the tiles of a long list, the choices of a picker) one stop in the Tab
// order: only the current control takes Tab focus; Up and Down move the focus to the one before or
// after, Home and End to the first and last, and Tab leaves the run. The current control is the
// one that had the focus last, the first at the start.
class ArrowKeyGroup : public QObject {
    Q_OBJECT

public:
    explicit ArrowKeyGroup(QObject* parent = nullptr);

    // Replaces the controls, in reading order. The one at the old current position (or the last,
    // when the run got shorter) becomes current, so a list reloaded under the keyboard keeps its
    // place.
    void setWidgets(const QList<QWidget*>& widgets);
    QWidget* current() const;
    int currentIndex() const { return _current; }
    // Makes `widget` (one of the run) current without moving the focus.
    void setCurrent(QWidget* widget);
    // One of the controls has the keyboard focus.
    bool containsFocus() const;
    // Gives the focus to the current control.
    void focusCurrent();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _applyPolicies();
    void _move(int index);

    QList<QPointer<QWidget>> _widgets;
    int _current = 0;
};
