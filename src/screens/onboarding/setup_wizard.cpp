/*
 * Asks a fixed list of questions one page at a time and turns the picks into tunnel settings at
 * the end. A clicked tile hands its value to `_answer`, which stores it in `_answers` under the
 * question's index; `_goTo` changes `_step`, slides the strip and moves the focus. Both then call
 * `_refresh`, which derives the progress, the button states and the summary from `_step` and
 * `_answers` alone. Nothing reaches the tunnel until the last page's button runs `_finish`, a
 * static coroutine that works on a copy of the answers and on guarded pointers, because the wizard
 * may be gone when a wait ends. Widgets are built without texts; `_applyTexts` fills them in and
 * can run again for another language.
 */
#include "screens/onboarding/setup_wizard.h"

#include "core/failure_text.h"
#include "core/tagged_log.h"
#include "l10n/app_localizations.h"
#include "platform/settings_store.h"
#include "services/tunnel/tunnel_provider.h"
#include "theme/layout.h"
#include "theme/tavrik_theme.h"
#include "toolkit/back_button.h"
#include "toolkit/bindings.h"
#include "toolkit/busy_button.h"
#include "toolkit/divider_line.h"
#include "toolkit/easing.h"
#include "toolkit/icon_view.h"
#include "toolkit/message_host.h"
#include "toolkit/motion.h"
#include "toolkit/navigator.h"
#include "toolkit/painted_button.h"
#include "toolkit/themed_label.h"
#include "widgets/dns_presets.h"

#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

const TaggedLog wizardLog(u"[setup_wizard] "_s);

constexpr int kMaxContentWidth = 640;
constexpr int kPadding = 24;
// Shared by the progress bar and the page strip, so the two start and end a step together.
constexpr auto kPageMotion = std::chrono::milliseconds(220);

using Message = QString (AppLocalizations::*)() const;

// `value` is what lands in `_answers` and what `_refresh` compares to find the title again, so the
// values within one question must differ. Titles and hints are member pointers rather than
// strings, so they can be resolved again against another language. A null `hint` means the tile
// shows its title only.
struct Choice {
    QString id;
    QVariant value;
    Message title;
    Message hint = nullptr;
};

// `key` becomes part of the object names of the page and its tiles. The icon does not appear on
// the question page; it marks the question's row in the summary.
struct Question {
    QString key;
    Message title;
    Message body;
    QString icon;
    IconStyle iconStyle;
    QList<Choice> choices;
};

// An unknown key gives a null string. Wrapped in a QVariant that still counts as valid, and so as
// an answer, which is why the keys used in `questions()` must exist among the presets.
QString presetAddress(const QString& key) {
    for (const DnsPreset& preset : dnsPresets()) {
        if (preset.key == key) {
            return preset.address;
        }
    }
    return {};
}

// The questions in the order they are asked; their answers in `_answers` share the index.
const QList<Question>& questions() {
    // Built once, on the first call, preset addresses included, and kept until the program ends;
    // each QuestionPage holds a reference into it. The order is a contract: `answers()` reads
    // fixed positions 0 to 4 and `kQuestionCount` sizes the array, so adding or moving a question
    // means changing those too.
    static const QList<Question> list{
        {u"region"_s,
         &AppLocalizations::wizardRegionTitle,
         &AppLocalizations::wizardRegionBody,
         u"shield"_s,
         IconStyle::outlined,
         {{u"restrictive"_s, true, &AppLocalizations::wizardRegionRestrictive,
           &AppLocalizations::wizardRegionRestrictiveHint},
          {u"standard"_s, false, &AppLocalizations::wizardRegionStandard,
           &AppLocalizations::wizardRegionStandardHint}}},
        {u"wifi"_s,
         &AppLocalizations::wizardWifiTitle,
         &AppLocalizations::wizardWifiBody,
         u"wifi"_s,
         IconStyle::filled,
         {{u"yes"_s, true, &AppLocalizations::wizardWifiYes},
          {u"no"_s, false, &AppLocalizations::wizardWifiNo}}},
        {u"autostart"_s,
         &AppLocalizations::wizardAutostartTitle,
         &AppLocalizations::wizardAutostartBody,
         u"rocket_launch"_s,
         IconStyle::outlined,
         {{u"yes"_s, true, &AppLocalizations::wizardAutostartYes},
          {u"no"_s, false, &AppLocalizations::wizardAutostartNo}}},
        {u"dns"_s,
         &AppLocalizations::wizardDnsTitle,
         &AppLocalizations::wizardDnsBody,
         u"dns"_s,
         IconStyle::outlined,
         {{u"cloudflare"_s, presetAddress(u"cloudflare"_s), &AppLocalizations::wizardDnsCloudflare},
          {u"quad9"_s, presetAddress(u"quad9"_s), &AppLocalizations::wizardDnsQuad9},
          {u"adguard"_s, presetAddress(u"adguard"_s), &AppLocalizations::wizardDnsAdguard},
          {u"google"_s, presetAddress(u"google"_s), &AppLocalizations::wizardDnsGoogle}}},
        {u"auto-connect"_s,
         &AppLocalizations::wizardAutoConnectTitle,
         &AppLocalizations::wizardAutoConnectBody,
         u"power_settings_new"_s,
         IconStyle::filled,
         {{u"yes"_s, true, &AppLocalizations::wizardAutoConnectYes},
          {u"no"_s, false, &AppLocalizations::wizardAutoConnectNo}}},
    };
    return list;
}

