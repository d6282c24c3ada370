/*
 * Maps a ticket's status string to a label and an ink colour, and shows the two as a small pill.
 * The mapping sits in static functions that need no widget, so painted lists get the same result
 * as the chip. The widget keeps the raw status and derives text and look from it again whenever
 * the status, the language or the theme changes.
 */
#include "screens/support/ticket_status_chip.h"

#include "l10n/app_localizations.h"
#include "screens/support/css_color.h"
#include "theme/tavrik_theme.h"
#include "toolkit/bindings.h"

using namespace Qt::StringLiterals;

TicketStatusChip::TicketStatusChip(const QString& status, QWidget* parent)
    : QLabel(parent)
    , _status(status) {
    setObjectName(u"ticketStatusChip"_s);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    // Outside a window, the status as it stands.
    setText(_status);
    bindTexts(this, [this](const AppLocalizations& t) { _applyText(t); });
    bindTheme(this, [this](const TavrikTheme& theme) { _applyLook(theme); });
}

void TicketStatusChip::setStatus(const QString& status) {
    _status = status;
    // Without localizations in reach the raw status is shown, as in the constructor.
    if (const AppLocalizations* t = AppLocalizations::of(this)) {
        _applyText(*t);
    } else {
        setText(_status);
    }
    _applyLook(TavrikTheme::of(this));
}

QColor TicketStatusChip::statusColor() const {
    return statusColor(_status, TavrikTheme::of(this));
}

QColor TicketStatusChip::statusColor(const QString& status, const TavrikTheme& theme) {
    const ColorScheme& c = theme.colors;
    if (status == u"open"_s) {
        return c.primary;
    }
    if (status == u"pending"_s) {
        // A theme without a valid tertiary colour gives pending the secondary one, the same as
        // resolved.
        return c.tertiary.isValid() ? c.tertiary : c.secondary;
    }
    if (status == u"resolved"_s) {
        return c.secondary;
    }
    // Takes in "closed" as well as statuses not named above.
    return c.onSurfaceVariant;
}

QString TicketStatusChip::statusText(const QString& status, const AppLocalizations& t) {
    if (status == u"open"_s) {
        return t.ticketStatusOpen();
    }
    if (status == u"pending"_s) {
        return t.ticketStatusPending();
    }
    if (status == u"resolved"_s) {
        return t.ticketStatusResolved();
    }
    if (status == u"closed"_s) {
        return t.ticketStatusClosed();
    }
    // An unknown status stays readable as it came. The comparison is exact, so "Open" would end up
    // here too.
    return status;
}

void TicketStatusChip::_applyText(const AppLocalizations& t) {
    setText(statusText(_status, t));
}

void TicketStatusChip::_applyLook(const TavrikTheme& theme) {
    const QColor ink = statusColor();
    // The fill is made from the ink, so the two stay matched in any theme.
    const QColor fill = TavrikTheme::withOpacity(ink, 0.12);
    setFont(theme.font(TextStyle::labelSmall, 700));
    const QString sheet =
        u"QLabel { color: %1; background: %2; border-radius: 9px; padding: 2px 8px; }"_s.arg(
            ink.name(), cssColor(fill));
    // A new style sheet changes the palette, which would bring us back here.
    if (styleSheet() != sheet) {
        setStyleSheet(sheet);
    }
}
