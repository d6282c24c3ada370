/*
 * Paints personal rules as cards and turns taps, keys and screen reader actions into editRequested
 * and deleteRequested, each with a row number. It does not change the model itself: a change comes
 * back as the model's rowsReset or rowsChanged, which reloads or repaints rows. Boxes are worked
 * out left to right and mirrored by _visual(). buttonRect() serves painting, hit testing and
 * tooltips alike, so what is drawn and what can be pressed agree. The button chosen by key is one
 * value for the whole list, so it stays the same when the current row moves.
 */
#include "screens/routes/rule_list_view.h"

#include "l10n/app_localizations.h"
#include "screens/routes/policy_verdict.h"
#include "theme/layout.h"
#include "theme/tavrik_theme.h"
#include "toolkit/icon.h"
#include "toolkit/painted_button.h"

#include <QFontMetrics>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QToolTip>

using namespace Qt::StringLiterals;

namespace {

constexpr int kPaddingStart = 14;
constexpr int kPaddingEnd = 8;
constexpr int kIconSize = 20;
constexpr int kButtonIcon = 20;
constexpr int kSpacing = 12;
constexpr int kTitleGap = 2;

} // namespace

RuleListView::RuleListView(RuleListModel& model, QWidget* parent)
    : PaintedList(parent)
    , _model(model) {
    setObjectName(u"policies-rule-list"_s);
    connect(&_model, &RuleListModel::rowsReset, this, &RuleListView::_onRowsReset);
    connect(&_model, &RuleListModel::rowsChanged, this, &RuleListView::_onRowsChanged);
    // Remembers the rule by its domain because row numbers shift when rules come and go; a
    // negative row means none is current.
    connect(this, &PaintedList::currentRowChanged, this,
            [this](int row) { _currentDomain = row >= 0 ? _model.rule(row).domain() : QString(); });
    reloadRows();
}

void RuleListView::_onRowsReset() {
    // Copied first: a change of current row signalled during reloadRows() would overwrite the
    // field. If the current rule stood at row 3 and one was added above it, rowOf() finds it at 4.
    // If it was deleted, the current row stays as reloadRows() left it.
    const QString domain = _currentDomain;
    reloadRows();
    if (!domain.isEmpty()) {
        // The same rule as before, wherever it stands now.
        const int row = _model.rowOf(domain);
        if (row >= 0) {
            setCurrentRow(row);
        }
    }
}

void RuleListView::_onRowsChanged(int first, int last) {
    const QRect top = rowRect(first);
    const QRect bottom = rowRect(last);
    if (!top.isEmpty() && !bottom.isEmpty()) {
        update(top.united(bottom));
    }
    // The row number has not moved, but the row may now hold another rule, so the remembered
    // domain is read again. Otherwise the next reset would look for the old one.
    if (currentRow() >= first && currentRow() <= last) {
        _currentDomain = _model.rule(currentRow()).domain();
    }
}

void RuleListView::reveal(int row) {
    if (row < 0 || row >= rowCount()) {
        return;
    }
    setCurrentRow(row);
    ensureRowVisible(row);
}

// Mirrors `box` inside `row` for right to left and returns it unchanged otherwise. In a row from 0
// to 400, a box 20 wide at 14 moves to 366.
QRect RuleListView::_visual(const QRect& row, const QRect& box) const {
    return QStyle::visualRect(layoutDirection(), row, box);
}

// A row is 68 high: the card takes the upper 60, and the 8 left below it are the gap to the next
// card.
QRect RuleListView::_card(const QRect& row) const {
    return QRect(row.left(), row.top(), row.width(), kCardHeight);
}

// Empty for a row without a rectangle and for rowPart, so a hit test against it fails.
QRect RuleListView::buttonRect(int row, Part part) const {
    const QRect rect = rowRect(row);
    if (rect.isEmpty() || (part != editPart && part != deletePart)) {
        return {};
    }
    const int top = rect.top() + (kCardHeight - kButtonSize) / 2;
    // QRect::right() is the last pixel inside, hence the + 1. In a row from 0 to 400, delete
    // starts at 400 - 8 - 40 = 352 and edit at 312.
    const int deleteLeft = rect.right() + 1 - kPaddingEnd - kButtonSize;
    const int left = part == deletePart ? deleteLeft : deleteLeft - kButtonSize;
    return _visual(rect, QRect(left, top, kButtonSize, kButtonSize));
}

