#pragma once

#include "services/policy/personal_rule.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

// The personal rules as the policies view lists them, one row a rule in the routing policy's
// order, each with whether its last change reached the account. Taking a new list tells which rows
// changed: a list of the same length tells the rows between the first and the last that differ,
// and only a list that grew or shrank has every row measured again. A heavy account holds a
// hundred thousand rules and more; the lists are shared with the routing policy, not copied.
class RuleListModel : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~RuleListModel() override;

    int count() const { return int(_rules.size()); }
    const PersonalRule& rule(int row) const { return _rules[row]; }
    // The rule's last change did not reach the account.
    bool isUnsaved(int row) const { return _unsaved.contains(_rules[row].domain()); }
    // The first row of exactly `domain`, or -1.
    int rowOf(const QString& domain) const;

    // Takes the rules and the domains whose last change did not reach the account.
    void setRules(QList<PersonalRule> rules, QSet<QString> unsaved);

signals:
    // Rows came or went.
    void rowsReset();
    // Rows `first` to `last` show something else; none came or went.
    void rowsChanged(int first, int last);

private:
    QList<PersonalRule> _rules;
    QSet<QString> _unsaved;
};
