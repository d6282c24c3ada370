/*
 * Shows the traffic rules and carries out changes to them: the routing mode, the switchable
 * categories and the user's own rules. The policy provider holds the truth; _refresh copies it
 * into the widgets on each change signal, and the user's actions go to the provider through
 * coroutines. Category rows are real widgets reused by key, while personal rules live in one
 * painted list over a model. After a change of mode or of a personal rule, a running tunnel is
 * reconnected where that is needed. The coroutines take QPointers before they wait, since the
 * dialog, the provider calls and the reconnect can all outlast the view.
 */
#include "screens/routes/policies_view.h"

#include "core/async/fire_and_forget.h"
#include "core/tagged_log.h"
#include "l10n/app_localizations.h"
#include "screens/routes/policy_verdict.h"
#include "screens/routes/rule_list_model.h"
#include "screens/routes/rule_list_view.h"
#include "services/policy/policy_provider.h"
#include "services/tunnel/split_tunnel_provider.h"
#include "services/tunnel/tunnel_provider.h"
#include "theme/tavrik_theme.h"
#include "toolkit/accessible_controls.h"
#include "toolkit/announcer.h"
#include "toolkit/bindings.h"
#include "toolkit/card.h"
#include "toolkit/confirm_dialog.h"
#include "toolkit/dialog.h"
#include "toolkit/elided_label.h"
#include "toolkit/flow_layout.h"
#include "toolkit/icon_view.h"
#include "toolkit/message_host.h"
#include "toolkit/navigator.h"
#include "toolkit/painted_button.h"
#include "toolkit/roving_focus.h"
#include "toolkit/segmented_button.h"
#include "toolkit/start_edge_alignment.h"
#include "toolkit/start_end_margins.h"
#include "toolkit/text_field.h"
#include "toolkit/themed_label.h"
#include "toolkit/toggle_switch.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

const TaggedLog policiesLog(u"[routes] "_s, TaggedLog::Output::printOnly);

constexpr std::chrono::milliseconds kApplyMessageDuration{2000};
const QString kDirectAll = QStringLiteral("direct_all");
const QString kTunnelAll = QStringLiteral("tunnel_all");

// Connecting counts as up, so a change made while the tunnel is starting leads to the same steps
// as one made on a running tunnel.
bool tunnelIsUp(const TunnelProvider& tunnel) {
    return tunnel.state() == TunnelState::connected || tunnel.state() == TunnelState::connecting;
}

// Without a message host around the widget the text is dropped silently.
void showShortMessage(QWidget* context, const QString& text) {
    if (MessageHost* host = MessageHost::of(context)) {
        host->showMessage(text, kApplyMessageDuration);
    }
}

// The verdict of a row: a small outlined label with an icon, in the verdict's colour.
class VerdictChip : public QWidget {
public:
    explicit VerdictChip(QWidget* parent)
        : QWidget(parent) {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // The chip's label is translated, so a new language can change its width as well as its
        // picture.
        bindTexts(this, [this](const AppLocalizations&) {
            updateGeometry();
            update();
        });
    }

    void setVerdict(const QString& verdict) {
        _verdict = verdict;
        updateGeometry();
        update();
    }

    // Measured by the same VerdictLook that paints the chip, so size and picture agree. Before
    // texts are available the width is 0 and the height is already the final one, which keeps the
    // row from jumping.
    QSize sizeHint() const override {
        const AppLocalizations* t = AppLocalizations::of(this);
        if (!t) {
            return {0, VerdictLook::kHeight};
        }
        const TavrikTheme& theme = TavrikTheme::of(this);
        return VerdictLook::of(_verdict, *t, theme).chipSize(theme);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const AppLocalizations* t = AppLocalizations::of(this);
        if (!t) {
            return;
        }
        const TavrikTheme& theme = TavrikTheme::of(this);
        QPainter painter(this);
        VerdictLook::of(_verdict, *t, theme).paintChip(painter, rect(), theme, layoutDirection());
    }

private:
    QString _verdict;
};

// A paragraph on the card colour with a green bar on its start edge.
class InfoBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        const TavrikTheme& theme = TavrikTheme::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 12, 12);
        painter.fillPath(shape, theme.cardColor);
        // The clip makes the square bar follow the box's rounded corners.
        painter.setClipPath(shape);
        // Given for left-to-right; visualRect moves the 3 px bar to the right edge in
        // right-to-left languages.
        const QRect bar(0, 0, 3, height());
        painter.fillRect(QStyle::visualRect(layoutDirection(), rect(), bar), status_colors::green);
    }
};

