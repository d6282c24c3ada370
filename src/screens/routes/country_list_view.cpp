/*
 * Draws countries as cards in a painted list, where a card is a header row and, when open, one
 * further row for each server. The model holds the countries, their open state, the selection and
 * the latencies; the view turns a row number into a country and server index through _model.row
 * and reads the rest from there. Clicks and keys end either in a picked signal or in a toggle on
 * the model, whose change signals lead back to a reload or a repaint. Boxes are computed left to
 * right and mirrored by _visual just before use. Flags are made on a worker ahead of painting and
 * shared through the cache of CountryFlag.
 */
#include "screens/routes/country_list_view.h"

#include "core/async/fire_and_forget.h"
#include "core/async/off_thread.h"
#include "l10n/app_localizations.h"
#include "l10n/message_join.h"
#include "theme/layout.h"
#include "theme/tavrik_theme.h"
#include "toolkit/country_flag.h"
#include "toolkit/icon.h"
#include "toolkit/painted_button.h"
#include "util/country_names.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <QStyle>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

constexpr int kPadding = 14;
// With the flag's 26 pixels this puts names at 14 + 26 + 12 = 52 from the start edge of the card.
constexpr int kFlagGap = 12;
// Where names start: after the flag.
constexpr int kTextStart = kPadding + 26 + kFlagGap;
constexpr int kDotSize = 8;
constexpr int kChipHeight = 20;
constexpr int kChipPadding = 7;
constexpr qreal kChipRadius = 7;
constexpr int kChipIcon = 12;
constexpr int kHeaderCheck = 18;
constexpr int kServerCheck = 16;
// Flags made per trip to a worker: the first ones are ready soon, and the trips are few.
constexpr qsizetype kFlagsPerTrip = 8;

QFont chipFont(const TavrikTheme& theme) {
    return theme.font(TextStyle::labelSmall, 600);
}

// Must add up the same parts that paintChip takes away. A text 30.2 wide rounds up to 31, giving
// 31 + 14 = 45, or 61 with an icon of 12 and its gap of 4.
int chipWidth(const QString& text, const QFont& font, bool withIcon) {
    const int textWidth = int(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
    return kChipPadding * 2 + textWidth + (withIcon ? kChipIcon + 4 : 0);
}

// A small label in `colour`: its fill the colour at 0.1, its border at 0.35, corners of radius 7.
// `box` is in visual coordinates already.
void paintChip(QPainter& painter, const QRect& box, const QString& text, const QColor& colour,
               const QFont& font, const std::optional<Icon>& icon, Qt::LayoutDirection direction) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards, so the one-pixel border, which is centred on the path, stays inside
    // the box and falls on whole pixels.
    const QRectF shape = QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(TavrikTheme::withOpacity(colour, 0.35), 1));
    painter.setBrush(TavrikTheme::withOpacity(colour, 0.1));
    painter.drawRoundedRect(shape, kChipRadius, kChipRadius);
    QRect inner = box.adjusted(kChipPadding, 0, -kChipPadding, 0);
    if (icon) {
        const int top = box.top() + (box.height() - kChipIcon) / 2;
        // The box is mirrored already, but its inside is not, so the icon's side is chosen here.
        // QRect::right() is the last pixel inside: with right at 92 the icon starts at 92 - 12 + 1
        // = 81 and covers 81 to 92.
        const QRect iconBox = direction == Qt::RightToLeft
                                  ? QRect(inner.right() - kChipIcon + 1, top, kChipIcon, kChipIcon)
                                  : QRect(inner.left(), top, kChipIcon, kChipIcon);
        icon->paint(painter, iconBox, colour, direction);
        if (direction == Qt::RightToLeft) {
            inner.setRight(inner.right() - kChipIcon - 4);
        } else {
            inner.setLeft(inner.left() + kChipIcon + 4);
        }
    }
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(inner, Qt::AlignCenter, text);
    painter.restore();
}

} // namespace

