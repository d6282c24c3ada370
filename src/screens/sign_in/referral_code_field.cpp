/*
 * Keeps the invite code, its link and its discount line in step with what is typed. An edit
 * reaches _onChanged, which drops an outdated preview and restarts the debounce timer; when the
 * timer fires, _fetchPreview asks the account and _showPreview displays the answer. Because
 * requests can overlap, an answer counts only if its code still equals code(). setAccount has to
 * be called before that timer can fire.
 */
#include "screens/sign_in/referral_code_field.h"

#include "core/async/fire_and_forget.h"
#include "l10n/app_localizations.h"
#include "services/account/account_provider.h"
#include "theme/tavrik_theme.h"
#include "toolkit/bindings.h"
#include "toolkit/icon_view.h"
#include "toolkit/text_field.h"
#include "toolkit/themed_label.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

bool isCodeCharacter(QChar c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
           c == u'_' || c == u'-';
}

} // namespace

ReferralCodeField::ReferralCodeField(const QString& text, QWidget* parent)
    : QWidget(parent)
    , _link(new QPushButton(this))
    , _field(new TextField(QString(), this))
    , _previewRow(new QWidget(this))
    , _previewIcon(new IconView(Icon(u"check_circle"_s, IconStyle::filled), 16, _previewRow))
    , _previewLabel(new ThemedLabel(QString(), TextStyle::bodySmall, _previewRow)) {
    setObjectName(u"referral-code-field"_s);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    _link->setObjectName(u"referral-code-link"_s);
    _link->setProperty("variant", u"text"_s);
    _link->setCursor(Qt::PointingHandCursor);
    _link->setIconSize(QSize(18, 18));
    connect(_link, &QPushButton::clicked, this, [this] {
        _expand();
        _field->setFocus(Qt::OtherFocusReason);
    });
    auto* linkRow = new QHBoxLayout;
    linkRow->setContentsMargins(0, 0, 0, 0);
    linkRow->addWidget(_link);
    linkRow->addStretch(1);
    layout->addLayout(linkRow);

    _field->setObjectName(u"signup-referral-code"_s);
    _field->setLeadingIcon(Icon(u"card_giftcard"_s, IconStyle::outlined));
    _field->setFilter(&ReferralCodeField::filterInput);
    _field->lineEdit()->setInputMethodHints(Qt::ImhPreferUppercase | Qt::ImhNoPredictiveText);
    // Set before textChanged is connected, so the starting text neither emits this widget's own
    // signal nor starts a preview request while no account is set yet.
    _field->setText(text);
    connect(_field, &TextField::textChanged, this, [this](const QString& value) {
        _field->setErrorText(QString());
        _onChanged(value);
        emit textChanged(value);
    });
    connect(_field, &TextField::returnPressed, this, &ReferralCodeField::returnPressed);
    layout->addWidget(_field);

    _previewRow->setObjectName(u"referral-preview"_s);
    auto* previewLayout = new QHBoxLayout(_previewRow);
    previewLayout->setContentsMargins(4, 0, 4, 0);
    previewLayout->setSpacing(6);
    _previewIcon->setColorRole(theme_color::primary);
    _previewLabel->setColorRole(theme_color::primary);
    _previewLabel->setWordWrap(true);
    previewLayout->addWidget(_previewIcon, 0, Qt::AlignTop);
    previewLayout->addWidget(_previewLabel, 1);
    layout->addWidget(_previewRow);
    _previewRow->hide();

    _debounce.setSingleShot(true);
    connect(&_debounce, &QTimer::timeout, this,
            [this] { fireAndForget(_fetchPreview(_pendingCode), u"referral preview"_s); });

    _expanded = !text.trimmed().isEmpty();
    _link->setVisible(!_expanded);
    _field->setVisible(_expanded);
    bindTexts(this, [this](const AppLocalizations& l10n) { _applyTexts(l10n); });
    bindTheme(this, [this](const TavrikTheme& theme) {
        _link->setIcon(Icon(u"card_giftcard"_s, IconStyle::outlined).icon(theme.colors.primary));
    });
}

