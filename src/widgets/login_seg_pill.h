#pragma once

#include "toolkit/painted_button.h"

#include <QList>
#include <QWidget>

#include <functional>

class QVariantAnimation;

// One segment of the tab pill: its label, in the primary colour when selected.
class LoginSegment : public PaintedButton {
    Q_OBJECT

public:
    LoginSegment(int index, QWidget* parent = nullptr);

    int index() const { return _index; }
    std::function<void(int)> onStep;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int _index;
};

// The two tabs of the sign-in form: equal segments on a track, the selected one under a highlight
// that slides to it over 180 ms.
class LoginSegPill : public QWidget {
    Q_OBJECT

public:
    explicit LoginSegPill(QWidget* parent = nullptr);

    std::function<void(int)> onChosen;

    LoginSegment* segment(int index) const { return _segments[index]; }
    void setLabels(const QString& signIn, const QString& signUp);
    // Moves the highlight to `index`, sliding when shown and motion is on.
    void select(int index);
    qreal highlightPosition() const { return _position; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _choose(int index);

    QList<LoginSegment*> _segments;
    QVariantAnimation* _motion;
    qreal _position = 0;
};