// Keeps a reference to the model, which therefore has to outlive the view. Only rowsChanged
// reloads the rows; the other two model signals just repaint, all rows or a single one.
CountryListView::CountryListView(LocationListModel& model, QWidget* parent)
    : PaintedList(parent)
    , _model(model) {
    setObjectName(u"routes-country-list"_s);
    connect(&_model, &LocationListModel::rowsChanged, this, &CountryListView::_onRowsChanged);
    connect(&_model, &LocationListModel::marksChanged, this, [this] { updateAll(); });
    connect(&_model, &LocationListModel::rowChanged, this, [this](int row) { updateRow(row); });
    // Row numbers shift when a card above opens or closes, so the current row is also remembered
    // as a country and server index for _onRowsChanged.
    connect(this, &PaintedList::currentRowChanged, this,
            [this](int row) { _currentPlace = _model.row(row); });
    reloadRows();
    _readyFlags();
}

// The lower bounds are inclusive: 70 is green, 69 and 50 are amber, 49 is red.
QColor CountryListView::scoreColor(qint64 score) {
    if (score >= 70) {
        return status_colors::green;
    }
    return score >= 50 ? status_colors::amber : status_colors::red;
}

// Uses the same bounds as scoreColor, and the two must change together: rowDescription gives this
// text in place of the dot's colour.
QString CountryListView::scoreText(qint64 score, const AppLocalizations& l10n) {
    if (score >= 70) {
        return l10n.rtScoreGood();
    }
    return score >= 50 ? l10n.rtScoreFair() : l10n.rtScorePoor();
}

// A negative latency stands for no figure and gets a neutral colour, matching the text of
// pingText. Otherwise 79 is still green, 80 to 159 amber, and 160 red.
QColor CountryListView::pingColor(int ms, const TavrikTheme& theme) {
    if (ms < 0) {
        return theme.colors.onSurfaceVariant;
    }
    if (ms < 80) {
        return status_colors::green;
    }
    return ms < 160 ? status_colors::amber : status_colors::red;
}

QString CountryListView::pingText(int ms, const AppLocalizations& l10n) {
    // The chip is painted in the list's direction: in a right-to-left list the unit would come
    // first unless the figure stays one left-to-right run.
    return ms < 0 ? l10n.naShort() : leftToRightRun(QString::number(ms) + u' ' + l10n.msUnit());
}

// Lets only one run work at a time. A call during a run just leaves a note in _flagsAgain, and the
// run then goes over the countries once more.
void CountryListView::_readyFlags() {
    if (_readyingFlags) {
        _flagsAgain = true;
        return;
    }
    _readyingFlags = true;
    fireAndForget(_readyFlagsOffThread(this), u"ready flags"_s);
}

// Takes a guarded pointer by value, so that it lives in the coroutine's frame. The view must exist
// at the start; after each await it may be gone, and self has to be checked before it is used.
QCoro::Task<> CountryListView::_readyFlagsOffThread(QPointer<CountryListView> self) {
    do {
        // Cleared before the countries are read: a request that arrives during the trips below
        // sets it again and causes another pass. Clearing it after the trips would lose that
        // request.
        self->_flagsAgain = false;
        const qreal ratio = self->devicePixelRatioF();
        QStringList codes;
        QSet<QString> seen;
        for (const LocationListModel::Country& country : self->_model.countries()) {
            const QString code = country.data.code.toUpper();
            // Leaves out codes already collected in this pass, flags cached for this pixel ratio,
            // and codes that have no flag.
            if (!seen.contains(code) && !CountryFlag::isCached(code, ratio) &&
                CountryFlag::exists(code)) {
                seen.insert(code);
                codes.append(code);
            }
        }
        // For 20 missing flags the trips hold 8, 8 and 4 codes, since mid() stops at the end of
        // the list.
        for (qsizetype first = 0; first < codes.size(); first += kFlagsPerTrip) {
            const QStringList trip = codes.mid(first, kFlagsPerTrip);
            // Captures copies only, because it runs on another thread and must not touch the view.
            // It makes QImage objects, as QPixmap belongs to the GUI thread.
            auto make = [trip, ratio] {
                QList<QImage> images;
                for (const QString& code : trip) {
                    images.append(CountryFlag::image(code, ratio));
                }
                return images;
            };
            // Made outside the await: GCC 12 destroys a capturing temporary there twice.
            auto making = offThread(std::move(make));
            const QList<QImage> images = co_await std::move(making);
            if (!self) {
                co_return;
            }
            // The images come back in the order of the codes, one for each, so the same index fits
            // both lists.
            for (qsizetype i = 0; i < trip.size(); ++i) {
                // A row painted meanwhile made its flag itself.
                if (!CountryFlag::isCached(trip[i], ratio)) {
                    CountryFlag::remember(trip[i], ratio, images[i]);
                }
            }
        }
    } while (self->_flagsAgain);
    // No await stands between the last test of _flagsAgain and this line, so the coroutine cannot
    // be suspended with the run finished but still marked as going on.
    self->_readyingFlags = false;
}

