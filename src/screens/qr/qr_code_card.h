#pragma once

#include "util/qr_code.h"

#include <QImage>
#include <QString>
#include <QWidget>

#include <optional>

// A link shown as a QR code on a white card with a soft shadow: 240 × 240 modules area with a
// quiet margin of 10, black on white in either theme so every camera reads it.
class QrCodeCard : public QWidget {
    Q_OBJECT

public:
    static constexpr int kCodeSide = 240;
    static constexpr int kQuietMargin = 10;
    static constexpr int kPadding = 12;
    static constexpr int kRadius = 16;
    static constexpr int kShadowBlur = 12;
    static constexpr int kShadowOffset = 4;

    explicit QrCodeCard(QWidget* parent = nullptr);

    QString text() const { return _text; }
    // An empty text, or one too long for a QR code, shows a blank card.
    void setText(const QString& text);

    // Where the code is drawn, in widget coordinates.
    QRect codeRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect _cardRect() const;

    QString _text;
    std::optional<QrCode> _code;
    QImage _shadow;
};
