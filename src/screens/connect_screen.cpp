/*
 * Builds the connect screen and keeps it in step with the tunnel, the account and the brand. The
 * constructor lays out widgets without any state; the first show runs _attach, which finds the
 * shared objects, adds the power button and the banners and connects the change signals. From then
 * on a notification runs _refresh, which rewrites the texts and statistics and starts or stops the
 * uptime ticker. Presses go the other way, to the tunnel, the account or the navigator. _tunnel
 * stays null until _attach finds the providers, and entry points such as _refresh and
 * _onPowerPressed test it first.
 */
#include "screens/connect_screen.h"

#include "core/async/fire_and_forget.h"
#include "l10n/app_localizations.h"
#include "platform/settings_store.h"
#include "platform/url_opener.h"
#include "screens/qr_approve_confirm_screen.h"
#include "screens/qr_scanner_screen.h"
#include "screens/referral_screen.h"
#include "services/account/account_provider.h"
#include "services/announcements/announcement_provider.h"
#include "services/brand/brand_provider.h"
#include "services/tunnel/tunnel_provider.h"
#include "services/update/update_provider.h"
#include "theme/layout.h"
#include "theme/tavrik_theme.h"
#include "toolkit/elided_label.h"
#include "toolkit/icon.h"
#include "toolkit/icon_button.h"
#include "toolkit/message_host.h"
#include "toolkit/navigator.h"
#include "toolkit/page.h"
#include "toolkit/painted_button.h"
#include "toolkit/providers.h"
#include "toolkit/start_edge_alignment.h"
#include "toolkit/start_end_margins.h"
#include "toolkit/themed_label.h"
#include "util/qr_links.h"
#include "util/server_config_link.h"
#include "widgets/announcement_banner.h"
#include "widgets/banner_dismissals.h"
#include "widgets/banner_overlay.h"
#include "widgets/dismissible_banner.h"
#include "widgets/kill_switch_warning_banner.h"
#include "widgets/logo_mark.h"
#include "widgets/onboarding_anchors.h"
#include "widgets/power_button.h"
#include "widgets/setup_wizard.h"
#include "widgets/subscription_banner.h"
#include "widgets/trial_banner.h"
#include "widgets/update_banner.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

constexpr int kTrustCardMaxWidth = 360;
constexpr int kTrustLabelWidth = 104;
constexpr int kTrustLabelGap = 8;
constexpr int kChipMaxWidth = 340;
// What the power button's mark, the state text and the statistics keep between them.
constexpr int kGapUnderMark = 16;
constexpr int kGapUnderState = 10;
constexpr int kGapUnderError = 2;
constexpr int kGapBetweenStatLines = 4;
// Status colours at the strengths the chips use.
constexpr qreal kChipTintOpacity = 0.1;
constexpr qreal kChipBorderOpacity = 0.6;

QString stateText(TunnelState state, const AppLocalizations& t) {
    // There is no default case, so a compiler can warn when a state is added and left out here;
    // the return after the switch covers a value outside the enumerators.
    switch (state) {
    case TunnelState::disconnected:
        return t.notConnected();
    case TunnelState::connecting:
        return t.connecting();
    case TunnelState::connected:
        return t.connected();
    case TunnelState::disconnecting:
        return t.disconnecting();
    case TunnelState::error:
        return t.statusError();
    }
    return t.notConnected();
}

QColor stateColor(TunnelState state, const TavrikTheme& theme) {
    switch (state) {
    case TunnelState::disconnected:
        return theme.colors.onSurfaceVariant;
    case TunnelState::connecting:
    case TunnelState::disconnecting:
        return status_colors::amber;
    case TunnelState::connected:
        return status_colors::green;
    case TunnelState::error:
        return theme.colors.error;
    }
    return theme.colors.onSurfaceVariant;
}

// The camera page, taking a server link or else another device's sign-in link.
QCoro::Task<std::optional<QString>> cameraScanner(QWidget* context) {
    // Looked up before the page is made, since without a navigator nothing would show it. _scanQr
    // treats the empty result like a scan that was given up.
    Navigator* navigator = Navigator::of(context);
    if (!navigator) {
        co_return std::nullopt;
    }
    co_return co_await navigator->push<QString>(new QrScannerScreen(QrScanMode::either));
}

// Fills the account's cache of the location tree; the account notifies when it arrives.
QCoro::Task<> fetchLocations(AccountProvider& account) {
    co_await account.ensureLocations();
}

// Figures changing every second must not shift the text around them: every digit is drawn in
// the width of the widest one.
struct TabularText {
    const QFontMetricsF metrics;
    qreal digitWidth = 0;

    // An instance serves one font. TabularLine's size hint and its painting both build theirs from
    // the same _font, which keeps the measured and the drawn widths equal.
    explicit TabularText(const QFont& font)
        : metrics(font) {
        for (char16_t digit = u'0'; digit <= u'9'; ++digit) {
            digitWidth = std::max(digitWidth, metrics.horizontalAdvance(QChar(digit)));
        }
    }

    // Has to add up just as draw advances, or the centring in paintEvent would drift. With digits
    // 8 wide and a colon 3 wide, "12:34" takes 4 * 8 + 3 = 35, and "11:11" takes as much.
    qreal width(const QString& text) const {
        qreal total = 0;
        for (const QChar c : text) {
            total += c.isDigit() ? digitWidth : metrics.horizontalAdvance(c);
        }
        return total;
    }

    // Left to right from `x`, on the baseline `baseline`.
    void draw(QPainter& painter, qreal x, qreal baseline, const QString& text) const {
        for (const QChar c : text) {
            const qreal advance = metrics.horizontalAdvance(c);
            // A narrow digit is centred in its cell: a 1 that is 5 wide in a cell of 8 starts 1.5
            // further right, and the next character still starts 8 on.
            if (c.isDigit()) {
                painter.drawText(QPointF(x + (digitWidth - advance) / 2, baseline), QString(c));
                x += digitWidth;
            } else {
                painter.drawText(QPointF(x, baseline), QString(c));
                x += advance;
            }
        }
    }
};