ThemedLabel* wrappedLabel(TextStyle style, QWidget* parent) {
    auto* label = new ThemedLabel(QString(), style, parent);
    label->setWordWrap(true);
    // Plain text keeps Qt from guessing at rich text, so a string holding markup characters is
    // shown as written.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// An invalid variant marks a question nobody answered. A "no" is a valid variant holding false, so
// it comes out as an engaged optional with false inside, not as nullopt.
std::optional<bool> boolAnswer(const QVariant& value) {
    return value.isValid() ? std::optional(value.toBool()) : std::nullopt;
}

// The engine's message of a refused autostart switch, or none when it went through. The provider
// keeps the refusal as its error text and puts the old value back.
std::optional<QString> autostartRefusal(const TunnelProvider& tunnel, bool wanted,
                                        const std::optional<QString>& errorBefore) {
    // Success needs both the wanted value and an unchanged error. Comparing with the earlier
    // error, instead of asking for none, keeps an old message that was already there from being
    // read as a refusal of this switch.
    if (tunnel.autostart() == wanted && tunnel.error() == errorBefore) {
        return std::nullopt;
    }
    // A value that was put back without any error text still returns an engaged optional, holding
    // an empty string, so the caller counts it as a failure.
    return tunnel.error().value_or(QString());
}

} // namespace

namespace setup_wizard_detail {

// The thin bar under the top bar that fills with the steps.
class ProgressLine : public QWidget {
public:
    explicit ProgressLine(QWidget* parent)
        : QWidget(parent) {
        setObjectName(u"wizard-progress"_s);
        setFixedHeight(3);
        _motion.setDuration(int(kPageMotion.count()));
        _motion.setEasingCurve(easing::easeOutCubicCurve());
        QObject::connect(&_motion, &QVariantAnimation::valueChanged, this,
                         [this](const QVariant& value) {
                             // The animation drives only the drawn fraction; `_value` already
                             // holds the target.
                             _shown = value.toReal();
                             update();
                         });
    }

    // The fraction last asked for, which runs ahead of the bar on screen while it is still moving.
    qreal value() const { return _value; }

    void setValue(qreal value) {
        _value = value;
        _motion.stop();
        // Without motion, or while hidden, the bar jumps. The first call comes from the wizard's
        // constructor, before anything is visible, so the bar opens at its first mark instead of
        // growing to it.
        if (!Motion::enabled() || !isVisible()) {
            _shown = value;
            update();
            return;
        }
        // Starts from what is drawn, not from the previous target. If a move from 2/6 to 3/6 is
        // interrupted at 0.4, the next one goes on from 0.4 without a jump.
        _motion.setStartValue(_shown);
        _motion.setEndValue(value);
        _motion.start();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const TavrikTheme& theme = TavrikTheme::of(this);
        QPainter painter(this);
        painter.fillRect(rect(), TavrikTheme::withOpacity(theme.colors.primary, 0.16));
        // At a width of 600 and a shown fraction of 0.5 this is 300 pixels from the left;
        // `visualRect` then mirrors it in a right-to-left layout, so the bar fills from the right.
        QRect filled(0, 0, int(std::round(width() * _shown)), height());
        painter.fillRect(QStyle::visualRect(layoutDirection(), rect(), filled),
                         theme.colors.primary);
    }

private:
    QVariantAnimation _motion;
    // The target of the last `setValue`.
    qreal _value = 0;
    // The fraction painted now; it catches up with `_value` as the animation runs.
    qreal _shown = 0;
};

// The pages side by side, one window wide each; only the buttons move between them.
class PageStrip : public QWidget {
public:
    explicit PageStrip(QWidget* parent)
        : QWidget(parent) {
        setObjectName(u"wizard-pages"_s);
        _motion.setDuration(int(kPageMotion.count()));
        _motion.setEasingCurve(easing::easeOutCubicCurve());
        QObject::connect(&_motion, &QVariantAnimation::valueChanged, this,
                         [this](const QVariant& value) {
                             // Fractional while a move runs: 1.25 means a quarter of the way from
                             // page 1 to page 2.
                             _position = value.toReal();
                             _layoutPages();
                         });
    }

