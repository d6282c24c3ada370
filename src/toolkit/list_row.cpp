/*
 * Lays out a leading slot, a column of texts and a trailing slot, and acts as a button only while
 * the row is clickable. The widgets put into the slots are held by QPointer, so replacing one
 * deletes the old one, and one destroyed elsewhere reads as null. The trailing slot is filled
 * through _setTrailing alone, which keeps the chevron and a caller's widget from being there
 * together. Title and subtitle also feed the accessible name and description, and the labels of
 * the end widget feed the accessible value.
 */
#include "toolkit/list_row.h"

#include "theme/tavrik_theme.h"
#include "toolkit/icon_view.h"
#include "toolkit/start_edge_alignment.h"
#include "toolkit/themed_label.h"
#include "toolkit/toggle_switch.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int kLeadingIconSize = 24;
constexpr int kChevronSize = 20;
constexpr int kGap = 16;

} // namespace

ListRow::ListRow(const QString& title, QWidget* parent)
    : PaintedButton(parent)
    , _row(new QHBoxLayout(this))
    , _texts(new QVBoxLayout)
    , _leadingSlot(new QHBoxLayout)
    , _trailingSlot(new QHBoxLayout)
    , _title(new ThemedLabel(title, TextStyle::bodyLarge, this))
    , _subtitle(new ThemedLabel(QString(), TextStyle::bodyMedium, this)) {
    setObjectName(u"list-row"_s);
    setMinimumHeight(kMinimumHeight);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    _row->setContentsMargins(kHorizontalPadding, kVerticalPadding, kHorizontalPadding,
                             kVerticalPadding);
    _row->setSpacing(kGap);
    _leadingSlot->setContentsMargins(0, 0, 0, 0);
    _trailingSlot->setContentsMargins(0, 0, 0, 0);

    _texts->setContentsMargins(0, 0, 0, 0);
    _texts->setSpacing(2);
    _title->setWordWrap(true);
    _subtitle->setWordWrap(true);
    _subtitle->setColorRole(theme_color::muted);
    // Hidden until setSubtitle brings a text, so the layout keeps no space for an empty line.
    _subtitle->hide();
    // The labels are for reading; clicks belong to the row.
    _title->setAttribute(Qt::WA_TransparentForMouseEvents);
    _subtitle->setAttribute(Qt::WA_TransparentForMouseEvents);
    _texts->addWidget(_title);
    _texts->addWidget(_subtitle);
    // A Persian name in an English list, or a Latin one in a Persian list, lines up with the rest.
    alignToStartEdge(_title);
    alignToStartEdge(_subtitle);

    _row->addLayout(_leadingSlot);
    // Only the texts stretch, which pushes the trailing slot to the end edge.
    _row->addLayout(_texts, 1);
    _row->addLayout(_trailingSlot);
    setAccessibleName(title);
}

QString ListRow::title() const {
    return _title->text();
}

void ListRow::setTitle(const QString& title) {
    _title->setText(title);
    setAccessibleName(title);
    // A switch at the end takes the new title as its name, whatever it was called before.
    if (auto* toggle = qobject_cast<ToggleSwitch*>(_trailing.data())) {
        toggle->setAccessibleName(title);
    }
}

void ListRow::setTitleWidget(QWidget* widget) {
    delete _titleWidget.data();
    _titleWidget = widget;
    // The plain title is hidden but keeps its text, so title() still answers while another widget
    // stands in its place.
    _title->setVisible(!widget);
    if (widget) {
        _texts->insertWidget(0, widget);
    }
}

QString ListRow::subtitle() const {
    return _subtitle->text();
}

void ListRow::setSubtitle(const QString& subtitle) {
    _subtitle->setText(subtitle);
    _subtitle->setVisible(!subtitle.isEmpty());
    setAccessibleDescription(subtitle);
}

void ListRow::setLeadingIcon(const Icon& icon) {
    auto* view = new IconView(icon, kLeadingIconSize);
    setLeadingWidget(view);
    // The new view does not know the row's tone yet. This has to follow setLeadingWidget, because
    // _applyTone colours what _leading points to.
    _applyTone();
}

void ListRow::setLeadingWidget(QWidget* widget) {
    delete _leading.data();
    _leading = widget;
    if (widget) {
        widget->setAttribute(Qt::WA_TransparentForMouseEvents);
        _leadingSlot->addWidget(widget, 0, Qt::AlignVCenter);
    }
}

// Unlike the chevron, this widget keeps its mouse events, so a switch here can be pressed by
// itself.
void ListRow::setTrailingWidget(QWidget* widget) {
    _setTrailing(widget);
    if (auto* toggle = qobject_cast<ToggleSwitch*>(widget);
        toggle && toggle->accessibleName().isEmpty()) {
        toggle->setAccessibleName(title());
    }
}