// One centred line of the session's statistics: an optional icon, then segments that follow the
// reading direction from the start edge, each drawn left to right with tabular figures. Its
// accessible name is the text.
class TabularLine : public QWidget {
public:
    TabularLine(const QString& objectName, QWidget* parent)
        : QWidget(parent) {
        setObjectName(objectName);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    void setContent(std::optional<Icon> icon, int iconSize, QStringList segments,
                    const QString& separator, const QFont& font, const QColor& color) {
        // Set again at every statistics frame and uptime tick: what did not change is not
        // laid out or painted again.
        const bool sameIcon =
            icon.has_value() == _icon.has_value() &&
            (!icon || (icon->name() == _icon->name() && icon->style() == _icon->style()));
        // sameIcon compares names and styles after both icons are known to be present or both
        // absent; that order keeps the dereference of _icon valid.
        if (sameIcon && iconSize == _iconSize && segments == _segments && separator == _separator &&
            font == _font && color == _color) {
            return;
        }
        _icon = std::move(icon);
        _iconSize = iconSize;
        _segments = std::move(segments);
        _separator = separator;
        _font = font;
        _color = color;
        setAccessibleName(text());
        updateGeometry();
        update();
    }

    QString text() const { return _segments.join(_separator); }

    QSize sizeHint() const override {
        const TabularText tabular(_font);
        qreal width = 0;
        for (const QString& segment : _segments) {
            width += tabular.width(segment);
        }
        // n segments have n - 1 separators between them; the lower bound of 0 keeps a line without
        // segments from subtracting one.
        width += std::max<qsizetype>(0, _segments.size() - 1) * tabular.width(_separator);
        if (_icon) {
            width += _iconSize + kIconGap;
        }
        const qreal height = std::max<qreal>(tabular.metrics.height(), _icon ? _iconSize : 0);
        return {int(std::ceil(width)) + 1, int(std::ceil(height))};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setFont(_font);
        painter.setPen(_color);
        const TabularText tabular(_font);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // Pieces from the start edge, laid out from the left.
        struct Piece {
            qreal width;
            std::function<void(qreal x)> draw;
        };
        // The pieces are collected first and drawn afterwards, because centring needs their total
        // width and right to left needs the reverse order. The drawing functions hold references
        // to locals of this call, so they must not outlive it.
        QList<Piece> pieces;
        const qreal baseline = (height() - tabular.metrics.height()) / 2 + tabular.metrics.ascent();
        if (_icon) {
            pieces.append({qreal(_iconSize), [&](qreal x) {
                               _icon->paint(
                                   painter,
                                   QRectF(x, (height() - _iconSize) / 2.0, _iconSize, _iconSize),
                                   _color);
                           }});
            pieces.append({qreal(kIconGap), [](qreal) {}});
        }
        for (qsizetype i = 0; i < _segments.size(); ++i) {
            if (i > 0) {
                // The separator takes up its width and draws nothing, so on screen it is a blank
                // gap whatever characters it has; the accessible name does carry them.
                pieces.append({tabular.width(_separator), [](qreal) {}});
            }
            // Copied into the closure by value, since this local ends with the loop step while the
            // drawing happens after the loop.
            const QString segment = _segments.at(i);
            pieces.append(
                {tabular.width(segment), [&tabular, &painter, baseline, segment](qreal x) {
                     tabular.draw(painter, x, baseline, segment);
                 }});
        }
        if (rtl) {
            // Reversing the pieces mirrors the line: icon, gap, uptime becomes uptime, gap, icon.
            // The characters inside a segment keep their order.
            std::reverse(pieces.begin(), pieces.end());
        }
        qreal total = 0;
        for (const Piece& piece : pieces) {
            total += piece.width;
        }
        qreal x = (width() - total) / 2;
        for (const Piece& piece : pieces) {
            piece.draw(x);
            x += piece.width;
        }
    }

private:
    static constexpr int kIconGap = 6;

    std::optional<Icon> _icon;
    int _iconSize = 0;
    QStringList _segments;
    QString _separator;
    QFont _font;
    QColor _color;
};

// The tunnel's error text, at most four lines cut with an ellipsis, and a copy icon after it:
// one tap target that copies the whole text.
class ErrorLine : public PaintedButton {
public:
    static constexpr int kMaxLines = 4;
    static constexpr int kIconSize = 14;
    static constexpr int kIconGap = 4;
    static constexpr int kPaddingX = 8;
    static constexpr int kPaddingY = 4;
    static constexpr qreal kRadius = 6;

    explicit ErrorLine(QWidget* parent)
        : PaintedButton(parent) {
        setObjectName(u"connect-error"_s);
    }

    const QString& errorText() const { return _text; }
    void setErrorText(const QString& text) {
        if (text == _text) {
            return;
        }
        _text = text;
        setAccessibleName(text);
        updateGeometry();
        update();
    }

    // The size the line takes when it may be at most `maxWidth` wide: it hugs its text.
    QSize sizeFor(int maxWidth) const {
        // The padding on both sides, the gap and the icon come off first: at 360 wide, 360 - 16 -
        // 4 - 14 = 326 is left for the text. The lower bound of 1 keeps a very narrow screen from
        // asking for a zero or negative line width.
        const int textWidth = std::max(1, maxWidth - 2 * kPaddingX - kIconGap - kIconSize);
        const QStringList lines = _lines(textWidth);
        const QFontMetricsF metrics(_font());
        qreal widest = 0;
        for (const QString& line : lines) {
            widest = std::max(widest, metrics.horizontalAdvance(line));
        }
        // Adds back what was taken off above, plus a pixel of slack. paintEvent wraps afresh at
        // the width that results, so both must deduct the same amounts, or the lines could break
        // elsewhere than measured.
        const int width = int(std::ceil(widest)) + 1 + 2 * kPaddingX + kIconGap + kIconSize;
        // The icon's 14 is the floor for the content, so the line is never lower than 14 + 2 * 4 =
        // 22.
        const int height =
            std::max<int>(int(std::ceil(metrics.lineSpacing() * lines.size())), kIconSize) +
            2 * kPaddingY;
        return {std::min(width, maxWidth), height};
    }

    QSize sizeHint() const override { return sizeFor(kTrustCardMaxWidth); }

protected:
    void paintEvent(QPaintEvent*) override {
        const TavrikTheme& theme = TavrikTheme::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor ink = theme.colors.error;
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), kRadius, kRadius);
        painter.fillPath(shape, stateLayer(ink));
        if (isFocusVisible()) {
            QPainterPath ring;
            ring.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), kRadius - 1, kRadius - 1);
            paintFocusRing(painter, ring, theme);
        }
        const int textWidth = width() - 2 * kPaddingX - kIconGap - kIconSize;
        const QStringList lines = _lines(std::max(1, textWidth));
        const QFont font = _font();
        const QFontMetricsF metrics(font);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const qreal blockHeight = metrics.lineSpacing() * lines.size();
        // Left to right the text starts at 8; right to left the icon and its gap come first, so it
        // starts at 8 + 14 + 4 = 26.
        const qreal textLeft = rtl ? kPaddingX + kIconSize + kIconGap : kPaddingX;
        painter.setFont(font);
        painter.setPen(ink);
        qreal y = (height() - blockHeight) / 2;
        for (const QString& line : lines) {
            painter.drawText(QRectF(textLeft, y, textWidth, metrics.lineSpacing()),
                             Qt::AlignHCenter | Qt::AlignVCenter, line);
            y += metrics.lineSpacing();
        }
        const qreal iconLeft = rtl ? kPaddingX : width() - kPaddingX - kIconSize;
        Icon(u"content_copy"_s, IconStyle::outlined)
            .paint(painter, QRectF(iconLeft, (height() - kIconSize) / 2.0, kIconSize, kIconSize),
                   ink);
    }

