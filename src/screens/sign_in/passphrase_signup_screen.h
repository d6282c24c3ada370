#pragma once

#include "services/account/records/sign_in_records.h"
#include "toolkit/needs_providers.h"
#include "toolkit/page.h"

#include <qcoro/qcorotask.h>

#include <optional>

class AccountProvider;
class AppLocalizations;
class BusyButton;
class QAbstractButton;
class QPushButton;
class QVBoxLayout;
class ReferralCodeField;
class ThemedLabel;

// Creates an anonymous account: the service makes up an account number and a passphrase and
// signs the new account in at once; the page shows both once, lets the user copy them or save
// them to a file, and closes (with true) only after the user confirms they are saved. The page
// cannot be left while the account is being made, so credentials that exist are always shown.
class PassphraseSignupScreen : public Page, public NeedsProviders {
    Q_OBJECT

public:
    enum class Stage { intro, disclosure };

    explicit PassphraseSignupScreen(QWidget* parent = nullptr);

    Stage stage() const { return _result ? Stage::disclosure : Stage::intro; }

    // The account file's name for an account number: only the characters an account number has
    // (letters, digits, "-") are kept, so no answer can point the file at another folder.
    static QString accountFileName(const QString& accountNumber);

    QCoro::Task<> _generate();
    void _copyBoth();
    void _downloadFile();

    static QString _errorText(const QString& code, const AppLocalizations& l10n);

protected:
    void attach(Providers& providers) override;

private:
    QWidget* _buildIntro();
    void _buildDisclosure();
    // `copyName` is what screen readers call the card's copy button.
    QWidget* _credentialCard(const QString& objectName, const QString& label,
                             const QString& copyName, const QString& value);
    QWidget* _trialWithheldCard(const TrialVerdict& verdict);
    void _showMessage(const QString& text);
    void _refresh();
    void _applyTexts(const AppLocalizations& l10n);

    AccountProvider* _account = nullptr;
    std::optional<PassphraseSignupResult> _result;

    QVBoxLayout* _rows;
    QWidget* _intro;
    ThemedLabel* _introTitle;
    ThemedLabel* _introBody;
    ThemedLabel* _introWarning;
    ReferralCodeField* _referral;
    ThemedLabel* _error;
    BusyButton* _generateButton;

    QWidget* _disclosure = nullptr;
    QAbstractButton* _saved = nullptr;
    QPushButton* _continue = nullptr;
};