QString RuleListView::subtitleOf(int row) const {
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t || row < 0 || row >= _model.count()) {
        return {};
    }
    // The unsaved mark takes the place of the action's text; the verdict chip still shows the
    // action.
    if (_model.isUnsaved(row)) {
        return t->rtRuleNotSavedRow();
    }
    const QString& action = _model.rule(row).action();
    return action == PersonalRule::kTunnel  ? t->rtRuleTunnels()
           : action == PersonalRule::kBlock ? t->rtRuleBlocked()
                                            : t->rtBypassesVpn();
}

// Needs a valid row, as the model is read without a range check. The label is the button's tooltip
// and also the action name that runRowAction() compares.
QString RuleListView::editLabel(int row) const {
    const AppLocalizations* t = AppLocalizations::of(this);
    return t ? t->rtEditRule() + u' ' + _model.rule(row).domain() : QString();
}

QString RuleListView::deleteLabel(int row) const {
    const AppLocalizations* t = AppLocalizations::of(this);
    return t ? t->amDetach() + u' ' + _model.rule(row).domain() : QString();
}

void RuleListView::paintRow(QPainter& painter, int row, const QRect& rect) const {
    const TavrikTheme& theme = TavrikTheme::of(this);
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t) {
        return;
    }
    const PersonalRule& rule = _model.rule(row);
    const Qt::LayoutDirection direction = layoutDirection();
    painter.setRenderHint(QPainter::Antialiasing);

    const QRect card = _card(rect);
    QPainterPath shape;
    // A pen 1 wide is centred on its path; half a pixel inwards keeps the whole outline inside the
    // card.
    shape.addRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), kCardRadius, kCardRadius);
    painter.fillPath(shape, theme.cardColor);
    painter.setPen(QPen(theme.colors.outlineVariant, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);

    const QRect icon(card.left() + kPaddingStart, card.top() + (kCardHeight - kIconSize) / 2,
                     kIconSize, kIconSize);
    Icon(rule.isCIDR() ? u"lan"_s : u"public"_s, IconStyle::filled)
        .paint(painter, _visual(card, icon), theme.colors.onSurfaceVariant);

    // The end of the row: the two buttons, and before them the verdict.
    const bool focusVisible = isFocusVisible() && currentRow() == row;
    for (const Part part : {editPart, deletePart}) {
        // Already mirrored by buttonRect(), unlike the icon, chip and text boxes, which go through
        // _visual() when drawn.
        const QRect box = buttonRect(row, part);
        const bool hovered = hoveredRow() == row && hoveredPart() == part;
        const bool pressed = pressedRow() == row && pressedPart() == part;
        const QColor ink = theme.colors.onSurfaceVariant;
        painter.setPen(Qt::NoPen);
        painter.setBrush(TavrikTheme::stateLayer(ink, hovered, pressed));
        painter.drawEllipse(box);
        const qreal inset = (kButtonSize - kButtonIcon) / 2.0;
        Icon(part == editPart ? u"edit"_s : u"close"_s, IconStyle::filled)
            .paint(painter, QRectF(box).adjusted(inset, inset, -inset, -inset), ink, direction);
        if (focusVisible && part == _keyPart) {
            QPainterPath ring;
            ring.addEllipse(QRectF(box).adjusted(1, 1, -1, -1));
            PaintedButton::paintFocusRing(painter, ring, theme);
        }
    }
    const VerdictLook verdict = VerdictLook::of(rule.action(), *t, theme);
    const QSize chip = verdict.chipSize(theme);
    // The same left edge that buttonRect() gives the edit button before mirroring; a change to the
    // buttons' layout has to be made in both places.
    const int buttonsLeft = card.right() + 1 - kPaddingEnd - 2 * kButtonSize;
    const QRect chipBox(buttonsLeft - kSpacing - chip.width(),
                        card.top() + (kCardHeight - chip.height()) / 2, chip.width(),
                        chip.height());
    verdict.paintChip(painter, _visual(card, chipBox), theme, direction);

    const int textLeft = icon.right() + 1 + kSpacing;
    // With a card 400 wide and a chip 70 wide, the chip starts at 312 - 12 - 70 = 230 and the text
    // at 14 + 20 + 12 = 46, which leaves 230 - 12 - 46 = 172. A card too narrow for any text gives
    // 0 rather than a negative width.
    const int room = std::max(0, chipBox.left() - kSpacing - textLeft);
    const QFont titleFont = theme.font(TextStyle::bodyMedium, 600);
    const QFont subtitleFont = theme.font(TextStyle::bodySmall);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics subtitleMetrics(subtitleFont);
    const QString subtitle = subtitleOf(row);
    // The two lines are centred as one block, gap included.
    const int block = titleMetrics.height() + kTitleGap + subtitleMetrics.height();
    const int titleTop = card.top() + (kCardHeight - block) / 2;
    // A domain or an address keeps to the start edge beside the icon, in either direction.
    const Qt::Alignment align = Qt::AlignVCenter | startAlignment(this);
    painter.setFont(titleFont);
    painter.setPen(theme.colors.onSurface);
    painter.drawText(_visual(card, QRect(textLeft, titleTop, room, titleMetrics.height())), align,
                     titleMetrics.elidedText(rule.domain(), Qt::ElideRight, room));
    painter.setFont(subtitleFont);
    painter.setPen(_model.isUnsaved(row) ? theme.colors.error : theme.colors.onSurfaceVariant);
    painter.drawText(_visual(card, QRect(textLeft, titleTop + titleMetrics.height() + kTitleGap,
                                         room, subtitleMetrics.height())),
                     align, subtitleMetrics.elidedText(subtitle, Qt::ElideRight, room));
}

