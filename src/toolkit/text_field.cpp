/*
 * Draws a text field's box, label and support text around a bare QLineEdit and keeps the two in
 * step. Edits pass through a validator that filters and limits them; the resulting text and focus
 * changes lead to _updateFloat, which moves one progress value between 0 (label resting) and 1
 * (label floating). Painting derives the label's size, place and border gap from that value.
 * Geometry is worked out left to right and mirrored at the end for right-to-left layouts. Child
 * positions depend on the editor's font, so a new font must be set before _layoutChildren runs.
 */
#include "toolkit/text_field.h"

#include "theme/tavrik_theme.h"
#include "toolkit/accessible_controls.h"
#include "toolkit/bindings.h"
#include "toolkit/easing.h"

#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QTextLayout>
#include <QToolButton>
#include <QValidator>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// How tall a line of `text` is drawn in `font`: letters the face lacks (Arabic script, Han) come
// from a fallback face whose line runs taller than the face's own metrics say.
int drawnLineHeight(const QString& text, const QFont& font) {
    // The face's own height is the lower limit, so text the face can draw itself never gets a
    // shorter line. With 15 for the face and 18.2 for the fallback line the result is 19.
    const int own = QFontMetrics(font).height();
    if (text.isEmpty()) {
        return own;
    }
    QTextLayout layout(text, font);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    return line.isValid() ? std::max(own, int(std::ceil(line.height()))) : own;
}

constexpr int kDurationMs = 150;
constexpr int kLeadingIconSize = 20;
constexpr int kLeadingIconPadding = 12;
constexpr int kIconGap = 12;
constexpr int kTrailingPadding = 8;
constexpr int kSupportGap = 4;
constexpr qreal kRestingLabelSize = 16;
constexpr qreal kFloatingLabelSize = 12;
constexpr int kFloatingLabelStart = 12;
constexpr int kLabelGapPadding = 4;
constexpr int kEditorTextMargin = 2;

// Filters and limits every edit; QLineEdit takes a rewritten text from validate() as the edit's
// result, so typing, pasting and input method commits all pass through here.
class FieldValidator : public QValidator {
public:
    FieldValidator(QLineEdit* edit, TextField::Filter filter, int maxLength)
        : QValidator(edit)
        , _accepted(edit->text())
        , _filter(std::move(filter))
        , _maxLength(maxLength) {}

    State validate(QString& input, int& position) const override {
        QString result = _filter ? _filter(input) : input;
        // Filtering only the part before the cursor tells where the cursor lands. With a filter
        // that keeps digits, "12a3" with the cursor at 3 becomes "123", and "12a" shrinks to "12",
        // so the cursor goes to 2.
        const int cursor = _filter ? int(_filter(input.left(position)).size()) : position;
        if (_maxLength > 0 && result.size() > _maxLength) {
            // A full field takes nothing more; a paste into a shorter one fills it up.
            if (_accepted.size() >= _maxLength) {
                return Invalid;
            }
            result.truncate(_maxLength);
        }
        // With a limit of 4, pasting "3456" after "12" gives "123456", cut to "1234"; the cursor
        // at 6 is drawn back to 4 so that it stays within the text.
        input = result;
        position = std::min(cursor, int(result.size()));
        _accepted = result;
        return Acceptable;
    }

private:
    // The text before the edit being checked (QLineEdit already holds the edited one).
    mutable QString _accepted;
    TextField::Filter _filter;
    int _maxLength;
};

QFont sized(QFont font, qreal pixels) {
    font.setPixelSize(int(std::lround(pixels)));
    return font;
}

} // namespace

TextField::TextField(const QString& label, QWidget* parent)
    : QWidget(parent)
    , _edit(new QLineEdit(this))
    , _float(new QVariantAnimation(this))
    , _label(label) {
    setObjectName(u"text-field"_s);
    // Makes Qt repaint the field when the pointer enters or leaves, which the hover border in
    // paintEvent relies on.
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::IBeamCursor);
    _edit->setFrame(false);
    _updateAccessibleName();
    _edit->installEventFilter(this);
    // Focus given to the field itself goes to the editor, so the editor's hasFocus() speaks for
    // both.
    setFocusProxy(_edit);
    _float->setDuration(kDurationMs);
    _float->setEasingCurve(easing::easeOutCubicCurve());
    connect(_float, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        _floatProgress = value.toReal();
        update();
    });
    connect(_edit, &QLineEdit::textChanged, this, [this](const QString& text) {
        _updateFloat();
        emit textChanged(text);
    });
    connect(_edit, &QLineEdit::textEdited, this, &TextField::textEdited);
    connect(_edit, &QLineEdit::returnPressed, this, &TextField::returnPressed);
    connect(this, &QObject::objectNameChanged, this, [this](const QString& name) {
        _edit->setObjectName(name + u"-input"_s);
        if (_eye) {
            _eye->setObjectName(name + u"-visibility"_s);
        }
    });
    // The field got its own name before the connection above existed, so the editor's first name
    // is set by hand: "text-field-input".
    _edit->setObjectName(objectName() + u"-input"_s);
    bindTheme(this, [this](const TavrikTheme&) { _applyTheme(); });
    _updateFloat();
}

