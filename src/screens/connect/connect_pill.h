#pragma once

#include "toolkit/icon.h"
#include "toolkit/painted_button.h"
#include "toolkit/theme_color.h"

#include <optional>

// A pill of the connect screen's foot (the invitation and location chips): an icon, a label cut
// with an ellipsis, and something at its end (an icon or a short text); one tap target of the
// same shape, at most kMaxWidth wide. Its accessible name is the label, its description the text
// at its end.
class ConnectPill : public PaintedButton {
    Q_OBJECT

public:
    static constexpr int kMaxWidth = 340;
    static constexpr int kHeight = 36;
    static constexpr int kIconSize = 16;
    static constexpr int kLeadingGap = 7;
    static constexpr int kTrailingGap = 8;
    static constexpr int kPaddingX = 14;

    ConnectPill(const QString& objectName, QWidget* parent = nullptr);

    // The surface and the border, in the theme in force.
    void setColors(ThemeColor background, QColor border);
    void setLeading(const Icon& icon, ThemeColor color);
    // The setters are called at every notification of the tunnel; an unchanged value changes
    // nothing on screen.
    void setLabel(const QString& label, int weight);
    const QString& label() const { return _label; }
    void setTrailingIcon(const Icon& icon, const QColor& color);
    void setTrailingText(const QString& text, const QColor& color);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // `text` as drawn: in right to left, its chevrons turned to point to the end edge.
    static QString _pointingToTheEnd(const QString& text, bool rtl);
    QFont _labelFont() const;
    int _trailingWidth() const;

    ThemeColor _background = [](const TavrikTheme& theme) { return theme.cardColor; };
    QColor _border;
    std::optional<Icon> _leading;
    ThemeColor _leadingColor = theme_color::muted;
    QString _label;
    int _labelWeight = 400;
    std::optional<Icon> _trailingIcon;
    QString _trailingText;
    QColor _trailingColor;
};