void ListRow::setShowsChevron(bool shows) {
    // This also protects a caller's widget: with one in the slot showsChevron() is false, so
    // asking for no chevron returns here and does not delete it.
    if (shows == showsChevron()) {
        return;
    }
    if (!shows) {
        _setTrailing(nullptr);
        return;
    }
    auto* chevron =
        new IconView(Icon(chevronIconName(layoutDirection()), IconStyle::filled), kChevronSize);
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    _setTrailing(chevron);
    // Set last, since _setTrailing clears _chevron.
    _chevron = chevron;
}

void ListRow::_setTrailing(QWidget* widget) {
    delete _trailing.data();
    _trailing = widget;
    _chevron = nullptr;
    if (widget) {
        _trailingSlot->addWidget(widget, 0, Qt::AlignVCenter);
    }
}

QString ListRow::chevronIconName(Qt::LayoutDirection direction) {
    return direction == Qt::RightToLeft ? u"chevron_left"_s : u"chevron_right"_s;
}

void ListRow::setTone(Tone tone) {
    _tone = tone;
    _applyTone();
}

void ListRow::_applyTone() {
    const ThemeColor colour =
        _tone == Tone::danger ? ThemeColor(theme_color::error) : ThemeColor(theme_color::onSurface);
    _title->setColorRole(colour);
    // A leading widget of another type, such as a spinner, keeps its own colours.
    if (auto* icon = qobject_cast<IconView*>(_leading.data())) {
        icon->setColorRole(_tone == Tone::danger ? ThemeColor(theme_color::error)
                                                 : ThemeColor(theme_color::muted));
    }
}

// The flag is read again by hitButton for the mouse, keyPressEvent for the keys and paintEvent for
// the hover and press layer; the focus policy and cursor set here have to agree with them.
void ListRow::setClickable(bool clickable) {
    _clickable = clickable;
    setFocusPolicy(clickable ? Qt::StrongFocus : Qt::NoFocus);
    setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

QAccessible::Role ListRow::accessibleRole() const {
    if (!_clickable || (focusProxy() && isAncestorOf(focusProxy()))) {
        return QAccessible::Grouping;
    }
    return isCheckable() ? QAccessible::RadioButton : QAccessible::Button;
}

QString ListRow::accessibleValue() const {
    // isHidden() instead of !isVisible(): a widget whose window is not shown yet is not hidden
    // itself, so its text still counts.
    if (!_trailing || _trailing->isHidden()) {
        return {};
    }
    QList<QLabel*> labels = _trailing->findChildren<QLabel*>();
    // findChildren returns descendants only, so an end widget that is itself a label is added by
    // hand, in front.
    if (auto* label = qobject_cast<QLabel*>(_trailing.data())) {
        labels.prepend(label);
    }
    // What a label is named is what it says in full; a label that cuts its text short to fit
    // names itself by the whole of it.
    QStringList texts;
    for (const QLabel* label : std::as_const(labels)) {
        const QString said =
            label->accessibleName().isEmpty() ? label->text() : label->accessibleName();
        // Blank texts are left out, so they add no stray spaces to the joined value.
        if (!label->isHidden() && !said.trimmed().isEmpty()) {
            texts.append(said);
        }
    }
    return texts.join(u' ');
}

bool ListRow::hitButton(const QPoint& pos) const {
    return _clickable && rect().contains(pos);
}

void ListRow::keyPressEvent(QKeyEvent* event) {
    if (!_clickable) {
        // Ignored, so the key goes on to the parent widget.
        event->ignore();
        return;
    }
    PaintedButton::keyPressEvent(event);
}

void ListRow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LayoutDirectionChange && _chevron) {
        // The icon is swapped in place; otherwise the chevron would go on pointing to the old end
        // edge.
        _chevron->setIcon(Icon(chevronIconName(layoutDirection()), IconStyle::filled));
    }
    PaintedButton::changeEvent(event);
}

void ListRow::paintEvent(QPaintEvent*) {
    // The texts and slots are child widgets that paint themselves, so without hover, press or
    // focus to show there is nothing to draw.
    if (!_clickable) {
        return;
    }
    const TavrikTheme& theme = TavrikTheme::of(this);
    QPainter painter(this);
    painter.fillRect(rect(), stateLayer(theme.colors.onSurface));
    if (isFocusVisible()) {
        QPainterPath ring;
        ring.addRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 8, 8);
        paintFocusRing(painter, ring, theme);
    }
}
