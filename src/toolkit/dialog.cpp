/*
 * Builds a card of title, text, content and buttons and keeps it centred in the route. Changes to
 * those parts, and layout requests from the children, lead to `layoutPanel`, which first chooses
 * how the buttons stand, then measures the card and places it. Keys that reach the dialog end in
 * `keyPressEvent`, where a plain Enter may click the default button and other keys go on to the
 * route.
 */
#include "toolkit/dialog.h"

#include "theme/tavrik_theme.h"
#include "toolkit/button_keys.h"
#include "toolkit/route_panel.h"
#include "toolkit/start_edge_alignment.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

constexpr int kMaxWidth = 440;
constexpr int kWindowMargin = 24;
constexpr qreal kRadius = 20;

QString variantOf(Dialog::ButtonStyle style) {
    switch (style) {
    case Dialog::ButtonStyle::filled:
        return QStringLiteral("filled");
    case Dialog::ButtonStyle::danger:
        return QStringLiteral("danger");
    case Dialog::ButtonStyle::outlined:
        return QStringLiteral("outlined");
    case Dialog::ButtonStyle::text:
        break;
    }
    return QStringLiteral("text");
}

} // namespace

Dialog::Dialog(QWidget* parent)
    : Route(Kind::dialog, parent)
    , _card(new RoutePanel(kRadius, RoutePanel::Corners::all, this))
    , _layout(new QVBoxLayout(_card))
    , _title(new QLabel(_card))
    , _text(new QLabel(_card))
    , _buttons(new QHBoxLayout) {
    _card->setObjectName(QStringLiteral("dialog-card"));
    _layout->setContentsMargins(24, 24, 24, 16);
    _layout->setSpacing(16);
    const TavrikTheme& theme = TavrikTheme::of(this);
    _title->setObjectName(QStringLiteral("dialog-title"));
    _title->setFont(theme.font(TextStyle::headlineSmall));
    _title->setWordWrap(true);
    // Without this, QLabel would guess the format and could read a title with angle brackets as
    // markup.
    _title->setTextFormat(Qt::PlainText);
    // At the start edge whatever the script of the title (a Latin name in a Persian window).
    alignToStartEdge(_title, Qt::AlignTop);
    _title->hide();
    _text->setObjectName(QStringLiteral("dialog-text"));
    _text->setFont(theme.font(TextStyle::bodyMedium));
    _text->setWordWrap(true);
    _text->setTextFormat(Qt::PlainText);
    _text->setForegroundRole(QPalette::PlaceholderText);
    _text->hide();
    _buttons->setSpacing(8);
    // The stretch comes before the buttons, takes the spare width and so pushes them to the end.
    // It is an item without a widget, which `layoutPanel` has to skip when it counts buttons.
    _buttons->addStretch(1);
    _layout->addWidget(_title);
    _layout->addWidget(_text);
    _layout->addLayout(_buttons);
    setPanel(_card);
}

void Dialog::setTitle(const QString& title) {
    _title->setText(title);
    _title->setVisible(!title.isEmpty());
    setAccessibleName(title);
    layoutPanel();
}

void Dialog::setText(const QString& text) {
    _text->setText(text);
    _text->setVisible(!text.isEmpty());
    setAccessibleDescription(text);
    layoutPanel();
}

void Dialog::setContent(QWidget* content) {
    // The former content is destroyed at once, so its owner must not use it after this call. Null
    // leaves the dialog without content.
    delete _content;
    _content = content;
    if (content) {
        // Index 2 follows the title and the text, which keep their places in the layout even while
        // hidden, and comes before the button row.
        _layout->insertWidget(2, content);
    }
    layoutPanel();
}

QPushButton* Dialog::addButton(const QString& label, ButtonStyle style, const QString& objectName) {
    return addButton(new QPushButton(label), style, objectName);
}

QPushButton* Dialog::addButton(QPushButton* button, ButtonStyle style, const QString& objectName) {
    button->setParent(_card);
    button->setObjectName(objectName);
    // A dynamic property for style sheet selectors. Qt does not restyle a polished widget when
    // such a property changes, so switching the variant later would also need a repolish.
    button->setProperty("variant", variantOf(style));
    button->setCursor(Qt::PointingHandCursor);
    _buttons->addWidget(button);
    // Each added button takes over as the default, so `setDefaultButton` has to come after the
    // last `addButton` to last.
    _default = button;
    layoutPanel();
    return button;
}

void Dialog::setDefaultButton(QPushButton* button) {
    _default = button;
}

void Dialog::keyPressEvent(QKeyEvent* event) {
    if (!ButtonKeys::isPlainEnter(event)) {
        Route::keyPressEvent(event);
        return;
    }
    // A text field's Enter is its own (it submits the form, or starts a new line); it reaches
    // the dialog only because the field passes it on.
    QWidget* focus = QApplication::focusWidget();
    const bool inField = qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) ||
                         qobject_cast<QPlainTextEdit*>(focus);
    // Auto-repeat is ignored so that an Enter still held down from opening the dialog does not
    // answer it. `_default` is a QPointer and reads as null once its button is deleted.
    if (!inField && !event->isAutoRepeat() && _default && _default->isVisibleTo(this) &&
        _default->isEnabled()) {
        _default->click();
    }
    // Accepted even when nothing was clicked, so the Enter does not travel on to the parent
    // widgets.
    event->accept();
}

bool Dialog::event(QEvent* event) {
    // A card that grows or shrinks with its content (a field's error line) is placed anew.
    if (event->type() == QEvent::LayoutRequest) {
        layoutPanel();
    }
    return Route::event(event);
}

void Dialog::layoutPanel() {
    // A window 400 wide leaves 400 − 48 = 352 for the card; one 600 wide leaves 552, capped at
    // 440. Below 48 the width becomes 0, not negative.
    const int available = width() - 2 * kWindowMargin;
    const int cardWidth = std::max(0, std::min(kMaxWidth, available));
    // Buttons too wide to stand side by side (long labels in a narrow window) stack, the last,
    // confirming one on top, each as wide as the card: squeezed, their labels would be cut.
    const QMargins margins = _layout->contentsMargins();
    int rowWidth = 0;
    int shown = 0;
    for (int index = 0; index < _buttons->count(); ++index) {
        // `isHidden` is true just for explicitly hidden buttons, so the sum is also right before
        // the dialog is first shown, when `isVisible` would be false.
        if (QWidget* button = _buttons->itemAt(index)->widget(); button && !button->isHidden()) {
            rowWidth += button->sizeHint().width();
            ++shown;
        }
    }
    rowWidth += std::max(0, shown - 1) * _buttons->spacing();
    // With a card of 352 and margins of 24 there is room for 304: buttons of 180 and 120 with a
    // spacing of 8 need 308 and are stacked.
    _buttons->setDirection(rowWidth > cardWidth - margins.left() - margins.right()
                               ? QBoxLayout::BottomToTop
                               : QBoxLayout::LeftToRight);
    // Has the layout take in the new direction and texts before the card is measured below.
    _layout->activate();
    // Word-wrapped labels grow taller as the card gets narrower, so the height is asked for at the
    // final width.
    const int wanted =
        _card->hasHeightForWidth() ? _card->heightForWidth(cardWidth) : _card->sizeHint().height();
    // Content taller than the window does not push the card past the margins; the card is held to
    // the height that is left.
    const int cardHeight = std::min(wanted, std::max(0, height() - 2 * kWindowMargin));
    _card->setGeometry((width() - cardWidth) / 2, (height() - cardHeight) / 2, cardWidth,
                       cardHeight);
}