// What the rule dialog closes with when saved: the value as typed and the chosen action.
struct RuleAnswer {
    RuleAnswer(QString value, QString action)
        : value(std::move(value))
        , action(std::move(action)) {}

    QString value;
    QString action;
};

// The order is that of the segments in the rule dialog: via VPN, direct, block. The dialog turns a
// segment index into an action through this list, so both have to change together.
const QStringList kRuleActions{PersonalRule::kTunnel, PersonalRule::kBypass, PersonalRule::kBlock};

} // namespace

// One row of the list: an icon, the title with its subtitle, the verdict and the row's controls,
// in an outlined card.
class PolicyRow : public Card {
public:
    explicit PolicyRow(QWidget* parent)
        : Card(parent) {
        setRadius(kRadius);
        auto* row = new QHBoxLayout(this);
        setStartEndMargins(row, QMargins(14, 10, 8, 10));
        row->setSpacing(12);
        icon = new IconView(Icon(u"tune"_s, IconStyle::filled), 20, this);
        row->addWidget(icon, 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        title = new ElidedLabel(QString(), TextStyle::bodyMedium, this);
        title->setObjectName(u"policy-row-title"_s);
        title->setTextStyle(TextStyle::bodyMedium, 600);
        subtitle = new ElidedLabel(QString(), TextStyle::bodySmall, this);
        subtitle->setColorRole(theme_color::muted);
        // A domain or a category's English name keeps to the start edge beside the icon.
        alignToStartEdge(title);
        alignToStartEdge(subtitle);
        texts->addWidget(title);
        texts->addWidget(subtitle);
        row->addLayout(texts, 1);
        verdict = new VerdictChip(this);
        row->addWidget(verdict, 0, Qt::AlignVCenter);
        // Holds the row's controls after the verdict; it stays empty until addControl is called.
        _trailing = new QHBoxLayout;
        _trailing->setSpacing(0);
        row->addLayout(_trailing);
        setMinimumHeight(60);
    }

    // Can be called again and again on a live row. An empty subtitle is hidden, so that the title
    // is centred beside the icon.
    void set(const QString& iconName, const QString& titleText, const QString& subtitleText,
             const QString& verdictText) {
        icon->setIcon(Icon(iconName, IconStyle::filled));
        title->setFullText(titleText);
        subtitle->setFullText(subtitleText);
        subtitle->setVisible(!subtitleText.isEmpty());
        verdict->setVerdict(verdictText);
    }

    // Takes the control over as a child of the row, so deleting the row deletes it too. The order
    // in controls matters: _refresh reads the switch of a category row at index 0.
    void addControl(QWidget* control) {
        control->setParent(this);
        _trailing->addWidget(control, 0, Qt::AlignVCenter);
        controls.append(control);
    }

    IconView* icon;
    ElidedLabel* title;
    ElidedLabel* subtitle;
    VerdictChip* verdict;
    QList<QWidget*> controls;

private:
    static constexpr qreal kRadius = 12;

    QHBoxLayout* _trailing;
};

// Picks an icon by looking for parts of words in the code, without regard to case. The groups are
// tried from top to bottom and the first hit wins: "ai_media" gets "memory" although it also
// matches the second group, and "Banking" gets "shield". Without a hit the icon is "tune".
QString PoliciesView::_catIcon(const QString& code) {
    const QString lower = code.toLower();
    const auto containsAny = [&](std::initializer_list<const char16_t*> parts) {
        for (const char16_t* part : parts) {
            if (lower.contains(QStringView(part))) {
                return true;
            }
        }
        return false;
    };
    if (containsAny({u"ai", u"agent"})) {
        return u"memory"_s;
    }
    if (containsAny({u"stream", u"media"})) {
        return u"play_arrow"_s;
    }
    if (containsAny({u"ad", u"track"})) {
        return u"block"_s;
    }
    if (containsAny({u"bank", u"gov", u"sens"})) {
        return u"shield"_s;
    }
    return u"tune"_s;
}

// Builds the page from top to bottom and connects it. The split tunnel provider is not kept; its
// change signal alone is used, as one more reason to refresh.
PoliciesView::PoliciesView(PolicyProvider& policy, TunnelProvider& tunnel,
                           SplitTunnelProvider& split, QWidget* parent)
    : QWidget(parent)
    , _policy(&policy)
    , _tunnel(&tunnel) {
    setObjectName(u"PoliciesView"_s);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _scroll = new QScrollArea(this);
    _scroll->setFocusPolicy(Qt::NoFocus);
    _scroll->setObjectName(u"policies-scroll"_s);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(_scroll);

    auto* column = new QWidget;
    column->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(16, 4, 16, 24);
    layout->setSpacing(12);

    _infoBox = new InfoBox(column);
    auto* infoLayout = new QVBoxLayout(_infoBox);
    setStartEndMargins(infoLayout, QMargins(16, 12, 14, 12));
    _info = new QLabel(_infoBox);
    _info->setObjectName(u"policies-info"_s);
    _info->setWordWrap(true);
    _info->setTextFormat(Qt::RichText);
    infoLayout->addWidget(_info);
    layout->addWidget(_infoBox);

    _mode = new SegmentedButton(column);
    _mode->setObjectName(u"policies-mode"_s);
    // Segment 0 sends everything through the tunnel and segment 1 sends everything directly.
    // _refresh and the handler below rely on these positions; the labels come later from
    // _retranslate.
    _mode->setSegments({{QString(), Icon(u"public"_s, IconStyle::filled)},
                        {QString(), Icon(u"north_east"_s, IconStyle::filled)}});
    layout->addWidget(_mode);
    connect(_mode, &SegmentedButton::currentIndexChanged, this,
            [this](int index) { fireAndForget(_changeMode(index == 1), u"routing mode"_s); });

    _directWarning = new QWidget(column);
    auto* warningRow = new QHBoxLayout(_directWarning);
    warningRow->setContentsMargins(4, 0, 4, 0);
    warningRow->setSpacing(10);
    auto* warningIcon = new IconView(Icon(u"warning"_s, IconStyle::filled), 20, _directWarning);
    warningIcon->setColor(status_colors::amber);
    warningRow->addWidget(warningIcon, 0, Qt::AlignTop);
    auto* warningText = new ThemedLabel(QString(), TextStyle::bodySmall, _directWarning);
    warningText->setColorRole(theme_color::muted);
    _directWarningText = warningText;
    _directWarningText->setObjectName(u"policies-direct-warning"_s);
    _directWarningText->setWordWrap(true);
    warningRow->addWidget(_directWarningText, 1);
    layout->addWidget(_directWarning);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 4, 0, 0);
    _rulesLabel = new ThemedLabel(QString(), TextStyle::titleSmall, column);
    _rulesLabel->setColorRole(theme_color::muted);
    header->addWidget(_rulesLabel, 1);
    _addRule = new QPushButton(column);
    _addRule->setObjectName(u"policies-add-rule"_s);
    _addRule->setProperty("variant", u"text"_s);
    _addRule->setCursor(Qt::PointingHandCursor);
    header->addWidget(_addRule);
    layout->addLayout(header);
    connect(_addRule, &QPushButton::clicked, this,
            [this] { fireAndForget(_editRule(std::nullopt), u"new rule"_s); });

