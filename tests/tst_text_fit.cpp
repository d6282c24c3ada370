// Every text of every screen, dialog and sheet shows whole, in every language of the client and in
// the pseudo-language (English 40 % longer, accented), wide and narrow: a label fits its width,
// wraps into a height that holds all its lines, or is cut on one line with the whole text in its
// tooltip; a button, chip, segment, navigation item and field label has the room its text needs.
// Heights are those of the faces that draw the text: a script Inter lacks (Arabic, Han) comes from
// a fallback face whose line runs taller than Inter's own metrics say.
// Each screen opens once per size and changes language in place, as a user's language setting
// does.

#include "app/tavrik_app.h"
#include "l10n/app_localizations.h"
#include "l10n/app_localizations_members.h"
#include "l10n/app_localizations_pseudo.h"
#include "l10n/localization_scope.h"
#include "services/appearance/locale_provider.h"
#include "support/app_world.h"
#include "support/screen_cases.h"
#include "theme/tavrik_theme.h"
#include "toolkit/app_fonts.h"
#include "toolkit/chip.h"
#include "toolkit/elided_label.h"
#include "toolkit/entry_list_view.h"
#include "toolkit/motion.h"
#include "toolkit/navigation_item.h"
#include "toolkit/navigator.h"
#include "toolkit/painted_button.h"
#include "toolkit/providers.h"
#include "toolkit/route.h"
#include "toolkit/segmented_button.h"
#include "toolkit/text_field.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolButton>

#include <algorithm>
#include <optional>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// The pseudo-language's code in the rows; the real ones are the client's own list.
const QString pseudoCode = u"pseudo"_s;

QStringList languages() {
    return AppLocalizations::supportedLanguageCodes() << pseudoCode;
}

struct Size {
    const char* name;
    QSize size;
};
const Size wide{"wide", QSize(1280, 800)};
const Size narrow{"narrow", QSize(420, 860)};

// Texts that cannot show whole where they stand, each with why: the widget or the control it is
// part of, by object name. `screen` and `language` empty match every screen and language.
struct Allowed {
    QString screen;
    QString language;
    QString objectName;
    const char* reason;
};
const QList<Allowed> allowed{};

bool isAllowed(const QString& screen, const QString& language, const QWidget* widget) {
    return std::any_of(allowed.begin(), allowed.end(), [&](const Allowed& entry) {
        return (entry.screen.isEmpty() || entry.screen == screen) &&
               (entry.language.isEmpty() || entry.language == language) &&
               (entry.objectName == widget->objectName() ||
                (widget->parentWidget() &&
                 entry.objectName == widget->parentWidget()->objectName()));
    });
}

// How much room a text needs and has, in pixels; `fits` when it shows whole.
struct Room {
    QString text;
    QString needs;
    QString has;
    bool fits = true;
};

QString sizeText(QSize size) {
    return u"%1×%2"_s.arg(size.width()).arg(size.height());
}

Room widthRoom(const QString& text, int needs, int has) {
    return {text, QString::number(needs), QString::number(has), needs <= has};
}

// One line of `text` as the painter lays it out in `font`: each run in the face that has its
// letters, the line as tall as the tallest of them.
QSize drawnLine(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    return QSize(int(std::ceil(line.naturalTextWidth())), int(std::ceil(line.height())));
}

Room heightRoom(const QString& text, int needs, int has) {
    return {text, u"height %1"_s.arg(needs), u"height %1"_s.arg(has), needs <= has};
}