private:
    QFont _font() const { return TavrikTheme::of(this).font(TextStyle::bodySmall); }

    // The text wrapped to `textWidth`; a fourth line takes the rest, cut with an ellipsis.
    QStringList _lines(int textWidth) const {
        const QFont font = _font();
        QTextLayout layout(_text, font);
        QTextOption option(Qt::AlignHCenter);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        // Start and length of the wrapped lines within the text; the strings are cut out later,
        // once it is known whether there are more than four.
        QList<std::pair<int, int>> spans;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // The width has to be set before the length is read, since it decides where the line
            // breaks.
            line.setLineWidth(textWidth);
            spans.append({line.textStart(), line.textLength()});
        }
        layout.endLayout();
        QStringList lines;
        for (qsizetype i = 0; i < spans.size() && i < kMaxLines; ++i) {
            // The fourth line is cut only when a fifth exists; exactly four lines stay whole. The
            // cut one takes the text from its start to the very end and lets elidedText shorten
            // it, and simplified() turns line breaks in that rest into spaces.
            if (i == kMaxLines - 1 && spans.size() > kMaxLines) {
                lines.append(QFontMetricsF(font).elidedText(_text.mid(spans[i].first).simplified(),
                                                            Qt::ElideRight, textWidth));
            } else {
                // Trims the blank that a word wrap leaves at the end of a line, which would put
                // the centred text off centre.
                lines.append(_text.mid(spans[i].first, spans[i].second).trimmed());
            }
        }
        return lines;
    }

    QString _text;
};

} // namespace

// What the tunnel goes through: exit, city, protocol, ping and whether the server keeps logs,
// one row each, a muted label beside the value.
class ConnectTrustCard : public QWidget {
public:
    // The values double as indexes into the constructor's names, the grid rows and the two lists,
    // so the order here and there has to match.
    enum class Row { exit, city, protocol, ping, logs };

    explicit ConnectTrustCard(QWidget* parent)
        : QWidget(parent) {
        setObjectName(u"trust-card"_s);
        setMaximumWidth(kTrustCardMaxWidth);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        _grid = new QGridLayout(this);
        _grid->setContentsMargins(14, 10, 14, 10);
        _grid->setHorizontalSpacing(kTrustLabelGap);
        _grid->setVerticalSpacing(4);
        _grid->setColumnStretch(1, 1);
        const char* names[] = {"exit", "city", "protocol", "ping", "logs"};
        for (int row = 0; row < 5; ++row) {
            auto* label = new ThemedLabel(QString(), TextStyle::bodySmall, this);
            label->setObjectName(u"trust-label-"_s + QLatin1String(names[row]));
            label->setColorRole(theme_color::muted);
            // The values start 104 after the labels' start, further where a translated label
            // needs it: cut, the label would run into its value.
            label->setMinimumWidth(kTrustLabelWidth - kTrustLabelGap);
            alignToStartEdge(label);
            auto* value = new ElidedLabel(QString(), TextStyle::bodySmall, this);
            value->setObjectName(u"trust-"_s + QLatin1String(names[row]));
            value->setTextStyle(TextStyle::bodySmall, 600);
            alignToStartEdge(value);
            _grid->addWidget(label, row, 0);
            _grid->addWidget(value, row, 1);
            _labels.append(label);
            _values.append(value);
        }
    }

    // Leaves the row's visibility alone: a row hidden with setRowVisible stays hidden until it is
    // shown there. The colour is a function of the theme, handed on to the value label.
    void setRow(Row row, const QString& label, const QString& value, ThemeColor color) {
        const int index = int(row);
        _labels[index]->setText(label);
        _values[index]->setFullText(value);
        _values[index]->setColorRole(std::move(color));
    }
    // Hides label and value together, since a grid row gives up its height only when both its
    // cells are hidden.
    void setRowVisible(Row row, bool visible) {
        _labels[int(row)]->setVisible(visible);
        _values[int(row)]->setVisible(visible);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const TavrikTheme& theme = TavrikTheme::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // Half a pixel in from the edge, the border of width 1 falls on whole pixels and is not
        // clipped by the widget.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        painter.fillPath(shape, theme.cardColor);
        painter.setPen(QPen(theme.colors.outlineVariant, 1));
        painter.drawPath(shape);
    }

private:
    QGridLayout* _grid;
    QList<ThemedLabel*> _labels;
    QList<ElidedLabel*> _values;
};

// A pill of the connect screen's foot: an icon, a label cut with an ellipsis, and something at
// its end (an icon or a short text); one tap target of the same shape, at most 340 wide.
class ConnectPill : public PaintedButton {
public:
    static constexpr int kHeight = 36;
    static constexpr int kIconSize = 16;
    static constexpr int kLeadingGap = 7;
    static constexpr int kTrailingGap = 8;
    static constexpr int kPaddingX = 14;