void CountryListView::_onRowsChanged() {
    _readyFlags();
    // Copied before the reload, because a change of the current row during it would overwrite
    // _currentPlace.
    const LocationListModel::Row place = _currentPlace;
    reloadRows();
    // There was no current place, or the list has become too short for it; the current row is then
    // left as reloadRows set it.
    if (place.country < 0 || place.country >= int(_model.countries().size())) {
        return;
    }
    // The same country or server as before, wherever it stands now; a server of a card that
    // closed hands the place to its header.
    const LocationListModel::Country& country = _model.countries()[size_t(place.country)];
    // With the header in row 3, server index 2 of an open card is row 3 + 1 + 2 = 6. If the card
    // has closed or has too few servers now, row 3 itself is used.
    int row = _model.headerRow(place.country);
    if (!place.isHeader() && country.expanded && place.server < country.serverCount) {
        row += 1 + place.server;
    }
    setCurrentRow(row);
    // Set directly as well, so the place is right even if the row number stayed the same and no
    // signal came.
    _currentPlace = _model.row(row);
}

// The space under a card belongs to the card's last row: the header when closed, the last server
// when open. An open card of two servers thus measures one header, two server rows, the bottom
// padding and one gap. _paintCard relies on the same sum, without the gap.
int CountryListView::measureRowHeight(int row) const {
    const LocationListModel::Row at = _model.row(row);
    const LocationListModel::Country& country = _model.countries()[size_t(at.country)];
    if (at.isHeader()) {
        return kHeaderHeight + (country.expanded ? 0 : kCardGap);
    }
    const bool last = at.server == country.serverCount - 1;
    return kServerHeight + (last ? kCardBottomPadding + kCardGap : 0);
}

// Mirrors a box within its row for right-to-left layouts and leaves it alone otherwise. In a row
// 300 wide starting at 0, a box at 14 with width 26 moves to 260.
QRect CountryListView::_visual(const QRect& row, const QRect& box) const {
    return QStyle::visualRect(layoutDirection(), row, box);
}

Qt::Alignment CountryListView::_align() const {
    return Qt::AlignVCenter | startAlignment(this);
}

// Serves both painting and hit testing, so the two cannot drift apart. The result is empty when
// the row has no button and is mirrored already, so callers must not pass it through _visual
// again.
QRect CountryListView::expandButtonRect(int row) const {
    const LocationListModel::Row at = _model.row(row);
    const QRect rect = rowRect(row);
    if (at.country < 0 || !at.isHeader() || rect.isEmpty() ||
        !_model.countries()[size_t(at.country)].expandable) {
        return {};
    }
    const int size = kExpandButtonSize;
    // Centred on kHeaderHeight and not on the row's height, which includes the gap when the card
    // is closed.
    return _visual(rect, QRect(rect.right() - 8 - size + 1, rect.top() + (kHeaderHeight - size) / 2,
                               size, size));
}

int CountryListView::partAt(int row, const QPoint& pos) const {
    const LocationListModel::Row at = _model.row(row);
    if (at.country < 0) {
        return -1;
    }
    const LocationListModel::Country& country = _model.countries()[size_t(at.country)];
    // Only a row's own height picks it: the bottom padding of an open card and the gap under any
    // card belong to no row, or a click between two cards would pick what stands above it.
    if (pos.y() >= rowRect(row).top() + (at.isHeader() ? kHeaderHeight : kServerHeight)) {
        return -1;
    }
    if (!at.isHeader()) {
        return headerPart;
    }
    // Tested before the header as a whole, because the button lies inside the header.
    if (expandButtonRect(row).contains(pos)) {
        return expandPart;
    }
    // The home country's header can be opened but not picked, so outside its button it has no part
    // that reacts.
    return country.home ? -1 : headerPart;
}