void TextField::setText(const QString& text) {
    _edit->setText(text);
}

void TextField::setLabel(const QString& label) {
    _label = label;
    _updateAccessibleName();
    update();
}

void TextField::setHint(const QString& hint) {
    _hint = hint;
    _updateAccessibleName();
    // The placeholder is set only in _updateFloat, so a new hint has to go through there to
    // appear.
    _updateFloat();
}

void TextField::_updateAccessibleName() {
    _edit->setAccessibleName(spokenText(_label.isEmpty() ? _hint : _label));
}

void TextField::setHelperText(const QString& text) {
    _helper = text;
    // An error in force keeps the spoken description; the helper text is stored and takes over
    // once setErrorText receives an empty text.
    if (_error.isEmpty()) {
        _edit->setAccessibleDescription(spokenText(text));
    }
    updateGeometry();
    update();
}

void TextField::setErrorText(const QString& text) {
    _error = text;
    _edit->setAccessibleDescription(spokenText(text.isEmpty() ? _helper : text));
    updateGeometry();
    update();
}

void TextField::setEditorFont(std::optional<QFont> font) {
    _editorFont = std::move(font);
    // Order matters: _applyTheme puts the font on the editor, and _layoutChildren then measures
    // that font for the box and line heights.
    _applyTheme();
    _layoutChildren();
    updateGeometry();
    update();
}

void TextField::setFillRole(std::optional<ThemeColor> role) {
    _fillRole = std::move(role);
    update();
}

void TextField::setOutlined(bool outlined) {
    if (_outlined != outlined) {
        _outlined = outlined;
        update();
    }
}

void TextField::setLeadingIcon(const std::optional<Icon>& icon) {
    _leadingIcon = icon;
    _layoutChildren();
    update();
}

void TextField::setTrailingWidget(QWidget* widget) {
    // The eye is itself the trailing widget in password mode. Its pointer is cleared before the
    // delete below, so that later calls which test _eye do not reach a destroyed button.
    if (_trailing == _eye) {
        _eye = nullptr;
    }
    delete _trailing;
    _trailing = widget;
    if (widget) {
        widget->setParent(this);
        // Giving a widget a new parent hides it, so it has to be shown again.
        widget->show();
    }
    _layoutChildren();
}

void TextField::setPasswordMode(bool password, const QString& showTooltip,
                                const QString& hideTooltip) {
    _showTooltip = showTooltip;
    _hideTooltip = hideTooltip;
    // Calling this again with password mode on hides a text that was made visible, even when the
    // eye button already exists.
    _edit->setEchoMode(password ? QLineEdit::Password : QLineEdit::Normal);
    if (!password) {
        if (_eye) {
            // Deletes the button and clears _eye in one go. A trailing widget the caller put in
            // the eye's place stays, because _eye is null by then.
            setTrailingWidget(nullptr);
        }
        return;
    }
    if (!_eye) {
        auto* eye = new QToolButton;
        eye->setObjectName(objectName() + u"-visibility"_s);
        eye->setCursor(Qt::PointingHandCursor);
        eye->setIconSize(QSize(20, 20));
        connect(eye, &QToolButton::clicked, this,
                [this] { setPasswordVisible(!isPasswordVisible()); });
        setTrailingWidget(eye);
        _eye = eye;
    }
    _updatePasswordButton();
}

void TextField::setPasswordVisible(bool visible) {
    // Without an eye button the echo mode is left alone, so this cannot turn an ordinary field
    // into a hidden one.
    if (!_eye) {
        return;
    }
    _edit->setEchoMode(visible ? QLineEdit::Normal : QLineEdit::Password);
    _updatePasswordButton();
}

