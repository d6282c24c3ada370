/*
 * Shows the rows of an EntryListModel as cards or plain rows: an icon or badge, title, chip, lines
 * and trailing text, with an optional button at the end. `_measure` caches the font heights that
 * `measureRowHeight` and `_boxes` build on, and these two must add up the same parts, or texts
 * would leave their rows. `paintRow` and the methods that report rectangles and shown texts share
 * `_boxes`, so their answers match what is drawn. Pointer, keyboard and screen reader actions end
 * in the signals `actionTriggered` or `opened`.
 */
#include "toolkit/entry_list_view.h"

#include "l10n/app_localizations.h"
#include "theme/tavrik_theme.h"
#include "toolkit/painted_button.h"
#include "toolkit/paragraph_direction.h"

#include <QFontMetrics>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QToolTip>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

constexpr int kPaddingStart = 16;
constexpr int kPaddingEnd = 16;
constexpr int kPaddingEndWithAction = 8;
constexpr int kPaddingVertical = 12;
constexpr int kIconSize = 24;
constexpr int kBadgeSize = 40;
constexpr int kGap = 16;
constexpr int kLineGap = 4;
constexpr int kChipPaddingAcross = 8;
constexpr int kChipPaddingDown = 2;
constexpr int kTrailingIcon = 16;
constexpr int kActionIcon = 22;

