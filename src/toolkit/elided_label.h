#pragma once

#include "toolkit/themed_label.h"

// A themed label on one line that cuts its text with an ellipsis at the end when it does not fit,
// showing the whole text as its tooltip then; the whole text is always its accessible name. It may
// shrink to nothing, so a row can give it the room that is left.
class ElidedLabel : public ThemedLabel {
    Q_OBJECT

public:
    explicit ElidedLabel(const QString& text = {}, TextStyle style = TextStyle::bodyMedium,
                         QWidget* parent = nullptr);

    // The whole text; text() is what fits.
    const QString& fullText() const { return _full; }
    void setFullText(const QString& text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void _elide();

    QString _full;
};
