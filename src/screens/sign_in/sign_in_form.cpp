/*
 * Checks the fields of the login forms and builds the widgets they are made of. The check
 * functions return the text to show at a field, and the empty text means that the value passes,
 * which is also what clearErrorOnEdit sets to take an error away. The builders return widgets that
 * belong to the parent they are given. The button and the centred label start without text, so the
 * caller fills them in and does it again when the language changes.
 */
#include "screens/sign_in/sign_in_form.h"

#include "l10n/app_localizations.h"
#include "theme/tavrik_theme.h"
#include "toolkit/busy_button.h"
#include "toolkit/icon.h"
#include "toolkit/text_field.h"
#include "toolkit/themed_label.h"

#include <QLineEdit>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

constexpr int kSignInButtonHeight = 54;
// The forms' own green button with white text and spinner in both themes, not the theme's primary
// colour.
constexpr QRgb kSignInGreen = 0xFF00C853;
const QColor kOnSignInGreen = Qt::white;

QString css(const QColor& color) {
    // The form with alpha, #AARRGGBB, keeps the 0.4 opacity of the disabled fill, which a plain
    // colour name would drop.
    return color.name(QColor::HexArgb);
}

} // namespace

QString emailError(const QString& email) {
    return email.contains(u'@') ? QString() : kInvalidError;
}

QString requiredError(const QString& value) {
    return value.isEmpty() ? kRequiredError : QString();
}

// The empty value is tested first, so an untouched field reads as required and not as too weak.
// Seven characters fail and eight pass.
QString signUpPasswordError(const QString& password, const AppLocalizations& l10n) {
    if (password.isEmpty()) {
        return kRequiredError;
    }
    return password.size() < kMinSignUpPasswordLength ? l10n.passwordTooWeak() : QString();
}

QString authErrorText(const QString& code, const AppLocalizations& l10n) {
    if (code == u"server_url_missing") {
        return l10n.authErrorServerUrlMissing();
    }
    if (code == u"network_error") {
        return l10n.authErrorNetwork();
    }
    if (code == u"server_error") {
        return l10n.authErrorServer();
    }
    return l10n.pliLoginFailed(code);
}

QString signInLanguage(const QString& localeName) {
    // The service writes its e-mails in these; Kazakh is offered by the interface only.
    static const QStringList kServed{u"ru"_s, u"en"_s, u"zh"_s, u"fa"_s};
    // Case alone is folded: "ZH" gives "zh", while "en-US" keeps its region, is not in the list
    // and gives the empty text.
    const QString code = localeName.toLower();
    return kServed.contains(code) ? code : QString();
}

QColor fieldOnCard(const TavrikTheme& theme) {
    return theme.isDark() ? theme.background : theme.fieldFill;
}

TextField* emailField(const QString& objectName, QWidget* parent) {
    auto* field = new TextField(u"Email"_s, parent);
    field->setObjectName(objectName);
    field->setFillRole(&fieldOnCard);
    field->setLeadingIcon(Icon(u"mail"_s, IconStyle::outlined));
    // Hints steer an on-screen keyboard and reject nothing, so emailError is still needed.
    field->lineEdit()->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoPredictiveText |
                                           Qt::ImhNoAutoUppercase);
    return field;
}

TextField* passwordField(const QString& objectName, QWidget* parent) {
    auto* field = new TextField(u"Password"_s, parent);
    field->setObjectName(objectName);
    field->setFillRole(&fieldOnCard);
    field->setLeadingIcon(Icon(u"lock"_s, IconStyle::outlined));
    field->setPasswordMode(true);
    field->lineEdit()->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhNoPredictiveText |
                                           Qt::ImhNoAutoUppercase | Qt::ImhSensitiveData);
    return field;
}

void clearErrorOnEdit(TextField* field) {
    // The field is sender and context at once, so the connection ends with it and the captured
    // pointer cannot outlive it.
    QObject::connect(field, &TextField::textEdited, field,
                     [field] { field->setErrorText(QString()); });
}

ThemedLabel* centredLabel(const QString& objectName, TextStyle style, QWidget* parent) {
    auto* label = new ThemedLabel(QString(), style, parent);
    label->setObjectName(objectName);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    // Without this Qt would guess the format, and a message holding angle brackets could be read
    // as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

void styleSignInButton(QPushButton* button) {
    // Pressed stands after hover because both match during a press and the later rule of equal
    // weight wins.
    const QColor green = QColor::fromRgba(kSignInGreen);
    // The theme's focus ring round a fill that stops inside it while it has the focus, so the ring
    // stands against the screen around it.
    button->setStyleSheet(
        u"QPushButton { background: %1; color: %6; border-radius: 14px; font-size: 15px;"
        " font-weight: 600; padding: 0 20px; border: 2px solid transparent; }"
        " QPushButton:hover { background: %2; }"
        " QPushButton:pressed { background: %3; }"
        " QPushButton:focus { border-color: %4; background-clip: padding; }"
        " QPushButton:disabled { background: %5; color: %6; }"_s.arg(
            css(green), css(green.lighter(108)), css(green.darker(112)),
            css(TavrikTheme::of(button).focusRing), css(TavrikTheme::withOpacity(green, 0.4)),
            css(kOnSignInGreen)));
}

BusyButton* signInButton(const QString& objectName, QWidget* parent) {
    auto* button = new BusyButton(QString(), parent);
    button->setObjectName(objectName);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedHeight(kSignInButtonHeight);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setSpinnerColor(kOnSignInGreen);
    styleSignInButton(button);
    return button;
}