    // The order of the calls gives each page its index, and `_goTo` passes the step as that index,
    // so the question pages must be added in order and the summary page last. Laying out at once
    // also hides a page that is not the current one.
    void addPage(QWidget* page) {
        page->setParent(this);
        _pages.append(page);
        _layoutPages();
    }

    // Null for an index outside the list.
    QWidget* page(int index) const { return _pages.value(index); }

    void moveTo(int index) {
        // Set before any layout runs, because `_layoutPages` shows the target page even while it
        // is still a full width away. The range is not checked here; `_goTo` does that.
        _target = index;
        _motion.stop();
        if (!Motion::enabled() || !isVisible()) {
            _position = index;
            _layoutPages();
            return;
        }
        // Starts from the current position, so a second press in the middle of a move carries on
        // from where the pages stand.
        _motion.setStartValue(_position);
        _motion.setEndValue(qreal(index));
        _motion.start();
    }

protected:
    // Pages are placed by hand, without a layout, so each size change has to place them again.
    // Working from `_position` keeps a running move at the same fraction in the new width.
    void resizeEvent(QResizeEvent*) override { _layoutPages(); }

private:
    void _layoutPages() {
        const qreal direction = isRightToLeft() ? -1.0 : 1.0;
        for (qsizetype i = 0; i < _pages.size(); ++i) {
            // With a width of 600 and a position of 1.25, page 1 stands at -150 and page 2 at 450.
            // Right to left the signs flip to 150 and -450, so later pages come in from the left.
            const qreal offset = (qreal(i) - _position) * width() * direction;
            QWidget* page = _pages.at(i);
            page->setGeometry(int(std::round(offset)), 0, width(), height());
            // A page out of sight is hidden, so Tab never lands on it; the one coming in shows
            // from the start of its move, so it can take the focus at once.
            page->setVisible(std::abs(qreal(i) - _position) < 1.0 || i == _target);
        }
    }

    QList<QWidget*> _pages;
    QVariantAnimation _motion;
    qreal _position = 0;
    // The page being moved to, or the one at rest once the move is over.
    qsizetype _target = 0;
};

// One answer of a question: a flat card with a radio mark, its title and an optional hint. The
// tiles of a question form an exclusive group, so picking one unmarks the others.
class ChoiceTile : public PaintedButton {
public:
    // Room round the card for the focus ring, inside the tile so nothing clips it.
    static constexpr int kRingRoom = 3;

