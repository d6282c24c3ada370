/*
 * Puts an explanation behind a setting's title. The help button keeps three strings and, on a
 * click, builds a new bottom sheet from them. The titled widget places its label and button by
 * hand: widths and offsets come from one cached measure of the title on a single line, and
 * _place() turns them into rectangles for the current layout direction. A change of text, font or
 * direction therefore calls updateGeometry() for the parent layout and _place() for the children,
 * while a resize needs only the placing.
 */
#include "screens/settings/help_button.h"

#include "l10n/app_localizations.h"
#include "toolkit/bindings.h"
#include "toolkit/navigator.h"
#include "toolkit/sheet.h"
#include "toolkit/themed_label.h"

#include <QEvent>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Plain text is forced because a label otherwise guesses the format, and a text that looks like
// markup would be shown as rich text.
ThemedLabel* sheetText(const QString& text, TextStyle style, QWidget* parent) {
    auto* label = new ThemedLabel(text, style, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// What a setting does and when to turn it on, with a button that closes the sheet.
class HelpSheet : public Sheet {
public:
    HelpSheet(const QString& title, const QString& body, const QString& whenToEnable) {
        setObjectName(u"help-sheet"_s);
        setAccessibleName(title);
        setDragHandleVisible(true);
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(24, 4, 24, 16);
        column->setSpacing(0);
        auto* heading = sheetText(title, TextStyle::titleLarge, content);
        heading->setObjectName(u"help-sheet-title"_s);
        heading->setTextStyle(TextStyle::titleLarge, 700);
        column->addWidget(heading);
        column->addSpacing(12);
        auto* bodyLabel = sheetText(body, TextStyle::bodyMedium, content);
        bodyLabel->setObjectName(u"help-sheet-body"_s);
        column->addWidget(bodyLabel);
        column->addSpacing(20);
        // Starts empty: its words come from the catalogue in the binding below, unlike the title
        // and the two texts, which the caller passes in.
        _whenHeading = sheetText(QString(), TextStyle::titleSmall, content);
        _whenHeading->setObjectName(u"help-sheet-when-heading"_s);
        _whenHeading->setTextStyle(TextStyle::titleSmall, 600);
        _whenHeading->setColorRole(theme_color::primary);
        column->addWidget(_whenHeading);
        column->addSpacing(6);
        auto* when = sheetText(whenToEnable, TextStyle::bodyMedium, content);
        when->setObjectName(u"help-sheet-when"_s);
        column->addWidget(when);
        column->addSpacing(12);
        _close = new QPushButton(content);
        _close->setObjectName(u"help-sheet-close"_s);
        _close->setProperty("variant", u"text"_s);
        _close->setCursor(Qt::PointingHandCursor);
        column->addWidget(_close, 0, Qt::AlignTrailing);
        connect(_close, &QPushButton::clicked, this, [this] { pop(); });
        setContent(content);
        setInitialFocus(_close);
        // The catalogue is the window's, so the labels come once the sheet is placed.
        bindTexts(this, [this](const AppLocalizations& t) {
            _whenHeading->setText(t.helpWhenToEnable());
            _close->setText(t.closeLabel());
        });
    }

private:
    ThemedLabel* _whenHeading;
    QPushButton* _close;
};

} // namespace

HelpButton::HelpButton(const QString& title, const QString& body, const QString& whenToEnable,
                       int iconSize, QWidget* parent)
    : IconButton(Icon(u"help"_s, IconStyle::outlined), iconSize, kSize, parent) {
    setObjectName(u"help-button"_s);
    setFixedSize(kSize, kSize);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setTexts(title, body, whenToEnable);
    connect(this, &QAbstractButton::clicked, this, &HelpButton::_openSheet);
}

// A sheet that is already open keeps the old words, since its labels took them when it was built;
// the next click shows the new ones. Without a catalogue, or with an empty title, the accessible
// name is the bare title.
void HelpButton::setTexts(const QString& title, const QString& body, const QString& whenToEnable) {
    _title = title;
    _body = body;
    _whenToEnable = whenToEnable;
    setToolTip(title);
    // Named for what it explains, so it is not taken for the setting's own control.
    const AppLocalizations* t = AppLocalizations::of(this);
    setAccessibleName(t && !title.isEmpty() ? t->helpAbout(title) : title);
}

// Each click makes a fresh sheet, so it shows the strings of that moment. With no navigator above
// the button the click does nothing.
void HelpButton::_openSheet() {
    if (Navigator* navigator = Navigator::of(this)) {
        navigator->show(new HelpSheet(_title, _body, _whenToEnable));
    }
}

HelpfulTitle::HelpfulTitle(const QString& title, const QString& body, const QString& whenToEnable,
                           QWidget* parent)
    : QWidget(parent)
    , _label(new ThemedLabel(title, TextStyle::bodyLarge, this))
    , _button(new HelpButton(title, body, whenToEnable, HelpButton::kIconSize, this)) {
    setObjectName(u"helpful-title"_s);
    _label->setObjectName(u"helpful-title-text"_s);
    _label->setWordWrap(true);
    _label->setTextFormat(Qt::PlainText);
    _label->setAttribute(Qt::WA_TransparentForMouseEvents);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The label takes its font from the theme; the title's measures follow it.
    _label->installEventFilter(this);
}

// The label goes first, because the measures are taken from its text. _place() is called directly
// as well: new words may leave the widget's size as it was, and then no resize event would move
// the button.
void HelpfulTitle::setTexts(const QString& title, const QString& body,
                            const QString& whenToEnable) {
    _label->setText(title);
    _button->setTexts(title, body, whenToEnable);
    updateGeometry();
    _place();
}

QString HelpfulTitle::title() const {
    return _label->text();
}

// The cache is valid while both text and font are equal to the label's. The reference points into
// _measured, so it must not be kept across a later call that may measure again.
const HelpfulTitle::LineMeasures& HelpfulTitle::_measures() const {
    const QString& text = _label->text();
    const QFont& font = _label->font();
    if (_measured && _measured->text == text && _measured->font == font) {
        return *_measured;
    }
    const QFontMetrics metrics(font);
    const QRect laidOut =
        metrics.boundingRect(QRect(0, 0, QWIDGETSIZE_MAX, QWIDGETSIZE_MAX), 0, text);
    // The label breaks its lines by its own measure, in whole pixels, which for a title that
    // mixes Persian and Latin runs comes out a pixel or two wider than the fractional advance:
    // given only the advance, such a title wraps in a row with room to spare.
    const int advance = int(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
    // Takes the larger of the two widths plus one spare pixel: laid out at 120 with an advance of
    // 118.2, rounded up to 119, gives 121. The height is likewise the larger of the font's own and
    // the laid-out one.
    _measured = LineMeasures{text, font, std::max(laidOut.width(), advance) + 1,
                             std::max(metrics.height(), laidOut.height())};
    return *_measured;
}

int HelpfulTitle::_naturalWidth() const {
    return _measures().naturalWidth;
}

// What the gap of 4 and the button of 26 leave, but no more than the title needs. For a natural
// width of 121, a row of 200 gives 121 and a row of 100 gives 70; a row of 20 would give -10 and
// is held at 1.
int HelpfulTitle::_labelWidth(int width) const {
    return std::max(1, std::min(_naturalWidth(), width - kGap - HelpButton::kSize));
}

int HelpfulTitle::_lineHeight() const {
    return _measures().lineHeight;
}

// The button and the title's first line share their centre, whichever is the taller.
int HelpfulTitle::_labelTop() const {
    // A line of 20 beside the button of 26 starts at 3 and the button at 0; with a line of 32 the
    // label starts at 0 and the button at 3. At most one of the two offsets is above zero.
    return std::max(0, (HelpButton::kSize - _lineHeight()) / 2);
}

int HelpfulTitle::_buttonTop() const {
    return std::max(0, (_lineHeight() - HelpButton::kSize) / 2);
}

// The lower of the two bottom edges decides. With a line height of 20, a one-line label ends at 3
// + 20 = 23, so the button's 26 wins; a label wrapped to a height of 40 ends at 43.
int HelpfulTitle::heightForWidth(int width) const {
    const int labelHeight = _label->heightForWidth(_labelWidth(width));
    return std::max(_buttonTop() + HelpButton::kSize, _labelTop() + labelHeight);
}

// Adds exactly what _labelWidth() takes off again, so at this width the title stays on one line.
QSize HelpfulTitle::sizeHint() const {
    const int width = _naturalWidth() + kGap + HelpButton::kSize;
    return {width, heightForWidth(width)};
}

// Lets the title shrink to 48 pixels, or to its natural width if that is less, so the least width
// is at most 78. The extra height of a wrapped title is reported by heightForWidth() alone.
QSize HelpfulTitle::minimumSizeHint() const {
    const int width = std::min(_naturalWidth(), 48) + kGap + HelpButton::kSize;
    return {width, HelpButton::kSize};
}

// The label already has its new font when this event arrives, so the measures are taken afresh
// here. The event is passed on and still reaches the label.
bool HelpfulTitle::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _label && event->type() == QEvent::FontChange) {
        updateGeometry();
        _place();
    }
    return QWidget::eventFilter(watched, event);
}

void HelpfulTitle::resizeEvent(QResizeEvent*) {
    _place();
}

void HelpfulTitle::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LayoutDirectionChange) {
        updateGeometry();
        _place();
    }
    QWidget::changeEvent(event);
}

// The rectangles are worked out left to right and then mirrored within the widget. At a width of
// 200 with a label of 121 the button starts at 125; right to left, the label starts at 79 and the
// button at 49, with the same gap between them.
void HelpfulTitle::_place() {
    const int labelWidth = _labelWidth(width());
    const int labelHeight = _label->heightForWidth(labelWidth);
    const QRect label(0, _labelTop(), labelWidth, labelHeight);
    const QRect button(labelWidth + kGap, _buttonTop(), HelpButton::kSize, HelpButton::kSize);
    _label->setGeometry(QStyle::visualRect(layoutDirection(), rect(), label));
    _button->setGeometry(QStyle::visualRect(layoutDirection(), rect(), button));
}
