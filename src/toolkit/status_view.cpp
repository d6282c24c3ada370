/*
 * Stacks an icon, a title, a text and a button in the middle of the view. They start hidden, and
 * the setters show a part when given something to display and hide it again on an empty value.
 * Equal stretches above and below keep the visible parts centred vertically, while resizing
 * recomputes the side margins that limit the width of the texts.
 */
#include "toolkit/status_view.h"

#include "theme/tavrik_theme.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int kMaxTextWidth = 420;
constexpr int kSideMargin = 32;
} // namespace

StatusView::StatusView(QWidget* parent)
    : QWidget(parent)
    , _layout(new QVBoxLayout(this))
    , _icon(new QLabel(this))
    , _title(new QLabel(this))
    , _text(new QLabel(this))
    , _button(new QPushButton(this)) {
    setObjectName(QStringLiteral("status-view"));
    const TavrikTheme& theme = TavrikTheme::of(this);
    _icon->setObjectName(QStringLiteral("status-icon"));
    _icon->setAlignment(Qt::AlignCenter);
    _icon->hide();
    _title->setObjectName(QStringLiteral("status-title"));
    _title->setFont(theme.font(TextStyle::titleMedium, 600));
    _text->setObjectName(QStringLiteral("status-text"));
    _text->setFont(theme.font(TextStyle::bodyMedium));
    // Uses a palette role rather than a fixed colour, so the text follows the palette.
    _text->setForegroundRole(QPalette::PlaceholderText);
    for (QLabel* label : {_title, _text}) {
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        // Shows markup characters as written instead of letting the label detect rich text.
        label->setTextFormat(Qt::PlainText);
        label->hide();
    }
    _button->setObjectName(QStringLiteral("status-button"));
    _button->setProperty("variant", QStringLiteral("filled"));
    _button->setCursor(Qt::PointingHandCursor);
    _button->hide();
    // Connected once; the lambda reads _action at the time of the click, so setButton() can
    // replace it without reconnecting. The check matters because calling an empty std::function
    // throws.
    connect(_button, &QPushButton::clicked, this, [this] {
        if (_action) {
            _action();
        }
    });

    // The texts span the layout's width (a wrapped label given an alignment in its layout would
    // lose its height for width); the margins keep that width to a readable measure.
    _layout->setContentsMargins(kSideMargin, 24, kSideMargin, 24);
    _layout->setSpacing(12);
    _layout->addStretch(1);
    _layout->addWidget(_icon, 0, Qt::AlignHCenter);
    _layout->addWidget(_title);
    _layout->addWidget(_text);
    _layout->addSpacing(8);
    _layout->addWidget(_button, 0, Qt::AlignHCenter);
    _layout->addStretch(1);
}

void StatusView::resizeEvent(QResizeEvent* event) {
    // At a width of 900 each side gets 240, leaving 420 for the texts; at 400 the formula gives
    // -10, so the minimum of 32 applies and leaves 336. The two meet at 484.
    const int side = std::max(kSideMargin, (width() - kMaxTextWidth) / 2);
    _layout->setContentsMargins(side, 24, side, 24);
    QWidget::resizeEvent(event);
}

// The pixel ratio keeps the icon sharp on dense screens. A null icon becomes a null pixmap, which
// hides the icon label.
void StatusView::setIcon(const QIcon& icon, int size) {
    setPixmap(icon.isNull() ? QPixmap() : icon.pixmap(QSize(size, size), devicePixelRatioF()));
}

void StatusView::setPixmap(const QPixmap& pixmap) {
    _icon->setPixmap(pixmap);
    _icon->setVisible(!pixmap.isNull());
}

void StatusView::setTitle(const QString& title) {
    _title->setText(title);
    _title->setVisible(!title.isEmpty());
}

void StatusView::setText(const QString& text) {
    _text->setText(text);
    _text->setVisible(!text.isEmpty());
}

// The label alone decides whether the button is visible; an empty action leaves a shown button
// that does nothing when clicked.
void StatusView::setButton(const QString& label, std::function<void()> action) {
    _button->setText(label);
    _button->setAccessibleName(label);
    _button->setVisible(!label.isEmpty());
    _action = std::move(action);
}