// Where the ink of a plain label's text reaches past the label's own edges, which clip it, drawn
// as QLabel draws it: a line that fits by the advances of its glyphs still loses what its last
// glyph draws beyond its advance (a Persian final letter at the left edge). A glyph one pixel
// over loses no more than its outline's last pixel, and faint antialiasing does not count. None
// when the ink stays inside.
std::optional<std::pair<int, int>> inkBeyondEdges(const QLabel* label, const QRect& box) {
    constexpr int kRoom = 16;
    constexpr int kSpared = 1;
    constexpr int kInk = 0x80;
    QImage image(label->size() + QSize(2 * kRoom, 2 * kRoom), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const QString text = label->text();
    // A label without a text control takes the direction of its text, not of the window.
    const Qt::LayoutDirection direction = text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
    int flags =
        int(QStyle::visualAlignment(direction, label->alignment())) |
        (direction == Qt::RightToLeft ? Qt::TextForceRightToLeft : Qt::TextForceLeftToRight);
    if (label->wordWrap()) {
        flags |= Qt::TextWordWrap;
    }
    {
        QPainter painter(&image);
        painter.setFont(label->font());
        QPalette ink;
        ink.setColor(QPalette::WindowText, Qt::black);
        label->style()->drawItemText(&painter, box.translated(kRoom, kRoom), flags, ink, true, text,
                                     QPalette::WindowText);
    }
    std::optional<int> left;
    std::optional<int> right;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < kRoom - kSpared; ++x) {
            if (qAlpha(row[x]) >= kInk) {
                left = std::min(left.value_or(x), x);
                break;
            }
        }
        for (int x = image.width() - 1; x >= kRoom + label->width() + kSpared; --x) {
            if (qAlpha(row[x]) >= kInk) {
                right = std::max(right.value_or(x), x);
                break;
            }
        }
    }
    if (!left && !right) {
        return std::nullopt;
    }
    return std::pair(left.value_or(kRoom) - kRoom,
                     right.value_or(kRoom + label->width() - 1) - kRoom);
}

// A label: one line (or its own line breaks) within its width, or word-wrapped into lines its
// height holds, each word within the width; an elided label shows the whole text as its tooltip.
Room labelRoom(const QLabel* label) {
    if (auto* elided = qobject_cast<const ElidedLabel*>(label)) {
        const bool whole =
            elided->text() == elided->fullText() || elided->toolTip() == elided->fullText();
        if (!whole) {
            return {elided->fullText(), u"its tooltip"_s,
                    u"tooltip \"%1\""_s.arg(elided->toolTip()), false};
        }
        return heightRoom(elided->fullText(), drawnLine(elided->text(), elided->font()).height(),
                          elided->contentsRect().height());
    }
    const QRect box = label->contentsRect().adjusted(label->margin(), label->margin(),
                                                     -label->margin(), -label->margin());
    const bool rich = label->textFormat() == Qt::RichText ||
                      (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
    QSize needs;
    if (rich) {
        QTextDocument document;
        document.setDefaultFont(label->font());
        document.setDocumentMargin(0);
        document.setHtml(label->text());
        if (label->wordWrap()) {
            document.setTextWidth(box.width());
        }
        needs =
            QSize(int(std::ceil(document.idealWidth())), int(std::ceil(document.size().height())));
    } else {
        const int flags = label->wordWrap() ? Qt::TextWordWrap : 0;
        needs = label->fontMetrics()
                    .boundingRect(QRect(0, 0, label->wordWrap() ? box.width() : 100000, 100000),
                                  flags, label->text())
                    .size();
    }
    // Wrapped or broken lines need the height; a single line too, in the faces that draw it.
    const bool lines = label->wordWrap() || label->text().contains(u'\n');
    if (!rich && !lines) {
        needs.setHeight(drawnLine(label->text(), label->font()).height());
    }
    const bool fits = needs.width() <= box.width() && needs.height() <= box.height();
    if (fits && !rich) {
        if (const std::optional<std::pair<int, int>> ink = inkBeyondEdges(label, box)) {
            return {label->text(), u"ink x %1..%2"_s.arg(ink->first).arg(ink->second),
                    u"x 0..%1 (a glyph cut at the edge)"_s.arg(label->width() - 1), false};
        }
    }
    return {label->text(), sizeText(needs), sizeText(box.size()), fits};
}

QStyleOptionButton buttonOption(const QAbstractButton* button) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    if (auto* push = qobject_cast<const QPushButton*>(button); push && push->isFlat()) {
        option.features |= QStyleOptionButton::Flat;
    }
    return option;
}