void TextField::_updatePasswordButton() {
    if (!_eye) {
        return;
    }
    const bool visible = isPasswordVisible();
    // The eye shows what a click will do: hide the shown text, show the hidden one.
    const Icon icon(visible ? u"visibility_off"_s : u"visibility"_s, IconStyle::outlined);
    _eye->setIcon(icon.icon(TavrikTheme::of(this).colors.onSurfaceVariant));
    const QString tip = visible ? _hideTooltip : _showTooltip;
    _eye->setToolTip(tip);
    _eye->setAccessibleName(tip);
}

void TextField::setMaxLength(int length) {
    _maxLength = length;
    _installValidator();
}

void TextField::setFilter(Filter filter) {
    _filter = std::move(filter);
    _installValidator();
    if (_filter) {
        // The validator acts on changes, so text already in the field is rewritten here once.
        // QLineEdit::setText also moves the cursor to the end and clears the undo history.
        _edit->setText(_filter(_edit->text()));
    }
}

// The validator copies the filter and the limit when it is built, so a change to either needs a
// new one, which also starts from the editor's current text. QLineEdit does not delete a validator
// it is given in exchange for another; the old one goes only after the new one is in place.
void TextField::_installValidator() {
    const QValidator* previous = _edit->validator();
    _edit->setValidator(new FieldValidator(_edit, _filter, _maxLength));
    delete previous;
}

bool TextField::isLabelFloating() const {
    return _edit->hasFocus() || !_edit->text().isEmpty();
}

void TextField::_updateFloat() {
    // A field without a label counts as floating at all times, so its hint shows whenever it is
    // empty. With a label the hint waits until the label has left the resting place, where the two
    // would overlap.
    const qreal target = isLabelFloating() || _label.isEmpty() ? 1.0 : 0.0;
    _edit->setPlaceholderText(target > 0 ? _hint : QString());
    // Being at the target is not enough while the animation runs. If focus comes and goes before
    // the first step, progress is still 0 and so is the target, but the animation is heading for 1
    // and must be stopped.
    if (std::abs(_floatProgress - target) < 1e-9 &&
        _float->state() != QAbstractAnimation::Running) {
        return;
    }
    _float->stop();
    if (isVisible()) {
        // Starting from the present progress lets a float that is interrupted at 0.4 turn back
        // from there without a jump. A hidden field goes straight to the target instead.
        _float->setStartValue(_floatProgress);
        _float->setEndValue(target);
        _float->start();
    } else {
        _floatProgress = target;
        update();
    }
}

int TextField::_boxHeight() const {
    return kVerticalPadding * 2 + QFontMetrics(_edit->font()).height();
}

QRect TextField::boxRect() const {
    return QRect(0, kLabelTop, width(), _boxHeight());
}

int TextField::_textStart() const {
    return _leadingIcon ? kLeadingIconPadding + kLeadingIconSize + kIconGap : kHorizontalPadding;
}

int TextField::_textEnd() const {
    if (_trailing) {
        // Leaves 4 pixels between text and widget: in a field 280 wide, a trailing widget of 24
        // ends the text at 244, against 264 without one.
        return width() - kTrailingPadding - _trailing->sizeHint().width() - 4;
    }
    return width() - kHorizontalPadding;
}

void TextField::_layoutChildren() {
    const QRect box = boxRect();
    const int lineHeight = QFontMetrics(_edit->font()).height() + 4;
    // The integer centre of a box with an even height is rounded up the screen, and the 1 makes up
    // for it. A box from 8 to 55 has its centre at 31; a line of 24 starts at 20, with 12 pixels
    // above and below.
    const QRect editBox(_textStart(), box.center().y() - lineHeight / 2 + 1,
                        std::max(0, _textEnd() - _textStart()), lineHeight);
    _edit->setGeometry(QStyle::visualRect(layoutDirection(), rect(), editBox));
    if (_trailing) {
        const QSize size = _trailing->sizeHint();
        const QRect trailingBox(width() - kTrailingPadding - size.width(),
                                box.center().y() - size.height() / 2 + 1, size.width(),
                                size.height());
        _trailing->setGeometry(QStyle::visualRect(layoutDirection(), rect(), trailingBox));
    }
}

QSize TextField::sizeHint() const {
    int height = kLabelTop + _boxHeight();
    if (!_helper.isEmpty() || !_error.isEmpty()) {
        // Room for whichever of the two shows, so an error never moves what follows the field.
        const QFont font = TavrikTheme::of(this).font(TextStyle::bodySmall);
        height +=
            kSupportGap + std::max(drawnLineHeight(_helper, font), drawnLineHeight(_error, font));
    }
    return {280, height};
}

