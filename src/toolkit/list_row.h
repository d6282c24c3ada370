#pragma once

#include "toolkit/icon.h"
#include "toolkit/icon_view.h"
#include "toolkit/painted_button.h"

#include <QPointer>

class QHBoxLayout;
class QVBoxLayout;
class ThemedLabel;

// A settings or account tile: an optional leading icon (or widget), a title, an optional subtitle
// that wraps, and at the end a widget of the caller's or a chevron pointing to the end edge.
// Clickable by default (hover, press, focus ring, clicked() on click, Space or Enter). The title
// is its accessible name, the subtitle its description.
class ListRow : public PaintedButton {
    Q_OBJECT

public:
    // danger: icon and title in the error colour (signing out, deleting).
    enum class Tone { normal, danger };

    explicit ListRow(const QString& title = {}, QWidget* parent = nullptr);

    QString title() const;
    void setTitle(const QString& title);
    // Shows `widget` in the title's place (a title followed by a help button); the row takes it.
    // The title text stays the row's accessible name. None brings the plain title back.
    void setTitleWidget(QWidget* widget);
    QWidget* titleWidget() const { return _titleWidget; }
    QString subtitle() const;
    // An empty subtitle hides its line.
    void setSubtitle(const QString& subtitle);

    void setLeadingIcon(const Icon& icon);
    // Replaces the leading icon (a spinner while busy, a flag); the row takes ownership. None
    // clears the leading slot.
    void setLeadingWidget(QWidget* widget);
    QWidget* leadingWidget() const { return _leading; }

    // The row takes ownership; it replaces the chevron. A switch without an accessible name
    // gets the title.
    void setTrailingWidget(QWidget* widget);
    QWidget* trailingWidget() const { return _trailing; }
    void setShowsChevron(bool shows);
    bool showsChevron() const { return _chevron != nullptr; }

    void setTone(Tone tone);
    bool isClickable() const { return _clickable; }
    void setClickable(bool clickable);

    // A checkable row is one choice of a picker (a radio button); a row that does nothing on a
    // press, or hands its focus to a control inside it (the switch at its end, or the help button
    // in front of that switch), is the grouping of what it shows.
    QAccessible::Role accessibleRole() const override;
    // The texts the end widget shows (the current theme, the DNS server, the version).
    QString accessibleValue() const override;

    // Paddings and the height of a one-line row.
    static constexpr int kHorizontalPadding = 16;
    static constexpr int kVerticalPadding = 12;
    static constexpr int kMinimumHeight = 56;

    // The name of the chevron drawn for `direction` (it points to the end edge).
    static QString chevronIconName(Qt::LayoutDirection direction);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void _setTrailing(QWidget* widget);
    void _applyTone();

    QHBoxLayout* _row;
    QVBoxLayout* _texts;
    QHBoxLayout* _leadingSlot;
    QHBoxLayout* _trailingSlot;
    ThemedLabel* _title;
    ThemedLabel* _subtitle;
    QPointer<QWidget> _titleWidget;
    QPointer<QWidget> _leading;
    QPointer<QWidget> _trailing;
    QPointer<IconView> _chevron;
    Tone _tone = Tone::normal;
    bool _clickable = true;
};