// A standard button: its label (and icon) within the contents rect its style gives it.
Room styledButtonRoom(const QAbstractButton* button, QStyle::SubElement contents) {
    const QStyleOptionButton option = buttonOption(button);
    const QRect box = button->style()->subElementRect(contents, &option, button);
    int needs = button->fontMetrics().size(Qt::TextShowMnemonic, button->text()).width();
    if (!button->icon().isNull()) {
        needs += button->iconSize().width() + 4;
    }
    return widthRoom(button->text(), needs, box.width());
}

// A painted control (chip, segment, navigation item, field label) says what it draws of a text.
Room shownRoom(const QString& text, const QString& shown, int width) {
    return {text, u"whole"_s, u"\"%1\" in %2"_s.arg(shown).arg(width), shown == text};
}

// The painted label of one of the toolkit's buttons; none for a kind that draws no label.
std::optional<QString> paintedLabel(const QAbstractButton* button) {
    if (auto* chip = qobject_cast<const Chip*>(button)) {
        return chip->shownText();
    }
    if (auto* segments = qobject_cast<const SegmentedButton*>(button->parentWidget())) {
        for (int index = 0; index < segments->count(); ++index) {
            if (segments->segment(index) == button) {
                return segments->shownLabel(index);
            }
        }
    }
    return std::nullopt;
}

// A painted list's rows in view: the text at each row's end and its chip drawn whole. A title or
// a muted line cut with an ellipsis shows whole in the row's tooltip and to a screen reader.
QList<Room> listRooms(const EntryListView* list) {
    QList<Room> rooms;
    const QRect shown = list->visibleRegion().boundingRect();
    if (shown.isEmpty()) {
        return rooms;
    }
    const int last = list->rowAt(shown.bottom());
    for (int row = std::max(0, list->rowAt(shown.top()));
         row >= 0 && row <= (last < 0 ? list->rowCount() - 1 : last); ++row) {
        const EntryLook look = list->lookOf(row);
        if (!look.trailing.isEmpty()) {
            rooms.append(shownRoom(look.trailing, list->shownTrailing(row), list->width()));
        }
        if (!look.chip.isEmpty()) {
            rooms.append(shownRoom(look.chip, list->shownChip(row), list->width()));
        }
    }
    return rooms;
}

// What `widget` shows of its texts; none when it shows no text of its own.
QList<Room> roomsOf(const QWidget* widget) {
    if (auto* list = qobject_cast<const EntryListView*>(widget)) {
        return listRooms(list);
    }
    if (auto* label = qobject_cast<const QLabel*>(widget)) {
        if (label->text().trimmed().isEmpty()) {
            return {};
        }
        return {labelRoom(label)};
    }
    if (auto* field = qobject_cast<const TextField*>(widget)) {
        QList<Room> rooms;
        if (!field->label().isEmpty()) {
            rooms.append(shownRoom(field->label(), field->shownLabel(), field->width()));
        }
        const QString support = field->hasError() ? field->errorText() : field->helperText();
        if (!support.isEmpty()) {
            rooms.append(shownRoom(support, field->shownSupportText(), field->width()));
            // Drawn unclipped in its rect, but no further than the field's own bottom edge.
            const QRect box = field->supportRect();
            rooms.append(heightRoom(support,
                                    drawnLine(field->shownSupportText(),
                                              TavrikTheme::of(field).font(TextStyle::bodySmall))
                                        .height(),
                                    std::min(box.height(), field->height() - box.top())));
        }
        return rooms;
    }
    auto* button = qobject_cast<const QAbstractButton*>(widget);
    if (!button || button->text().trimmed().isEmpty()) {
        return {};
    }
    if (qobject_cast<const QPushButton*>(button)) {
        return {styledButtonRoom(button, QStyle::SE_PushButtonContents)};
    }
    if (qobject_cast<const QCheckBox*>(button)) {
        return {styledButtonRoom(button, QStyle::SE_CheckBoxContents)};
    }
    if (qobject_cast<const QRadioButton*>(button)) {
        return {styledButtonRoom(button, QStyle::SE_RadioButtonContents)};
    }
    if (auto* tool = qobject_cast<const QToolButton*>(button);
        tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly) {
        return {};
    }
    if (auto* item = qobject_cast<const NavigationItem*>(button)) {
        // The item draws its label into this rect and no further.
        const QRect box = item->labelRect();
        const int height = (box & item->rect()).height();
        return {shownRoom(button->text(), item->shownText(), button->width()),
                heightRoom(button->text(), drawnLine(item->shownText(), item->labelFont()).height(),
                           height)};
    }
    if (const std::optional<QString> shown = paintedLabel(button)) {
        return {shownRoom(button->text(), *shown, button->width())};
    }
    // Any other control that shows a text: the room its size hint asks for.
    return {widthRoom(button->text(), button->sizeHint().width(), button->width())};
}