    _noRules = new ThemedLabel(QString(), TextStyle::bodyMedium, column);
    _noRules->setObjectName(u"policies-no-rules"_s);
    _noRules->setColorRole(theme_color::muted);
    _noRules->setAlignment(Qt::AlignCenter);
    _noRules->setWordWrap(true);
    _noRules->setContentsMargins(0, 16, 0, 16);
    layout->addWidget(_noRules);

    _rows = new QVBoxLayout;
    _rows->setSpacing(8);
    layout->addLayout(_rows);
    // Takes the switches of the category rows as one column; _refresh hands it the present ones
    // each time.
    _rowFocus = new RovingFocus(this);

    // The personal rules: one painted list, thousands of rules costing the rows in view.
    _ruleModel = new RuleListModel(this);
    _ruleList = new RuleListView(*_ruleModel, column);
    layout->addWidget(_ruleList);
    // The rule is copied out of the model before the coroutine waits: a refresh during the dialog
    // can reorder the rows, and the row number would then mean another rule.
    connect(_ruleList, &RuleListView::editRequested, this,
            [this](int row) { fireAndForget(_editRule(_ruleModel->rule(row)), u"edit rule"_s); });
    connect(_ruleList, &RuleListView::deleteRequested, this, [this](int row) {
        fireAndForget(_removeRule(_ruleModel->rule(row).domain()), u"delete rule"_s);
    });

