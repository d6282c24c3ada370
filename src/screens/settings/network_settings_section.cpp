/*
 * Builds the card for the DNS upstream and IPv6 blocking, and the sheet in which the upstream is
 * picked. Neither setting is stored here: clicks and entries go to the TunnelProvider through its
 * setters, and its changed signal leads to _refresh, which reads the values back into the widgets.
 * Texts take a second path, from the window's catalogue through bindTexts to _applyTexts. The IPv6
 * subtitle depends on both the language and the tunnel's state, so both paths write it.
 */
#include "screens/settings/network_settings_section.h"

#include "core/async/fire_and_forget.h"
#include "l10n/app_localizations.h"
#include "screens/settings/help_button.h"
#include "services/tunnel/tunnel_provider.h"
#include "toolkit/accessible_controls.h"
#include "toolkit/bindings.h"
#include "toolkit/divider_line.h"
#include "toolkit/icon_button.h"
#include "toolkit/icon_view.h"
#include "toolkit/list_row.h"
#include "toolkit/navigator.h"
#include "toolkit/sheet.h"
#include "toolkit/start_edge_alignment.h"
#include "toolkit/start_end_margins.h"
#include "toolkit/text_field.h"
#include "toolkit/themed_label.h"
#include "toolkit/toggle_switch.h"
#include "widgets/dns_presets.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The DNS upstream picker: the presets as radio rows, then a custom address. The choice is made
// against the upstream at the moment the sheet opens.
class DnsPickerSheet : public Sheet {
public:
    // The catalogue is used only while the sheet is built. The one text needed later, the error
    // for a bad entry, is copied into _invalidEntry; the tunnel is held by reference and must
    // outlive the sheet.
    DnsPickerSheet(TunnelProvider& tunnel, const AppLocalizations& t)
        : _tunnel(tunnel)
        , _invalidEntry(t.dnsCustomInvalid()) {
        setObjectName(u"dns-picker"_s);
        setAccessibleName(t.dns());
        setDragHandleVisible(true);
        const QString selected = tunnel.dnsUpstream();
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 12);
        column->setSpacing(0);
        auto* heading = new ThemedLabel(t.dns(), TextStyle::titleMedium, content);
        heading->setTextStyle(TextStyle::titleMedium, 600);
        heading->setContentsMargins(ListRow::kHorizontalPadding, 4, ListRow::kHorizontalPadding, 8);
        // "DNS" is Latin in every language: without this it would sit at the left in Persian.
        alignToStartEdge(heading);
        column->addWidget(heading);

        // The first row is the fallback and a marked row replaces it. With the second of three
        // presets marked, this is row one, then row two, and row three leaves it alone. When the
        // upstream is a custom address no row is marked, and the first keeps the focus.
        QWidget* focus = nullptr;
        for (const DnsPreset& preset : dnsPresets()) {
            auto* row = new ListRow((t.*preset.pickerLabel)(), content);
            row->setObjectName(u"dns-preset-"_s + preset.key);
            row->setLeadingIcon(Icon(preset.icon, IconStyle::filled));
            const bool marked = preset.address == selected;
            auto* radio =
                new IconView(Icon(marked ? u"radio_button_checked"_s : u"radio_button_unchecked"_s,
                                  IconStyle::filled),
                             22);
            radio->setObjectName(marked ? u"dns-radio-on"_s : u"dns-radio-off"_s);
            radio->setColorRole(marked ? ThemeColor(theme_color::primary)
                                       : ThemeColor(theme_color::muted));
            // The radio only pictures the state: a press on it passes through to the row, whose
            // click makes the choice.
            radio->setAttribute(Qt::WA_TransparentForMouseEvents);
            row->setTrailingWidget(radio);
            row->setCheckable(true);
            row->setChecked(marked, false);
            // The address is captured on its own, so a later click does not depend on the loop's
            // reference to the preset.
            connect(row, &QAbstractButton::clicked, this,
                    [this, address = preset.address] { _choose(address); });
            column->addWidget(row);
            if (marked || !focus) {
                focus = row;
            }
        }
        column->addSpacing(4);
        column->addWidget(new DividerLine(ListRow::kHorizontalPadding, content));
        column->addSpacing(8);

