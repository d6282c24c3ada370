/*
 * Lets the user edit one routing preference through a three-way switch, a set of country chips and
 * a home-country button. Control events build an altered copy of _pref and pass it to _onChange,
 * while _pref itself is replaced only in setPref. _refresh is the meeting point: new countries, a
 * new preference, a theme change and a language change all end there, and it sets the controls
 * from _pref. Chips are built late, on the first refresh that finds a filtering mode after the
 * countries were set.
 */
#include "screens/routes/auto_filter_card.h"

#include "core/async/fire_and_forget.h"
#include "l10n/app_localizations.h"
#include "screens/routes/country_picker.h"
#include "theme/tavrik_theme.h"
#include "toolkit/bindings.h"
#include "toolkit/chip.h"
#include "toolkit/divider.h"
#include "toolkit/flow_layout.h"
#include "toolkit/icon_view.h"
#include "toolkit/list_row.h"
#include "toolkit/painted_button.h"
#include "toolkit/roving_focus.h"
#include "toolkit/segmented_button.h"
#include "toolkit/start_edge_alignment.h"
#include "toolkit/start_end_margins.h"
#include "toolkit/themed_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int kPadding = 16;

// The home-country row: a sign-in icon, the label with its hint, the value and a chevron; a tap
// opens the picker.
class HomeRow : public PaintedButton {
public:
    // The texts start out empty here: the card fills the label and the hint in _retranslate, and
    // the value in _refresh.
    explicit HomeRow(QWidget* parent)
        : PaintedButton(parent) {
        // Narrower than its texts on one line: they wrap.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
        auto* row = new QHBoxLayout(this);
        setStartEndMargins(row, QMargins(8, 8, 4, 8));
        row->setSpacing(12);
        icon = new IconView(Icon(u"login"_s, IconStyle::filled), 22, this);
        row->addWidget(icon, 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        label = new ThemedLabel(QString(), TextStyle::titleSmall, this);
        label->setTextStyle(TextStyle::titleSmall, 600);
        label->setWordWrap(true);
        hint = new ThemedLabel(QString(), TextStyle::bodySmall, this);
        hint->setColorRole(theme_color::muted);
        hint->setWordWrap(true);
        // The card's texts stay in English in some languages: at the start edge all the same.
        alignToStartEdge(label);
        alignToStartEdge(hint);
        texts->addWidget(label);
        texts->addWidget(hint);
        row->addLayout(texts, 1);
        value = new ThemedLabel(QString(), TextStyle::labelLarge, this);
        value->setObjectName(u"routes-home-country-value"_s);
        row->addWidget(value, 0, Qt::AlignVCenter);
        chevron = new IconView(Icon(ListRow::chevronIconName(layoutDirection()), IconStyle::filled),
                               20, this);
        row->addWidget(chevron, 0, Qt::AlignVCenter);
        for (QWidget* child : {static_cast<QWidget*>(icon), static_cast<QWidget*>(label),
                               static_cast<QWidget*>(hint), static_cast<QWidget*>(value),
                               static_cast<QWidget*>(chevron)}) {
            // The children cover much of the button. With mouse events passing through them,
            // press, release and hover reach the button itself wherever the pointer is.
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
    }

    // Public because the card writes the texts directly; the button owns all of them as their
    // parent widget.
    IconView* icon;
    ThemedLabel* label;
    ThemedLabel* hint;
    ThemedLabel* value;
    IconView* chevron;

protected:
    void paintEvent(QPaintEvent*) override {
        const TavrikTheme& theme = TavrikTheme::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 10, 10);
        painter.fillPath(shape, stateLayer(theme.colors.onSurface));
        if (isFocusVisible()) {
            QPainterPath ring;
            // The ring is drawn one pixel inside the background, so its radius drops from 10 to 9
            // to keep the corners concentric.
            ring.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 9, 9);
            paintFocusRing(painter, ring, theme);
        }
    }

    // The constructor picks the chevron for the direction of that moment, so a later switch
    // between left-to-right and right-to-left has to pick it again. The base class still gets the
    // event.
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::LayoutDirectionChange) {
            chevron->setIcon(Icon(ListRow::chevronIconName(layoutDirection()), IconStyle::filled));
        }
        PaintedButton::changeEvent(event);
    }
};

} // namespace