// Does not rely on partAt having filtered the input: expandable and home are checked again here.
// For a server row the part makes no difference, and for a header any part other than expandPart
// means picking the country.
void CountryListView::activate(int row, int part) {
    const LocationListModel::Row at = _model.row(row);
    if (at.country < 0) {
        return;
    }
    const LocationListModel::Country& country = _model.countries()[size_t(at.country)];
    if (!at.isHeader()) {
        emit serverPicked(at.country, at.server);
    } else if (part == expandPart) {
        if (country.expandable) {
            _model.toggleExpanded(country.data.code);
        }
    } else if (!country.home) {
        emit countryPicked(at.country);
    }
}

// Opens and closes cards from the keyboard. A handled key returns true even when there is nothing
// to open or close, so it is used up either way; other keys and real modifiers are left to the
// caller.
bool CountryListView::rowKeyPress(int row, QKeyEvent* event) {
    const LocationListModel::Row at = _model.row(row);
    // The keypad flag is masked out, so that plus and minus on the numeric keypad count as plain
    // keys.
    if (at.country < 0 || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        return false;
    }
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    bool open = false;
    bool close = false;
    switch (event->key()) {
    // The arrow pointing towards the end of the line opens: Right in a left-to-right list, Left in
    // a right-to-left one. The conditional picks which of the two flags is set.
    case Qt::Key_Right:
        (rightToLeft ? close : open) = true;
        break;
    case Qt::Key_Left:
        (rightToLeft ? open : close) = true;
        break;
    case Qt::Key_Plus:
        open = true;
        break;
    case Qt::Key_Minus:
        close = true;
        break;
    default:
        return false;
    }
    const LocationListModel::Country& country = _model.countries()[size_t(at.country)];
    if (open && at.isHeader() && country.expandable && !country.expanded) {
        // Opening works from the header only, while closing below works from a server row too.
        _model.toggleExpanded(country.data.code);
    } else if (close && country.expanded) {
        // The header keeps the place: a closing card takes its server rows away.
        _currentPlace = {at.country, -1};
        _model.toggleExpanded(country.data.code);
        ensureRowVisible(currentRow());
    }
    return true;
}

// A server row gives the server's title, a header the country's name. Without localizations the
// upper-cased code stands in for the name, as it does in _paintHeader.
QString CountryListView::rowText(int row) const {
    const LocationListModel::Row at = _model.row(row);
    if (at.country < 0) {
        return {};
    }
    if (!at.isHeader()) {
        return LocationListModel::serverTitle(_model.serverAt(at.country, at.server));
    }
    const AppLocalizations* l10n = AppLocalizations::of(this);
    const QString& code = _model.countries()[size_t(at.country)].data.code;
    return l10n ? countryDisplayName(code, *l10n) : code.toUpper();
}

// Puts into words what the row shows by colour and small print. A header with code "de", score 72
// and latency 45 gives "DE", the text for a good score and the latency, joined by dots; a latency
// that is not known is left out.
QString CountryListView::rowDescription(int row) const {
    const LocationListModel::Row at = _model.row(row);
    const AppLocalizations* l10n = AppLocalizations::of(this);
    if (at.country < 0 || !l10n) {
        return {};
    }
    const LocationListModel::Country& country = _model.countries()[size_t(at.country)];
    QStringList parts;
    if (at.isHeader()) {
        parts.append(country.data.code.toUpper());
        if (country.home) {
            parts.append(l10n->rtEntryOnly());
        }
        // The score dot's colour, in words.
        parts.append(scoreText(country.data.bestScore, *l10n));
        if (country.bestPing) {
            parts.append(pingText(*country.bestPing, *l10n));
        }
    } else {
        const LocationServer& server = _model.serverAt(at.country, at.server);
        parts.append(LocationListModel::serverSubtitle(_model.cityOf(at.country, at.server), server,
                                                       country.data.code, l10n->rtLaw()));
        parts.append(scoreText(server.score, *l10n));
        if (const std::optional<int> ms = _model.ping(server.id)) {
            parts.append(pingText(*ms, *l10n));
        }
    }
    return parts.join(u" · "_s);
}