// Up to `maxLines` lines of `text` wrapped to `width`; what does not fit ends the last line with
// an ellipsis.
QStringList wrapped(const QString& text, const QFont& font, int width, int maxLines) {
    const QFontMetrics metrics(font);
    // A single line needs no layout. A negative width, as a very narrow row can give, counts as 0.
    if (maxLines <= 1 || width <= 0) {
        return {metrics.elidedText(text, Qt::ElideRight, std::max(0, width))};
    }
    QTextLayout layout(text, font);
    QTextOption option;
    // A word wider than the row is broken inside rather than run past the edge.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The line's length is known once its width is set, so this comes before `textLength` is
        // read.
        line.setLineWidth(width);
        // The last permitted line takes the whole rest of the text, not just what the layout would
        // put there, so that the ellipsis appears when more follows. With `maxLines` 2, the second
        // line gets everything after the first.
        if (lines.size() == maxLines - 1) {
            lines.append(
                metrics.elidedText(text.mid(line.textStart()).simplified(), Qt::ElideRight, width));
            break;
        }
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

// The room `text` takes in `font`, whole pixels rounded up: a text measured a fraction short of
// its width would be drawn cut.
int advance(const QString& text, const QFont& font) {
    return int(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
}

// What a row draws of its text at the end and of its chip's label in their rooms.
QString trailingShown(const QString& text, const QRect& box, const TavrikTheme& theme) {
    return QFontMetrics(theme.font(TextStyle::labelMedium))
        .elidedText(text, Qt::ElideRight, box.width());
}
QString chipShown(const QString& text, const QRect& box, const TavrikTheme& theme) {
    // Takes off the padding that `_boxes` added around the label, and uses the same font, so a
    // chip that was not narrowed shows its label whole.
    return QFontMetrics(theme.font(TextStyle::labelSmall, 700))
        .elidedText(text, Qt::ElideRight, box.width() - 2 * kChipPaddingAcross);
}

} // namespace

EntryListView::EntryListView(EntryListModel& model, QWidget* parent)
    : PaintedList(parent)
    , _model(model) {
    setObjectName(u"entry-list"_s);
    setAttribute(Qt::WA_Hover);
    connect(&_model, &EntryListModel::rowsReset, this, [this] { reloadRows(); });
    connect(&_model, &EntryListModel::rowsChanged, this, [this](int first, int last) {
        // The model sends this signal for texts whose shapes stayed the same, so no height is
        // measured again. A row that gains a line or a chip needs `rowsReset` instead.
        for (int row = first; row <= last; ++row) {
            updateRow(row);
        }
    });
    // Has to precede `reloadRows`, because `measureRowHeight` reads the heights cached here.
    _measure();
    reloadRows();
}

void EntryListView::setActionIcon(std::optional<Icon> icon) {
    _action = std::move(icon);
    // A repaint is enough: the button takes width from the texts but plays no part in
    // `measureRowHeight`.
    update();
}

void EntryListView::setFramed(bool framed) {
    _framed = framed;
    // Framed and plain rows differ in padding and gap, and so in height; a repaint alone would
    // keep the former heights.
    reloadRows();
}

void EntryListView::setRowsSelectable(bool selectable) {
    _rowsSelectable = selectable;
    setFocusPolicy(selectable ? Qt::StrongFocus : Qt::NoFocus);
    if (!selectable) {
        // Clears the current row, so that no focus ring stays on a list whose rows can no longer
        // be chosen.
        setCurrentRow(-1);
    }
    update();
}

void EntryListView::setRowsOpen(bool open) {
    _rowsOpen = open;
    update();
}

int EntryListView::_paddingStart() const {
    return _framed ? kPaddingStart : 0;
}

const AppLocalizations* EntryListView::_t() const {
    return AppLocalizations::of(this);
}

EntryLook EntryListView::lookOf(int row) const {
    const AppLocalizations* t = _t();
    // The model may index its records without a check, as RecordListModel does, so a row out of
    // range must stop here. The caller then gets an empty look.
    if (!t || row < 0 || row >= rowCount()) {
        return {};
    }
    return _model.look(row, *t);
}

QSize EntryListView::sizeHint() const {
    // A fixed 160 wide whatever the rows hold: fitting the width to the texts would mean making
    // the texts of the whole list.
    return {kPaddingStart * 10, PaintedList::sizeHint().height()};
}

void EntryListView::_measure() {
    const TavrikTheme& theme = TavrikTheme::of(this);
    // These fonts and weights must stay the same as those in `paintRow`, or the lines would not
    // fit the heights reserved for them.
    _metrics.title = QFontMetrics(theme.font(TextStyle::bodyLarge, 600)).height();
    _metrics.line = QFontMetrics(theme.font(TextStyle::bodySmall)).height();
    _metrics.chip =
        QFontMetrics(theme.font(TextStyle::labelSmall, 700)).height() + 2 * kChipPaddingDown;
}

int EntryListView::measureRowHeight(int row) const {
    const EntryShape shape = _model.shape(row);
    // With a title height of 24 and a line height of 16, a framed row with one title line and one
    // muted line is 24 + 24 + (4 + 16) = 68 high, plus the gap. A framed row with a title alone
    // comes to 48, but a badge raises it to 40 + 24 = 64.
    int height = 2 * kPaddingVertical + std::max(1, shape.titleLines) * _metrics.title;
    if (shape.chip) {
        height += kLineGap + _metrics.chip;
    }
    height += shape.lines * (kLineGap + _metrics.line);
    const int leading = shape.badge ? kBadgeSize : kIconSize;
    if (!_framed) {
        // A plain row has no vertical padding, so the amount `height` started with is taken off
        // again: the 68 above becomes 44.
        return std::max(height - 2 * kPaddingVertical, leading) + kRowGap;
    }
    height = std::max(height, leading + 2 * kPaddingVertical);
    return height + kCardGap;
}

// The gap after a card is part of the row's rectangle. What is taken off here must equal what
// `measureRowHeight` added.
QRect EntryListView::_card(const QRect& row) const {
    return row.adjusted(0, 0, 0, _framed ? -kCardGap : -kRowGap);
}

QRect EntryListView::_visual(const QRect& row, const QRect& box) const {
    if (layoutDirection() != Qt::RightToLeft) {
        return box;
    }
    // Mirrors the box within the row. In a row from 0 to 299, a box from 16 to 39 moves to 0 + 299
    // − 39 = 260 and ends at 283, which keeps its 16 free pixels at the other edge.
    return QRect(row.left() + row.right() - box.right(), box.top(), box.width(), box.height());
}

QRect EntryListView::actionRect(int row) const {
    const QRect rect = rowRect(row);
    // The empty rectangle contains no point, so `partAt` finds no button when there is no icon or
    // the row has no rectangle.
    if (!_action || rect.isEmpty()) {
        return {};
    }
    const QRect card = _card(rect);
    // `QRect::right()` is the last pixel inside, hence the + 1: with the card's right at 299, the
    // button ends at 291 and leaves 8 pixels free.
    const QRect box(card.right() - kPaddingEndWithAction - kActionSize + 1,
                    card.top() + (card.height() - kActionSize) / 2, kActionSize, kActionSize);
    return _visual(rect, box);
}

EntryListView::Boxes EntryListView::_boxes(int row, const EntryLook& look,
                                           const EntryShape& shape) const {
    const TavrikTheme& theme = TavrikTheme::of(this);
    const QRect rect = rowRect(row);
    const QRect card = _card(rect);
    Boxes boxes;
    // The size follows the look, while the row's height was reserved from the shape, so a model
    // that fills `badge` in its look must also set it in its shape.
    const int leadSize = look.badge.isEmpty() ? kIconSize : kBadgeSize;
    boxes.lead = QRect(card.left() + _paddingStart(), card.top() + (card.height() - leadSize) / 2,
                       leadSize, leadSize);
    // `end` is the last pixel the texts may use. It moves inwards as first the button and then the
    // trailing text take their room.
    int end = card.right() - (!_framed ? 0 : _action ? kPaddingEndWithAction : kPaddingEnd);
    if (_action) {
        end -= kActionSize + kLineGap;
    }
    if (!look.trailing.isEmpty()) {
        const int iconWidth = look.trailingIcon ? kTrailingIcon + 4 : 0;
        // Limited to a third of the card so that the title keeps its room. On a card 300 wide that
        // is 100, and with an icon 20 of it goes to the icon and its gap; `trailingShown` cuts a
        // longer text to the rest.
        const int width =
            std::min(advance(look.trailing, theme.font(TextStyle::labelMedium)) + iconWidth,
                     card.width() / 3);
        const QRect box(end - width + 1, card.top(), width, card.height());
        if (look.trailingIcon) {
            boxes.trailingIcon = QRect(box.left(), box.center().y() - kTrailingIcon / 2,
                                       kTrailingIcon, kTrailingIcon);
        }
        boxes.trailing = box.adjusted(iconWidth, 0, 0, 0);
        end = box.left() - kGap;
    }
    // In a framed row starting at 0, the icon covers 16 to 39 and the texts start at 56; in a
    // plain row the icon covers 0 to 23 and they start at 36.
    const int start = boxes.lead.right() + 1 + (_framed ? kGap : kGap - 4);
    // Both ends are inside the range, hence the + 1. The floor of 0 covers a row too narrow for
    // its icon, button and trailing text.
    const int width = std::max(0, end - start + 1);
    const int titleLines = std::max(1, shape.titleLines);
    int contentHeight = titleLines * _metrics.title;
    if (shape.chip) {
        contentHeight += kLineGap + _metrics.chip;
    }
    contentHeight += shape.lines * (kLineGap + _metrics.line);
    // Centres the texts on the card, which can be taller than they are when the icon or badge set
    // its height.
    int y = card.top() + (card.height() - contentHeight) / 2;
    for (int index = 0; index < titleLines; ++index) {
        boxes.title.append(QRect(start, y, width, _metrics.title));
        y += _metrics.title;
    }
    if (shape.chip) {
        y += kLineGap;
        boxes.chip =
            QRect(start, y,
                  std::min(width, advance(look.chip, theme.font(TextStyle::labelSmall, 700)) +
                                      2 * kChipPaddingAcross),
                  _metrics.chip);
        y += _metrics.chip;
    }
    for (int index = 0; index < shape.lines; ++index) {
        y += kLineGap;
        boxes.lines.append(QRect(start, y, width, _metrics.line));
        y += _metrics.line;
    }
    // Laid out from the left; placed for the widget's direction.
    boxes.lead = _visual(rect, boxes.lead);
    boxes.trailing = _visual(rect, boxes.trailing);
    boxes.trailingIcon = _visual(rect, boxes.trailingIcon);
    boxes.chip = _visual(rect, boxes.chip);
    for (QRect& box : boxes.title) {
        box = _visual(rect, box);
    }
    for (QRect& box : boxes.lines) {
        box = _visual(rect, box);
    }
    return boxes;
}

QRect EntryListView::titleRect(int row) const {
    const AppLocalizations* t = _t();
    if (!t || row < 0 || row >= rowCount()) {
        return {};
    }
    QRect united;
    for (const QRect& box : _boxes(row, _model.look(row, *t), _model.shape(row)).title) {
        united |= box;
    }
    return united;
}

QStringList EntryListView::shownTitle(int row) const {
    const AppLocalizations* t = _t();
    if (!t || row < 0 || row >= rowCount()) {
        return {};
    }
    const EntryLook look = _model.look(row, *t);
    const Boxes boxes = _boxes(row, look, _model.shape(row));
    // The same call with the same font and boxes as in `paintRow`, so this returns the lines as
    // drawn. `first()` is valid because `_boxes` makes at least one title box.
    return wrapped(look.title, TavrikTheme::of(this).font(TextStyle::bodyLarge, 600),
                   boxes.title.first().width(), int(boxes.title.size()));
}

QString EntryListView::shownTrailing(int row) const {
    const AppLocalizations* t = _t();
    if (!t || row < 0 || row >= rowCount()) {
        return {};
    }
    const EntryLook look = _model.look(row, *t);
    return trailingShown(look.trailing, _boxes(row, look, _model.shape(row)).trailing,
                         TavrikTheme::of(this));
}

QString EntryListView::shownChip(int row) const {
    const AppLocalizations* t = _t();
    if (!t || row < 0 || row >= rowCount()) {
        return {};
    }
    const EntryLook look = _model.look(row, *t);
    return chipShown(look.chip, _boxes(row, look, _model.shape(row)).chip, TavrikTheme::of(this));
}

QRect EntryListView::lineRect(int row, int line) const {
    const AppLocalizations* t = _t();
    if (!t || row < 0 || row >= rowCount()) {
        return {};
    }
    // `value` gives an empty rectangle for a line the row does not have.
    return _boxes(row, _model.look(row, *t), _model.shape(row)).lines.value(line);
}

void EntryListView::paintRow(QPainter& painter, int row, const QRect& rect) const {
    const AppLocalizations* t = _t();
    if (!t) {
        return;
    }
    const TavrikTheme& theme = TavrikTheme::of(this);
    const EntryLook look = _model.look(row, *t);
    const EntryShape shape = _model.shape(row);
    const Boxes boxes = _boxes(row, look, shape);
    const QRect card = _card(rect);
    const Qt::LayoutDirection window = layoutDirection();
    painter.setRenderHint(QPainter::Antialiasing);

    QPainterPath outline;
    // Inset by half a pixel, the pen of width 1 runs along pixel centres: the outline stays sharp
    // and inside the card.
    outline.addRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), kCardRadius, kCardRadius);
    if (_framed) {
        painter.fillPath(outline, theme.cardColor);
        if (_rowsOpen) {
            // The part is compared as well as the row, so pointing at the button tints the button
            // and leaves the card as it is.
            const bool hovered = hoveredRow() == row && hoveredPart() == rowPart;
            const bool pressed = pressedRow() == row && pressedPart() == rowPart;
            painter.fillPath(outline,
                             TavrikTheme::stateLayer(theme.colors.onSurface, hovered, pressed));
        }
        painter.setPen(QPen(theme.colors.outlineVariant, 1));
        painter.drawPath(outline);
    }

    if (!look.badge.isEmpty()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme.colors.primaryContainer);
        painter.drawEllipse(boxes.lead);
        painter.setFont(theme.font(TextStyle::labelSmall, 700));
        painter.setPen(theme.colors.onPrimaryContainer);
        painter.drawText(boxes.lead, Qt::AlignCenter, look.badge);
    } else if (look.icon) {
        look.icon->paint(painter, boxes.lead, look.iconColor(theme), window);
    }

    if (_action) {
        const QRect button = actionRect(row);
        const bool hovered = hoveredRow() == row && hoveredPart() == actionPart;
        const bool pressed = pressedRow() == row && pressedPart() == actionPart;
        painter.setPen(Qt::NoPen);
        painter.setBrush(TavrikTheme::stateLayer(theme.colors.onSurface, hovered, pressed));
        painter.drawEllipse(button);
        const QRect icon(button.center().x() - kActionIcon / 2 + 1,
                         button.center().y() - kActionIcon / 2 + 1, kActionIcon, kActionIcon);
        _action->paint(painter, icon, theme.colors.onSurfaceVariant, window);
    }
    if (!look.trailing.isEmpty()) {
        const QFont font = theme.font(TextStyle::labelMedium);
        const QColor color = look.trailingColor(theme);
        if (look.trailingIcon) {
            look.trailingIcon->paint(painter, boxes.trailingIcon, color, window);
        }
        painter.setFont(font);
        painter.setPen(color);
        painter.setLayoutDirection(window);
        painter.drawText(boxes.trailing, Qt::AlignVCenter | Qt::AlignHCenter,
                         trailingShown(look.trailing, boxes.trailing, theme));
    }

    // Each text stands at the start edge; its own letters decide the way it reads, but a line
    // of joined parts reads the window's way.
    const auto drawLine = [&](const QString& text, const QRect& box, bool joined) {
        const Qt::LayoutDirection direction =
            joined ? window : ParagraphDirection::of(text, window);
        // Where the direction is still undecided, the text itself decides it, so the painter is
        // given a definite one.
        painter.setLayoutDirection(direction == Qt::LayoutDirectionAuto
                                       ? (text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight)
                                       : direction);
        // The edge follows the window, not the text. `AlignAbsolute` is needed because Qt
        // otherwise swaps left and right under a right-to-left painter, which would send a Persian
        // title in an English window to the far edge.
        const Qt::Alignment edge = window == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft;
        painter.drawText(box, int(edge | Qt::AlignAbsolute | Qt::AlignVCenter), text);
    };
    const QFont titleFont = theme.font(TextStyle::bodyLarge, 600);
    painter.setFont(titleFont);
    painter.setPen(theme.colors.onSurface);
    const QStringList titleLines =
        wrapped(look.title, titleFont, boxes.title.first().width(), int(boxes.title.size()));
    // The shape may reserve more lines than the title fills; the boxes left over stay empty.
    for (qsizetype index = 0; index < titleLines.size() && index < boxes.title.size(); ++index) {
        drawLine(titleLines[index], boxes.title[index], false);
    }
    // The shape decides, not the look's text, because the shape is what reserved the room for the
    // chip.
    if (shape.chip) {
        const QColor ink = look.chipColor(theme);
        painter.setPen(Qt::NoPen);
        painter.setBrush(TavrikTheme::withOpacity(ink, 0.12));
        painter.drawRoundedRect(boxes.chip, _metrics.chip / 2.0, _metrics.chip / 2.0);
        painter.setFont(theme.font(TextStyle::labelSmall, 700));
        painter.setPen(ink);
        painter.setLayoutDirection(window);
        painter.drawText(boxes.chip, Qt::AlignCenter, chipShown(look.chip, boxes.chip, theme));
    }
    const QFont lineFont = theme.font(TextStyle::bodySmall);
    painter.setFont(lineFont);
    painter.setPen(theme.colors.onSurfaceVariant);
    const QFontMetrics lineMetrics(lineFont);
    // The number of lines in the look can differ from the number in the shape; the smaller one
    // counts, so nothing is drawn outside the reserved boxes.
    for (qsizetype index = 0; index < look.lines.size() && index < boxes.lines.size(); ++index) {
        const QRect& box = boxes.lines[index];
        drawLine(lineMetrics.elidedText(look.lines[index], Qt::ElideRight, box.width()), box,
                 index == look.joinedLine);
    }

    // Drawn last so that no other part of the row covers the ring.
    if (isFocusVisible() && row == currentRow()) {
        QPainterPath ring;
        ring.addRoundedRect(QRectF(card).adjusted(1, 1, -1, -1), kCardRadius - 0.5,
                            kCardRadius - 0.5);
        PaintedButton::paintFocusRing(painter, ring, theme);
    }
}

