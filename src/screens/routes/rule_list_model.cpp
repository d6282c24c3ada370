#include "screens/routes/rule_list_model.h"

#include "core/async/off_thread.h"

#include <algorithm>

namespace {

// From this many rules a list let go of is freed on a worker: its hundreds of thousands of texts
// take the window's thread milliseconds to free.
constexpr qsizetype kReleaseOffThread = 10'000;

void release(QList<PersonalRule> rules) {
    // The routing policy shares the list until it takes another one: only the last holder frees.
    if (rules.size() >= kReleaseOffThread && rules.isDetached()) {
        releaseOffThread(std::move(rules));
    }
}

} // namespace

RuleListModel::~RuleListModel() {
    release(std::move(_rules));
}

int RuleListModel::rowOf(const QString& domain) const {
    for (qsizetype row = 0; row < _rules.size(); ++row) {
        if (_rules[row].domain() == domain) {
            return int(row);
        }
    }
    return -1;
}

void RuleListModel::setRules(QList<PersonalRule> rules, QSet<QString> unsaved) {
    const bool sameList = rules.size() == _rules.size() &&
                          (rules.constData() == _rules.constData() || rules == _rules);
    if (sameList && unsaved == _unsaved) {
        return;
    }
    if (sameList) {
        // Only marks changed: the rows of the domains marked or no longer marked.
        QSet<QString> touched = unsaved;
        touched.unite(_unsaved);
        for (const QString& domain : std::as_const(unsaved)) {
            if (_unsaved.contains(domain)) {
                touched.remove(domain);
            }
        }
        _unsaved = std::move(unsaved);
        for (qsizetype row = 0; row < _rules.size(); ++row) {
            if (touched.contains(_rules[row].domain())) {
                emit rowsChanged(int(row), int(row));
            }
        }
        return;
    }
    const qsizetype shorter = std::min(rules.size(), _rules.size());
    qsizetype first = 0;
    while (first < shorter && rules[first] == _rules[first]) {
        ++first;
    }
    const bool sameLength = rules.size() == _rules.size();
    qsizetype last = rules.size() - 1;
    if (sameLength) {
        while (last > first && rules[last] == _rules[last]) {
            --last;
        }
    }
    std::swap(_rules, rules);
    release(std::move(rules));
    const bool marksChanged = unsaved != _unsaved;
    _unsaved = std::move(unsaved);
    if (!sameLength) {
        emit rowsReset();
        return;
    }
    if (marksChanged) {
        // A mark may have moved on any row; the rows are in memory already, repainting them costs
        // only those in view.
        emit rowsChanged(0, int(_rules.size()) - 1);
        return;
    }
    emit rowsChanged(int(first), int(last));
}
