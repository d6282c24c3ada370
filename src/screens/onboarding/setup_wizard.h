#pragma once

#include "toolkit/page.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include <array>
#include <optional>

class AppLocalizations;
class BusyButton;
class QHBoxLayout;
class QPushButton;
class SettingsStore;
class ThemedLabel;
class TunnelProvider;

namespace setup_wizard_detail {
class ProgressLine;
class PageStrip;
class QuestionPage;
class SummaryBox;
} // namespace setup_wizard_detail

// The setup assistant: five plain questions (region, public Wi-Fi, start with the computer, DNS
// provider, auto-connect), each one skippable, then a summary page whose button turns the answers
// into tunnel settings. A full-screen page over the window, closed by its cross (or Esc) without
// applying anything; every opening starts afresh.
class SetupWizard : public Page {
    Q_OBJECT

public:
    static constexpr int kQuestionCount = 5;
    static constexpr int kPageCount = kQuestionCount + 1;
    static inline const QString kSeenKey = QStringLiteral("setup_wizard_seen");

    // What the user chose; none for a question never answered.
    struct Answers {
        std::optional<bool> restrictiveRegion;
        std::optional<bool> publicWifi;
        std::optional<bool> autostart;
        std::optional<QString> dnsUpstream;
        std::optional<bool> autoConnect;
    };

    // The tunnel and the store must outlive the window.
    SetupWizard(TunnelProvider& tunnel, SettingsStore& settings, QWidget* parent = nullptr);
    ~SetupWizard() override;

    // Pushes the wizard onto the navigator of `context`'s window; completes when it has closed.
    static QCoro::Task<> show(QWidget* context, TunnelProvider& tunnel, SettingsStore& settings);

    // The page shown, 0..5; 5 is the summary.
    int step() const { return _step; }
    Answers answers() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _goTo(int step);
    void _answer(int question, const QVariant& value);
    void _refresh();
    void _applyTexts(const AppLocalizations& t);
    static QCoro::Task<> _finish(QPointer<SetupWizard> self, Answers answers,
                                 QPointer<TunnelProvider> tunnel, SettingsStore& settings);

    TunnelProvider& _tunnel;
    SettingsStore& _settings;
    int _step = 0;
    std::array<QVariant, kQuestionCount> _answers;

    QHBoxLayout* _centre;
    setup_wizard_detail::ProgressLine* _progress;
    ThemedLabel* _stepLabel;
    setup_wizard_detail::PageStrip* _strip;
    QList<setup_wizard_detail::QuestionPage*> _questions;
    ThemedLabel* _doneTitle;
    ThemedLabel* _doneBody;
    setup_wizard_detail::SummaryBox* _summary;
    BusyButton* _finishButton;
    QWidget* _buttonRow;
    QPushButton* _back;
    QPushButton* _skip;
    QPushButton* _next;
};
