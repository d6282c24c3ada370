#pragma once

#include "toolkit/needs_providers.h"
#include "toolkit/page.h"

#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <optional>

class AccountProvider;
class AppLocalizations;
class AuthMethodTile;
class IconView;
class ListRow;
class MessageHost;
class ThemedLabel;

// What the e-mail dialog gives: the address trimmed, the password as typed.
struct EmailFormResult {
    EmailFormResult(QString email, QString password)
        : email(std::move(email))
        , password(std::move(password)) {}

    QString email;
    QString password;
};

// The ways the signed-in account can sign in: the passphrase and the e-mail with a password, each
// added or removed here through the control plane, and the Google link, shown for information only
// (it is neither made nor undone here). The rows follow the account record, fetched again after
// every change.
class AuthMethodsScreen : public Page, public NeedsProviders {
    Q_OBJECT

public:
    static constexpr int kMinPasswordLength = 8;

    explicit AuthMethodsScreen(QWidget* parent = nullptr);

    // An attach or detach of this page runs (its buttons are disabled meanwhile).
    bool isBusy() const { return _busy; }

    QCoro::Task<> _attachPassphrase();
    QCoro::Task<> _detachPassphrase();
    QCoro::Task<> _attachEmail();
    QCoro::Task<> _detachEmail();

    // The bottom message for a failed operation.
    static QString _errorText(const std::exception_ptr& failure, const AppLocalizations& l10n);

protected:
    void attach(Providers& providers) override;

private:
    using Message = QString (AppLocalizations::*)() const;

    // The outcome of an operation as a bottom message: the failure's text, else `success` (none:
    // nothing to tell on success).
    static void _tell(const QPointer<MessageHost>& messages, const std::exception_ptr& failure,
                      Message success);
    // Runs a change of the account's methods: busy meanwhile, then its outcome as a bottom
    // message.
    QCoro::Task<> _change(std::function<QCoro::Task<>(AccountProvider&)> operation,
                          Message success);
    QCoro::Task<bool> _confirm(QString title, QString body);
    QCoro::Task<> _showPassphraseDisclosure(QString passphrase);
    QCoro::Task<std::optional<EmailFormResult>> _askEmail();
    void _setBusy(bool busy);
    void _refresh();
    void _applyTexts(const AppLocalizations& l10n);

    AccountProvider* _account = nullptr;
    bool _busy = false;
    ThemedLabel* _intro;
    AuthMethodTile* _passphrase;
    AuthMethodTile* _email;
    ListRow* _google;
    IconView* _googleLinked;
};