    ConnectPill(const QString& objectName, QWidget* parent)
        : PaintedButton(parent) {
        setObjectName(objectName);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    // The surface and the border, in the theme in force.
    void setColors(ThemeColor background, QColor border) {
        // The background is resolved from the theme at paint time, while the border is stored as a
        // finished colour that stays the same under another theme.
        _background = std::move(background);
        _border = border;
        update();
    }
    void setLeading(const Icon& icon, ThemeColor color) {
        // paintEvent uses the leading icon without testing for it, so a pill needs this call
        // before it is first painted.
        _leading = icon;
        _leadingColor = std::move(color);
        update();
    }
    // The setters are called at every notification of the tunnel; an unchanged value changes
    // nothing on screen.
    void setLabel(const QString& label, int weight) {
        if (label == _label && weight == _labelWeight) {
            return;
        }
        _label = label;
        _labelWeight = weight;
        setAccessibleName(label);
        updateGeometry();
        update();
    }
    const QString& label() const { return _label; }
    void setTrailingIcon(const Icon& icon, const QColor& color) {
        _trailingIcon = icon;
        // Icon and text exclude each other at the end of the pill. A set icon wins in both
        // measuring and painting, so each of the two setters drops the other's value.
        _trailingText.clear();
        _trailingColor = color;
        updateGeometry();
        update();
    }
    void setTrailingText(const QString& text, const QColor& color) {
        if (!_trailingIcon && text == _trailingText && color == _trailingColor) {
            return;
        }
        _trailingIcon.reset();
        _trailingText = text;
        _trailingColor = color;
        setAccessibleDescription(text);
        updateGeometry();
        update();
    }

    QSize sizeHint() const override {
        const qreal label = QFontMetricsF(_labelFont()).horizontalAdvance(_label);
        // The label plus fixed parts: 28 of padding, 16 of icon, gaps of 7 and 8, one spare pixel
        // and the trailing part. A label 100 wide with a trailing icon needs 100 + 60 + 16 = 176;
        // the result is capped at 340.
        const int width = int(std::ceil(label)) + 1 + 2 * kPaddingX + kIconSize + kLeadingGap +
                          kTrailingGap + _trailingWidth();
        return {std::min(width, kChipMaxWidth), kHeight};
    }
    QSize minimumSizeHint() const override {
        // The label is left out, so a layout may squeeze the pill down to its fixed parts while
        // the label is cut shorter. With a trailing icon that is 59 + 16 = 75.
        return {2 * kPaddingX + kIconSize + kLeadingGap + kTrailingGap + _trailingWidth(), kHeight};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const TavrikTheme& theme = TavrikTheme::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // At the height of 36 the box is 35 high, and half of that, 17.5, as the corner radius
        // makes the ends half circles.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const qreal radius = box.height() / 2;
        QPainterPath shape;
        shape.addRoundedRect(box, radius, radius);
        painter.fillPath(shape, _background(theme));
        painter.fillPath(shape, stateLayer(theme.colors.onSurface));
        painter.setPen(QPen(_border, 1));
        painter.drawPath(shape);
        if (isFocusVisible()) {
            QPainterPath ring;
            ring.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), radius - 1, radius - 1);
            paintFocusRing(painter, ring, theme);
        }

        // Laid out from the start edge; mirrored in right to left, where the texts read from the
        // right too, also one that starts with a Latin name.
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        painter.setLayoutDirection(layoutDirection());
        // Turns a distance from the start edge into a rectangle. In a pill 340 wide, place(14, 16)
        // begins at 14 left to right and at 340 - 14 - 16 = 310 right to left.
        const auto place = [&](qreal start, qreal width) {
            return rtl ? QRectF(this->width() - start - width, 0, width, height())
                       : QRectF(start, 0, width, height());
        };
        const qreal middle = (height() - kIconSize) / 2.0;
        QRectF lead = place(kPaddingX, kIconSize);
        _leading->paint(painter, QRectF(lead.x(), middle, kIconSize, kIconSize),
                        _leadingColor(theme));
        const int trailing = _trailingWidth();
        const qreal labelStart = kPaddingX + kIconSize + kLeadingGap;
        // What remains between the fixed parts, never below zero: at 340 wide with a trailing
        // icon, 340 - 37 - 8 - 16 - 14 = 265. The label is cut to it, so it does not run into the
        // trailing part.
        const qreal labelWidth =
            std::max<qreal>(0, width() - labelStart - kTrailingGap - trailing - kPaddingX);
        const QFont font = _labelFont();
        painter.setFont(font);
        painter.setPen(theme.colors.onSurface);
        const QString shown = QFontMetricsF(font).elidedText(_label, Qt::ElideRight, labelWidth);
        painter.drawText(place(labelStart, labelWidth), Qt::AlignVCenter | startAlignment(this),
                         shown);
        const QRectF end = place(labelStart + labelWidth + kTrailingGap, trailing);
        if (_trailingIcon) {
            _trailingIcon->paint(painter, QRectF(end.x(), middle, kIconSize, kIconSize),
                                 _trailingColor);
        } else {
            painter.setFont(theme.font(TextStyle::labelSmall));
            painter.setPen(_trailingColor);
            painter.drawText(end, Qt::AlignCenter, _trailingText);
        }
    }

private:
    QFont _labelFont() const {
        return TavrikTheme::of(this).font(TextStyle::bodyMedium, _labelWeight);
    }
    int _trailingWidth() const {
        if (_trailingIcon) {
            return kIconSize;
        }
        const QFont font = TavrikTheme::of(this).font(TextStyle::labelSmall);
        return int(std::ceil(QFontMetricsF(font).horizontalAdvance(_trailingText))) + 1;
    }

    ThemeColor _background = [](const TavrikTheme& theme) { return theme.cardColor; };
    QColor _border;
    std::optional<Icon> _leading;
    ThemeColor _leadingColor = theme_color::muted;
    QString _label;
    int _labelWeight = 400;
    std::optional<Icon> _trailingIcon;
    QString _trailingText;
    QColor _trailingColor;
};

// The middle of the screen: the power button, the state in words, the error line and the
// session's statistics, centred. The button keeps room for its light around the mark; the gaps
// below are measured from the mark itself, so the texts lie over that room (and above the button,
// so they take their own presses).
class ConnectCentre : public QWidget {
public:
    explicit ConnectCentre(QWidget* parent)
        : QWidget(parent) {
        setObjectName(u"connect-centre"_s);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        status = new ThemedLabel(QString(), TextStyle::titleMedium, this);
        status->setObjectName(u"connect-status"_s);
        status->setTextStyle(TextStyle::titleMedium, 700);
        status->setAlignment(Qt::AlignCenter);
        error = new ErrorLine(this);
        // Starts hidden; _arrange asks isHidden(), so the error takes no room until the screen
        // shows it.
        error->hide();
        uptime = new TabularLine(u"session-uptime"_s, this);
        traffic = new TabularLine(u"session-traffic"_s, this);
    }

    void setPowerButton(PowerButton* button) {
        _power = button;
        // Reparenting hides a widget, so it has to be shown again, and lower() puts it behind the
        // texts, which were made earlier.
        _power->setParent(this);
        _power->show();
        _power->lower();
        updateGeometry();
        _place();
    }

    bool hasHeightForWidth() const override { return true; }
    // Shares _arrange with the placing, so the height promised to the layout follows the same
    // rules as the height used. The width matters because a narrow screen can wrap the error onto
    // more lines.
    int heightForWidth(int width) const override { return _arrange(width, false); }
    QSize sizeHint() const override {
        int width = std::max(
            {status->sizeHint().width(), uptime->sizeHint().width(), traffic->sizeHint().width()});
        if (_power) {
            width = std::max(width, _power->sizeHint().width());
        }
        return {width, heightForWidth(kTrustCardMaxWidth)};
    }
    // A minimum width of 0 lets the centre get as narrow as the window, which matters with the
    // horizontal scroll bar switched off. The height is kept, and scrolls when there is too little
    // room.
    QSize minimumSizeHint() const override { return {0, heightForWidth(kTrustCardMaxWidth)}; }

