/*
 * Draws the account summary: an avatar beside a column that holds the name above a line with the
 * plan and the devices. The avatar and the plan chip paint their own backgrounds from the theme at
 * each paint, so they keep no colours of their own. The header holds no data beyond its labels:
 * set() replaces all three texts at once.
 */
#include "screens/account/profile_header.h"

#include "theme/tavrik_theme.h"
#include "toolkit/elided_label.h"
#include "toolkit/icon.h"
#include "toolkit/start_edge_alignment.h"
#include "toolkit/themed_label.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The widget is a square of twice this radius, 56 by 56, which the circle fills.
constexpr int kAvatarRadius = 28;
constexpr int kAvatarIconSize = 32;

// The round avatar: a person on the secondary container colour.
class Avatar : public QWidget {
public:
    Avatar() {
        setFixedSize(2 * kAvatarRadius, 2 * kAvatarRadius);
        // Clicks on the avatar go to the widget beneath it, as if it were part of the card.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const TavrikTheme& theme = TavrikTheme::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme.colors.secondaryContainer);
        painter.drawEllipse(rect());
        // Centres the icon: (56 - 32) / 2 leaves 12 on each side.
        const qreal inset = (width() - kAvatarIconSize) / 2.0;
        Icon(u"person"_s, IconStyle::filled)
            .paint(painter, QRectF(inset, inset, kAvatarIconSize, kAvatarIconSize),
                   theme.colors.onSecondaryContainer);
    }
};

// The plan in a small box of the primary container colour.
class PlanChip : public ThemedLabel {
public:
    PlanChip()
        : ThemedLabel(QString(), TextStyle::labelSmall) {
        setObjectName(u"profile-plan"_s);
        setTextStyle(TextStyle::labelSmall, 600);
        setColorRole([](const TavrikTheme& theme) { return theme.colors.onPrimaryContainer; });
        setTextFormat(Qt::PlainText);
        // The box fills the whole widget, so these margins are the space between its edge and the
        // text.
        setContentsMargins(8, 2, 8, 2);
        // Fixed both ways, the chip keeps the size its text asks for; the layout cannot stretch
        // the box.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(TavrikTheme::of(this).colors.primaryContainer);
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
        // Ended before the base class paints, as a widget can have only one active painter at a
        // time. The text then lands on top of the box.
        painter.end();
        ThemedLabel::paintEvent(event);
    }
};

} // namespace

ProfileHeader::ProfileHeader(QWidget* parent)
    : Card(parent)
    , _name(new ElidedLabel(QString(), TextStyle::titleMedium))
    , _plan(new PlanChip)
    , _devices(new ThemedLabel(QString(), TextStyle::bodySmall)) {
    setObjectName(u"profile-header"_s);
    _name->setObjectName(u"profile-name"_s);
    _name->setTextStyle(TextStyle::titleMedium, 600);
    _devices->setObjectName(u"profile-devices"_s);
    _devices->setColorRole(theme_color::muted);
    // An e-mail address is Latin also in a Persian header.
    alignToStartEdge(_name);
    alignToStartEdge(_devices);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(16);
    row->addWidget(new Avatar, 0, Qt::AlignVCenter);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(_name);
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    line->addWidget(_plan, 0, Qt::AlignVCenter);
    // The devices text takes the rest of the line, so the chip stays right beside it at the start.
    line->addWidget(_devices, 1, Qt::AlignVCenter);
    column->addLayout(line);
    row->addLayout(column, 1);
}

// The texts are shown as given, so after a language change the caller has to pass them again.
void ProfileHeader::set(const QString& name, const QString& plan, const QString& devices) {
    _name->setFullText(name);
    _plan->setText(plan);
    _devices->setText(devices);
}
