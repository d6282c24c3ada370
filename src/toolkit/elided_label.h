#pragma once

#include "toolkit/themed_label.h"

// A one-line themed label that cuts its text with an ellipsis at the end when it does not fit;
// the whole text stays its accessible name and, while cut, its tool tip.
class ElidedLabel : public ThemedLabel {
    Q_OBJECT

public:
    explicit ElidedLabel(const QString& text = {}, TextStyle style = TextStyle::bodyMedium,
                         QWidget* parent = nullptr);

    // The whole text (QLabel::text() is what is shown).
    QString fullText() const { return _fullText; }
    void setFullText(const QString& text);

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void _elide();

    QString _fullText;
};
