#pragma once

#include "toolkit/icon.h"
#include "toolkit/painted_button.h"

#include <optional>

// A compact labelled control. A filter chip is checkable: selected, it takes the primary colour
// on a primary tint (toggled() reports the change); an action chip runs an action on clicked().
// Either may lead with an icon or a country flag.
class Chip : public PaintedButton {
    Q_OBJECT

public:
    enum class Kind { filter, action };

    explicit Chip(const QString& text = {}, Kind kind = Kind::filter, QWidget* parent = nullptr);

    Kind kind() const { return _kind; }
    void setLeadingIcon(const Icon& icon);
    // The flag of an ISO country code (the fallback tile for a code without one).
    void setLeadingFlag(const QString& countryCode);
    void clearLeading();

    // The label as it is drawn: cut with an ellipsis when the chip is too narrow for it.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr int kHeight = 32;
    static constexpr qreal kRadius = 8;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont _labelFont() const;
    // Width of the leading icon or flag, 0 without one.
    int _leadingWidth() const;
    // Where the label starts, before mirroring for right to left.
    int _textStart() const;

    Kind _kind;
    std::optional<Icon> _icon;
    QString _flag;
};
