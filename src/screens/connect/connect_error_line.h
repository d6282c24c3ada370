#pragma once

#include "toolkit/painted_button.h"

#include <QStringList>

// The tunnel's error text on the connect screen, at most four lines cut with an ellipsis, and a
// copy icon after it: one tap target (clicked()) whose accessible name is the text. It hugs its
// text, as wide as the trust card at most.
class ConnectErrorLine : public PaintedButton {
    Q_OBJECT

public:
    static constexpr int kMaxLines = 4;
    static constexpr int kIconSize = 14;
    static constexpr int kIconGap = 4;
    static constexpr int kPaddingX = 8;
    static constexpr int kPaddingY = 4;
    static constexpr qreal kRadius = 6;

    explicit ConnectErrorLine(QWidget* parent = nullptr);

    const QString& errorText() const { return _text; }
    void setErrorText(const QString& text);

    // The size the line takes when it may be at most `maxWidth` wide.
    QSize sizeFor(int maxWidth) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont _font() const;
    // The text wrapped to `textWidth`; a fourth line takes the rest, cut with an ellipsis.
    QStringList _lines(int textWidth) const;

    QString _text;
};
