#pragma once

#include "services/policy/personal_rule.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class PolicyProvider;
class PolicyRow;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class RovingFocus;
class RuleListModel;
class RuleListView;
class SegmentedButton;
class SplitTunnelProvider;
class ThemedLabel;
class TunnelProvider;

// The policies segment of the routes screen: what the tunnel does with traffic. The routing mode
// (everything through the tunnel, or everything direct but the listed exceptions, which asks
// first), the policy categories the engine reports, each with a switch, and the user's personal
// rules (a domain or an address range through the tunnel, past it, or blocked) with add, edit
// and delete. A rule change reaches a running system-wide tunnel live; a tunnel that is only a
// local proxy reconnects for it, as it does for a change of mode.
//
// The routing-policy state object is handed in by the routes screen, which looks it up when it
// makes this view (that starts its poll of the engine's status); the view asks it for a fresh
// status after its first frame and follows it and the split-tunnel lists from then on. An edit
// replaces its rule in one step, so a rule is never lost to a collision or to the view going away
// meanwhile; a value another rule has is refused in the dialog.
class PoliciesView : public QWidget {
    Q_OBJECT

public:
    PoliciesView(PolicyProvider& policy, TunnelProvider& tunnel, SplitTunnelProvider& split,
                 QWidget* parent = nullptr);
    ~PoliciesView() override;

    // The icon of a policy category, by its code.
    static QString _catIcon(const QString& code);

    // Switches the routing mode, asking before everything goes direct.
    QCoro::Task<> _changeMode(bool direct);
    // Opens the rule dialog for a new rule or for `rule`, and saves what it gives.
    QCoro::Task<> _editRule(std::optional<PersonalRule> rule);

private:
    static QCoro::Task<> _refreshQuietly(QPointer<PolicyProvider> policy);
    // After a rule was saved or deleted: told live, or a reconnect of a local-proxy tunnel; a
    // change that did not reach the account is not told as applied.
    static QCoro::Task<> _applyBypass(QPointer<PoliciesView> view, QPointer<TunnelProvider> tunnel,
                                      bool tell);
    static QCoro::Task<> _reconnectForMode(QPointer<PoliciesView> view,
                                           QPointer<TunnelProvider> tunnel, bool tell);
    // The user learns that a change is in force here but did not reach the account.
    static void _tellNotSaved(QPointer<QWidget> window);
    static QCoro::Task<> _reconnect(QPointer<PoliciesView> view, QPointer<TunnelProvider> tunnel);
    QCoro::Task<> _setCategory(QString code, bool on);
    QCoro::Task<> _removeRule(QString domain);

    void _refresh();
    void _retranslate();
    void _applyTheme();

    PolicyProvider* const _policy;
    TunnelProvider* const _tunnel;

    QScrollArea* _scroll;
    QLabel* _info;
    QWidget* _infoBox;
    SegmentedButton* _mode;
    QWidget* _directWarning;
    QLabel* _directWarningText;
    ThemedLabel* _rulesLabel;
    QPushButton* _addRule;
    ThemedLabel* _noRules;
    // The category rows, by "category:" and the code.
    QVBoxLayout* _rows;
    QHash<QString, QPointer<PolicyRow>> _rowsByKey;
    RovingFocus* _rowFocus;
    RuleListModel* _ruleModel;
    RuleListView* _ruleList;
    // The rule a dialog just saved, scrolled into view once the list holds it.
    QString _revealDomain;
    QList<QLabel*> _legendLabels;
};