void CountryListView::setRowExpanded(int row, bool expanded) {
    const LocationListModel::Row at = _model.row(row);
    if (at.country < 0 || !at.isHeader()) {
        return;
    }
    const LocationListModel::Country& country = _model.countries()[size_t(at.country)];
    // The model offers only a toggle, so the wanted state is compared first; asking for the state
    // a card already has changes nothing.
    if (country.expandable && country.expanded != expanded) {
        _model.toggleExpanded(country.data.code);
    }
}

QAccessible::State CountryListView::rowState(int row) const {
    QAccessible::State state;
    const LocationListModel::Row at = _model.row(row);
    if (at.country < 0) {
        return state;
    }
    const LocationListModel::Country& country = _model.countries()[size_t(at.country)];
    if (at.isHeader()) {
        // A country that cannot be opened is reported as neither expanded nor collapsed. The home
        // country is disabled as a choice, yet may still be expandable.
        state.expandable = country.expandable;
        state.expanded = country.expandable && country.expanded;
        state.collapsed = country.expandable && !country.expanded;
        state.selected = country.wholeSelected;
        state.disabled = country.home;
    } else {
        state.selected = country.selectedServer == _model.serverAt(at.country, at.server).id;
    }
    // Every row but the home country's is a choice a user can make.
    state.selectable = !state.disabled;
    return state;
}