QString EntryListView::rowText(int row) const {
    const AppLocalizations* t = _t();
    // Asks for the title alone, which spares making the whole look. The row is not checked here,
    // so it must be a valid one.
    return t ? _model.title(row, *t) : QString();
}

QString EntryListView::rowDescription(int row) const {
    // Joins the chip, the muted lines and the trailing text in that order, one to a line, and
    // leaves out those that are empty. The title is missing because `rowText` gives it.
    const EntryLook look = lookOf(row);
    QStringList parts = look.lines;
    if (!look.chip.isEmpty()) {
        parts.prepend(look.chip);
    }
    if (!look.trailing.isEmpty()) {
        parts.append(look.trailing);
    }
    return parts.join(u'\n');
}

int EntryListView::partAt(int row, const QPoint& pos) const {
    // The button lies inside the row, so it is tested first. Elsewhere in a row that does not
    // open, the result is −1: there is nothing to point at.
    if (actionRect(row).contains(pos)) {
        return actionPart;
    }
    return _rowsOpen ? rowPart : -1;
}

void EntryListView::activate(int row, int part) {
    // A row that cannot be opened but has a button runs the button's action when it is activated
    // as a whole. Where rows do open, the two parts stay separate.
    if (part == actionPart || (part == rowPart && !_rowsOpen && _action)) {
        emit actionTriggered(row);
    } else if (part == rowPart && _rowsOpen) {
        emit opened(row);
    }
}