    ThemedLabel* status;
    ErrorLine* error;
    TabularLine* uptime;
    TabularLine* traffic;

protected:
    void resizeEvent(QResizeEvent*) override { _place(); }
    bool event(QEvent* event) override {
        // No layout manages the children, so a child's updateGeometry() reaches this widget as a
        // LayoutRequest. The new height is announced to the parent's layout, and the children are
        // placed again at once, since a change inside need not bring a resize.
        if (event->type() == QEvent::LayoutRequest) {
            updateGeometry();
            _place();
        }
        return QWidget::event(event);
    }

private:
    void _place() { _arrange(width(), true); }

    // Lays the children out for `width` (only measures when `apply` is false); the height used.
    int _arrange(int width, bool apply) const {
        // With a button 222 high and a margin of 45, the mark ends at 222 - 45 = 177 and the state
        // text starts at 177 + 16 = 193, over the button's lower margin. Before a button is set,
        // the texts start at 16.
        const int glow = _power ? _power->glowMargin() : 0;
        int y = 0;
        if (_power) {
            const QSize button = _power->sizeHint();
            if (apply) {
                _power->setGeometry((width - button.width()) / 2, 0, button.width(),
                                    button.height());
            }
            // The mark's bottom edge, inside the room for its light.
            y = button.height() - glow;
        }
        y += kGapUnderMark;
        const auto line = [&](QWidget* widget, int height) {
            if (apply) {
                widget->setGeometry(0, y, width, height);
                widget->raise();
            }
            y += height;
        };
        line(status, status->sizeHint().height());
        // isHidden() is the error line's own flag. isVisible() would also be false while the whole
        // screen is not shown, and the measured height would then leave the error out.
        if (!error->isHidden()) {
            y += kGapUnderError;
            const QSize size = error->sizeFor(std::min(width, kTrustCardMaxWidth));
            if (apply) {
                // Gets its own width rather than the full one, so that presses beside the text do
                // not hit it.
                error->setGeometry((width - size.width()) / 2, y, size.width(), size.height());
                error->raise();
            }
            y += size.height();
        }
        y += kGapUnderState;
        line(uptime, uptime->sizeHint().height());
        y += kGapBetweenStatLines;
        line(traffic, traffic->sizeHint().height());
        // As much room below as the light keeps above, so the whole stays centred.
        return y + glow;
    }

    PowerButton* _power = nullptr;
};

ConnectScreen::ConnectScreen(std::function<void()> openLocations, QWidget* parent)
    : QWidget(parent)
    , _openLocations(std::move(openLocations))
    , _scanner(cameraScanner) {
    setObjectName(u"ConnectScreen"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header: the brand (narrow only; the rail shows it in the wide layout) and two actions.
    auto* header = new QWidget(this);
    header->setObjectName(u"connect-header"_s);
    auto* headerRow = new QHBoxLayout(header);
    setStartEndMargins(headerRow, QMargins(16, 8, 8, 4));
    headerRow->setSpacing(4);
    _narrowBrand = new QWidget(header);
    auto* brandRow = new QHBoxLayout(_narrowBrand);
    brandRow->setContentsMargins(0, 0, 0, 0);
    brandRow->setSpacing(10);
    _logo = new LogoMark(34, _narrowBrand);
    brandRow->addWidget(_logo);
    _brandName = new ElidedLabel(QString(), TextStyle::titleLarge, _narrowBrand);
    _brandName->setObjectName(u"connect-brand-name"_s);
    _brandName->setTextStyle(TextStyle::titleLarge, 700);
    // The brand's Latin name stays beside the logo in Persian too.
    alignToStartEdge(_brandName);
    brandRow->addWidget(_brandName, 1);
    headerRow->addWidget(_narrowBrand, 1);
    // With the brand hidden in the wide layout, this stretch pushes the two buttons to the end;
    // while the brand shows, its stretch factor of 1 takes the room instead.
    headerRow->addStretch();
    _scanButton = new IconButton(Icon(u"qr_code_scanner"_s, IconStyle::filled), 22, 40, header);
    _scanButton->setObjectName(u"connect-scan-qr"_s);
    _scanButton->setColorRole(theme_color::onSurface);
    headerRow->addWidget(_scanButton);
    _wizardButton = new IconButton(Icon(u"auto_fix_high"_s, IconStyle::filled), 22, 40, header);
    _wizardButton->setObjectName(u"connect-setup-assistant"_s);
    _wizardButton->setColorRole(theme_color::onSurface);
    headerRow->addWidget(_wizardButton);
    column->addWidget(header);
    connect(_scanButton, &QAbstractButton::clicked, this,
            [this] { fireAndForget(_scanQr(), u"connect screen: scan"_s); });
    connect(_wizardButton, &QAbstractButton::clicked, this, &ConnectScreen::_openSetupWizard);

    // The body, which the banners will lie over.
    _body = new QWidget(this);
    _body->setObjectName(u"connect-body"_s);
    auto* body = new QVBoxLayout(_body);
    body->setContentsMargins(0, 12, 0, 16);
    body->setSpacing(0);
    auto* trustRow = new QHBoxLayout;
    trustRow->setContentsMargins(16, 0, 16, 0);
    _trustCard = new ConnectTrustCard(_body);
    trustRow->addWidget(_trustCard);
    body->addLayout(trustRow);

    _scroll = new QScrollArea(_body);
    _scroll->setFocusPolicy(Qt::NoFocus);
    _scroll->setObjectName(u"connect-centre-scroll"_s);
    // The content follows the viewport's size but does not go below its own minimum height. The
    // equal stretches above and below the centre keep it in the middle while there is room, and
    // with too little it scrolls.
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* scrolled = new QWidget;
    auto* scrolledColumn = new QVBoxLayout(scrolled);
    scrolledColumn->setContentsMargins(16, 0, 16, 0);
    scrolledColumn->addStretch();
    _centre = new ConnectCentre(scrolled);
    scrolledColumn->addWidget(_centre);
    scrolledColumn->addStretch();
    _scroll->setWidget(scrolled);
    body->addWidget(_scroll, 1);
    connect(_centre->error, &QAbstractButton::clicked, this, &ConnectScreen::_copyError);

    // A widget rather than a bare layout, so that _refresh can hide the row together with its
    // margins when there is no session.
    _inviteRow = new QWidget(_body);
    auto* inviteLayout = new QHBoxLayout(_inviteRow);
    inviteLayout->setContentsMargins(16, 0, 16, 8);
    _inviteChip = new ConnectPill(u"connect-invite-chip"_s, _inviteRow);
    _inviteChip->setColors(
        [](const TavrikTheme&) {
            return TavrikTheme::withOpacity(status_colors::green, kChipTintOpacity);
        },
        TavrikTheme::withOpacity(status_colors::green, kChipBorderOpacity));
    _inviteChip->setLeading(Icon(u"card_giftcard"_s, IconStyle::filled),
                            [](const TavrikTheme&) { return status_colors::green; });
    _inviteChip->setTrailingIcon(Icon(u"qr_code"_s, IconStyle::filled), status_colors::green);
    inviteLayout->addWidget(_inviteChip, 0, Qt::AlignHCenter);
    body->addWidget(_inviteRow);
    new OnboardingAnchor(_inviteChip, u"invite_chip"_s);
    connect(_inviteChip, &QAbstractButton::clicked, this, &ConnectScreen::_openReferral);

    auto* locationRow = new QHBoxLayout;
    locationRow->setContentsMargins(16, 0, 16, 8);
    _locationChip = new ConnectPill(u"connect-location-chip"_s, _body);
    _locationChip->setColors([](const TavrikTheme& theme) { return theme.cardColor; },
                             TavrikTheme::withOpacity(status_colors::green, kChipBorderOpacity));
    _locationChip->setLeading(Icon(u"public"_s, IconStyle::filled), theme_color::muted);
    locationRow->addWidget(_locationChip, 0, Qt::AlignHCenter);
    body->addLayout(locationRow);
    new OnboardingAnchor(_locationChip, u"location_chip"_s);
    connect(_locationChip, &QAbstractButton::clicked, this, [this] {
        if (_openLocations) {
            _openLocations();
        }
    });
    column->addWidget(_body, 1);

    _uptimeTicker.setObjectName(u"uptime-ticker"_s);
    // A tick refreshes the statistics alone; the other texts wait for a notification. _refresh,
    // which starts the timer, returns early without a tunnel, so _refreshStats can use _tunnel
    // untested.
    connect(&_uptimeTicker, &QTimer::timeout, this, &ConnectScreen::_refreshStats);
}

ConnectScreen::~ConnectScreen() = default;

QString ConnectScreen::formatUptime(std::optional<Clock::WallTime> since, Clock::WallTime now) {
    if (!since) {
        return u"--:--:--"_s;
    }
    // A start time later than now, as after the clock was set back, gives 0 rather than a negative
    // time.
    const auto seconds =
        std::max<qint64>(0, std::chrono::duration_cast<std::chrono::seconds>(now - *since).count());
    // Pads to two digits but does not cut: 3725 seconds give 01:02:05, and 100 hours give
    // 100:00:00, since the hours do not wrap at a day.
    const auto two = [](qint64 value) { return u"%1"_s.arg(value, 2, 10, QLatin1Char('0')); };
    return u"%1:%2:%3"_s.arg(two(seconds / 3600), two(seconds / 60 % 60), two(seconds % 60));
}

void ConnectScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Runs on the first show and again on later ones as long as _attach found no providers. Once
    // _tunnel is set, the signals are not connected a second time.
    if (!_tunnel) {
        // The window's state objects are reachable once the screen is inside it.
        _attach();
    }
}