// "ThemedLabel#login-title" or the class alone for an unnamed widget, with its nearest named
// parent: an unnamed label is found by where it sits.
QString describe(const QWidget* widget) {
    QString name = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty()) {
        name += u"#"_s + widget->objectName();
    }
    for (const QWidget* parent = widget->parentWidget(); parent; parent = parent->parentWidget()) {
        if (!parent->objectName().isEmpty() && !parent->objectName().startsWith(u"qt_"_s)) {
            return name + u" in "_s + QString::fromLatin1(parent->metaObject()->className()) +
                   u"#"_s + parent->objectName();
        }
    }
    return name;
}

// The first of `widget`'s parents up to `top` that hides part of its width (a parent narrower
// than its content, a scroll view whose content is wider than the view and cannot scroll
// across); none when the whole width is on screen.
const QWidget* clipperOf(const QWidget* widget, const QWidget* top) {
    const QRect own(widget->mapTo(top, QPoint(0, 0)), widget->size());
    for (const QWidget* parent = widget->parentWidget(); parent; parent = parent->parentWidget()) {
        auto* area = qobject_cast<const QAbstractScrollArea*>(parent->parentWidget());
        const bool scrollsAcross =
            area && area->viewport() == parent && area->horizontalScrollBar()->isVisible();
        const QRect box(parent->mapTo(top, QPoint(0, 0)), parent->size());
        const bool apart = own.right() < box.left() || own.left() > box.right();
        if (!scrollsAcross && !apart && (own.left() < box.left() || own.right() > box.right())) {
            return parent;
        }
        if (parent == top) {
            break;
        }
    }
    return nullptr;
}

QString span(const QRect& box) {
    return u"x %1..%2"_s.arg(box.left()).arg(box.right());
}

// A widget wholly beside its parent across (the tab next to the one shown, kept by the pager
// while it slides) is not on screen.
bool besideScreen(const QWidget* widget, const QWidget* top) {
    const QRect own(widget->mapTo(top, QPoint(0, 0)), widget->size());
    for (const QWidget* parent = widget->parentWidget(); parent && parent != top;
         parent = parent->parentWidget()) {
        const QRect box(parent->mapTo(top, QPoint(0, 0)), parent->size());
        if (own.right() < box.left() || own.left() > box.right()) {
            return true;
        }
    }
    return false;
}

