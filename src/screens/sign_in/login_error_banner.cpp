#include "screens/sign_in/login_error_banner.h"

#include "theme/tavrik_theme.h"
#include "toolkit/accessible_controls.h"
#include "toolkit/icon.h"
#include "toolkit/icon_view.h"
#include "toolkit/themed_label.h"

#include <QHBoxLayout>
#include <QPainter>

using namespace Qt::StringLiterals;

LoginErrorBanner::LoginErrorBanner(const QString& objectName, QWidget* parent)
    : QWidget(parent)
    , _icon(new IconView(Icon(u"error"_s, IconStyle::outlined), 20, this))
    , _text(new ThemedLabel(QString(), TextStyle::bodyMedium, this)) {
    setObjectName(objectName);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(10);
    _icon->setColorRole(theme_color::error);
    _text->setObjectName(objectName + u"-text"_s);
    _text->setColorRole(theme_color::error);
    _text->setWordWrap(true);
    _text->setTextFormat(Qt::PlainText);
    layout->addWidget(_icon, 0, Qt::AlignTop);
    layout->addWidget(_text, 1);
    // A screen reader speaks a notification as it comes on screen, without the focus leaving
    // the form the user is typing in.
    setAccessibleRole(this, QAccessible::Notification);
    hide();
}

void LoginErrorBanner::setMessage(const QString& message) {
    // The screen sets its message on every change of the account: the same one again is no news,
    // and showing it anew would have a screen reader repeat it. A new attempt clears it first, so
    // a second refusal comes on screen, and is heard, as the first did.
    if (message == _text->text() && isHidden() == message.isEmpty()) {
        return;
    }
    _text->setText(message);
    setAccessibleName(spokenText(message));
    setVisible(!message.isEmpty());
}

QString LoginErrorBanner::message() const {
    return isHidden() ? QString() : _text->text();
}

void LoginErrorBanner::paintEvent(QPaintEvent*) {
    const TavrikTheme& theme = TavrikTheme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(TavrikTheme::withOpacity(theme.colors.error, 0.25), 1));
    painter.setBrush(TavrikTheme::withOpacity(theme.colors.error, 0.08));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}