// Paints straight onto the list unless the country is dimmed, which goes through an image of the
// row's size first.
void CountryListView::paintRow(QPainter& painter, int row, const QRect& rect) const {
    const LocationListModel::Row at = _model.row(row);
    if (at.country < 0) {
        return;
    }
    if (!_model.countries()[size_t(at.country)].dimmed()) {
        _paintCard(painter, row, rect);
        return;
    }
    // Dimmed as one layer, so the card's text does not show its own fill through it.
    const qreal ratio = devicePixelRatioF();
    // The image is sized in device pixels but drawn on in logical ones: at a ratio of 1.5, a row
    // of 200 by 64 gets 300 by 96 pixels and stays sharp.
    QImage layer(rect.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    {
        QPainter inLayer(&layer);
        inLayer.setLayoutDirection(layoutDirection());
        // Moves the row's corner to the image's origin, so _paintCard can go on using the list's
        // coordinates. The image's edges do the clipping here.
        inLayer.translate(-rect.topLeft());
        _paintCard(inLayer, row, rect);
    }
    painter.setOpacity(kDimmedOpacity);
    painter.drawImage(rect.topLeft(), layer);
}

// Each row of an open card draws the same outline, shifted so that its own slice falls into the
// row; together the slices look like one card. Fill, state colour, border, content and focus ring
// follow in this order, so that later ones stay on top.
void CountryListView::_paintCard(QPainter& painter, int row, const QRect& rect) const {
    const TavrikTheme& theme = TavrikTheme::of(this);
    const LocationListModel::Row at = _model.row(row);
    const LocationListModel::Country& country = _model.countries()[size_t(at.country)];
    painter.setRenderHint(QPainter::Antialiasing);

    // The whole card in this row's coordinates; the painter's clip keeps this row's share of it.
    const int offset = at.isHeader() ? 0 : kHeaderHeight + at.server * kServerHeight;
    // Has to agree with measureRowHeight, without the gap. Otherwise the rounded bottom would miss
    // the last server row.
    const int cardHeight =
        kHeaderHeight +
        (country.expanded ? country.serverCount * kServerHeight + kCardBottomPadding : 0);
    const bool highlighted = country.highlighted();
    const qreal border = highlighted ? 1.5 : 1.0;
    // Moved up by the height of the rows above this one, then inset by half the border, so that
    // the thicker border of a highlighted card is not cut off at the sides.
    const QRectF card = QRectF(rect.left(), rect.top() - offset, rect.width(), cardHeight)
                            .adjusted(border / 2, border / 2, -border / 2, -border / 2);
    QPainterPath shape;
    shape.addRoundedRect(card, kCardRadius, kCardRadius);
    painter.fillPath(shape, theme.cardColor);
    if (highlighted) {
        painter.fillPath(shape, TavrikTheme::withOpacity(status_colors::green, 0.08));
    }

    // Hover and press over the part that reacts: the header (without the gap under it) or the
    // server row, inside the card's outline.
    const bool hovered = hoveredRow() == row;
    const bool pressed = pressedRow() == row;
    if (at.isHeader()) {
        const QRect headerBox(rect.left(), rect.top(), rect.width(), kHeaderHeight);
        QPainterPath header;
        header.addRect(headerBox);
        // Picking the home country does nothing, so its header shows neither hover nor press.
        const bool onHeader = !country.home;
        // Cut to the card's outline, which keeps the colour inside the rounded corners. On an open
        // card the lower edge of the header stays straight.
        painter.fillPath(
            shape.intersected(header),
            TavrikTheme::stateLayer(theme.colors.onSurface,
                                    onHeader && hovered && hoveredPart() == headerPart,
                                    onHeader && pressed && pressedPart() == headerPart));
    } else {
        const QRectF rowBox =
            QRectF(rect.left(), rect.top(), rect.width(), kServerHeight).adjusted(6, 2, -6, -2);
        QPainterPath rowShape;
        rowShape.addRoundedRect(rowBox, 10, 10);
        painter.fillPath(rowShape,
                         TavrikTheme::stateLayer(theme.colors.onSurface, hovered, pressed));
    }

    painter.setPen(QPen(highlighted ? status_colors::green : theme.colors.outline, border));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);

    if (at.isHeader()) {
        _paintHeader(painter, row, rect, country);
    } else {
        _paintServer(painter, rect, at);
    }

    if (isFocusVisible() && currentRow() == row) {
        QPainterPath ring;
        if (at.isHeader()) {
            QPainterPath header;
            header.addRect(QRectF(rect.left(), rect.top(), rect.width(), kHeaderHeight));
            // The ring follows the card's corners but ends with the header, so on an open card it
            // closes with a straight line above the first server.
            QPainterPath inner;
            inner.addRoundedRect(card.adjusted(1.5, 1.5, -1.5, -1.5), kCardRadius - 1,
                                 kCardRadius - 1);
            ring = inner.intersected(header);
        } else {
            ring.addRoundedRect(
                QRectF(rect.left(), rect.top(), rect.width(), kServerHeight).adjusted(7, 3, -7, -3),
                9, 9);
        }
        PaintedButton::paintFocusRing(painter, ring, theme);
    }
}

