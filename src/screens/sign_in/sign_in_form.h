#pragma once

#include <QColor>
#include <QString>

class AppLocalizations;
class BusyButton;
class QPushButton;
class QWidget;
class TavrikTheme;
class TextField;
class ThemedLabel;
enum class TextStyle;

// The pieces of the login screen's two forms and the rules of their fields.

// The two field errors of the sign-in forms: fixed texts, the same in every language.
inline const QString kRequiredError = QStringLiteral("required");
inline const QString kInvalidError = QStringLiteral("invalid");

// An e-mail is checked for its at sign only (no trimming): the service judges the rest. The
// error text, or the empty text when it passes.
QString emailError(const QString& email);
// An empty value is "required"; nothing else is checked (a value of spaces passes).
QString requiredError(const QString& value);
// A new password: empty is "required", fewer than eight characters too weak.
QString signUpPasswordError(const QString& password, const AppLocalizations& l10n);
constexpr int kMinSignUpPasswordLength = 8;

// The message of a sign-in failure on the pages for a code by e-mail and for a passphrase, once
// their own codes are told apart: no server address, the network, the server, else the generic
// text with the code.
QString authErrorText(const QString& code, const AppLocalizations& l10n);

// The language a sign-in tells the service for an interface locale ("fa", "kk-KZ", ...): its
// language when the service writes in it ("ru", "en", "zh", "fa"), else the empty text.
QString signInLanguage(const QString& localeName);

// The fill of a field or a method cell on the form's card: the card's own colour in the dark
// theme would hide them.
QColor fieldOnCard(const TavrikTheme& theme);

TextField* emailField(const QString& objectName, QWidget* parent);
TextField* passwordField(const QString& objectName, QWidget* parent);
// A form's check clears as soon as the user edits the field again.
void clearErrorOnEdit(TextField* field);
// A line of plain text, centred and wrapped, as the sign-in pages show their notes and errors.
ThemedLabel* centredLabel(const QString& objectName, TextStyle style, QWidget* parent);

// The filled green button of a form, with a white spinner in place of its label while a sign-in
// runs. Styled for the window's theme: style it again when the theme changes.
BusyButton* signInButton(const QString& objectName, QWidget* parent);
void styleSignInButton(QPushButton* button);
