#pragma once

#include <QColor>
#include <QSize>
#include <QString>

class AppLocalizations;
class QPainter;
class QRect;
class TavrikTheme;

// What a policy row's verdict looks like: its word, icon and colour. "tunnel" goes through the VPN
// (green), "block" is blocked (the theme's error colour), anything else goes direct.
struct VerdictLook {
    QString text;
    QString icon;
    QColor colour;

    static VerdictLook of(const QString& verdict, const AppLocalizations& t,
                          const TavrikTheme& theme);

    static constexpr int kHeight = 24;

    // The chip's size: the icon and the word in their padding.
    QSize chipSize(const TavrikTheme& theme) const;
    // A small outlined label in the verdict's colour, its icon at the start edge of `box`.
    void paintChip(QPainter& painter, const QRect& box, const TavrikTheme& theme,
                   Qt::LayoutDirection direction) const;
};
