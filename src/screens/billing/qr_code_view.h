#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

// A QR code of a text, dark modules on a white rounded square with a quiet margin, so that a
// camera reads it on the dark theme too. Empty text draws nothing.
class QrCodeView : public QWidget {
    Q_OBJECT

public:
    // `codeSize`: the width of the code itself; `margin`: the white border around it.
    explicit QrCodeView(int codeSize, int margin, QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return _text; }

    // The code of `text` drawn `size` wide, black on white, without margin; a null image when it
    // cannot be encoded.
    static QImage render(const QString& text, int size);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int _codeSize;
    int _margin;
    QString _text;
};