    ChoiceTile(QVariant value, QWidget* parent)
        : PaintedButton(parent)
        , _value(std::move(value))
        , _radio(new IconView(Icon(u"radio_button_unchecked"_s, IconStyle::filled), 24, this))
        , _title(wrappedLabel(TextStyle::bodyLarge, this))
        , _hint(wrappedLabel(TextStyle::bodySmall, this)) {
        // Checkable so that the button group can mark one tile and unmark the rest.
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        // A button would keep the width of its one-line texts; the tile wraps them instead, so
        // a long answer never widens the page beyond the window.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
        _title->setTextStyle(TextStyle::bodyLarge, 600);
        _hint->setColorRole(theme_color::muted);
        for (QWidget* child : {static_cast<QWidget*>(_radio), static_cast<QWidget*>(_title),
                               static_cast<QWidget*>(_hint)}) {
            // The icon and labels cover most of the card; letting the mouse through them sends
            // hover and clicks to the tile itself.
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        auto* row = new QHBoxLayout(this);
        // The ring room is added to the card's own padding, giving 19 at the sides and 17 above
        // and below, because the card is painted that much inside the tile.
        row->setContentsMargins(16 + kRingRoom, 14 + kRingRoom, 16 + kRingRoom, 14 + kRingRoom);
        row->setSpacing(14);
        row->addWidget(_radio, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(_title);
        texts->addWidget(_hint);
        row->addLayout(texts, 1);
        // Follows `toggled` rather than `clicked`, so the tile that loses its mark to another one
        // in the group is redrawn as well.
        QObject::connect(this, &QAbstractButton::toggled, this, [this] { _applyMark(); });
        _applyMark();
    }

    const QVariant& value() const { return _value; }

    void setTexts(const QString& title, const QString& hint) {
        _title->setText(title);
        _hint->setText(hint);
        // A hidden label takes no room in the layout, so a tile without a hint is just as tall as
        // its title needs.
        _hint->setVisible(!hint.isEmpty());
        // The texts live in child labels and the button's own text stays unset, so a screen reader
        // has to be given them here.
        setAccessibleName(title);
        setAccessibleDescription(hint);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const TavrikTheme& theme = TavrikTheme::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool selected = isChecked();
        const qreal border = selected ? 1.6 : 1.0;
        // Half the border is added because a pen draws centred on its path. Selected, the inset is
        // 3 + 0.8 = 3.8, otherwise 3 + 0.5 = 3.5; both put the border's outer edge at 3, so the
        // card does not grow when picked.
        const qreal inset = kRingRoom + border / 2;
        const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
        QPainterPath shape;
        shape.addRoundedRect(box, 12, 12);
        painter.fillPath(shape, theme.cardColor);
        // The state tint goes over the card colour but under the border, which keeps its full
        // colour.
        painter.fillPath(shape, stateLayer(theme.colors.onSurface));
        painter.setPen(QPen(selected ? theme.colors.primary : theme.colors.outlineVariant, border));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(shape);
        if (isFocusVisible()) {
            QPainterPath ring;
            // Half the ring's width inward, so a stroke centred on the path ends at the tile's
            // edge instead of being cut off. The radius of 12 + 3 keeps the ring's corners running
            // along the card's.
            const qreal edge = kFocusRingWidth / 2;
            ring.addRoundedRect(QRectF(rect()).adjusted(edge, edge, -edge, -edge), 12 + kRingRoom,
                                12 + kRingRoom);
            paintFocusRing(painter, ring, theme);
        }
    }

private:
    void _applyMark() {
        const bool selected = isChecked();
        _radio->setIcon(Icon(selected ? u"radio_button_checked"_s : u"radio_button_unchecked"_s,
                             IconStyle::filled));
        _radio->setColorRole(selected ? ThemeColor(theme_color::primary)
                                      : ThemeColor(theme_color::muted));
        update();
    }

    QVariant _value;
    IconView* _radio;
    ThemedLabel* _title;
    ThemedLabel* _hint;
};

// A question: its title and explanation, then its choices, scrolling when the window is short.
class QuestionPage : public QScrollArea {
public:
    // The question is kept by reference and read again in `applyTexts`, so it must outlive the
    // page; the entries of the static list do.
    QuestionPage(const Question& question, std::function<void(const QVariant&)> onPick,
                 QWidget* parent = nullptr)
        : QScrollArea(parent)
        , _question(question)
        , _group(new QButtonGroup(this)) {
        setObjectName(u"wizard-page-"_s + question.key);
        setWidgetResizable(true);
        // The scroll area would otherwise be a Tab stop of its own ahead of the tiles.
        setFocusPolicy(Qt::NoFocus);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        // The tiles' ring room takes part of the side padding, so the cards line up with the text.
        column->setContentsMargins(kPadding - ChoiceTile::kRingRoom, 12,
                                   kPadding - ChoiceTile::kRingRoom, 16);
        column->setSpacing(0);
        _title = wrappedLabel(TextStyle::headlineSmall, content);
        _title->setObjectName(u"wizard-question-title"_s);
        _title->setTextStyle(TextStyle::headlineSmall, 700);
        _title->setContentsMargins(ChoiceTile::kRingRoom, 0, ChoiceTile::kRingRoom, 0);
        column->addWidget(_title);
        column->addSpacing(10);
        _body = wrappedLabel(TextStyle::bodyMedium, content);
        _body->setColorRole(theme_color::muted);
        _body->setContentsMargins(ChoiceTile::kRingRoom, 0, ChoiceTile::kRingRoom, 0);
        column->addWidget(_body);
        // The first tile brings 3 pixels of ring room above its card, so 21 here makes a visible
        // gap of 24.
        column->addSpacing(24 - ChoiceTile::kRingRoom);
        for (const Choice& choice : question.choices) {
            auto* tile = new ChoiceTile(choice.value, content);
            tile->setObjectName(u"wizard-choice-%1-%2"_s.arg(question.key, choice.id));
            // A QButtonGroup is exclusive by default, which gives the tiles their radio behaviour.
            _group->addButton(tile);
            _tiles.append(tile);
            column->addWidget(tile);
            // The ring room of two neighbouring tiles adds 3 + 3, so a spacing of 6 shows as 12
            // between the cards. The same spacing follows the last tile.
            column->addSpacing(12 - 2 * ChoiceTile::kRingRoom);
            // `clicked` fires for the tile the user presses, while `toggled` would also fire for
            // the one being unmarked and report its value. The value is captured by copy, so the
            // callback does not depend on the loop variable.
            QObject::connect(tile, &QAbstractButton::clicked, this,
                             [onPick, value = choice.value] { onPick(value); });
        }
        column->addStretch(1);
        setWidget(content);
    }

    // `_tiles` was filled in the order of `choices`, so one index serves both. The texts are
    // resolved through the member pointers on each call, so calling it again with other
    // localizations replaces them all.
    void applyTexts(const AppLocalizations& t) {
        _title->setText((t.*_question.title)());
        _body->setText((t.*_question.body)());
        for (qsizetype i = 0; i < _tiles.size(); ++i) {
            const Choice& choice = _question.choices.at(i);
            _tiles.at(i)->setTexts((t.*choice.title)(),
                                   choice.hint ? (t.*choice.hint)() : QString());
        }
    }

    // Null when the question has no choices.
    QWidget* firstTile() const { return _tiles.value(0); }

private:
    const Question& _question;
    QButtonGroup* _group;
    ThemedLabel* _title;
    ThemedLabel* _body;
    QList<ChoiceTile*> _tiles;
};

// The answers on the last page, in a faintly filled box; the saved-settings text when nothing was
// answered.
class SummaryBox : public QWidget {
public:
    struct Row {
        Icon icon;
        QString title;
        QString value;
    };

    explicit SummaryBox(QWidget* parent)
        : QWidget(parent)
        , _column(new QVBoxLayout(this)) {
        setObjectName(u"wizard-summary"_s);
        _column->setContentsMargins(16, 6, 16, 6);
        _column->setSpacing(0);
    }

    void setRows(const QList<Row>& rows, const QString& emptyText) {
        // The box is rebuilt from nothing each time. A layout item does not own its widget, so
        // both are deleted, the widget first because it is reached through the item.
        while (QLayoutItem* item = _column->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        if (rows.isEmpty()) {
            auto* empty = wrappedLabel(TextStyle::bodySmall, this);
            empty->setObjectName(u"wizard-summary-empty"_s);
            empty->setColorRole(theme_color::muted);
            empty->setText(emptyText);
            empty->setContentsMargins(0, 10, 0, 10);
            _column->addWidget(empty);
            return;
        }
        for (qsizetype i = 0; i < rows.size(); ++i) {
            // Dividers go between rows only: three rows get two lines, a single row none.
            if (i > 0) {
                _column->addWidget(new DividerLine(0, this));
            }
            _column->addWidget(_row(rows.at(i)));
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const TavrikTheme& theme = TavrikTheme::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Half a pixel inward, so the one-pixel border falls on whole pixels and is not cut at the
        // edge.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(theme.colors.outlineVariant, 1));
        painter.setBrush(TavrikTheme::withOpacity(theme.colors.onSurface, 0.03));
        painter.drawRoundedRect(box, 12, 12);
    }

private:
    QWidget* _row(const Row& row) {
        auto* line = new QWidget(this);
        line->setObjectName(u"wizard-summary-row"_s);
        auto* layout = new QHBoxLayout(line);
        layout->setContentsMargins(0, 12, 0, 12);
        layout->setSpacing(12);
        auto* icon = new IconView(row.icon, 20, line);
        layout->addWidget(icon, 0, Qt::AlignTop);
        auto* title = wrappedLabel(TextStyle::bodyMedium, line);
        title->setText(row.title);
        // Title and value share the spare width 3 to 2, and both wrap, so a long answer grows
        // downward instead of pushing the title out.
        layout->addWidget(title, 3);
        auto* value = wrappedLabel(TextStyle::bodyMedium, line);
        value->setObjectName(u"wizard-summary-value"_s);
        value->setTextStyle(TextStyle::bodyMedium, 700);
        value->setColorRole(theme_color::primary);
        // Trailing rather than right, so the value sits at the far end from the title in both
        // reading directions.
        value->setAlignment(Qt::AlignTrailing | Qt::AlignTop);
        value->setText(row.value);
        layout->addWidget(value, 2);
        return line;
    }

    QVBoxLayout* _column;
};

} // namespace setup_wizard_detail

using namespace setup_wizard_detail;

// The widget pointers in the header have no initial value, and `_refresh` uses many of them, so it
// and `bindTexts` must stay behind all the building.
SetupWizard::SetupWizard(TunnelProvider& tunnel, SettingsStore& settings, QWidget* parent)
    : Page(parent)
    , _tunnel(tunnel)
    , _settings(settings) {
    setObjectName(u"SetupWizard"_s);
    backButton()->setShape(BackButton::Shape::cross);
    backButton()->setObjectName(u"wizard-close"_s);

    auto* body = new QWidget;
    auto* outer = new QVBoxLayout(body);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    _progress = new ProgressLine(body);
    outer->addWidget(_progress);

    // In a wide window the questions stand in a centred column of readable width.
    _centre = new QHBoxLayout;
    _centre->setContentsMargins(0, 0, 0, 0);
    outer->addLayout(_centre, 1);
    auto* columnBox = new QWidget(body);
    _centre->addWidget(columnBox, 1);
    auto* column = new QVBoxLayout(columnBox);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    _stepLabel = new ThemedLabel(QString(), TextStyle::labelMedium, columnBox);
    _stepLabel->setObjectName(u"wizard-step"_s);
    _stepLabel->setColorRole(theme_color::muted);
    _stepLabel->setContentsMargins(kPadding, 16, kPadding, 0);
    column->addWidget(_stepLabel);

    _strip = new PageStrip(columnBox);
    column->addWidget(_strip, 1);
    // One index serves as place in the list, page in the strip and slot in `_answers`; the
    // callback keeps its own copy of it.
    for (qsizetype i = 0; i < questions().size(); ++i) {
        auto* page = new QuestionPage(questions().at(i),
                                      [this, i](const QVariant& value) { _answer(int(i), value); });
        _questions.append(page);
        _strip->addPage(page);
    }

    auto* done = new QWidget;
    done->setObjectName(u"wizard-page-done"_s);
    auto* doneColumn = new QVBoxLayout(done);
    doneColumn->setContentsMargins(kPadding, 24, kPadding, kPadding);
    doneColumn->setSpacing(0);
    auto* check = new IconView(Icon(u"check_circle"_s, IconStyle::outlined), 56, done);
    check->setColorRole(theme_color::primary);
    doneColumn->addWidget(check, 0, Qt::AlignLeading);
    doneColumn->addSpacing(16);
    _doneTitle = wrappedLabel(TextStyle::headlineSmall, done);
    _doneTitle->setTextStyle(TextStyle::headlineSmall, 700);
    doneColumn->addWidget(_doneTitle);
    doneColumn->addSpacing(8);
    _doneBody = wrappedLabel(TextStyle::bodyMedium, done);
    _doneBody->setObjectName(u"wizard-done-body"_s);
    _doneBody->setColorRole(theme_color::muted);
    doneColumn->addWidget(_doneBody);
    doneColumn->addSpacing(20);
    // Only the summary scrolls. The finish button below stays in view however short the window or
    // long the answers.
    auto* scroll = new QScrollArea(done);
    scroll->setObjectName(u"wizard-summary-scroll"_s);
    scroll->setWidgetResizable(true);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* scrolled = new QWidget;
    auto* scrolledColumn = new QVBoxLayout(scrolled);
    scrolledColumn->setContentsMargins(0, 0, 0, 0);
    _summary = new SummaryBox(scrolled);
    scrolledColumn->addWidget(_summary);
    scrolledColumn->addStretch(1);
    scroll->setWidget(scrolled);
    doneColumn->addWidget(scroll, 1);
    doneColumn->addSpacing(16);
    _finishButton = new BusyButton(QString(), done);
    _finishButton->setObjectName(u"wizard-finish"_s);
    _finishButton->setProperty("variant", u"filled"_s);
    _finishButton->setCursor(Qt::PointingHandCursor);
    _finishButton->setOperation([this] {
        // Read at the press, so the operation gets the answers as they stand then. The wizard and
        // the tunnel go in as QPointers, which turn null if the object is destroyed while the
        // coroutine waits.
        Answers chosen = answers();
        return _finish(QPointer(this), std::move(chosen), QPointer(&_tunnel), _settings);
    });
    doneColumn->addWidget(_finishButton);
    // Added after the five questions, so it gets index 5, which is `kPageCount - 1`, the step that
    // `_goTo` treats as the last.
    _strip->addPage(done);

    _buttonRow = new QWidget(columnBox);
    auto* buttons = new QHBoxLayout(_buttonRow);
    // The filled button's edge lines up with the cards above it.
    buttons->setContentsMargins(kPadding, 8, kPadding, 16);
    buttons->setSpacing(8);
    _back = new QPushButton(_buttonRow);
    _back->setObjectName(u"wizard-back"_s);
    _back->setProperty("variant", u"text"_s);
    buttons->addWidget(_back);
    buttons->addStretch(1);
    _skip = new QPushButton(_buttonRow);
    _skip->setObjectName(u"wizard-skip"_s);
    _skip->setProperty("variant", u"text"_s);
    buttons->addWidget(_skip);
    _next = new QPushButton(_buttonRow);
    _next->setObjectName(u"wizard-next"_s);
    _next->setProperty("variant", u"filled"_s);
    buttons->addWidget(_next);
    for (QPushButton* button : {_back, _skip, _next}) {
        button->setCursor(Qt::PointingHandCursor);
    }
    column->addWidget(_buttonRow);
    connect(_back, &QPushButton::clicked, this, [this] { _goTo(_step - 1); });
    // Makes the same move as Next and leaves the stored answer alone: someone who answers, goes
    // back and then skips still has that answer in the summary. The difference is that Skip needs
    // no answer to be enabled.
    connect(_skip, &QPushButton::clicked, this, [this] { _goTo(_step + 1); });
    connect(_next, &QPushButton::clicked, this, [this] { _goTo(_step + 1); });

    setBody(body);
    // Needs at least one question, as `first()` must not be called on an empty list.
    setInitialFocus(_questions.first()->firstTile());
    // Brings the visibility and enabled states in line with step 0, which needs no localizations.
    // `_applyTexts` runs it again for the parts that hold text.
    _refresh();
    bindTexts(this, [this](const AppLocalizations& t) { _applyTexts(t); });
}

SetupWizard::~SetupWizard() = default;

QCoro::Task<> SetupWizard::show(QWidget* context, TunnelProvider& tunnel, SettingsStore& settings) {
    Navigator* navigator = Navigator::of(context);
    // Without a navigator nothing is created and the task completes at once, which a caller cannot
    // tell from a wizard that was closed.
    if (!navigator) {
        co_return;
    }
    co_await navigator->push(new SetupWizard(tunnel, settings));
}

// Positions follow the order of `questions()`. A skipped question stays nullopt, which `_finish`
// takes as "leave this setting as it is".
SetupWizard::Answers SetupWizard::answers() const {
    Answers result;
    result.restrictiveRegion = boolAnswer(_answers[0]);
    result.publicWifi = boolAnswer(_answers[1]);
    result.autostart = boolAnswer(_answers[2]);
    if (_answers[3].isValid()) {
        result.dnsUpstream = _answers[3].toString();
    }
    result.autoConnect = boolAnswer(_answers[4]);
    return result;
}

void SetupWizard::resizeEvent(QResizeEvent* event) {
    // At a width of 1000 each side gets (1000 - 640) / 2 = 180; at 500 the result would be
    // negative, so the margin stays 0 and the column fills the window.
    const int side = std::max(0, (width() - kMaxContentWidth) / 2);
    _centre->setContentsMargins(side, 0, side, 0);
    Page::resizeEvent(event);
}

void SetupWizard::_goTo(int step) {
    // Steps outside 0 to 5 are ignored, so the buttons can ask for one more or one less without
    // checking.
    if (step < 0 || step >= kPageCount) {
        return;
    }
    // The focus follows the step: on the button row or on a choice of the page that leaves, left
    // where it is it would fall to the next stop once Next turns disabled, the close button, whose
    // next press throws every answer away.
    QWidget* focus = window()->focusWidget();
    // Has to be read before `moveTo`, which without motion hides the old page at once and takes
    // the focus from it. Focus anywhere else, such as on the close button, is left where it is.
    const bool hadFocus = focus && (_buttonRow->isAncestorOf(focus) || _strip->isAncestorOf(focus));
    _step = step;
    _strip->moveTo(step);
    QWidget* target = nullptr;
    // The summary offers its finish button and an unanswered question its first tile. For a
    // question already answered the target stays null, and Next gets the focus further down.
    if (step == kPageCount - 1) {
        target = _finishButton;
    } else if (!_answers[size_t(step)].isValid()) {
        target = _questions.at(step)->firstTile();
    }
    // The new page's choice takes the focus before Next turns disabled, so it never passes on.
    if (hadFocus && target) {
        target->setFocus(Qt::TabFocusReason);
    }
    _refresh();
    // Only after `_refresh`, since a disabled widget does not take the focus. Going from an
    // unanswered question back to an answered one, Next is still disabled until that call enables
    // it.
    if (hadFocus && !target) {
        _next->setFocus(Qt::TabFocusReason);
    }
}

void SetupWizard::_answer(int question, const QVariant& value) {
    // A later pick simply replaces the earlier one. The page does not move on by itself; the
    // refresh enables Next.
    _answers[size_t(question)] = value;
    _refresh();
}

void SetupWizard::_refresh() {
    // False on the summary, the one page without a slot in `_answers`.
    const bool onQuestion = _step < kQuestionCount;
    // The first question already shows 1/6 and the summary 6/6, a full bar.
    _progress->setValue(qreal(_step + 1) / kPageCount);
    _stepLabel->setVisible(onQuestion);
    // This hides Back along with the others, so the summary has no button leading back to the
    // questions.
    _buttonRow->setVisible(onQuestion);
    _back->setVisible(_step > 0);
    // The order of the test matters: on the summary `_step` is 5, one past the end of the array,
    // and the first half keeps it from being used as an index.
    _next->setEnabled(onQuestion && _answers[size_t(_step)].isValid());
    // Everything below needs texts. Without localizations the states above are still right, and
    // `_applyTexts` calls this again once there are some.
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t) {
        return;
    }
    _stepLabel->setText(t->wizardStep(_step + 1, kQuestionCount));
    if (onQuestion) {
        return;
    }
    QList<SummaryBox::Row> rows;
    for (qsizetype i = 0; i < questions().size(); ++i) {
        const QVariant& answer = _answers[size_t(i)];
        // Skipped questions get no row; if all were skipped the list stays empty and the box shows
        // its fallback text.
        if (!answer.isValid()) {
            continue;
        }
        const Question& question = questions().at(i);
        // The raw value is the fallback for an answer that matches no choice. Normally the loop
        // replaces it: false for the first question becomes the title of the "standard" choice.
        QString value = answer.toString();
        for (const Choice& choice : question.choices) {
            if (choice.value == answer) {
                value = (t->*choice.title)();
            }
        }
        rows.append({Icon(question.icon, question.iconStyle), (t->*question.title)(), value});
    }
    _summary->setRows(rows, t->wizardDoneBody());
}

void SetupWizard::_applyTexts(const AppLocalizations& t) {
    setTitle(t.wizardTitle());
    backButton()->setToolTip(t.closeLabel());
    backButton()->setAccessibleName(t.closeLabel());
    // `as_const` keeps the loop from detaching, and so copying, the list.
    for (QuestionPage* page : std::as_const(_questions)) {
        page->applyTexts(t);
    }
    _doneTitle->setText(t.wizardDoneTitle());
    _doneBody->setText(t.wizardDoneBody());
    _finishButton->setText(t.wizardFinish());
    _back->setText(t.wizardBack());
    _skip->setText(t.wizardSkip());
    _next->setText(t.wizardNext());
    // The step label and the summary rows are translated too but depend on the current step, so
    // they are rebuilt there.
    _refresh();
}

// Static, so that no step after a wait can reach for a destroyed `this`. The parameters are kept
// in the coroutine for its whole run, and the guarded tunnel pointer is tested again before each
// setting. Unanswered questions change nothing.
QCoro::Task<> SetupWizard::_finish(QPointer<SetupWizard> self, Answers answers,
                                   QPointer<TunnelProvider> tunnel, SettingsStore& settings) {
    // Every answer is applied on its own: one that fails does not keep the others from the
    // tunnel. The first failure is told to the user.
    std::optional<QString> failure;
    // Logs each failure but keeps only the first reason for the message at the end.
    const auto failed = [&failure](const QString& what, const QString& reason) {
        wizardLog.line(u"%1 failed: %2"_s, what, reason);
        if (!failure) {
            failure = reason;
        }
    };
    // Tests whether the question was answered, not what the answer was: a stored false still gets
    // here and switches the setting off.
    if (answers.restrictiveRegion && tunnel) {
        tunnel->setSystemKillSwitch(*answers.restrictiveRegion);
        // Works one way only. The restrictive answer turns IPv6 off, while the other answer leaves
        // the IPv6 setting as it was instead of turning it back on.
        if (*answers.restrictiveRegion) {
            tunnel->setDisableIPv6(true);
        }
    }
    if (answers.publicWifi && tunnel) {
        try {
            co_await tunnel->setKillSwitch(*answers.publicWifi);
        } catch (...) {
            failed(u"setKillSwitch"_s, currentFailureText());
        }
    }
    if (answers.autostart && tunnel) {
        // Taken before the call, as it is the baseline that tells a new refusal from an error that
        // was already standing.
        const std::optional<QString> errorBefore = tunnel->error();
        try {
            co_await tunnel->setAutostart(*answers.autostart);
            // The provider may have been destroyed during the wait, so it is tested again before
            // it is read. A refusal comes back as state rather than as an exception, hence the
            // check here beside the catch below.
            if (tunnel) {
                if (const std::optional<QString> refusal =
                        autostartRefusal(*tunnel, *answers.autostart, errorBefore)) {
                    failed(u"setAutostart"_s, *refusal);
                }
            }
        } catch (...) {
            failed(u"setAutostart"_s, currentFailureText());
        }
    }
    if (answers.dnsUpstream && tunnel) {
        try {
            co_await tunnel->setDnsUpstream(*answers.dnsUpstream);
        } catch (...) {
            failed(u"setDnsUpstream"_s, currentFailureText());
        }
    }
    if (answers.autoConnect && tunnel) {
        tunnel->setAutoConnect(*answers.autoConnect);
    }
    // Written even if a setting failed or the wizard has gone meanwhile. Closing by the cross
    // never runs this coroutine, so it does not set the flag here. A write that fails is not added
    // to `failure`, so the user is not told of it.
    logFailedWrite(settings.setBool(kSeenKey, true), kSeenKey, wizardLog);
    if (!self) {
        co_return;
    }
    // Both lookups start from the wizard, so they come before it is popped. The host is held by a
    // QPointer and tested again afterwards, in case it goes away with the pop.
    QPointer<MessageHost> messages = MessageHost::of(self);
    const AppLocalizations* t = AppLocalizations::of(self);
    self->pop();
    if (failure && messages && t) {
        messages->showMessage(t->amActionFailed(*failure));
    }
}