QSize TextField::minimumSizeHint() const {
    return {120, sizeHint().height()};
}

void TextField::_applyTheme() {
    const TavrikTheme& theme = TavrikTheme::of(this);
    const ColorScheme& c = theme.colors;
    const QFont wanted = _editorFont.value_or(theme.font(TextStyle::bodyLarge));
    // Font and style sheet are set only when they differ, which spares the editor a needless
    // restyle each time this runs.
    if (_edit->font() != wanted) {
        _edit->setFont(wanted);
    }
    // The field draws the box; the editor inside is bare whatever style the window has. Its
    // colours go into its own style sheet: a palette set on it would give way to the window's
    // style sheet whenever that is applied again.
    const QString sheet =
        u"QLineEdit { background: transparent; border: none; padding: 0px; color: %1;"
        " selection-background-color: %2; selection-color: %1; }"
        " QLineEdit:disabled { color: %3; }"_s.arg(
            c.onSurface.name(QColor::HexArgb),
            TavrikTheme::withOpacity(c.primary, 0.35).name(QColor::HexArgb),
            TavrikTheme::withOpacity(c.onSurface, 0.38).name(QColor::HexArgb));
    if (_edit->styleSheet() != sheet) {
        _edit->setStyleSheet(sheet);
    }
    // The eye's icon is rendered in a theme colour, so it has to be made anew with the theme.
    _updatePasswordButton();
}

bool TextField::eventFilter(QObject* watched, QEvent* event) {
    // Qt moves the focus before it sends these events, so hasFocus() already gives the new state.
    // The repaint is needed even when the label stays put, as with a filled field, because border
    // and label colours follow the focus. The event still goes on to the editor.
    if (watched == _edit &&
        (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        _updateFloat();
        update();
    }
    return QWidget::eventFilter(watched, event);
}

void TextField::changeEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::LayoutDirectionChange:
        _layoutChildren();
        break;
    case QEvent::EnabledChange:
        update();
        break;
    default:
        break;
    }
    QWidget::changeEvent(event);
}

void TextField::mousePressEvent(QMouseEvent* event) {
    // Covers the padding and the leading icon, which lie outside the editor; a press on the
    // support text below the box does not take focus.
    if (boxRect().contains(event->pos())) {
        _edit->setFocus(Qt::MouseFocusReason);
    }
    QWidget::mousePressEvent(event);
}

void TextField::resizeEvent(QResizeEvent* event) {
    _layoutChildren();
    QWidget::resizeEvent(event);
}

