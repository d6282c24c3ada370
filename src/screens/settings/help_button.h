#pragma once

#include "toolkit/icon_button.h"

#include <QFont>
#include <QString>
#include <QWidget>

#include <optional>

class ThemedLabel;

// A small question-mark button behind a setting's title; a tap opens a bottom sheet that explains
// the setting and when to turn it on. The title is its tool tip; screen readers hear what it
// explains ("About DNS").
class HelpButton : public IconButton {
    Q_OBJECT

public:
    static constexpr int kSize = 26;
    static constexpr int kIconSize = 18;

    HelpButton(const QString& title, const QString& body, const QString& whenToEnable,
               int iconSize = kIconSize, QWidget* parent = nullptr);

    void setTexts(const QString& title, const QString& body, const QString& whenToEnable);
    const QString& title() const { return _title; }

private:
    void _openSheet();

    QString _title;
    QString _body;
    QString _whenToEnable;
};

// A settings row's title followed directly by its help button. Only as wide as its content: the
// title shrinks and wraps when the row runs out of room, the button stays right behind it. Clicks
// on the title pass to the row beneath.
class HelpfulTitle : public QWidget {
    Q_OBJECT

public:
    HelpfulTitle(const QString& title, const QString& body, const QString& whenToEnable,
                 QWidget* parent = nullptr);

    void setTexts(const QString& title, const QString& body, const QString& whenToEnable);
    QString title() const;
    HelpButton* button() const { return _button; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    static constexpr int kGap = 4;

    // The title's one-line measures, taken again only when its text or face has changed: a
    // layout asks for the height at many widths, and each measure shapes the whole title.
    struct LineMeasures {
        QString text;
        QFont font;
        int naturalWidth = 0;
        int lineHeight = 0;
    };
    const LineMeasures& _measures() const;
    // The title's width on one line.
    int _naturalWidth() const;
    int _labelWidth(int width) const;
    // One line of the title as its script's face makes it: a Persian line stands taller than
    // the Latin face's own line.
    int _lineHeight() const;
    int _labelTop() const;
    int _buttonTop() const;
    void _place();

    ThemedLabel* _label;
    HelpButton* _button;
    mutable std::optional<LineMeasures> _measured;
};
