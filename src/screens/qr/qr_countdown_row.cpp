/*
 * Shows the seconds left as a translated line beside a timer icon, and has them announced when
 * they fall past certain marks. The last value is kept, so the line can be written again when the
 * language changes.
 */
#include "screens/qr/qr_countdown_row.h"

#include "l10n/app_localizations.h"
#include "toolkit/announcer.h"
#include "toolkit/bindings.h"
#include "toolkit/icon.h"
#include "toolkit/icon_view.h"
#include "toolkit/themed_label.h"

#include <QHBoxLayout>

using namespace Qt::StringLiterals;

QrCountdownRow::QrCountdownRow(QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addStretch(1);
    row->addWidget(new IconView(Icon(u"timer"_s, IconStyle::outlined), 18, this));
    _label = new ThemedLabel({}, TextStyle::bodyMedium, this);
    _label->setObjectName(u"qr-countdown"_s);
    _label->setColorRole(theme_color::muted);
    row->addWidget(_label);
    row->addStretch(1);
    bindTexts(this,
              [this](const AppLocalizations& t) { _label->setText(t.qrLoginCountdown(_seconds)); });
}

void QrCountdownRow::setSeconds(qint64 seconds) {
    const qint64 before = _seconds;
    // Stored before the early return, so the text binding can still show the value once
    // translations can be reached.
    _seconds = seconds;
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t) {
        return;
    }
    _label->setText(t->qrLoginCountdown(seconds));
    // Read out as the code nears its end, once at each mark it passes, wherever the focus is:
    // told every second it would drown out everything else.
    for (const qint64 mark : {30, 10}) {
        // Going from 31 to 30 announces, from 30 to 29 does not. A jump from 60 to 9 passes both
        // marks but is told once, owing to the break. A rise, as from 0 to 60 for a new code, is
        // silent.
        if (before > mark && seconds <= mark) {
            if (isVisible()) {
                announce(this, _label->text());
            }
            break;
        }
    }
}

QString QrCountdownRow::text() const {
    return _label->text();
}
