#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>
#include <vector>

class QPainter;
class QRectF;

// A QR symbol for a text: the smallest version that holds its UTF-8 bytes at error-correction
// level L, as a square of dark and light modules (libqrencode).
class QrCode {
public:
    // None when the text does not fit in any version.
    static std::optional<QrCode> encode(const QString& text);

    // Modules per side (21 for version 1, four more per version).
    int size() const { return _size; }
    int version() const { return (_size - 17) / 4; }
    bool isDark(int x, int y) const { return _modules[static_cast<std::size_t>(y * _size + x)]; }

    // Black modules on white filling `target`, with a light border of `margin` inside it.
    void paint(QPainter& painter, const QRectF& target, qreal margin) const;
    // The same as an image of `side` × `side` pixels.
    QImage toImage(int side, int margin) const;

private:
    QrCode(int size, std::vector<bool> modules)
        : _size(size)
        , _modules(std::move(modules)) {}

    int _size;
    std::vector<bool> _modules;
};
