/*
 * Lays out an icon beside a word-wrapped label and paints a rounded translucent background behind
 * them. The label starts empty and gets its text through the binding made at the end of the
 * constructor.
 */
#include "screens/qr/warning_box.h"

#include "l10n/app_localizations.h"
#include "theme/tavrik_theme.h"
#include "toolkit/bindings.h"
#include "toolkit/icon.h"
#include "toolkit/icon_view.h"
#include "toolkit/themed_label.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

WarningBox::WarningBox(Message text, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(8);
    auto* icon = new IconView(Icon(u"warning"_s, IconStyle::outlined), 18, this);
    icon->setColorRole(theme_color::error);
    row->addWidget(icon, 0, Qt::AlignTop);
    _label = new ThemedLabel({}, TextStyle::bodySmall, this);
    _label->setWordWrap(true);
    _label->setColorRole(theme_color::onSurface);
    row->addWidget(_label, 1);
    // text is a pointer to a member function, not a finished string, so each call reads the
    // message from the AppLocalizations it is given.
    bindTexts(_label, [this, text](const AppLocalizations& t) { _label->setText((t.*text)()); });
}

void WarningBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 12, 12);
    painter.fillPath(shape,
                     TavrikTheme::withOpacity(TavrikTheme::of(this).colors.errorContainer(), 0.4));
}