QString ReferralCodeField::text() const {
    return _field->text();
}

QString ReferralCodeField::code() const {
    return _field->text().trimmed().toUpper();
}

QString ReferralCodeField::previewText() const {
    return _previewRow->isHidden() ? QString() : _previewLabel->text();
}

QString ReferralCodeField::filterInput(const QString& text) {
    QString kept;
    kept.reserve(text.size());
    for (const QChar c : text) {
        if (isCodeCharacter(c)) {
            kept.append(c.toUpper());
        }
    }
    return kept;
}

// The finite test comes first because infinity equals its own floor, and casting it to qint64
// would be undefined. 15.0 equals its floor and gives "15"; 12.5 does not and gives "12.5".
QString ReferralCodeField::formatPercent(double value) {
    if (std::isfinite(value) && value == std::floor(value)) {
        return QString::number(static_cast<qint64>(value));
    }
    return QString::number(value, 'f', 1);
}

// An empty field passes; "ABC", three long, fails. The error text is set either way, so a passing
// check clears an old error. Without localizations the result is still false, only the text is
// missing.
bool ReferralCodeField::validate() {
    const qsizetype length = _field->text().trimmed().size();
    const bool valid = length == 0 || (length >= kMinLength && length <= kMaxLength);
    const AppLocalizations* l10n = AppLocalizations::of(this);
    _field->setErrorText(valid || !l10n ? QString() : l10n->referralCodeInvalidFormat());
    return valid;
}

void ReferralCodeField::_expand() {
    if (_expanded) {
        return;
    }
    _expanded = true;
    _link->hide();
    _field->show();
}

// Stopping the timer on each edit means only the last code of a burst is asked: "ABCD" followed by
// "ABCDE" within the delay sends one request, for "ABCDE". A code under kMinLength leaves the
// timer stopped.
void ReferralCodeField::_onChanged(const QString& text) {
    _debounce.stop();
    const QString code = text.trimmed().toUpper();
    if (_preview && code != _previewedCode) {
        _preview.reset();
        _previewedCode.clear();
        _showPreview();
    }
    if (code.size() >= kMinLength) {
        _pendingCode = code;
        _debounce.start(previewDelay);
    }
}

// The code is taken by value so that the coroutine frame owns it. A reference to _pendingCode
// would follow later edits while the request is pending, and the comparison after the await could
// no longer spot a late answer.
QCoro::Task<> ReferralCodeField::_fetchPreview(QString code) {
    QPointer self(this);
    const std::optional<ReferralPreview> preview = co_await _account->previewReferral(code);
    // Only the code still in the field may show a discount: an answer for an earlier one that
    // lands late is dropped.
    if (!self || self->code() != code) {
        co_return;
    }
    _preview = preview;
    _previewedCode = code;
    _showPreview();
}

void ReferralCodeField::_showPreview() {
    const AppLocalizations* l10n = AppLocalizations::of(this);
    // An answer without a discount, or no answer at all, hides the row, so the text of an earlier
    // code does not linger.
    const bool shown = _preview && _preview->discountBps > 0 && l10n;
    if (shown) {
        _previewLabel->setText(l10n->referralPreviewDiscount(formatPercent(_preview->discountPct)));
    }
    _previewRow->setVisible(shown);
}

void ReferralCodeField::_applyTexts(const AppLocalizations& l10n) {
    _link->setText(l10n.referralHaveCode());
    _field->setLabel(l10n.referralCodeLabel());
    _field->setHelperText(l10n.referralCodeOptional());
    // An error already showing is put into the new language. Without the test, a change of
    // language would mark a valid field as wrong.
    if (_field->hasError()) {
        _field->setErrorText(l10n.referralCodeInvalidFormat());
    }
    _showPreview();
}
