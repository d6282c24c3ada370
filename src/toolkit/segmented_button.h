#pragma once

#include "toolkit/icon.h"

#include <QList>
#include <QWidget>

#include <optional>

class QButtonGroup;
class QHBoxLayout;
class QVariantAnimation;
class SegmentButton;

// A row of mutually exclusive segments, exactly one selected, in one of three looks. A click or
// the arrow keys choose a segment (Left and Right follow the screen, so they swap in right to
// left); only the selected segment is a Tab stop. Assistive technology meets a group of radio
// buttons.
class SegmentedButton : public QWidget {
    Q_OBJECT

public:
    enum class Look {
        // One outline around segments divided by lines, the selected one tinted; each segment
        // as wide as its label needs while they all fit (a choice among options).
        outline,
        // Equal segments on a rounded track, the selected one under a highlight that slides to
        // it over 180 ms (the two forms of one card).
        pill,
        // Tabs, each its label's width and a share of the rest, a line under the selected label
        // (the pages of a screen).
        underline,
    };

    struct Segment {
        Segment(QString label, std::optional<Icon> icon = std::nullopt, QString objectName = {})
            : label(std::move(label))
            , icon(std::move(icon))
            , objectName(std::move(objectName)) {}

        QString label;
        // Drawn in the outline look only.
        std::optional<Icon> icon;
        // The segment's objectName; when empty, this widget's objectName followed by "-" and the
        // segment's index.
        QString objectName;
    };

    explicit SegmentedButton(QWidget* parent = nullptr);
    explicit SegmentedButton(Look look, QWidget* parent = nullptr);

    Look look() const { return _look; }

    // Keeps the current index when it is still in range, else selects the first segment.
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

    // The height of the outline look; the pill is 44 high, the underline's tabs 48.
    static constexpr int kHeight = 40;
    static constexpr int kPillHeight = 44;
    static constexpr int kUnderlineHeight = 48;

signals:
    void currentIndexChanged(int index);

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class SegmentButton;
    void _step(int from, int delta);
    void _nameSegments();
    // Equal shares while every label fits one on one line; else, while all labels fit side by
    // side, each segment its label's width and an equal part of the rest, so a long label is not
    // cut while a short one has room to spare; else equal shares, the long labels on two lines.
    void _balance();
    // Moves the pill's highlight to the current segment, sliding while shown.
    void _moveHighlight();

    Look _look;
    QHBoxLayout* _layout;
    QButtonGroup* _group;
    QList<SegmentButton*> _buttons;
    QStringList _names;
    int _current = -1;
    // The pill's highlight: 0 over the first segment, 1 over the second, in between while it
    // slides.
    QVariantAnimation* _slide = nullptr;
    qreal _highlight = 0;
};