// Every text of the route on top that does not show whole, one line each.
QStringList misfitsOf(Route* top, const QString& screen, const QString& language,
                      const char* size) {
    QStringList misfits;
    const QList<QWidget*> widgets = top->findChildren<QWidget*>();
    for (const QWidget* widget : widgets) {
        if (!widget->isVisible() || besideScreen(widget, top) ||
            isAllowed(screen, language, widget)) {
            continue;
        }
        QList<Room> rooms = roomsOf(widget);
        if (!rooms.isEmpty()) {
            if (const QWidget* clipper = clipperOf(widget, top)) {
                const QRect own(widget->mapTo(top, QPoint(0, 0)), widget->size());
                const QRect box(clipper->mapTo(top, QPoint(0, 0)), clipper->size());
                rooms.append({rooms.first().text, span(own),
                              span(box) + u" in "_s + describe(clipper) + u" (cut off)"_s, false});
            }
        }
        for (const Room& room : rooms) {
            if (!room.fits) {
                misfits.append(u"%1 | %2 | %3 | %4 | \"%5\" | needs %6, has %7"_s.arg(
                    screen, language, QString::fromLatin1(size), describe(widget), room.text,
                    room.needs, room.has));
            }
        }
    }
    return misfits;
}

// Every text the route on top shows, in widget order: unchanged through a change of language
// when the route did not retranslate.
QStringList textsOf(Route* top) {
    QStringList texts;
    const QList<QWidget*> widgets = top->findChildren<QWidget*>();
    for (const QWidget* widget : widgets) {
        if (widget->isVisible()) {
            for (const Room& room : roomsOf(widget)) {
                texts.append(room.text);
            }
        }
    }
    return texts;
}

// Where every shown widget of `top` is, in its coordinates.
QList<QRect> placesOf(const QWidget* top) {
    QList<QRect> places;
    const QList<QWidget*> widgets = top->findChildren<QWidget*>();
    for (const QWidget* widget : widgets) {
        if (widget->isVisible()) {
            places.append(QRect(widget->mapTo(top, QPoint(0, 0)), widget->size()));
        }
    }
    return places;
}

// Waits until nothing of `top` moves or grows any more: a tab sliding in, a banner opening.
void settleMotion(const QWidget* top) {
    QList<QRect> before = placesOf(top);
    for (int turn = 0; turn < 80; ++turn) {
        QTest::qWait(25);
        QList<QRect> now = placesOf(top);
        if (now == before) {
            return;
        }
        before = std::move(now);
    }
}

// Lets the texts' new sizes reach every layout.
void settleLayouts() {
    for (int turn = 0; turn < 3; ++turn) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
    QTest::qWait(20);
}

// The window in `language`: a real one through the language setting, the pseudo-language put on
// the window's localization scope.
void showLanguage(TavrikApp& app, const QString& language) {
    if (language == pseudoCode) {
        app.localization().substituteCatalogue(std::make_unique<AppLocalizationsPseudo>());
    } else {
        app.providers().get<LocaleProvider>().setLocale(language);
    }
    settleLayouts();
}

// Letters a translation would turn: what is left of a text once its arguments are taken out.
QString withoutArguments(QString text, const QStringList& arguments) {
    for (const QString& argument : arguments) {
        text.remove(argument);
    }
    return text;
}

qsizetype visibleLength(const QString& text) {
    return text.size() - text.count(QRegularExpression(u"\\s"_s));
}

} // namespace