    auto* legend = new QWidget(column);
    legend->setObjectName(u"policies-legend"_s);
    auto* legendFlow = new FlowLayout(legend, 16, 6);
    // These three entries are matched by position with the texts in _retranslate and the colours
    // in _applyTheme. Both of those are arrays of three, indexed by label, so an entry added here
    // needs one in each.
    for (const char* iconName : {"public", "north_east", "block"}) {
        auto* entry = new QWidget(legend);
        auto* entryRow = new QHBoxLayout(entry);
        entryRow->setContentsMargins(0, 0, 0, 0);
        entryRow->setSpacing(4);
        entryRow->addWidget(
            new IconView(Icon(QString::fromLatin1(iconName), IconStyle::filled), 14, entry));
        auto* label = new QLabel(entry);
        entryRow->addWidget(label);
        _legendLabels.append(label);
        legendFlow->addWidget(entry);
    }
    layout->addSpacing(4);
    layout->addWidget(legend);
    layout->addStretch(1);
    _scroll->setWidget(column);

    connect(_policy, &PolicyProvider::changed, this, &PoliciesView::_refresh);
    connect(&split, &SplitTunnelProvider::changed, this, &PoliciesView::_refresh);
    // The texts are written again as well, because the info paragraph carries a theme colour
    // inside its HTML.
    bindTheme(this, [this](const TavrikTheme&) {
        _applyTheme();
        _retranslate();
    });
    bindTexts(this, [this](const AppLocalizations&) { _retranslate(); });
    // After the first frame: the categories are read fresh when the view opens.
    QTimer::singleShot(0, this,
                       [this] { fireAndForget(_refreshQuietly(_policy), u"policy status"_s); });
}

PoliciesView::~PoliciesView() = default;

// Reads the status anew and logs a failure instead of passing it on, so callers can await it
// without a handler of their own. Being static, it does not need the view.
QCoro::Task<> PoliciesView::_refreshQuietly(QPointer<PolicyProvider> policy) {
    if (!policy) {
        co_return;
    }
    try {
        co_await policy->refresh();
    } catch (const std::exception& error) {
        // The engine cannot be used now; the provider's poll tries again.
        policiesLog.line(u"policy status not read: %1"_s, QString::fromUtf8(error.what()));
    }
}