bool EntryListView::rowKeyPress(int row, QKeyEvent* event) {
    // The keypad modifier is masked out so that the keypad's Delete counts too; with Shift, Ctrl
    // or Alt the key is left unhandled.
    if (row >= 0 && _action && event->key() == Qt::Key_Delete &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        // A held key acts once. Its repeats are still reported as handled, but must not act on
        // whichever row is current by then.
        if (!event->isAutoRepeat()) {
            emit actionTriggered(row);
        }
        return true;
    }
    return false;
}

QStringList EntryListView::rowActionNames(int row) const {
    if (!_action) {
        return {};
    }
    const QString name = lookOf(row).actionName;
    // A model that gives no name leaves the action off the list, rather than offering one without
    // a name.
    return name.isEmpty() ? QStringList() : QStringList{name};
}

void EntryListView::runRowAction(int row, const QString&) {
    // The row becomes current before the signal, since a slot may remove rows and `row` could then
    // mean another one.
    setCurrentRow(row);
    emit actionTriggered(row);
}

bool EntryListView::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int row = rowAt(help->pos().y());
        if (row >= 0 && partAt(row, help->pos()) == actionPart) {
            // Given the rectangle, Qt hides the tip once the pointer leaves the button, so the tip
            // does not linger over the rest of the row.
            QToolTip::showText(help->globalPos(), lookOf(row).actionTip, this, actionRect(row));
        } else if (row >= 0) {
            // The whole title, which a narrow row cuts.
            QToolTip::showText(help->globalPos(), rowText(row), this, rowRect(row));
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    return PaintedList::event(event);
}

void EntryListView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange ||
        event->type() == QEvent::PaletteChange) {
        // The cached heights are renewed first; otherwise the rows would be reloaded with those of
        // the former fonts.
        _measure();
        reloadRows();
    }
    PaintedList::changeEvent(event);
}