void TextField::paintEvent(QPaintEvent*) {
    const TavrikTheme& theme = TavrikTheme::of(this);
    const ColorScheme& c = theme.colors;
    const bool enabled = isEnabled();
    const bool focused = _edit->hasFocus();
    const bool hovered = underMouse();
    const Qt::LayoutDirection direction = layoutDirection();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    // The inset is half the focused border's 1.5, so the thickest stroke, centred on this outline,
    // still falls inside the widget.
    const QRectF box = QRectF(boxRect()).adjusted(0.75, 0.75, -0.75, -0.75);
    QPainterPath shape;
    shape.addRoundedRect(box, kRadius, kRadius);
    const QColor fill = _fillRole ? (*_fillRole)(theme) : theme.fieldFill;
    painter.fillPath(shape, enabled ? fill : TavrikTheme::withOpacity(fill, 0.6));

    // The label: resting inside at the start, floating onto the top border.
    const QFont labelFont = _labelFont();
    const QFontMetricsF labelMetrics(labelFont);
    const qreal labelWidth = _labelWidth();
    // Where QLineEdit starts its text: after its own small margin.
    const qreal restingX = _textStart() + kEditorTextMargin;
    // Plain interpolation: with a leading icon the label rests at 46 and floats at 12, so at
    // progress 0.5 it stands at 29.
    const qreal labelX = restingX + (kFloatingLabelStart - restingX) * _floatProgress;
    const qreal restingCenter = box.center().y();
    const qreal labelCenter = restingCenter + (kLabelTop - restingCenter) * _floatProgress;
    const QRectF labelBox(labelX, labelCenter - labelMetrics.height() / 2, labelWidth,
                          labelMetrics.height());
    const QRectF labelRect = QStyle::visualRect(direction, rect(), labelBox.toAlignedRect());

    QColor border = _outlined ? c.onSurfaceVariant : c.outlineVariant;
    qreal borderWidth = 1;
    // The order sets the priority: disabled hides an error, an error outranks focus and keeps its
    // colour while focus only thickens it, and hover counts last.
    if (!enabled) {
        border = TavrikTheme::withOpacity(c.outlineVariant, 0.5);
    } else if (hasError()) {
        border = c.error;
        borderWidth = focused ? kFocusedBorder : 1;
    } else if (focused) {
        border = c.primary;
        borderWidth = kFocusedBorder;
    } else if (hovered) {
        border = _outlined ? c.onSurface : c.outline;
    }
    painter.save();
    if (!_label.isEmpty() && _floatProgress > 0) {
        // A gap in the top border for the floating label, growing as it floats.
        QPainterPath keep;
        keep.addRect(QRectF(rect()));
        QPainterPath gap;
        const qreal pad = kLabelGapPadding * _floatProgress;
        // Cutting the gap down to the strip just around the top edge keeps the sides and bottom of
        // the border whole. The restore below drops the clip before the label is drawn.
        gap.addRect(
            labelRect.adjusted(-pad, 0, pad, 0).intersected(QRectF(0, 0, width(), kLabelTop + 2)));
        painter.setClipPath(keep.subtracted(gap));
    }
    painter.setPen(QPen(border, borderWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
    painter.restore();

    // Applies to the icon, label and support text that follow; fill and border were already faded
    // through their own colours.
    if (!enabled) {
        painter.setOpacity(0.38);
    }
    if (_leadingIcon) {
        const QRect iconBox(kLeadingIconPadding, boxRect().center().y() - kLeadingIconSize / 2 + 1,
                            kLeadingIconSize, kLeadingIconSize);
        _leadingIcon->paint(painter, QStyle::visualRect(direction, rect(), iconBox),
                            c.onSurfaceVariant);
    }
    if (!_label.isEmpty()) {
        QColor labelColour = c.onSurfaceVariant;
        if (hasError()) {
            labelColour = c.error;
        } else if (focused) {
            labelColour = c.primary;
        }
        painter.setFont(labelFont);
        painter.setPen(labelColour);
        // Unclipped: fallback faces (Arabic script, Han) run taller than Inter's line.
        painter.drawText(labelRect, Qt::AlignVCenter | Qt::AlignLeading | Qt::TextDontClip,
                         shownLabel());
    }
    const QString support = shownSupportText();
    if (!support.isEmpty()) {
        painter.setFont(theme.font(TextStyle::bodySmall));
        painter.setPen(hasError() ? c.error : c.onSurfaceVariant);
        painter.drawText(supportRect(), Qt::AlignVCenter | Qt::AlignLeading | Qt::TextDontClip,
                         support);
    }
}

QFont TextField::_labelFont() const {
    return sized(TavrikTheme::of(this).font(TextStyle::bodyLarge),
                 kRestingLabelSize + (kFloatingLabelSize - kRestingLabelSize) * _floatProgress);
}

qreal TextField::_labelWidth() const {
    return std::min(QFontMetricsF(_labelFont()).horizontalAdvance(_label),
                    qreal(_textEnd() - kFloatingLabelStart));
}

QString TextField::shownLabel() const {
    // Measured in the font of the present progress, so the cut can change while the label floats.
    // The extra pixel leaves room for rounding, so that a label which just fits keeps its last
    // letters.
    return QFontMetricsF(_labelFont()).elidedText(_label, Qt::ElideRight, _labelWidth() + 1);
}

QRect TextField::supportRect() const {
    // QRect::bottom() is the last row inside the box, hence the 1: a box from 8 to 55 puts the
    // support text at 60.
    const QRect box(
        kHorizontalPadding, boxRect().bottom() + 1 + kSupportGap, width() - 2 * kHorizontalPadding,
        drawnLineHeight(shownSupportText(), TavrikTheme::of(this).font(TextStyle::bodySmall)));
    return QStyle::visualRect(layoutDirection(), rect(), box);
}

QString TextField::shownSupportText() const {
    const QString support = hasError() ? _error : _helper;
    const QFontMetrics metrics(TavrikTheme::of(this).font(TextStyle::bodySmall));
    // Uses the same width as supportRect: 248 in a field 280 wide, with 16 left free at each side.
    return metrics.elidedText(support, Qt::ElideRight, width() - 2 * kHorizontalPadding);
}
