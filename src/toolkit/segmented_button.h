#pragma once

#include "toolkit/icon.h"

#include <QList>
#include <QWidget>

#include <optional>

class QButtonGroup;
class QHBoxLayout;
class SegmentButton;

// A row of mutually exclusive segments inside one outline, exactly one selected. A click or the
// arrow keys choose a segment (Left and Right follow the screen, so they swap in right to left);
// only the selected segment is a Tab stop.
class SegmentedButton : public QWidget {
    Q_OBJECT

public:
    struct Segment {
        QString label;
        std::optional<Icon> icon;
    };

    explicit SegmentedButton(QWidget* parent = nullptr);

    // Keeps the current index when it is still in range, else selects the first segment. Each
    // segment's objectName is this widget's objectName followed by "-" and its index.
    void setSegments(const QList<Segment>& segments);
    // Changes a label in place (a new language) without touching selection or focus.
    void setSegmentLabel(int index, const QString& label);
    int count() const { return int(_buttons.size()); }

    int currentIndex() const { return _current; }
    void setCurrentIndex(int index);

    // The segment at `index` (for tests and focus chains).
    QWidget* segment(int index) const;
    // The segment's label as it is drawn: a label too long for one line takes two when they fit
    // the segment's height, and is cut with an ellipsis (the whole label its tooltip) when not.
    QString shownLabel(int index) const;

    static constexpr int kHeight = 40;

signals:
    void currentIndexChanged(int index);

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class SegmentButton;
    void _step(int from, int delta);
    void _nameSegments();
    // Equal shares while every label fits one on one line; else, while all labels fit side by
    // side, each segment its label's width and an equal part of the rest, so a long label is not
    // cut while a short one has room to spare; else equal shares, the long labels on two lines.
    void _balance();

    QHBoxLayout* _layout;
    QButtonGroup* _group;
    QList<SegmentButton*> _buttons;
    int _current = -1;
};