void ConnectScreen::_attach() {
    Providers* providers = Providers::of(this);
    if (!providers) {
        return;
    }
    _tunnel = &providers->get<TunnelProvider>();
    _account = &providers->get<AccountProvider>();
    _clock = &providers->get<const Clock>();
    _brand = BrandProvider::nearest(this);
    connect(_tunnel, &TunnelProvider::changed, this, &ConnectScreen::_refresh);
    connect(_account, &AccountProvider::changed, this, &ConnectScreen::_refresh);
    if (_brand) {
        connect(_brand, &BrandProvider::changed, this, &ConnectScreen::_refresh);
    }

    // Made with the state of the moment, so a screen that opens while connected shows the full
    // mark rather than filling it again.
    _power = new PowerButton(
        _tunnel->state(), [this] { _onPowerPressed(); }, brandOf(this).isPartner());
    _centre->setPowerButton(_power);
    // The anchor's rectangle is the visible square, not the whole widget: the room for the light
    // comes off on each side. The margin is read when the function runs, so it stays right after
    // setPartner swaps the button.
    new OnboardingAnchor(_power, u"power_button"_s, [power = _power] {
        const int glow = power->glowMargin();
        return power->rect().adjusted(glow, glow, -glow, -glow);
    });

    UrlOpener& urlOpener = providers->get<UrlOpener>();
    // Top to bottom in this order.
    const QList<QWidget*> banners{
        new DismissibleBanner(BannerDismissals::kKillSwitch, new KillSwitchWarningBanner(*_tunnel)),
        new AnnouncementBanner(providers->get<AnnouncementProvider>(), urlOpener),
        new DismissibleBanner(BannerDismissals::kTrial, new TrialBanner(*_account, urlOpener)),
        new DismissibleBanner(BannerDismissals::kSubscription,
                              new SubscriptionBanner(*_account, providers->get<const Clock>())),
        new DismissibleBanner(
            BannerDismissals::kUpdate,
            new UpdateBanner(providers->get<UpdateProvider>(), *_account, urlOpener)),
    };
    // The constructor installed a QVBoxLayout, so the cast holds. The body's place is read before
    // the overlay is built around it, and the overlay then goes in at that index with the same
    // stretch of 1.
    auto* column = static_cast<QVBoxLayout*>(layout());
    const int at = column->indexOf(_body);
    _overlay = new BannerOverlay(_body, banners, this);
    column->insertWidget(at, _overlay, 1);
    _overlay->show();
    // Comes after the overlay and the power button exist, since the chain takes widgets from both.
    // _refresh goes last because it uses _power and _clock without testing them.
    _chainTabOrder();
    _refresh();
}

void ConnectScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The rail of the wide layout shows the brand.
    _narrowBrand->setVisible(!isWideLayout(this));
}

void ConnectScreen::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // These events can arrive before _attach. After it a refresh is needed because some colours,
    // such as those of the statistics lines, are resolved from the theme when they are set rather
    // than when they are painted.
    if (_tunnel &&
        (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange ||
         event->type() == QEvent::LayoutDirectionChange)) {
        _refresh();
    }
}

