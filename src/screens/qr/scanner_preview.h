#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

// The live picture of a QR scanner scaled to cover the whole area (cropped at the edges), the
// sighting frame in the centre and the hint near the bottom.
class ScannerPreview : public QWidget {
    Q_OBJECT

public:
    static constexpr int kFrameSide = 260;
    static constexpr int kHintFromBottom = 60;

    explicit ScannerPreview(QWidget* parent = nullptr);

    void setImage(const QImage& image);
    void setHint(const QString& hint);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage _image;
    QString _hint;
};