class TextFitTest : public QObject {
    Q_OBJECT

private:
    // Opens the row's screen at `size` and checks it in every language, reporting every misfit
    // of all languages at once. The language changes in place; a route that keeps its texts
    // through a change (a dialog built once with them) is opened afresh in each language.
    void checkScreen(const Size& size) {
        QFETCH(QString, screen);
        const ScreenCase* found = findScreenCase(screen);
        QVERIFY(found);
        auto world = std::make_unique<AppWorld>();
        Route* top = openScreenCase(*world, *found, size.size);
        QVERIFY2(top, "the screen did not open");
        const QStringList codes = languages();
        QCOMPARE(world->app().localization().catalogue().localeName(), codes.first());
        bool inPlace = true;
        QStringList previous;
        QStringList misfits;
        for (const QString& language : codes) {
            if (language != codes.first() && inPlace) {
                showLanguage(world->app(), language);
                QCOMPARE(world->app().navigator().top(), top);
                inPlace = textsOf(top) != previous;
            }
            if (!inPlace) {
                world.reset();
                world = std::make_unique<AppWorld>();
                top = openScreenCase(*world, *found, size.size,
                                     [&](TavrikApp& app) { showLanguage(app, language); });
                QVERIFY2(top, qPrintable(u"the screen did not open in "_s + language));
            }
            settleMotion(top);
            previous = textsOf(top);
            misfits += misfitsOf(top, screen, language, size.name);
        }
        QVERIFY2(misfits.isEmpty(), qPrintable(u"\n"_s + misfits.join(u"\n"_s)));
    }

private slots:
    // The client's own faces and fallbacks: the system's choice for Arabic script and Han draws
    // other widths and heights than the window a user sees.
    void initTestCase() {
        QVERIFY(loadApplicationFonts());
        Motion::setEnabled(false);
    }

    // The pseudo-language is worth its name only when every text is longer, turned letter by
    // letter, and carries every argument as it is passed.
    void pseudoLanguageLengthensEveryText() {
        const AppLocalizationsPseudo pseudo;
        const std::unique_ptr<AppLocalizations> english = lookupAppLocalizations(QLocale(u"en"_s));
        QStringList faults;
        for (const AppLocalizationsMember& member : appLocalizationsMembers()) {
            QVariantList arguments;
            QStringList texts;
            for (const AppLocalizationsParameter& parameter : member.parameters) {
                if (parameter.isInteger) {
                    arguments.append(7);
                    texts.append(u"7"_s);
                } else {
                    texts.append(u"ARG%1x"_s.arg(arguments.size()));
                    arguments.append(texts.last());
                }
            }
            const QString original = withoutArguments(member.call(*english, arguments), texts);
            const QString turned = member.call(pseudo, arguments);
            for (const QString& text : texts) {
                if (!turned.contains(text)) {
                    faults.append(member.key + u": lost the argument "_s + text);
                }
            }
            const QString own = withoutArguments(turned, texts);
            if (own.contains(QRegularExpression(u"[A-Za-z]"_s))) {
                faults.append(member.key + u": plain letters left in \""_s + turned + u"\""_s);
            }
            if (visibleLength(own) < visibleLength(original) * 1.4) {
                faults.append(member.key + u": \""_s + turned + u"\" not 40 % longer"_s);
            }
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u"\n"_s)));
        QVERIFY(!AppLocalizations::supportedLanguageCodes().contains(pseudo.localeName()));
    }

    // A screen that changes language in place shows the new catalogue's texts.
    void languageChangesInPlace() {
        AppWorld world;
        Route* top = openScreenCase(world, *findScreenCase(u"settings tab"_s), wide.size);
        QVERIFY(top);
        showLanguage(world.app(), pseudoCode);
        const QString settings = AppLocalizationsPseudo().tabSettings();
        const QList<QAbstractButton*> buttons = top->findChildren<QAbstractButton*>();
        QVERIFY(std::any_of(buttons.begin(), buttons.end(), [&](QAbstractButton* button) {
            return button->isVisible() && button->text() == settings;
        }));
        showLanguage(world.app(), u"ru"_s);
        QCOMPARE(world.app().localization().catalogue().localeName(), u"ru"_s);
    }

    // The resized cases show the same texts as the tabs themselves.
    void wideTextsFit_data() { addScreenRows(false); }
    void wideTextsFit() { checkScreen(wide); }

    void narrowTextsFit_data() { addScreenRows(false); }
    void narrowTextsFit() { checkScreen(narrow); }
};

QTEST_MAIN(TextFitTest)
#include "tst_text_fit.moc"