void ConnectScreen::_refresh() {
    if (!_tunnel) {
        return;
    }
    const TunnelState state = _tunnel->state();
    const bool partner = brandOf(this).isPartner();
    // setPartner replaces the inner button, and the new one has no place in the tab chain yet, so
    // the chain is made again. With an unchanged brand the button and its focus are left alone.
    if (partner != _power->isPartner()) {
        _power->setPartner(partner);
        _chainTabOrder();
    }
    _power->setState(state);
    _inviteRow->setVisible(_account->session().has_value());
    // The trust card and the location chip name the exit's country and city from the location
    // tree, which nothing may have fetched yet in this session.
    if (!_account->session()) {
        _locationsAsked = false;
    } else if (!_locationsAsked && !_account->locations()) {
        // Set before the fetch starts, because the account's notifications lead back here and
        // would otherwise start another fetch while one is running. It stays set even if the fetch
        // brings nothing; signing out clears it, so the next session asks anew.
        _locationsAsked = true;
        fireAndForget(fetchLocations(*_account), u"AccountProvider.ensureLocations"_s);
    }
    _refreshTexts();
    _refreshStats();
    _syncUptimeTicker(state == TunnelState::connected);
}

void ConnectScreen::_refreshTexts() {
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t) {
        return;
    }
    const TunnelState state = _tunnel->state();
    _brandName->setFullText(brandOf(this).name);
    _scanButton->setLabel(t->scanQr());
    _wizardButton->setLabel(t->setupAssistantCardTitle());

    const std::optional<TunnelConfig> active = _tunnel->activeConfig();
    _trustCard->setVisible(active.has_value());
    if (active) {
        using Row = ConnectTrustCard::Row;
        // Empty when the lookup finds nothing for the host: the exit row then shows the
        // configuration's label alone and the city row is hidden.
        const std::optional<LocationPath> path =
            _account->lookupLocationPathByHost(active->server());
        const QString code = path ? path->country.code : QString();
        const QString host = TunnelProvider::configLabel(*active);
        _trustCard->setRow(Row::exit, t->cnExit(), code.isEmpty() ? host : code + u" · "_s + host,
                           theme_color::onSurface);
        const QString city = path ? path->city.name : QString();
        _trustCard->setRowVisible(Row::city, !city.isEmpty());
        _trustCard->setRow(Row::city, t->cnCity(), city, theme_color::onSurface);
        // The transport reported with the statistics wins over the configured one, unless it is
        // empty; without statistics the configured one is shown.
        const QString transport = _tunnel->stats() && !_tunnel->stats()->transport().isEmpty()
                                      ? _tunnel->stats()->transport()
                                      : active->transport();
        _trustCard->setRow(Row::protocol, t->cnProtocol(), transport + u" · "_s + t->adaptive(),
                           theme_color::onSurface);
        const QMap<int, int> latencies = _tunnel->latencies();
        const auto latency = latencies.constFind(_tunnel->activeIndex());
        // Three cases: no entry for the active server shows an ellipsis, 0 or less shows dashes in
        // the error colour, and a positive figure shows its value, green up to 199 and amber from
        // 200.
        if (latency == latencies.constEnd()) {
            _trustCard->setRow(Row::ping, t->cnPing(), u"…"_s, theme_color::muted);
        } else if (*latency <= 0) {
            _trustCard->setRow(Row::ping, t->cnPing(), u"---"_s, theme_color::error);
        } else {
            const QColor tone = *latency > 199 ? status_colors::amber : status_colors::green;
            _trustCard->setRow(Row::ping, t->cnPing(),
                               QString::number(*latency) + u' ' + t->msUnit(),
                               [tone](const TavrikTheme&) { return tone; });
        }
        const bool logsKept = path && path->server.trafficLogEnabled;
        if (logsKept) {
            _trustCard->setRow(Row::logs, t->cnServerLogs(), t->cnLogsOn(), theme_color::error);
        } else {
            _trustCard->setRow(Row::logs, t->cnServerLogs(), t->cnLogsOff(),
                               [](const TavrikTheme&) { return status_colors::green; });
        }
    }

    _centre->status->setText(stateText(state, *t));
    _centre->status->setColorRole(
        [state](const TavrikTheme& current) { return stateColor(state, current); });
    const std::optional<QString>& error = _tunnel->error();
    // Both the error state and a non-empty text are required, so a text that outlasts the error
    // state is not shown, and an error state without a text leaves the line hidden.
    const bool showError = state == TunnelState::error && error && !error->isEmpty();
    // Codes stay as they are here; the status strip of the other tabs translates them.
    _centre->error->setErrorText(showError ? *error : QString());
    _centre->error->setToolTip(showError ? t->copyLabel() : QString());
    // Its name is the error itself; what a press does comes after it.
    _centre->error->setAccessibleDescription(showError ? t->copyErrorText() : QString());
    // True just when the line has to change: hidden but wanted, or shown but not wanted. Its
    // height counts in the centre's heightForWidth, so the layout is then told to ask again.
    if (_centre->error->isHidden() == showError) {
        _centre->error->setVisible(showError);
        _centre->updateGeometry();
    }

    _inviteChip->setLabel(t->referralTitle(), 600);
    _locationChip->setLabel(_regionLabel(), 400);
    _locationChip->setTrailingText(t->cnChange(), status_colors::green);
}

void ConnectScreen::_refreshStats() {
    const TavrikTheme& theme = TavrikTheme::of(this);
    const bool connected = _tunnel->state() == TunnelState::connected;
    // A state other than connected passes no start time, so the line reads --:--:-- even if the
    // tunnel still has one.
    const QString uptime =
        formatUptime(connected ? _tunnel->connectedSince() : std::nullopt, _clock->wallNow());
    _centre->uptime->setContent(Icon(u"schedule"_s, IconStyle::outlined), 14, {uptime}, QString(),
                                theme.font(TextStyle::bodyMedium, 600),
                                connected ? theme.colors.onSurface : theme.colors.onSurfaceVariant);
    const std::optional<TunnelStats>& stats = _tunnel->stats();
    // Both are needed: figures present outside the connected state are not shown, and a connection
    // without statistics yet shows dashes.
    const bool counted = connected && stats;
    _centre->traffic->setContent(std::nullopt, 0,
                                 {u"↑ "_s + (counted ? stats->formattedUp() : u"—"_s),
                                  u"↓ "_s + (counted ? stats->formattedDown() : u"—"_s)},
                                 u"     "_s, theme.font(TextStyle::bodySmall),
                                 theme.colors.onSurfaceVariant);
}

void ConnectScreen::_syncUptimeTicker(bool connected) {
    // start() on a running QTimer begins its interval anew, and frequent notifications could then
    // keep pushing the next tick back. So the timer is touched only when it has to change.
    if (connected && !_uptimeTicker.isActive()) {
        _uptimeTicker.start(uptimeTick);
    } else if (!connected && _uptimeTicker.isActive()) {
        _uptimeTicker.stop();
    }
}