QString RuleListView::rowText(int row) const {
    return row >= 0 && row < _model.count() ? _model.rule(row).domain() : QString();
}

QString RuleListView::rowDescription(int row) const {
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t || row < 0 || row >= _model.count()) {
        return {};
    }
    const VerdictLook verdict =
        VerdictLook::of(_model.rule(row).action(), *t, TavrikTheme::of(this));
    return subtitleOf(row) + u" · "_s + verdict.text;
}

int RuleListView::partAt(int row, const QPoint& pos) const {
    for (const Part part : {editPart, deletePart}) {
        if (buttonRect(row, part).contains(pos)) {
            return part;
        }
    }
    // The rest of a row does nothing on a tap.
    return -1;
}

void RuleListView::activate(int row, int part) {
    if (row < 0 || row >= _model.count()) {
        return;
    }
    // Enter and Space on the current row press the button chosen on it.
    const int pressed = part == rowPart ? _keyPart : part;
    if (pressed == deletePart) {
        emit deleteRequested(row);
    } else {
        emit editRequested(row);
    }
}

bool RuleListView::rowKeyPress(int row, QKeyEvent* event) {
    // Keys on the number pad carry KeypadModifier, so it is let through; with Shift, Ctrl or the
    // like the key is left to others.
    if (row < 0 || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        return false;
    }
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    Part to = _keyPart;
    switch (event->key()) {
    case Qt::Key_Right:
        to = rightToLeft ? editPart : deletePart;
        break;
    case Qt::Key_Left:
        to = rightToLeft ? deletePart : editPart;
        break;
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        // Holding the key down asks for one deletion; the repeats are consumed without a signal.
        if (!event->isAutoRepeat()) {
            emit deleteRequested(row);
        }
        return true;
    default:
        return false;
    }
    // An arrow towards the button already chosen is still consumed but repaints nothing; the
    // choice does not wrap round.
    if (to != _keyPart) {
        _keyPart = to;
        updateRow(row);
    }
    return true;
}

QStringList RuleListView::rowActionNames(int row) const {
    if (row < 0 || row >= _model.count()) {
        return {};
    }
    return {editLabel(row), deleteLabel(row)};
}

void RuleListView::runRowAction(int row, const QString& name) {
    // The action arrives by name, so it is compared with labels made now. A name taken before a
    // change of language matches neither, and nothing happens.
    if (name == editLabel(row)) {
        emit editRequested(row);
    } else if (name == deleteLabel(row)) {
        emit deleteRequested(row);
    }
}

bool RuleListView::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int row = rowAt(help->pos().y());
        const int part = row >= 0 ? partAt(row, help->pos()) : -1;
        if (part == editPart || part == deletePart) {
            // Given the button's rectangle, Qt hides the tooltip once the pointer leaves that
            // button.
            QToolTip::showText(help->globalPos(),
                               part == editPart ? editLabel(row) : deleteLabel(row), this,
                               buttonRect(row, Part(part)));
        } else {
            QToolTip::hideText();
            // Ignored, the help event goes on to the parent widget.
            event->ignore();
        }
        return true;
    }
    return PaintedList::event(event);
}