// Brings the whole page in line with the providers, in a fixed order: mode, category rows, focus
// and tab order, then the personal rules. It is also the way to undo a control the user has moved
// when the change was refused or cancelled.
void PoliciesView::_refresh() {
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t) {
        return;
    }
    const bool direct = _policy->isDirectAllMode();
    {
        // Writing the mode into the control would otherwise emit currentIndexChanged and start
        // _changeMode as if the user had tapped.
        const QSignalBlocker quiet(_mode);
        _mode->setCurrentIndex(direct ? 1 : 0);
    }
    _directWarning->setVisible(direct);

    const PolicyStatus& status = _policy->status();
    const QList<PersonalRule> rules = _policy->personal();
    // The text about having no rules needs all three to hold: the policy is not active, there is
    // no category and there is no personal rule.
    _noRules->setVisible(!status.active() && status.categories().isEmpty() && rules.isEmpty());

    // Rows are kept and updated in place, so a switch or a button with the focus stays.
    QList<PolicyRow*> wanted;
    QHash<QString, QPointer<PolicyRow>> kept;
    // Finds the row kept under a key or makes one, and notes it as still wanted. make runs for a
    // new row alone, so controls and connections are added once and not on each refresh.
    const auto rowFor = [&](const QString& key, const std::function<void(PolicyRow*)>& make) {
        PolicyRow* row = _rowsByKey.value(key);
        if (!row) {
            row = new PolicyRow(_scroll->widget());
            make(row);
        }
        kept.insert(key, row);
        wanted.append(row);
        return row;
    };
    for (const PolicyCategory& category : status.categories()) {
        const QString code = category.code();
        PolicyRow* row = rowFor(u"category:"_s + code, [this, code](PolicyRow* made) {
            auto* toggle = new ToggleSwitch;
            toggle->setObjectName(u"policies-category-"_s + code);
            made->addControl(toggle);
            // Connected to clicked, which a programmatic setChecked does not emit; the status
            // written into the switch below therefore starts no new change. The code is captured
            // by value because the handler lives as long as the row.
            connect(toggle, &QAbstractButton::clicked, this, [this, code](bool on) {
                fireAndForget(_setCategory(code, on), u"policy category"_s);
            });
        });
        // The chip shows the action in force: an override if the category has one, otherwise its
        // default.
        row->set(_catIcon(code), category.name(), category.description(),
                 category.actionOverride().isEmpty() ? category.defaultAction()
                                                     : category.actionOverride());
        // Safe only because the row was made above with the switch as its first control.
        auto* toggle = static_cast<ToggleSwitch*>(row->controls.value(0));
        toggle->setAccessibleName(category.name());
        if (toggle->isChecked() != category.isOn()) {
            toggle->setChecked(category.isOn(), toggle->isVisible());
        }
    }
    // Rows whose category is gone are deleted before the placing below. Deleting a widget also
    // takes it out of its layout, so the positions close up: with A, B, C shown and B gone, C is
    // already found at index 1.
    for (auto it = _rowsByKey.begin(); it != _rowsByKey.end(); ++it) {
        if (it.value() && !kept.contains(it.key())) {
            delete it.value().data();
        }
    }
    _rowsByKey = kept;
    // A row shown in a column that is laid out lays the whole column out again: the column is
    // laid out once, after the last row.
    QLayout* column = _scroll->widget()->layout();
    column->setEnabled(false);
    for (int index = 0; index < wanted.size(); ++index) {
        PolicyRow* row = wanted[index];
        const QLayoutItem* there = _rows->itemAt(index);
        // Only a row out of place is moved. With A and B shown and X wanted first, X is inserted
        // at 0 and A and B are then found where they belong, untouched.
        if (!there || there->widget() != row) {
            _rows->removeWidget(row);
            _rows->insertWidget(index, row);
        }
        row->show();
    }
    column->setEnabled(true);
    // Lays the column out now instead of at the next event, so the rows have their places at once.
    column->activate();
    QList<QWidget*> toggles;
    for (PolicyRow* row : std::as_const(wanted)) {
        toggles.append(row->controls);
    }
    _rowFocus->setColumn(toggles);
    // Category rows come after the list was made: Tab meets them before it, in reading order.
    QWidget* before = _addRule;
    // Chains the focus from the add button through the switches to the list. With switches A and B
    // the order is add, A, B, list; with none, the list follows the button directly.
    for (QWidget* toggle : std::as_const(toggles)) {
        QWidget::setTabOrder(before, toggle);
        before = toggle;
    }
    QWidget::setTabOrder(before, _ruleList);

    _ruleModel->setRules(rules, _policy->unsavedDomains());
    _ruleList->setVisible(_ruleModel->count() > 0);
    // The wish stays in _revealDomain until the model has the rule, so a refresh that comes before
    // the rule has arrived does not lose it.
    if (!_revealDomain.isEmpty() && _ruleModel->rowOf(_revealDomain) >= 0) {
        // A rule just saved is shown where it landed, however far down the list: once the
        // scroll area has taken the list's new height.
        QMetaObject::invokeMethod(
            _ruleList,
            [list = _ruleList, domain = std::exchange(_revealDomain, QString())] {
                // The exchange clears the wish, so the list scrolls once. The row is looked up
                // again here because the rules may have changed before the queued call runs.
                list->reveal(list->model().rowOf(domain));
            },
            Qt::QueuedConnection);
    }
}

void PoliciesView::_retranslate() {
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t) {
        return;
    }
    const TavrikTheme& theme = TavrikTheme::of(this);
    // The label shows rich text, so the translated strings are escaped; a "<" or "&" in them would
    // otherwise be read as markup. The three-argument arg fills all places in one pass, so a
    // percent sign in a text is not taken for a place.
    _info->setText(u"<b>%1</b><span style=\"color:%2\">%3</span>"_s.arg(
        t->rtTrafficRulesTitle().toHtmlEscaped(), theme.colors.onSurfaceVariant.name(),
        t->rtTrafficRulesBody().toHtmlEscaped()));
    _mode->setSegmentLabel(0, t->rtModeTunnelAll());
    _mode->setSegmentLabel(1, t->rtModeDirectAll());
    _directWarningText->setText(t->rtModeDirectAllActive());
    _rulesLabel->setText(t->rtRules());
    _addRule->setText(t->rtAddRule());
    _addRule->setAccessibleName(t->rtAddRuleTitle());
    _ruleList->setAccessibleName(t->rtRules());
    _noRules->setText(t->rtNoRules());
    const QString legend[] = {t->rtViaVpn(), t->rtDirect(), t->rtBlock()};
    for (int i = 0; i < _legendLabels.size(); ++i) {
        _legendLabels[i]->setText(legend[i]);
    }
    // Needed after the fixed texts because _refresh does nothing while no texts are available;
    // this call fills the page once they are.
    _refresh();
}

