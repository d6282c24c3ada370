#pragma once

#include "services/support/support_records.h"
#include "toolkit/needs_providers.h"
#include "toolkit/page.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

class AccountProvider;
class AppLocalizations;
class BusyButton;
class FormCheckBox;
class FormDropDown;
class IconButton;
class MultiLineField;
class QLabel;
class QNetworkAccessManager;
class TavrikTheme;
class TunnelProvider;

// The form in which a signed-in user writes to support: the kind of request, the description,
// whether the engine's log goes with it and whether the ticket is anonymous. The diagnostics are
// gathered at the moment of sending. On success a dialog confirms the ticket and the screen
// closes; on failure a bottom message says so and the form keeps what was typed. The title bar
// opens the user's tickets.
class SupportScreen : public Page, public NeedsProviders {
    Q_OBJECT

public:
    static constexpr int kMinDescription = 10;
    static constexpr int kMaxDescription = 5000;

    explicit SupportScreen(QWidget* parent = nullptr);

    bool isSubmitting() const { return _submitting; }

    // The diagnostics as they stand now: the user-agent text, "windows", the tunnel state's name,
    // the active server's address, SNI and transport (none when the active index names no
    // server), and, unless anonymous, the account's e-mail and plan.
    SupportContext currentContext() const;

protected:
    void attach(Providers& providers) override;

private:
    static QCoro::Task<> _submit(QPointer<SupportScreen> self);
    static QCoro::Task<> _openTickets(QPointer<SupportScreen> self);
    static QCoro::Task<> _confirm(QPointer<SupportScreen> self, std::optional<qint64> number);
    void _applyTexts(const AppLocalizations& t);
    void _applyTheme(const TavrikTheme& theme);
    void _setSubmitting(bool submitting);
    SupportType _type() const;

    IconButton* _ticketsAction;
    QLabel* _intro;
    QLabel* _typeLabel;
    FormDropDown* _typeBox;
    MultiLineField* _description;
    FormCheckBox* _attachLogs;
    QLabel* _attachLogsText;
    FormCheckBox* _anonymous;
    QLabel* _anonymousText;
    BusyButton* _send;
    bool _submitting = false;
    QPointer<AccountProvider> _account;
    QPointer<TunnelProvider> _tunnel;
    QNetworkAccessManager* _network = nullptr;
};
