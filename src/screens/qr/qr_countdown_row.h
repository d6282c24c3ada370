#pragma once

#include <QWidget>

class ThemedLabel;

// "Expires in N s" under a QR code, after a small timer icon, centred.
class QrCountdownRow : public QWidget {
    Q_OBJECT

public:
    explicit QrCountdownRow(QWidget* parent = nullptr);

    // Whole seconds left, shown through the catalogue's countdown message.
    void setSeconds(qint64 seconds);
    QString text() const;

private:
    ThemedLabel* _label;
    qint64 _seconds = 0;
};