AutoFilterCard::AutoFilterCard(Change onChange, QWidget* parent)
    : Card(parent)
    , _onChange(std::move(onChange)) {
    setObjectName(u"routes-auto-filter"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kPadding, kPadding, kPadding, 10);
    column->setSpacing(10);

    auto* head = new QHBoxLayout;
    head->setSpacing(10);
    auto* tune = new IconView(Icon(u"tune"_s, IconStyle::filled), 20, this);
    head->addWidget(tune, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    _title = new ThemedLabel(QString(), TextStyle::titleSmall, this);
    _title->setObjectName(u"routes-auto-filter-title"_s);
    _title->setTextStyle(TextStyle::titleSmall, 700);
    _title->setWordWrap(true);
    _subtitle = new ThemedLabel(QString(), TextStyle::bodySmall, this);
    _subtitle->setColorRole(theme_color::muted);
    _subtitle->setWordWrap(true);
    // The card's texts stay in English in some languages: at the start edge all the same.
    alignToStartEdge(_title);
    alignToStartEdge(_subtitle);
    texts->addWidget(_title);
    texts->addWidget(_subtitle);
    head->addLayout(texts, 1);
    column->addLayout(head);

    _mode = new SegmentedButton(this);
    _mode->setObjectName(u"routes-auto-filter-mode"_s);
    // Segment positions double as mode values: the handler below casts the index to
    // AutoExitFilterMode and _refresh casts back. A change in the order here needs the same change
    // in the enum and in the labels of _retranslate.
    _mode->setSegments(
        {{QString(), std::nullopt}, {QString(), std::nullopt}, {QString(), std::nullopt}});
    column->addWidget(_mode);
    // When _refresh moves the switch, the index already equals the mode of _pref, so a signal from
    // that goes no further. After a user's change the refresh puts the switch back on the mode in
    // _pref, should the change action not have led to a new one.
    connect(_mode, &SegmentedButton::currentIndexChanged, this, [this](int index) {
        const auto mode = AutoExitFilterMode(index);
        if (mode != _pref.mode()) {
            _onChange(_pref.copyWith({.mode = mode}));
            _refresh();
        }
    });

    _pickLabel = new ThemedLabel(QString(), TextStyle::labelMedium, this);
    _pickLabel->setColorRole(theme_color::muted);
    alignToStartEdge(_pickLabel);
    column->addWidget(_pickLabel);
    _chipBox = new QWidget(this);
    _chipBox->setObjectName(u"routes-auto-filter-chips"_s);
    new FlowLayout(_chipBox, 6, 6);
    column->addWidget(_chipBox);
    _chipFocus = new RovingFocus(this);

    column->addWidget(new Divider(this));

    // The member has the type PaintedButton because HomeRow is local to this source. The static
    // casts in _refresh and _retranslate rely on nothing but a HomeRow being stored here.
    _home = new HomeRow(this);
    _home->setObjectName(u"routes-home-country"_s);
    column->addWidget(_home);
    connect(_home, &QAbstractButton::clicked, this,
            [this] { fireAndForget(_pickHome(), u"home country picker"_s); });

    // Bound last: both callbacks reach _refresh, which uses the switch, the chip box and the home
    // row, so these pointers must be set before either can run.
    bindTheme(this, [this](const TavrikTheme&) { _refresh(); });
    bindTexts(this, [this](const AppLocalizations&) { _retranslate(); });
}

// Replaces the chips along with the list, even when the list is the same as before. In the mode
// "any" no new chips are made here; they wait until a filtering mode is chosen.
void AutoFilterCard::setCountries(const QList<LocationCountry>& countries) {
    _countries = countries;
    // Deleted at once and not later, so the old chips are gone from _chipBox before _refresh may
    // add new ones.
    for (const QPointer<Chip>& chip : std::as_const(_chips)) {
        delete chip.data();
    }
    _chips.clear();
    _chipsBuilt = false;
    _refresh();
}

// Countries are compared as lists, so the same codes in another order count as a new preference.
void AutoFilterCard::setPref(const AutoRoutingPref& pref) {
    // The account notifies for much else (the tunnel view every second): only a new preference
    // is worth going over the chips.
    if (pref.mode() == _pref.mode() && pref.countries() == _pref.countries() &&
        pref.overrideHomeCountry() == _pref.overrideHomeCountry()) {
        return;
    }
    _pref = pref;
    _refresh();
}

// Runs at most once for each list given to setCountries, because the flag is set even when the
// list is empty. Checked states are left to _refresh, which calls this before it goes over the
// chips.
void AutoFilterCard::_buildChips() {
    _chipsBuilt = true;
    QList<QWidget*> items;
    for (const LocationCountry& country : std::as_const(_countries)) {
        // A copy, since the click handler keeps the code for as long as the chip lives, while
        // _countries can be replaced.
        const QString code = country.code;
        auto* chip = new Chip(code.toUpper(), Chip::Kind::filter, _chipBox);
        chip->setObjectName(u"routes-auto-filter-chip-"_s + code.toLower());
        chip->setAccessibleName(code.toUpper());
        _chipBox->layout()->addWidget(chip);
        connect(chip, &QAbstractButton::clicked, this, [this, code] {
            _toggleCountry(code);
            // The stored preference decides what the chip shows, not the click.
            _refresh();
        });
        _chips.append(chip);
        items.append(chip);
    }
    _chipFocus->setItems(items);
}

// Works on a copy of the chosen countries. With "de" and "fr" chosen, "DE" leaves only "fr"; a
// second call, once that is stored, appends "de" at the end and gives "fr", "de".
void AutoFilterCard::_toggleCountry(const QString& code) {
    const QString lower = code.toLower();
    QStringList countries = _pref.countries();
    if (!countries.removeOne(lower)) {
        countries.append(lower);
    }
    _onChange(_pref.copyWith({.countries = countries}));
}

QCoro::Task<> AutoFilterCard::_pickHome() {
    QPointer self(this);
    const std::optional<QString> picked =
        co_await showCountryPicker(this, _countries, _pref.homeCountry());
    // The card may have been destroyed while the picker was open, so self is checked before any
    // member is touched again.
    if (!self || !picked) {
        co_return;
    }
    // The picker has three outcomes: no value means cancelled, an empty string takes the home
    // country away, and anything else becomes the override.
    if (picked->isEmpty()) {
        _onChange(_pref.copyWith({.clearHomeCountry = true}));
    } else {
        _onChange(_pref.copyWith({.overrideHomeCountry = *picked}));
    }
}

// Can be called at any time after construction and as often as needed, since it derives what it
// shows from _pref and the current texts.
void AutoFilterCard::_refresh() {
    const bool filtering = _pref.mode() != AutoExitFilterMode::any;
    _mode->setCurrentIndex(int(_pref.mode()));
    // Must come before the loop over the chips, so that new chips get their checked state in the
    // same pass.
    if (filtering && !_chipsBuilt) {
        _buildChips();
    }
    _pickLabel->setVisible(filtering);
    _chipBox->setVisible(filtering);
    const QStringList& chosen = _pref.countries();
    for (const QPointer<Chip>& chip : std::as_const(_chips)) {
        // The chip's text serves as its key: it is the upper-cased code, and lower-casing it gives
        // the form that _toggleCountry stores.
        const bool on = chosen.contains(chip->text().toLower());
        if (chip->isChecked() != on) {
            // A chip counts as visible only when its parents are shown too, so the second argument
            // tells a change on screen from one made out of sight.
            chip->setChecked(on, chip->isVisible());
        }
    }
    const AppLocalizations* t = AppLocalizations::of(this);
    auto* home = static_cast<HomeRow*>(_home);
    const std::optional<QString> country = _pref.homeCountry();
    home->value->setText(country ? country->toUpper() : t ? t->rtHomeCountryUnset() : QString());
    home->value->setTextStyle(TextStyle::labelLarge, country ? 700 : 500);
    home->value->setColorRole(country ? theme_color::good : theme_color::muted);
    if (t) {
        home->setAccessibleName(t->rtHomeCountryLabel());
        // Reads back the value's text, so it has to follow the setText above.
        home->setAccessibleDescription(home->value->text());
    }
}

// Ends with a refresh because the home row's value and accessible texts depend on the language as
// well. Without localizations the old texts stay.
void AutoFilterCard::_retranslate() {
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t) {
        return;
    }
    _title->setText(t->rtAutoFilterTitle());
    _subtitle->setText(t->rtAutoFilterSubtitle());
    _mode->setSegmentLabel(0, t->rtAutoFilterAny());
    _mode->setSegmentLabel(1, t->rtAutoFilterAllow());
    _mode->setSegmentLabel(2, t->rtAutoFilterBlock());
    _mode->setAccessibleName(t->rtAutoFilterTitle());
    _pickLabel->setText(t->rtAutoFilterPickCountries());
    auto* home = static_cast<HomeRow*>(_home);
    home->label->setText(t->rtHomeCountryLabel());
    home->hint->setText(t->rtHomeCountryHint());
    _refresh();
}