// Sets the fonts and colours that do not follow the theme by themselves: the plain QLabels of the
// legend with their icons, and the info paragraph.
void PoliciesView::_applyTheme() {
    const TavrikTheme& theme = TavrikTheme::of(this);
    const QColor colours[] = {theme.colors.onSurface, theme.colors.onSurfaceVariant,
                              theme.colors.error};
    for (int i = 0; i < _legendLabels.size(); ++i) {
        QLabel* label = _legendLabels[i];
        label->setFont(theme.font(TextStyle::labelSmall, 600));
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, colours[i]);
        label->setPalette(palette);
        // Each legend entry is a small widget holding one icon and one label, so the label's
        // parent leads to the matching icon.
        if (auto* icon = label->parentWidget()->findChild<IconView*>()) {
            icon->setColor(colours[i]);
        }
    }
    _info->setFont(theme.font(TextStyle::bodyMedium));
}

// Asks the provider to switch a category and then redraws from its status. There are two kinds of
// failure, a text returned by the engine and an exception, and both lead to a fresh read of the
// status.
QCoro::Task<> PoliciesView::_setCategory(QString code, bool on) {
    QPointer self(this);
    const QPointer<PolicyProvider> policy = _policy;
    if (!policy) {
        co_return;
    }
    bool failed = false;
    try {
        // An engine refusal answers a text and reads nothing; the switch goes back below.
        failed = (co_await policy->setCategoryEnabled(code, on)).has_value();
    } catch (const std::exception& error) {
        policiesLog.line(u"category %1 not switched: %2"_s, code, QString::fromUtf8(error.what()));
        // Carried out in a flag because co_await is not allowed inside a catch handler.
        failed = true;
    }
    if (failed) {
        co_await _refreshQuietly(policy);
    }
    // The switch shows what the status says, not what was tapped.
    if (self) {
        // Needed even when the status did not change: the click has already moved the switch, and
        // this puts it back after a refusal.
        self->_refresh();
    }
}

// Changes the routing mode: a question first when going direct, then the provider, then the
// reconnect. Going back to the tunnel asks nothing.
QCoro::Task<> PoliciesView::_changeMode(bool direct) {
    QPointer self(this);
    const QPointer<PolicyProvider> policy = _policy;
    const QPointer<TunnelProvider> tunnel = _tunnel;
    const AppLocalizations* t = AppLocalizations::of(this);
    // A tap on the mode already in force ends here, without a question or a reconnect.
    if (!policy || !t || direct == policy->isDirectAllMode()) {
        co_return;
    }
    if (direct) {
        const bool confirmed =
            co_await confirm(this, ConfirmOptions(t->rtModeWarnTitle(), t->rtModeWarnBody(),
                                                  t->rtModeWarnConfirm(), t->cancel()));
        if (!self) {
            co_return;
        }
        if (!confirmed) {
            // The control already shows the tapped segment; the refresh sets it back to the mode
            // still in force.
            _refresh();
            co_return;
        }
    }
    // The provider is tested again because the question may have stayed open for a long time.
    if (!policy) {
        co_return;
    }
    // Taken before the wait, so that a failure to save can still be told in the window after the
    // view is gone.
    const QPointer<QWidget> window = this->window();
    bool saved = true;
    try {
        co_await policy->setRoutingMode(direct ? kDirectAll : kTunnelAll);
    } catch (const std::exception& error) {
        // The mode is in force here already; only keeping it on the account failed.
        policiesLog.line(u"routing mode not saved: %1"_s, QString::fromUtf8(error.what()));
        saved = false;
        _tellNotSaved(window);
    }
    if (!self) {
        co_return;
    }
    _refresh();
    // When saving failed, the message about it has just been shown; passing saved as false keeps
    // the reconnect message from following it. The reconnect itself takes place either way.
    co_await _reconnectForMode(self, tunnel, saved);
}

// Does nothing when the tunnel is down. tell decides about the message alone, not about the
// reconnect.
QCoro::Task<> PoliciesView::_reconnectForMode(QPointer<PoliciesView> view,
                                              QPointer<TunnelProvider> tunnel, bool tell) {
    if (!view || !tunnel || !tunnelIsUp(*tunnel)) {
        co_return;
    }
    if (const AppLocalizations* t = AppLocalizations::of(view); t && tell) {
        showShortMessage(view, t->reconnectingApply());
    }
    co_await _reconnect(view, tunnel);
}