        auto* custom = new QHBoxLayout;
        custom->setSpacing(12);
        auto* pencil = new IconView(Icon(u"edit"_s), 24, content);
        custom->addWidget(pencil, 0, Qt::AlignVCenter);
        _field = new TextField(t.dnsCustom(), content);
        _field->setObjectName(u"dns-custom-field"_s);
        _field->setHint(t.dnsCustomHint());
        _field->lineEdit()->setAccessibleName(spokenText(t.dnsCustom()));
        _field->lineEdit()->setInputMethodHints(Qt::ImhPreferNumbers | Qt::ImhNoAutoUppercase);
        custom->addWidget(_field, 1);
        auto* submit = new IconButton(Icon(u"check"_s, IconStyle::filled), 24, content);
        submit->setObjectName(u"dns-custom-submit"_s);
        submit->setColorRole(theme_color::primary);
        submit->setCursor(Qt::PointingHandCursor);
        submit->setFocusPolicy(Qt::StrongFocus);
        submit->setLabel(t.dnsCustomApply());
        custom->addWidget(submit, 0, Qt::AlignVCenter);
        column->addLayout(custom);
        setStartEndMargins(custom, QMargins(ListRow::kHorizontalPadding, 4, 8, 4));
        connect(_field, &TextField::returnPressed, this, &DnsPickerSheet::_submitCustom);
        // An error stands until the next edit, not until the next submit.
        connect(_field, &TextField::textEdited, this, [this] { _field->setErrorText({}); });
        connect(submit, &QAbstractButton::clicked, this, &DnsPickerSheet::_submitCustom);

        setContent(content);
        setInitialFocus(focus);
    }

private:
    // Closes the sheet without waiting for the change to finish, so its outcome is not shown here.
    // The card behind shows the upstream the tunnel holds when it next signals a change.
    void _choose(const QString& address) {
        fireAndForget(_tunnel.setDnsUpstream(address), u"setDnsUpstream"_s);
        pop();
    }

    // Runs for Return in the field and for the check button. Only an invalid entry keeps the sheet
    // open: its case returns, while the other two break out of the switch and reach pop().
    void _submitCustom() {
        const CustomDnsEntry entry = CustomDnsEntry::parse(_field->text());
        switch (entry.kind) {
        case CustomDnsEntry::Kind::invalid:
            _field->setErrorText(_invalidEntry);
            _field->lineEdit()->setFocus(Qt::OtherFocusReason);
            return;
        case CustomDnsEntry::Kind::address:
            fireAndForget(_tunnel.setDnsUpstream(entry.address), u"setDnsUpstream"_s);
            break;
        // An empty entry is neither an error nor a reset: the sheet closes and the upstream stays
        // as it was.
        case CustomDnsEntry::Kind::empty:
            break;
        }
        pop();
    }

    TunnelProvider& _tunnel;
    const QString _invalidEntry;
    TextField* _field;
};

} // namespace

