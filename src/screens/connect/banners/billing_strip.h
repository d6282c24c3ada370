#pragma once

#include "toolkit/icon.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class BannerCard;
class IconView;
class QHBoxLayout;
class QPushButton;
class QVBoxLayout;
class ThemedLabel;

// The strip the account banners of the connect screen (trial, subscription) are drawn as: a
// raised card in a tint laid over the surface, an icon, a title with an optional body, and
// compact text buttons at the end (under the texts in a narrow window). A tap on the card outside
// its buttons emits `tapped`.
class BillingStrip : public QWidget {
    Q_OBJECT

public:
    // `name` prefixes the objectNames of the card and its texts ("<name>-card", "-title", "-body").
    explicit BillingStrip(const QString& name, QWidget* parent = nullptr);

    // What is about to end reads in the warning colours; what has ended, in the error colours.
    enum class Tone { ending, ended };
    // The tone's tint is laid over the theme's surface; its foreground is brought to where it
    // reads on the resulting card.
    void setLook(Tone tone, const Icon& icon);
    void setTexts(const QString& title, const std::optional<QString>& body);
    // A compact text button (at least 36 high, bold 13) at the end of the row, in the strip's ink.
    QPushButton* addButton(const QString& objectName);

    BannerCard* card() const { return _card; }
    QColor ink() const { return _ink; }

signals:
    void tapped();

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void _placeMargins();
    void _styleButton(QPushButton* button) const;

    BannerCard* _card;
    IconView* _icon;
    ThemedLabel* _title;
    ThemedLabel* _body;
    QHBoxLayout* _row;
    QVBoxLayout* _texts;
    QWidget* _buttonBox;
    QHBoxLayout* _buttons;
    bool _buttonsBelow = false;
    QList<QPushButton*> _buttonList;
    QColor _ink;
};