// Brings a changed personal rule into a running tunnel, whatever its action. There are three
// outcomes: nothing when the tunnel is down, a message alone when the system-wide tunnel is on,
// and a reconnect otherwise. tell false leaves out the message and nothing else.
QCoro::Task<> PoliciesView::_applyBypass(QPointer<PoliciesView> view,
                                         QPointer<TunnelProvider> tunnel, bool tell) {
    if (!view || !tunnel || !tunnelIsUp(*tunnel)) {
        co_return;
    }
    const AppLocalizations* t = AppLocalizations::of(view);
    if (!t) {
        co_return;
    }
    if (tunnel->desktopVpnEnabled()) {
        // The system-wide tunnel takes the split lists as they change.
        if (tell) {
            showShortMessage(view, t->ruleAppliedLive());
        }
        co_return;
    }
    if (tell) {
        showShortMessage(view, t->reconnectingApply());
    }
    co_await _reconnect(view, tunnel);
}

// Static and bound to the window instead of the view. The callers take the window before they
// wait, and its QPointer turns null if the window closes meanwhile.
void PoliciesView::_tellNotSaved(QPointer<QWidget> window) {
    // Told also when the view went away meanwhile: the change is in force here but not on the
    // account, and the next sync with the account undoes it.
    if (!window) {
        return;
    }
    if (const AppLocalizations* t = AppLocalizations::of(window)) {
        if (MessageHost* host = MessageHost::of(window)) {
            host->showMessage(t->rtRuleNotSaved());
        }
    }
}

// Disconnects and connects again. A failed disconnect is logged and does not stop the connect;
// callers have checked the tunnel before, so it is not tested ahead of the first wait.
QCoro::Task<> PoliciesView::_reconnect(QPointer<PoliciesView> view,
                                       QPointer<TunnelProvider> tunnel) {
    try {
        co_await tunnel->disconnect();
    } catch (const std::exception& error) {
        // The tunnel has settled as disconnected all the same.
        policiesLog.line(u"disconnect before reconnect failed: %1"_s,
                         QString::fromUtf8(error.what()));
    }
    if (view && tunnel) {
        co_await tunnel->connect();
    }
}

// The domain is taken by value, since the model row it came from disappears with the removal.
// Nothing is redrawn here: the provider's change signal leads to _refresh.
QCoro::Task<> PoliciesView::_removeRule(QString domain) {
    QPointer self(this);
    const QPointer<PolicyProvider> policy = _policy;
    const QPointer<TunnelProvider> tunnel = _tunnel;
    if (!policy) {
        co_return;
    }
    const QPointer<QWidget> window = this->window();
    bool saved = true;
    try {
        co_await policy->removePersonalRule(domain);
    } catch (const std::exception& error) {
        // Gone from the rules in force; only keeping the change failed.
        policiesLog.line(u"rule removal not saved: %1"_s, QString::fromUtf8(error.what()));
        saved = false;
        _tellNotSaved(window);
    }
    co_await _applyBypass(self, tunnel, saved);
}

