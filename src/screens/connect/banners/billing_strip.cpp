/*
 * Builds a raised, clickable card holding an icon, two wrapped texts and a box of buttons, and
 * rearranges it as the width or direction changes. setLook works out the card's colour first and
 * from it an ink that reads on it; icon, texts and buttons share that ink. Buttons can be added
 * before or after setLook, since it restyles those already there and a new one takes the current
 * ink. A click on the card is passed on as the strip's own signal.
 */
#include "screens/connect/banners/billing_strip.h"

#include "screens/connect/banners/banner_card.h"
#include "screens/connect/banners/banner_frame.h"
#include "theme/tavrik_theme.h"
#include "toolkit/icon_view.h"
#include "toolkit/start_edge_alignment.h"
#include "toolkit/themed_label.h"
#include "widgets/banner_surface.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int kButtonMinHeight = 36;
// The error container's strength under an ended trial or subscription.
constexpr qreal kEndedTintOpacity = 0.85;
// Narrower than this, the buttons go under the texts: beside them they would leave the texts a
// column a few words wide.
constexpr int kButtonsBesideFrom = 560;

} // namespace

BillingStrip::BillingStrip(const QString& name, QWidget* parent)
    : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _card = new BannerCard(this);
    _card->setObjectName(name + u"-card"_s);
    _card->setRaised();
    _card->setClickable(true);
    // A button's fixed height would stay at the one-line texts' height: as high as the wrapped
    // texts need at the width given.
    _card->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    outer->addWidget(_card);
    connect(_card, &QAbstractButton::clicked, this, &BillingStrip::tapped);

    _row = new QHBoxLayout(_card);
    // Needs _row, so it can't run before the layout exists.
    _placeMargins();
    _row->setSpacing(12);
    _icon =
        new IconView(Icon(u"hourglass_top"_s, IconStyle::filled), BannerFrame::kIconSize, _card);
    _row->addWidget(_icon, 0, Qt::AlignVCenter);
    _texts = new QVBoxLayout;
    _texts->setSpacing(2);
    _row->addLayout(_texts, 1);
    _title = new ThemedLabel(QString(), TextStyle::bodyMedium, _card);
    _title->setObjectName(name + u"-title"_s);
    _title->setTextFormat(Qt::PlainText);
    _title->setWordWrap(true);
    alignToStartEdge(_title);
    _texts->addWidget(_title);
    _body = new ThemedLabel(QString(), TextStyle::bodySmall, _card);
    _body->setObjectName(name + u"-body"_s);
    _body->setTextFormat(Qt::PlainText);
    _body->setWordWrap(true);
    alignToStartEdge(_body);
    _texts->addWidget(_body);
    // One box holds all the buttons, so that resizeEvent can move them between the layouts as a
    // single widget.
    _buttonBox = new QWidget(_card);
    _buttons = new QHBoxLayout(_buttonBox);
    _buttons->setContentsMargins(0, 0, 0, 0);
    _buttons->setSpacing(0);
    _row->addWidget(_buttonBox, 0, Qt::AlignVCenter);
}

// Under a DismissibleBanner, a 24-wide close button spans 22 to 46 from the strip's end. The card
// ends 16 in and its contents 34 further, at 50, which leaves 4 between them.
void BillingStrip::_placeMargins() {
    // The end margin keeps the texts and buttons clear of the close button over the card's end
    // corner; a layout keeps its margins where they are given when the direction turns.
    constexpr int start = 14;
    constexpr int end = 34;
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    _row->setContentsMargins(rightToLeft ? end : start, 8, rightToLeft ? start : end, 8);
}

void BillingStrip::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange) {
        _placeMargins();
    }
}

// Switches only when the width crosses the limit: 559 puts the buttons below, 560 beside.
// _buttonsBelow starts false to match the constructor, which places the box in the row.
void BillingStrip::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const bool below = width() < kButtonsBesideFrom;
    if (below == _buttonsBelow) {
        return;
    }
    _buttonsBelow = below;
    // Just one of the two layouts holds the box; removing it from the other does nothing. It stays
    // a child of the card throughout.
    _row->removeWidget(_buttonBox);
    _texts->removeWidget(_buttonBox);
    if (below) {
        // The texts' width would move the buttons' start; they close the card's end instead.
        _texts->addWidget(_buttonBox, 0, Qt::AlignTrailing);
        // Beside a taller block of texts and buttons the icon keeps to the first line instead of
        // the middle.
        _row->setAlignment(_icon, Qt::AlignTop);
    } else {
        _row->addWidget(_buttonBox, 0, Qt::AlignVCenter);
        _row->setAlignment(_icon, Qt::AlignVCenter);
    }
}

void BillingStrip::setLook(Tone tone, const Icon& icon) {
    const ColorScheme& colors = TavrikTheme::of(this).colors;
    const bool ended = tone == Tone::ended;
    const QColor card = bannerSurface(
        this, ended ? TavrikTheme::withOpacity(colors.errorContainer(), kEndedTintOpacity)
                    : colors.warningContainer);
    _card->setColor(card);
    // The ink is matched to the card's resulting colour, not to the container colour, which may be
    // translucent and look different once laid over the surface.
    _ink = legibleOn(ended ? colors.onErrorContainer() : colors.onWarningContainer, card);
    _icon->setIcon(icon);
    _icon->setColor(_ink);
    const QColor ink = _ink;
    // The ink is captured by value, so the role keeps this colour whenever the label asks for it,
    // until the next setLook replaces it.
    _title->setColorRole([ink](const TavrikTheme&) { return ink; });
    // The size is absolute, so calling this again doesn't make the text grow; 13.5 is rounded to
    // 14 whole pixels.
    _title->setFont(BannerFrame::sized(_title->font(), BannerFrame::kTitlePixels, 600));
    _body->setColorRole([ink](const TavrikTheme&) {
        return TavrikTheme::withOpacity(ink, BannerFrame::kBodyOpacity);
    });
    _body->setFont(BannerFrame::sized(_body->font(), BannerFrame::kBodyPixels, 400));
    for (QPushButton* button : _buttonList) {
        _styleButton(button);
    }
}

// No body hides its label, so the title stands alone; an empty string still counts as a body and
// keeps the label visible. The card is the accessible button, so it carries both texts as its name
// and description.
void BillingStrip::setTexts(const QString& title, const std::optional<QString>& body) {
    _title->setText(title);
    _body->setText(body.value_or(QString()));
    _body->setVisible(body.has_value());
    _card->setAccessibleName(title);
    _card->setAccessibleDescription(body.value_or(QString()));
}

QPushButton* BillingStrip::addButton(const QString& objectName) {
    auto* button = new QPushButton(_buttonBox);
    button->setObjectName(objectName);
    button->setProperty("variant", u"text"_s);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(kButtonMinHeight);
    _buttons->addWidget(button, 0, Qt::AlignVCenter);
    _buttonList.append(button);
    _styleButton(button);
    return button;
}

// Before the first setLook there is no ink yet, and the palette's button text colour is used until
// then. The colours are written with their alpha, which the disabled state's 45 % strength depends
// on.
void BillingStrip::_styleButton(QPushButton* button) const {
    const QColor ink = _ink.isValid() ? _ink : palette().color(QPalette::ButtonText);
    button->setStyleSheet(
        u"QPushButton { color: %1; padding: 2px 10px; font-size: 13px; font-weight: 700;"
        " border-radius: 8px; } QPushButton:disabled { color: %2; }"_s.arg(
            ink.name(QColor::HexArgb), TavrikTheme::withOpacity(ink, 0.45).name(QColor::HexArgb)));
}
