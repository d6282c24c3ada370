#pragma once

#include <QString>
#include <QWidget>

// A small simplified national flag for an interface language, shown before each language in the
// language picker: the flags of "en", "fa", "kk", "ru" and "zh" (codes compared exactly, lower
// case), and for any other code a slate tile with its first two letters in capitals ("?" when it
// is empty). As wide as asked and 0.7 of that high, corners rounded.
class LocaleFlag : public QWidget {
    Q_OBJECT

public:
    static constexpr int kDefaultWidth = 28;
    static constexpr qreal kAspect = 0.7;
    static constexpr qreal kCornerRadius = 3;

    explicit LocaleFlag(const QString& languageCode, int width = kDefaultWidth,
                        QWidget* parent = nullptr);

    // The painted area: the full width, 0.7 of it high, centred in the widget's whole pixels.
    QRectF flagRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _languageCode;
};
