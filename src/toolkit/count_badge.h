#pragma once

#include <QString>
#include <QWidget>

class QPainter;
class TavrikTheme;

// A small pill with a count on the error colour, as tabs and rows show unread replies. Hidden
// while its text is empty; setCount(0) empties it. A count above 999 reads "999+".
class CountBadge : public QWidget {
    Q_OBJECT

public:
    explicit CountBadge(QWidget* parent = nullptr);

    const QString& text() const { return _text; }
    void setText(const QString& text);
    // The count's text (`countText`).
    void setCount(qint64 count);
    // The decimal count, "999+" above 999, nothing (hidden) for 0 and below.
    static QString countText(qint64 count);
    static constexpr qint64 kMaxCount = 999;

    QSize sizeHint() const override;

    static constexpr int kHeight = 16;
    // The pill for `text` and where painters that carry a badge of their own (navigation
    // destinations) draw it.
    static QSize badgeSize(const QString& text);
    static void paintBadge(QPainter& painter, const QRect& rect, const QString& text,
                           const TavrikTheme& theme);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _text;
};
