/*
 * Shows a ticket status as a coloured pill built from a label and a style sheet. _apply derives
 * the text, font and colours from the stored status, the localizations and the theme in force. It
 * runs at construction, on a new status, on showing and on language or palette changes, so nothing
 * derived has to be kept in step elsewhere.
 */
#include "widgets/ticket_status_chip.h"

#include "l10n/app_localizations.h"
#include "theme/tavrik_theme.h"
#include "widgets/css_color.h"

#include <QEvent>

using namespace Qt::StringLiterals;

TicketStatusChip::TicketStatusChip(const QString& status, QWidget* parent)
    : QLabel(parent)
    , _status(status) {
    setObjectName(u"ticketStatusChip"_s);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    _apply();
}

void TicketStatusChip::setStatus(const QString& status) {
    _status = status;
    _apply();
}

QColor TicketStatusChip::statusColor() const {
    const ColorScheme& c = TavrikTheme::of(this).colors;
    if (_status == u"open"_s) {
        return c.primary;
    }
    if (_status == u"pending"_s) {
        // The theme may leave tertiary unset; pending then shares the colour of resolved, and only
        // the label tells them apart.
        return c.tertiary.isValid() ? c.tertiary : c.secondary;
    }
    if (_status == u"resolved"_s) {
        return c.secondary;
    }
    // Reached by "closed" as well as by unknown statuses.
    return c.onSurfaceVariant;
}

void TicketStatusChip::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    // The font and text set in _apply raise neither of these events, so only the style sheet needs
    // a guard against recursion.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange) {
        _apply();
    }
}

void TicketStatusChip::showEvent(QShowEvent* event) {
    QLabel::showEvent(event);
    // Made before it joined the window, it reads the window's texts and colours now.
    _apply();
}

void TicketStatusChip::_apply() {
    if (const AppLocalizations* t = AppLocalizations::of(this)) {
        if (_status == u"open"_s) {
            setText(t->ticketStatusOpen());
        } else if (_status == u"pending"_s) {
            setText(t->ticketStatusPending());
        } else if (_status == u"resolved"_s) {
            setText(t->ticketStatusResolved());
        } else if (_status == u"closed"_s) {
            setText(t->ticketStatusClosed());
        } else {
            setText(_status);
        }
    } else {
        // No localizations are reachable from here, so the raw status stands in until a later
        // _apply finds them.
        setText(_status);
    }
    const TavrikTheme& theme = TavrikTheme::of(this);
    const QColor ink = statusColor();
    const QColor fill = TavrikTheme::withOpacity(ink, 0.12);
    setFont(theme.font(TextStyle::labelSmall, 700));
    // name() writes the ink as #rrggbb without alpha, while the fill has to keep its 0.12 opacity
    // and so goes through cssColor.
    const QString sheet =
        u"QLabel { color: %1; background: %2; border-radius: 9px; padding: 2px 8px; }"_s.arg(
            ink.name(), cssColor(fill));
    // A new style sheet changes the palette, which would bring us back here.
    if (styleSheet() != sheet) {
        setStyleSheet(sheet);
    }
}