NetworkSettingsSection::NetworkSettingsSection(TunnelProvider& tunnel, QWidget* parent)
    : Card(parent)
    , _tunnel(tunnel) {
    setObjectName(u"network-settings"_s);
    // As tall as its rows need at the width it gets: their texts wrap in a narrow window.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);

    _dnsRow = new ListRow(QString(), this);
    _dnsRow->setObjectName(u"dns-row"_s);
    _dnsRow->setLeadingIcon(Icon(u"dns"_s));
    _dnsTitle = new HelpfulTitle(QString(), QString(), QString());
    _dnsTitle->button()->setObjectName(u"dns-help"_s);
    _dnsRow->setTitleWidget(_dnsTitle);
    auto* trailing = new QWidget;
    // Covers the label and the chevron inside it too, so a press on either reaches the row and
    // opens the picker.
    trailing->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* trailingRow = new QHBoxLayout(trailing);
    trailingRow->setContentsMargins(0, 0, 0, 0);
    trailingRow->setSpacing(4);
    _dnsValue = new ThemedLabel(QString(), TextStyle::bodyMedium, trailing);
    _dnsValue->setObjectName(u"dns-value"_s);
    _dnsValue->setTextStyle(TextStyle::bodyMedium, 600);
    _dnsValue->setColorRole(theme_color::muted);
    // The value can come from a custom entry, so it is shown letter for letter and not read as
    // markup.
    _dnsValue->setTextFormat(Qt::PlainText);
    trailingRow->addWidget(_dnsValue);
    _dnsChevron = new IconView(Icon(ListRow::chevronIconName(layoutDirection()), IconStyle::filled),
                               20, trailing);
    trailingRow->addWidget(_dnsChevron);
    _dnsRow->setTrailingWidget(trailing);
    connect(_dnsRow, &QAbstractButton::clicked, this, &NetworkSettingsSection::openDnsPicker);
    column->addWidget(_dnsRow);

    column->addWidget(new DividerLine(ListRow::kHorizontalPadding, this));

    _ipv6Row = new ListRow(QString(), this);
    _ipv6Row->setObjectName(u"ipv6-row"_s);
    _ipv6Row->setLeadingIcon(Icon(u"block"_s, IconStyle::filled));
    _ipv6Row->setClickable(false);
    _ipv6Title = new HelpfulTitle(QString(), QString(), QString());
    _ipv6Title->button()->setObjectName(u"ipv6-help"_s);
    _ipv6Row->setTitleWidget(_ipv6Title);
    _ipv6Switch = new ToggleSwitch;
    _ipv6Switch->setObjectName(u"ipv6-switch"_s);
    // Set before the handler below is connected, so the starting value is not taken for a user's
    // change.
    _ipv6Switch->setChecked(_tunnel.disableIpv6(), false);
    _ipv6Row->setTrailingWidget(_ipv6Switch);
    // The lock is asked of the tunnel at the moment of the toggle, not taken from the switch's
    // enabled state, which is only as fresh as the last _refresh. The comparison stops an echo:
    // when _refresh sets the switch to the tunnel's own value, a resulting toggle finds both equal
    // and writes nothing back.
    connect(_ipv6Switch, &QAbstractButton::toggled, this, [this](bool on) {
        if (!_locked() && on != _tunnel.disableIpv6()) {
            _tunnel.setDisableIPv6(on);
        }
    });
    column->addWidget(_ipv6Row);

    // Comes after the rows are built: _refresh and _applyTexts write through the widget pointers,
    // which hold nothing valid until they are assigned above.
    QObject::connect(&_tunnel, &TunnelProvider::changed, this, &NetworkSettingsSection::_refresh);
    // The catalogue is the window's: the texts come once the section is inside it.
    bindTexts(this, [this](const AppLocalizations& t) { _applyTexts(t); });
    _refresh();
}

// Does nothing while the section has no catalogue or navigator around it. Each call builds a new
// sheet, so the marked preset is as current as the tunnel's upstream.
void NetworkSettingsSection::openDnsPicker() {
    const AppLocalizations* t = AppLocalizations::of(this);
    Navigator* navigator = Navigator::of(this);
    if (!t || !navigator) {
        return;
    }
    navigator->show(new DnsPickerSheet(_tunnel, *t));
}

// Disconnecting and error do not lock: the switch is free again as soon as a disconnect begins.
bool NetworkSettingsSection::_locked() const {
    const TunnelState state = _tunnel.state();
    return state == TunnelState::connected || state == TunnelState::connecting;
}

// The chevron's icon depends on the reading direction and was picked once in the constructor, so
// it has to be picked again when the direction changes.
void NetworkSettingsSection::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LayoutDirectionChange) {
        _dnsChevron->setIcon(Icon(ListRow::chevronIconName(layoutDirection()), IconStyle::filled));
    }
    Card::changeEvent(event);
}

// The IPv6 subtitle is chosen by the lock here as well as in _refresh, since a language change can
// come without any signal from the tunnel.
void NetworkSettingsSection::_applyTexts(const AppLocalizations& t) {
    _dnsRow->setTitle(t.dns());
    _dnsTitle->setTexts(t.dns(), t.helpDnsBody(), t.helpDnsWhen());
    _dnsRow->setSubtitle(t.dnsDesc());
    _ipv6Row->setTitle(t.disableIPv6());
    _ipv6Title->setTexts(t.disableIPv6(), t.helpDisableIpv6Body(), t.helpDisableIpv6When());
    _ipv6Switch->setAccessibleName(t.disableIPv6());
    _ipv6Row->setSubtitle(_locked() ? t.disableIPv6LockedHint() : t.disableIPv6Desc());
}

void NetworkSettingsSection::_refresh() {
    _dnsValue->setText(dnsShortLabel(_tunnel.dnsUpstream()));
    const bool locked = _locked();
    _ipv6Switch->setChecked(_tunnel.disableIpv6(), isVisible());
    _ipv6Switch->setEnabled(!locked);
    // The constructor's call can come before the section is in a window. The subtitle is then left
    // alone, and _applyTexts fills it in once there is a catalogue.
    if (const AppLocalizations* t = AppLocalizations::of(this)) {
        _ipv6Row->setSubtitle(locked ? t->disableIPv6LockedHint() : t->disableIPv6Desc());
    }
}
