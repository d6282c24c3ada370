#include "toolkit/status_view.h"

#include "theme/tavrik_theme.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int kMaxTextWidth = 420;
} // namespace

StatusView::StatusView(QWidget* parent)
    : QWidget(parent)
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
    _text->setForegroundRole(QPalette::PlaceholderText);
    for (QLabel* label : {_title, _text}) {
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        label->setTextFormat(Qt::PlainText);
        label->setMaximumWidth(kMaxTextWidth);
        label->hide();
    }
    _button->setObjectName(QStringLiteral("status-button"));
    _button->setProperty("variant", QStringLiteral("filled"));
    _button->setCursor(Qt::PointingHandCursor);
    _button->hide();
    connect(_button, &QPushButton::clicked, this, [this] {
        if (_action) {
            _action();
        }
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 24, 32, 24);
    layout->setSpacing(12);
    layout->addStretch(1);
    layout->addWidget(_icon, 0, Qt::AlignHCenter);
    layout->addWidget(_title, 0, Qt::AlignHCenter);
    layout->addWidget(_text, 0, Qt::AlignHCenter);
    layout->addSpacing(8);
    layout->addWidget(_button, 0, Qt::AlignHCenter);
    layout->addStretch(1);
}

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

void StatusView::setButton(const QString& label, std::function<void()> action) {
    _button->setText(label);
    _button->setAccessibleName(label);
    _button->setVisible(!label.isEmpty());
    _action = std::move(action);
}