// Runs the rule dialog and stores its answer: no rule means a new one, a given rule is edited. The
// dialog checks for duplicates before it closes, and the provider's own answer is checked again
// afterwards, because rules can change in between. After that the change is applied to a running
// tunnel.
QCoro::Task<> PoliciesView::_editRule(std::optional<PersonalRule> rule) {
    QPointer self(this);
    const QPointer<PolicyProvider> policy = _policy;
    const QPointer<TunnelProvider> tunnel = _tunnel;
    Navigator* navigator = Navigator::of(this);
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!policy || !navigator || !t) {
        co_return;
    }
    // Empty for a new rule. For an edit it is the key of the rule to replace, and it also keeps
    // the duplicate test from finding the edited rule itself.
    const QString editedDomain = rule ? rule->domain() : QString();
    // The message host outlives this view: a failure is told after a segment switch too.
    const QPointer<QWidget> window = this->window();

    auto* dialog = new Dialog;
    dialog->setObjectName(u"policies-rule-dialog"_s);
    const QString title = rule ? t->rtEditRule() : t->rtAddRuleTitle();
    dialog->setTitle(title);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* field = new TextField(QString(), content);
    field->setObjectName(u"policies-rule-value"_s);
    field->setHint(t->rtRuleValueHint());
    // Named as the dialog is, for a new rule or the one edited; the example is its description.
    field->lineEdit()->setAccessibleName(spokenText(title));
    field->lineEdit()->setAccessibleDescription(spokenText(t->rtRuleValueHint()));
    field->lineEdit()->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoPredictiveText |
                                           Qt::ImhNoAutoUppercase);
    field->setText(editedDomain);
    column->addWidget(field);
    auto* actionLabel = new ThemedLabel(t->rtRuleAction(), TextStyle::labelMedium, content);
    actionLabel->setColorRole(theme_color::muted);
    column->addWidget(actionLabel);
    auto* action = new SegmentedButton(content);
    action->setObjectName(u"policies-rule-action"_s);
    action->setSegments({{t->rtViaVpn(), std::nullopt},
                         {t->rtDirect(), std::nullopt},
                         {t->rtBlock(), std::nullopt}});
    action->setAccessibleName(t->rtRuleAction());
    // A new rule starts on bypass. An action the list does not know gives -1 and falls back to
    // segment 1, which is bypass too; a block rule opens on segment 2.
    const qsizetype start = kRuleActions.indexOf(rule ? rule->action() : PersonalRule::kBypass);
    action->setCurrentIndex(start >= 0 ? int(start) : 1);
    column->addWidget(action);
    auto* hint = new ThemedLabel(t->rtRuleHint(), TextStyle::bodySmall, content);
    hint->setColorRole(theme_color::muted);
    hint->setWordWrap(true);
    column->addWidget(hint);
    dialog->setContent(content);
    QPushButton* cancel =
        dialog->addButton(t->cancel(), Dialog::ButtonStyle::text, u"policies-rule-cancel"_s);
    QPushButton* save =
        dialog->addButton(t->save(), Dialog::ButtonStyle::filled, u"policies-rule-save"_s);
    QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog] { dialog->pop(); });
    const QString duplicate = t->rtRuleExists();
    // Shared by the save button and the Return key. An empty value is let through and closes the
    // dialog; the test after the wait then drops it without storing anything.
    const auto trySave = [dialog, field, action, policy, editedDomain, duplicate] {
        // A value another rule has would be refused: the dialog stays and says so.
        const QString value = field->text().trimmed();
        if (!value.isEmpty() && policy && policy->hasOtherRule(value, editedDomain)) {
            field->setErrorText(duplicate);
            return;
        }
        const qsizetype index = action->currentIndex();
        // The text goes out as typed and is trimmed by the receiver below. An index outside the
        // list would give bypass.
        dialog->pop(RuleAnswer(field->text(), kRuleActions.value(index, PersonalRule::kBypass)));
    };
    QObject::connect(save, &QPushButton::clicked, dialog, trySave);
    QObject::connect(field, &TextField::returnPressed, dialog, trySave);
    // The error goes away with the first edit, and the example is put back as the field's spoken
    // description.
    QObject::connect(field, &TextField::textEdited, dialog, [field, t] {
        if (field->hasError()) {
            field->setErrorText(QString());
            field->lineEdit()->setAccessibleDescription(spokenText(t->rtRuleValueHint()));
        }
    });
    dialog->setInitialFocus(field->lineEdit());

    // The coroutine rests here while the dialog is open. Closing it without an answer, as the
    // cancel button does, gives no value, which is then handled like an empty one.
    const std::optional<RuleAnswer> answer = co_await navigator->push<RuleAnswer>(dialog);
    const QString value = answer ? answer->value.trimmed() : QString();
    // The rule is changed even when the view went away meanwhile: the dialog was saved.
    if (value.isEmpty() || !policy) {
        co_return;
    }
    if (self) {
        // Set before the provider is called, because its change signal can run _refresh during the
        // save, and that is where the wish is used up.
        self->_revealDomain = value.toLower();
    }
    std::optional<QString> refused;
    bool saved = true;
    try {
        if (rule) {
            // The old domain is passed along because the value itself may have been edited; the
            // provider replaces that rule instead of adding a second one.
            refused = co_await policy->replacePersonalRule(editedDomain, value, answer->action);
        } else {
            refused = co_await policy->addPersonalRule(value, answer->action);
        }
    } catch (const std::exception& error) {
        // In force already; only keeping the rules failed.
        policiesLog.line(u"rule not saved: %1"_s, QString::fromUtf8(error.what()));
        saved = false;
        _tellNotSaved(window);
    }
    // An empty optional does not equal the constant, so a stored rule passes on. A duplicate ends
    // here without a reconnect, as no rule was changed.
    if (refused == PolicyProvider::kDuplicate) {
        // Another rule took the value while the dialog was closing.
        if (self) {
            self->_revealDomain.clear();
            showShortMessage(self, duplicate);
        }
        co_return;
    }
    if (saved && !refused && window) {
        // Nothing is drawn for a rule saved: a screen reader is told, wherever its focus is.
        if (const AppLocalizations* told = AppLocalizations::of(window)) {
            announce(window, told->rtRuleSaved(value.toLower()));
        }
    }
    // The tunnel is brought up to date even when saving to the account failed, because the rule is
    // in force here; saved then merely silences the second message.
    co_await _applyBypass(self, tunnel, saved);
}