// Fills the header from both ends: the button and check mark take their room from the end edge,
// code and badge have fixed widths, and the name gets what is left between them.
void CountryListView::_paintHeader(QPainter& painter, int row, const QRect& rect,
                                   const LocationListModel::Country& country) const {
    const TavrikTheme& theme = TavrikTheme::of(this);
    const AppLocalizations* l10n = AppLocalizations::of(this);
    const Qt::LayoutDirection direction = layoutDirection();
    const QString& code = country.data.code;
    const int top = rect.top();

    // Asks with the same upper-cased code and ratio that _readyFlagsOffThread uses, so a flag made
    // ahead is found in the cache.
    const QPixmap flag = CountryFlag::pixmap(code.toUpper(), devicePixelRatioF());
    const QRect flagBox = _visual(
        rect, QRect(rect.left() + kPadding, top + (kHeaderHeight - CountryFlag::kSize.height()) / 2,
                    CountryFlag::kSize.width(), CountryFlag::kSize.height()));
    painter.drawPixmap(flagBox, flag);

    // The end of the row: the expand button (or a gap), and before it the check mark.
    int end = rect.right() + 1 - kPadding;
    const QRect expand = expandButtonRect(row);
    if (!expand.isEmpty()) {
        // Worked out from the row again and not from expand, which is mirrored in a right-to-left
        // list, while end is still a left-to-right position.
        end = rect.right() + 1 - 8 - kExpandButtonSize;
        const bool hovered = hoveredRow() == row && hoveredPart() == expandPart;
        const bool pressed = pressedRow() == row && pressedPart() == expandPart;
        painter.setPen(Qt::NoPen);
        painter.setBrush(TavrikTheme::stateLayer(theme.colors.onSurface, hovered, pressed));
        painter.drawEllipse(expand);
        const Icon icon(country.expanded ? u"expand_less"_s : u"expand_more"_s, IconStyle::filled);
        icon.paint(painter, QRectF(expand).adjusted(6, 6, -6, -6), theme.colors.onSurfaceVariant);
    }
    if (country.wholeSelected) {
        // Keeps 4 pixels between the check mark and what follows it, and 4 more before it.
        end -= 4 + kHeaderCheck;
        const QRect check = _visual(
            rect, QRect(end, top + (kHeaderHeight - kHeaderCheck) / 2, kHeaderCheck, kHeaderCheck));
        Icon(u"check_circle"_s, IconStyle::filled).paint(painter, check, status_colors::green);
        end -= 4;
    }

    // First line: name, code, badge. The name gives way; code and badge are shown whole.
    const int left = rect.left() + kTextStart;
    const QFont nameFont = theme.font(TextStyle::titleMedium, 700);
    const QFont codeFont = theme.font(TextStyle::labelSmall, 600);
    const QFont badgeFont = chipFont(theme);
    const QString name = l10n ? countryDisplayName(code, *l10n) : code.toUpper();
    const QString upper = code.toUpper();
    const int codeWidth = int(std::ceil(QFontMetricsF(codeFont).horizontalAdvance(upper)));
    const QString badgeText = country.home && l10n ? l10n->rtEntryOnly() : QString();
    const int badgeWidth = badgeText.isEmpty() ? 0 : chipWidth(badgeText, badgeFont, true);
    // Room kept free after the name. With a code 16 wide and a badge of 70 it is 8 + 16 + 8 + 70 =
    // 102; without a badge it is 24.
    const int trailing = 8 + codeWidth + (badgeWidth > 0 ? 8 + badgeWidth : 0);
    const QFontMetrics nameMetrics(nameFont);
    // Held at zero, because a narrow list could otherwise give a negative width.
    const int nameRoom = std::max(0, end - 8 - left - trailing);
    const QString shownName = nameMetrics.elidedText(name, Qt::ElideRight, nameRoom);
    // Measures the shortened name, so the code follows the visible text directly. The extra pixel
    // in the drawing boxes below leaves room for rounding.
    const int nameWidth =
        std::min(nameRoom, int(std::ceil(QFontMetricsF(nameFont).horizontalAdvance(shownName))));
    const int lineTop = top + 13;
    const int lineHeight = 22;
    painter.setFont(nameFont);
    painter.setPen(theme.colors.onSurface);
    painter.drawText(_visual(rect, QRect(left, lineTop, nameWidth + 1, lineHeight)), _align(),
                     shownName);
    int x = left + nameWidth + 8;
    painter.setFont(codeFont);
    painter.setPen(theme.colors.onSurfaceVariant);
    painter.drawText(_visual(rect, QRect(x, lineTop + 1, codeWidth + 1, lineHeight)), _align(),
                     upper);
    x += codeWidth + 8;
    if (badgeWidth > 0) {
        const QRect badge = _visual(
            rect, QRect(x, lineTop + (lineHeight - kChipHeight) / 2 + 1, badgeWidth, kChipHeight));
        paintChip(painter, badge, badgeText, theme.colors.onSurfaceVariant, badgeFont,
                  Icon(u"login"_s, IconStyle::filled), direction);
    }

    // Second line: score dot and best latency.
    const int secondTop = top + 40;
    painter.setPen(Qt::NoPen);
    painter.setBrush(scoreColor(country.data.bestScore));
    painter.drawEllipse(
        _visual(rect, QRect(left, secondTop + (kChipHeight - kDotSize) / 2, kDotSize, kDotSize)));
    // The latency text needs localizations, so without them only the dot is drawn.
    if (country.bestPing && l10n) {
        const QString text = pingText(*country.bestPing, *l10n);
        const QRect chip = _visual(rect, QRect(left + kDotSize + 8, secondTop,
                                               chipWidth(text, badgeFont, false), kChipHeight));
        paintChip(painter, chip, text, pingColor(*country.bestPing, theme), badgeFont, std::nullopt,
                  direction);
    }
}

