#include "toolkit/paragraph_direction.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QProxyStyle>
#include <QTextDocument>
#include <QTextOption>

namespace {

// The property that marks a label whose text is a line of joined parts.
constexpr char kFollowsWindowProperty[] = "tavrikParagraphFollowsWindow";
// What joins the parts of such a line.
constexpr QStringView kPartSeparator = u" · ";

// The parts of a joined line, each isolated (first strong isolate ... pop): taking the paragraph's
// direction is not enough where a part holds Latin letters, since a number after them then runs on
// with them ("de · 127.0.0.11" would read as one left-to-right run whatever the paragraph).
QString isolatedParts(const QString& text) {
    QString isolated;
    for (const QStringView part : QStringView(text).split(kPartSeparator)) {
        if (!isolated.isEmpty()) {
            isolated += kPartSeparator;
        }
        isolated += QChar(0x2068);
        isolated += part;
        isolated += QChar(0x2069);
    }
    return isolated;
}

// Draws the texts of plain labels and of the standard controls. A label on its own lays a plain
// text out by the text's first strong letter and places it by that direction too: where the rule
// says otherwise, both follow the rule.
class ParagraphStyle final : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    void drawItemText(QPainter* painter, const QRect& rect, int flags, const QPalette& palette,
                      bool enabled, const QString& text,
                      QPalette::ColorRole textRole) const override {
        const auto* widget = dynamic_cast<const QWidget*>(painter->device());
        QString shown = text;
        if (widget && !(flags & Qt::TextForceRightToLeft) &&
            ParagraphDirection::of(text, widget) == Qt::RightToLeft) {
            if (ParagraphDirection::followsWindow(widget)) {
                shown = isolatedParts(text);
            }
            if (const auto* label = qobject_cast<const QLabel*>(widget)) {
                const int horizontal =
                    int(QStyle::visualAlignment(Qt::RightToLeft, label->alignment()) &
                        Qt::AlignHorizontal_Mask);
                flags = (flags & ~int(Qt::AlignHorizontal_Mask)) | horizontal;
                flags &= ~int(Qt::TextForceLeftToRight);
            }
            if (!(flags & Qt::TextForceLeftToRight)) {
                flags |= Qt::TextForceRightToLeft;
            }
        }
        QProxyStyle::drawItemText(painter, rect, flags, palette, enabled, shown, textRole);
    }
};

// Labels that lay their text out as a document (selectable or rich text) take the paragraph's
// direction from the document's default option: set before each paint, as the text may have
// changed since.
class DocumentDirection final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            if (auto* label = qobject_cast<QLabel*>(watched)) {
                if (auto* document = label->findChild<QTextDocument*>()) {
                    // Left to right, the rule leaves every text to its own direction: no need to
                    // read the text.
                    const Qt::LayoutDirection direction =
                        label->layoutDirection() == Qt::RightToLeft
                            ? ParagraphDirection::of(document->toPlainText(), label)
                            : Qt::LayoutDirectionAuto;
                    QTextOption option = document->defaultTextOption();
                    if (option.textDirection() != direction) {
                        option.setTextDirection(direction);
                        document->setDefaultTextOption(option);
                    }
                }
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

bool ParagraphDirection::holdsRightToLeftLetter(QStringView text) {
    for (const QChar ch : text) {
        const QChar::Direction direction = ch.direction();
        if (direction == QChar::DirR || direction == QChar::DirAL) {
            return true;
        }
    }
    return false;
}

Qt::LayoutDirection ParagraphDirection::of(QStringView text, Qt::LayoutDirection direction) {
    return direction == Qt::RightToLeft && holdsRightToLeftLetter(text) ? Qt::RightToLeft
                                                                        : Qt::LayoutDirectionAuto;
}

void ParagraphDirection::setFollowsWindow(QWidget* widget, bool follows) {
    if (followsWindow(widget) != follows) {
        widget->setProperty(kFollowsWindowProperty, follows);
        widget->update();
    }
}

bool ParagraphDirection::followsWindow(const QWidget* widget) {
    return widget->property(kFollowsWindowProperty).toBool();
}

Qt::LayoutDirection ParagraphDirection::of(QStringView text, const QWidget* widget) {
    const Qt::LayoutDirection direction = widget->layoutDirection();
    if (direction == Qt::RightToLeft && followsWindow(widget)) {
        return Qt::RightToLeft;
    }
    return of(text, direction);
}

void ParagraphDirection::install() {
    static bool installed = false;
    if (installed || !qApp) {
        return;
    }
    installed = true;
    // The style in use stays the base; the proxy takes it over.
    QApplication::setStyle(new ParagraphStyle(QApplication::style()));
    qApp->installEventFilter(new DocumentDirection(qApp));
}
