#pragma once

#include "services/account/records/referral_records.h"

#include <QString>
#include <QTimer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

class AccountProvider;
class AppLocalizations;
class IconView;
class QPushButton;
class TextField;
class ThemedLabel;

// The optional invite code of the sign-up forms. It starts as a small link (open at once when it
// is given a code); opened, it is a field that keeps only the characters a code has, upper-cased,
// whether typed or pasted, and shows the discount the code gives once typing has paused. The
// embedding form reads the text, runs `validate` when it is submitted and sends `code()`.
class ReferralCodeField : public QWidget {
    Q_OBJECT

public:
    // How long typing must pause before the discount is asked; tests shorten it.
    static inline std::chrono::milliseconds previewDelay{600};
    static constexpr int kMinLength = 4;
    static constexpr int kMaxLength = 32;

    explicit ReferralCodeField(const QString& text = {}, QWidget* parent = nullptr);

    // The account that previews the discount of a code: the embedding screen hands it on when it
    // gets its own, before the field can be typed in.
    void setAccount(AccountProvider& account) { _account = &account; }

    // As typed (after the character filter).
    QString text() const;
    // What a sign-up sends: the text trimmed and in upper case; empty when none was entered.
    QString code() const;

    bool isExpanded() const { return _expanded; }
    TextField* field() const { return _field; }
    QPushButton* link() const { return _link; }
    // The discount line under the field; empty while none is shown.
    QString previewText() const;

    // The form's check: no code, or 4 to 32 characters. Shows the error under the field and
    // opens the field when it fails; true when the code may be sent.
    bool validate();

    // The characters a code may hold (letters, digits, "_" and "-"), upper-cased; every other
    // character is dropped and the rest kept, so a pasted code with blanks or punctuation around
    // it still arrives whole.
    static QString filterInput(const QString& text);
    // A discount in percent: whole numbers without decimals, others with one ("15", "12.5").
    static QString formatPercent(double value);

signals:
    void textChanged(const QString& text);
    void returnPressed();

private:
    void _expand();
    void _onChanged(const QString& text);
    QCoro::Task<> _fetchPreview(QString code);
    void _applyTexts(const AppLocalizations& l10n);
    void _showPreview();

    AccountProvider* _account = nullptr;
    bool _expanded = false;
    QPushButton* _link;
    TextField* _field;
    QWidget* _previewRow;
    IconView* _previewIcon;
    ThemedLabel* _previewLabel;
    QTimer _debounce;
    QString _pendingCode;
    std::optional<ReferralPreview> _preview;
    QString _previewedCode;
};