// Works from the end edge inwards like the header: check mark, then latency chip, each shown only
// when it applies. Title and subtitle share the remaining width and are shortened to fit.
void CountryListView::_paintServer(QPainter& painter, const QRect& rect,
                                   const LocationListModel::Row& at) const {
    const TavrikTheme& theme = TavrikTheme::of(this);
    const AppLocalizations* l10n = AppLocalizations::of(this);
    const Qt::LayoutDirection direction = layoutDirection();
    const LocationListModel::Country& country = _model.countries()[size_t(at.country)];
    const LocationServer& server = _model.serverAt(at.country, at.server);
    const int top = rect.top();

    // A hairline between the header, or the server above, and this row.
    painter.setPen(QPen(theme.colors.outlineVariant, 1));
    // Half a pixel down, the one-pixel line covers a single row of pixels and is not spread over
    // two.
    painter.drawLine(QPointF(rect.left() + kPadding, top + 0.5),
                     QPointF(rect.right() + 1 - kPadding, top + 0.5));

    int end = rect.right() + 1 - kPadding;
    if (country.selectedServer == server.id) {
        // Without a check mark end stays at the padding, so the latency chip moves out to the
        // edge.
        end -= kServerCheck;
        const QRect check = _visual(
            rect, QRect(end, top + (kServerHeight - kServerCheck) / 2, kServerCheck, kServerCheck));
        Icon(u"check_circle"_s, IconStyle::filled).paint(painter, check, status_colors::green);
        end -= 8;
    }
    const QFont small = chipFont(theme);
    if (const std::optional<int> ms = _model.ping(server.id); ms && l10n) {
        const QString text = pingText(*ms, *l10n);
        const int width = chipWidth(text, small, false);
        end -= width;
        const QRect chip =
            _visual(rect, QRect(end, top + (kServerHeight - kChipHeight) / 2, width, kChipHeight));
        paintChip(painter, chip, text, pingColor(*ms, theme), small, std::nullopt, direction);
        end -= 8;
    }

    const int dotLeft = rect.left() + kTextStart;
    painter.setPen(Qt::NoPen);
    painter.setBrush(scoreColor(server.score));
    painter.drawEllipse(
        _visual(rect, QRect(dotLeft, top + (kServerHeight - kDotSize) / 2, kDotSize, kDotSize)));

    // Both lines of text start here, after the dot: 52 + 8 + 10 = 70 pixels from the start edge.
    const int left = dotLeft + kDotSize + 10;
    const int room = std::max(0, end - left);
    const QFont titleFont = theme.font(TextStyle::bodyMedium, 500);
    const QFont subtitleFont = theme.font(TextStyle::bodySmall);
    painter.setFont(titleFont);
    painter.setPen(theme.colors.onSurface);
    // The title takes 7 to 27 below the row's top and the subtitle 27 to 45, so the two boxes meet
    // without overlapping.
    painter.drawText(_visual(rect, QRect(left, top + 7, room, 20)), _align(),
                     QFontMetrics(titleFont).elidedText(LocationListModel::serverTitle(server),
                                                        Qt::ElideRight, room));
    // Built from the same pieces as in rowDescription, so the spoken text and the painted one
    // agree. Without localizations the law text is passed as empty.
    const QString subtitle =
        LocationListModel::serverSubtitle(_model.cityOf(at.country, at.server), server,
                                          country.data.code, l10n ? l10n->rtLaw() : QString());
    painter.setFont(subtitleFont);
    painter.setPen(theme.colors.onSurfaceVariant);
    painter.drawText(_visual(rect, QRect(left, top + 27, room, 18)), _align(),
                     QFontMetrics(subtitleFont).elidedText(subtitle, Qt::ElideRight, room));
}