QString ConnectScreen::_regionLabel() const {
    const AppLocalizations* t = AppLocalizations::of(this);
    const std::optional<TunnelConfig> active = _tunnel->activeConfig();
    if (!t) {
        return {};
    }
    if (!active) {
        return t->cnChooseLocation();
    }
    const std::optional<LocationPath> path = _account->lookupLocationPathByHost(active->server());
    const QString code = path ? path->country.code.toUpper() : QString();
    const QString city = path ? path->city.name : QString();
    QString where;
    // A country code and a city give a text like "DE · Frankfurt", and a code alone gives "DE".
    // Without a code the configuration's sni() value stands in, even if a city is known.
    if (!code.isEmpty() && !city.isEmpty()) {
        where = code + u" · "_s + city;
    } else if (!code.isEmpty()) {
        where = code;
    } else {
        where = active->sni();
    }
    return t->auto_() + u" · "_s + where;
}

void ConnectScreen::_chainTabOrder() {
    // Reading order: the header, the banners, the power button, the error, the chips.
    QList<QWidget*> chain{_scanButton, _wizardButton};
    if (_overlay) {
        // Hidden widgets are taken in as well: Qt skips them while they are hidden, and once shown
        // they already have their place. Widgets that do not take focus by Tab are left out.
        for (QWidget* widget : _overlay->bannerColumn()->findChildren<QWidget*>()) {
            if (widget->focusPolicy() & Qt::TabFocus) {
                chain.append(widget);
            }
        }
    }
    if (_power) {
        chain.append(_power->button());
    }
    chain << _centre->error << _inviteChip << _locationChip;
    for (qsizetype i = 1; i < chain.size(); ++i) {
        QWidget::setTabOrder(chain[i - 1], chain[i]);
    }
}

void ConnectScreen::_showMessage(const QString& text) {
    // Without a host the message is dropped, and the action that led to it goes on regardless.
    if (MessageHost* messages = MessageHost::of(this)) {
        messages->showMessage(text);
    }
}

void ConnectScreen::_onPowerPressed() {
    if (!_tunnel) {
        return;
    }
    const AppLocalizations* t = AppLocalizations::of(this);
    const TunnelState state = _tunnel->state();
    // The cases are tested in the order of powerPressFor, and the first match ends the call. A
    // chosen server is enough for a toggle whatever the state, so a press after an error goes this
    // way too if one is chosen.
    if (state == TunnelState::connected || state == TunnelState::connecting ||
        state == TunnelState::disconnecting || _tunnel->activeConfig()) {
        fireAndForget(_tunnel->toggle(), u"TunnelProvider.toggle"_s);
        return;
    }
    if (!_tunnel->configs().empty()) {
        // No server is chosen (the user's own servers after a sign-out): the tunnel picks its
        // dial target first, since a connect without an active server only fails.
        _tunnel->resolveDialTarget();
        fireAndForget(_tunnel->connect(), u"TunnelProvider.connect"_s);
        return;
    }
    if (!_account->session()) {
        if (_openLocations) {
            _openLocations();
        }
        return;
    }
    const std::optional<MeResponse>& me = _account->me();
    // A missing record does not count as lapsed, and a lapse with a subscription present does not
    // stop here either; both go on to fetch the servers.
    if (me && me->accessLapsed() && !_account->subscription()) {
        // Nothing to fetch: the list is empty because the access has ended.
        if (t) {
            _showMessage(t->trialEndedBody());
        }
        return;
    }
    // The message below does not wait for the fetch, and a missing catalogue costs the message but
    // not the fetch.
    fireAndForget(_account->forceRefreshConfig(), u"AccountProvider.forceRefreshConfig"_s);
    if (t) {
        _showMessage(t->noServersYet());
    }
}

QCoro::Task<> ConnectScreen::_scanQr() {
    // The screen may be destroyed while the camera page is open. The QPointer turns null then, so
    // it has to be tested after a wait before any member is touched.
    QPointer self(this);
    const std::optional<QString> scanned = co_await _scanner(this);
    if (!self || !scanned || !_tunnel) {
        co_return;
    }
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t) {
        co_return;
    }
    // A sign-in link is tried first. Whatever is not one goes on to the server link parser, whose
    // failure is what the user hears about for an unknown code.
    if (const std::optional<QString> nonce = parseQrLoginNonce(*scanned)) {
        if (!_account->session()) {
            _showMessage(t->qrApproveNeedLogin());
            co_return;
        }
        Navigator* navigator = Navigator::of(this);
        if (!navigator) {
            co_return;
        }
        const std::optional<bool> approved =
            co_await navigator->push<bool>(new QrApproveConfirmScreen(*nonce));
        // A page closed without an answer gives no value and counts as not approved; no message
        // follows then, nor after a refusal.
        if (self && approved.value_or(false)) {
            _showMessage(AppLocalizations::of(this)->qrApproveSuccess());
        }
        co_return;
    }
    try {
        // A bad link can fail in two ways: an empty result gets the plain message, a thrown error
        // gets its reason added. A standard exception from addConfig ends in the handlers below as
        // well, so the success message comes only after it has returned.
        const std::optional<TunnelConfig> config = parseServerConfigLink(*scanned);
        if (!config) {
            _showMessage(t->scanQrInvalid());
            co_return;
        }
        _tunnel->addConfig(*config);
        _showMessage(t->scanQrSuccess());
    } catch (const ServerConfigLinkError& failure) {
        _showMessage(t->scanQrInvalid() + u": "_s + failure.reason());
    } catch (const std::exception& failure) {
        _showMessage(t->scanQrInvalid() + u": "_s + QString::fromUtf8(failure.what()));
    }
}

void ConnectScreen::_copyError() {
    if (!_tunnel) {
        return;
    }
    // The text comes from the tunnel at the moment of the press, so the whole of it is copied even
    // where the line shows it cut. An error cleared meanwhile copies nothing.
    const std::optional<QString>& error = _tunnel->error();
    if (!error || error->isEmpty()) {
        return;
    }
    QGuiApplication::clipboard()->setText(*error);
    if (const AppLocalizations* t = AppLocalizations::of(this)) {
        _showMessage(t->copied());
    }
}

void ConnectScreen::_openReferral() {
    if (Navigator* navigator = Navigator::of(this)) {
        navigator->show(new ReferralScreen(*_account));
    }
}

void ConnectScreen::_openSetupWizard() {
    // The wizard is handed the tunnel itself, so the button does nothing until _attach has found
    // it.
    if (_tunnel) {
        fireAndForget(SetupWizard::show(this, *_tunnel, providerOf<SettingsStore>(this)),
                      u"connect screen: setup wizard"_s);
    }
}
