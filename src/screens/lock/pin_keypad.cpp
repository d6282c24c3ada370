/*
 * Builds the on-screen keypad and paints its round digit keys. The keypad holds no PIN state: each
 * click goes straight to one of the three callbacks given to the constructor, which must not be
 * empty, because they are called without a test. Texts and the visibility of the fingerprint key
 * are set later by the owner.
 */
#include "screens/lock/pin_keypad.h"

#include "theme/tavrik_theme.h"
#include "toolkit/icon.h"
#include "toolkit/icon_button.h"

#include <QGridLayout>
#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

namespace {

constexpr int kCellMargin = 6;

} // namespace

DigitKey::DigitKey(QChar digit, QWidget* parent)
    : PaintedButton(parent) {
    setText(QString(digit));
    setObjectName(u"pin-key-"_s + digit);
    setAccessibleName(QString(digit));
    setFixedSize(kCell, kCell);
    setCursor(Qt::PointingHandCursor);
    // Reached by Tab but not focused by a click, so tapping a key leaves the keyboard focus where
    // it was.
    setFocusPolicy(Qt::TabFocus);
}

void DigitKey::paintEvent(QPaintEvent*) {
    const TavrikTheme& theme = TavrikTheme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) {
        painter.setOpacity(kDisabledOpacity);
    }
    // Pulled in by half a pixel so that the outline, one pixel wide, is not cut off at the
    // widget's edge.
    const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor layer = stateLayer(theme.colors.onSurface);
    // Without a visible state layer the circle is left unfilled and the background shows through.
    painter.setBrush(layer.alpha() > 0 ? QBrush(layer) : Qt::NoBrush);
    painter.setPen(QPen(theme.colors.outlineVariant, 1));
    painter.drawEllipse(circle);
    painter.setPen(theme.colors.onSurface);
    painter.setFont(theme.font(TextStyle::headlineSmall));
    painter.drawText(rect(), Qt::AlignCenter, text());
    if (isFocusVisible()) {
        QPainterPath ring;
        ring.addEllipse(circle.adjusted(1, 1, -1, -1));
        paintFocusRing(painter, ring, theme);
    }
}

PinKeypad::PinKeypad(std::function<void(QChar)> onDigit, std::function<void()> onBackspace,
                     std::function<void()> onFingerprint, QWidget* parent)
    : QWidget(parent) {
    constexpr int kCell = DigitKey::kCell;
    setObjectName(u"pin-keypad"_s);
    // A right-to-left language would otherwise mirror the grid and put 3 where 1 belongs.
    setLayoutDirection(Qt::LeftToRight);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(2 * kCellMargin);
    const QString order = u"1234567890"_s;
    for (int i = 0; i < order.size(); ++i) {
        const QChar digit = order.at(i);
        auto* key = new DigitKey(digit, this);
        connect(key, &QAbstractButton::clicked, this, [onDigit, digit] { onDigit(digit); });
        // 0 is the tenth in the order, index 9, which the formula below would put at row 3, column
        // 0; that cell belongs to the fingerprint key.
        if (digit == u'0') {
            grid->addWidget(key, 3, 1);
        } else {
            // Index 5, the digit 6, lands at row 5 / 3 = 1 and column 5 % 3 = 2.
            grid->addWidget(key, i / 3, i % 3);
        }
        _digitKeys.push_back(key);
    }
    _fingerprint = new IconButton(Icon(u"fingerprint"_s, IconStyle::filled), 28, kCell, this);
    _fingerprint->setObjectName(u"pin-key-fingerprint"_s);
    _fingerprint->setColorRole(theme_color::onSurface);
    _fingerprint->setCursor(Qt::PointingHandCursor);
    connect(_fingerprint, &QAbstractButton::clicked, this, [onFingerprint] { onFingerprint(); });
    grid->addWidget(_fingerprint, 3, 0);
    _backspace = new IconButton(Icon(u"backspace"_s, IconStyle::outlined), 28, kCell, this);
    _backspace->setObjectName(u"pin-key-backspace"_s);
    _backspace->setColorRole(theme_color::onSurface);
    _backspace->setCursor(Qt::PointingHandCursor);
    connect(_backspace, &QAbstractButton::clicked, this, [onBackspace] { onBackspace(); });
    grid->addWidget(_backspace, 3, 2);
    // The empty cell keeps its width, so 0 stays centred without the fingerprint key.
    grid->setColumnMinimumWidth(0, kCell);
}

void PinKeypad::setFingerprintShown(bool shown) {
    // A hidden key gives up its place in the layout; the column's minimum width, set in the
    // constructor, holds the cell open.
    _fingerprint->setVisible(shown);
}

void PinKeypad::setTexts(const QString& fingerprint, const QString& backspace) {
    _fingerprint->setLabel(fingerprint);
    _backspace->setLabel(backspace);
}
