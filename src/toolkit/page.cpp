#include "toolkit/page.h"

#include "l10n/app_localizations.h"
#include "theme/tavrik_theme.h"
#include "toolkit/accessible_controls.h"
#include "toolkit/back_button.h"
#include "toolkit/bindings.h"
#include "toolkit/navigator.h"
#include "toolkit/start_edge_alignment.h"
#include "toolkit/start_end_margins.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

constexpr int kTopBarHeight = 64;

QFont titleFont() {
    QFont font(TavrikTheme::kFontFamily);
    font.setPixelSize(20);
    font.setWeight(QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, -0.3);
    return font;
}

} // namespace

Page::Page(QWidget* parent)
    : Route(Kind::page, parent)
    , _topBar(new QWidget(this))
    , _topBarLayout(new QHBoxLayout(_topBar))
    , _back(new BackButton(_topBar))
    , _title(new QLabel(_topBar))
    , _layout(new QVBoxLayout(this)) {
    _topBar->setObjectName(QStringLiteral("page-top-bar"));
    _topBar->setFixedHeight(kTopBarHeight);
    setStartEndMargins(_topBarLayout, QMargins(8, 0, 12, 0));
    _topBarLayout->setSpacing(4);
    _back->setObjectName(QStringLiteral("page-back"));
    _title->setObjectName(QStringLiteral("page-title"));
    _title->setFont(titleFont());
    _title->setTextFormat(Qt::PlainText);
    // A title longer than the bar is wide takes a second line: the bar is tall enough for two.
    _title->setWordWrap(true);
    // At the start edge whatever the script of the title (a Latin name in a Persian window).
    alignToStartEdge(_title);
    setStartEndMargins(_title, QMargins(8, 0, 0, 0));
    _topBarLayout->addWidget(_back);
    _topBarLayout->addWidget(_title, 1);
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(0);
    _layout->addWidget(_topBar);
    _layout->addStretch(1);
    connect(_back, &QAbstractButton::clicked, this, [this] {
        if (Navigator* nav = navigator(); nav && nav->top() == this) {
            nav->maybePop();
        }
    });
    // The catalogue is found through the window, so the label comes once the page is placed.
    bindTexts(this, [this](const AppLocalizations& t) {
        _back->setToolTip(t.onboardingBack());
        _back->setAccessibleName(t.onboardingBack());
    });
}

QString Page::title() const {
    return _title->text();
}

void Page::setTitle(const QString& title) {
    _title->setText(title);
    if (accessibleName() != title) {
        setAccessibleName(title);
        // The window is named after the page on top.
        announceWindowName(this);
    }
}

void Page::addTopBarAction(QWidget* action) {
    _topBarLayout->addWidget(action);
}

void Page::setBody(QWidget* body) {
    if (body == _body) {
        return;
    }
    if (_body) {
        delete _body;
    } else {
        // The placeholder stretch gives way to the first body.
        delete _layout->takeAt(1);
    }
    _body = body;
    if (body) {
        _layout->addWidget(body, 1);
    } else {
        _layout->addStretch(1);
    }
}
