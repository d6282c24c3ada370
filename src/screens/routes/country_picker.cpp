/*
 * Lets the user choose one country in a dialog and returns the choice through a coroutine.
 * showCountryPicker builds the rows, sorts them by name and puts the painted list that draws them
 * in a scroll area inside the dialog. Picking a row runs the callback, which pops the dialog with
 * that row's code, and the awaited push then completes with it. Row 0 must stay the "not set" row,
 * since drawing, the selected state and the home lookup test for that index rather than for an
 * empty code.
 */
#include "screens/routes/country_picker.h"

#include "l10n/app_localizations.h"
#include "theme/layout.h"
#include "theme/tavrik_theme.h"
#include "toolkit/country_flag.h"
#include "toolkit/dialog.h"
#include "toolkit/icon.h"
#include "toolkit/navigator.h"
#include "toolkit/painted_button.h"
#include "toolkit/painted_list.h"
#include "util/country_names.h"

#include <QCollator>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>

#include <algorithm>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

constexpr int kRowHeight = 48;
constexpr int kListWidth = 320;
constexpr int kListHeight = 380;

struct PickerRow {
    // Empty for the "not set" row.
    QString code;
    // Already in the interface language; it is both drawn and reported as the row's text.
    QString name;
};

// The rows of the picker, drawn by the list.
class CountryPickerList : public PaintedList {
public:
    CountryPickerList(QList<PickerRow> rows, std::optional<QString> home,
                      std::function<void(const QString&)> onPick)
        : _rows(std::move(rows))
        , _home(std::move(home))
        , _onPick(std::move(onPick)) {
        setObjectName(u"routes-country-picker-list"_s);
        // The base class constructor cannot reach the overrides below, so the rows are loaded
        // here, once _rows is filled.
        reloadRows();
    }

    // The row of the home country, else the "not set" row.
    int homeRow() const {
        // Starts at 1 because row 0 has no country. A home country that is missing from the list
        // also ends at row 0.
        for (int row = 1; row < int(_rows.size()); ++row) {
            if (_isHome(row)) {
                return row;
            }
        }
        return 0;
    }

protected:
    int measureRowCount() const override { return int(_rows.size()); }
    int measureRowHeight(int) const override { return kRowHeight; }
    QString rowText(int row) const override { return _rows[row].name; }
    QAccessible::State rowState(int row) const override {
        QAccessible::State state;
        // Row 0 counts as selected only when no home country is set; a home country missing from
        // the list leaves no row selected.
        state.selected = _isHome(row) || (row == 0 && !_home);
        return state;
    }
    // Row 0 passes an empty string, which the caller can tell from a cancelled dialog, where there
    // is no value.
    void activate(int row, int) override { _onPick(_rows[row].code); }

    void paintRow(QPainter& painter, int row, const QRect& rect) const override {
        const TavrikTheme& theme = TavrikTheme::of(this);
        const Qt::LayoutDirection direction = layoutDirection();
        // Boxes below are computed left to right and mirrored inside the row for right-to-left
        // languages: in a row 320 wide starting at 0, a box 20 wide at 12 lands at 288.
        const auto visual = [&](const QRect& box) {
            return QStyle::visualRect(direction, rect, box);
        };
        painter.setRenderHint(QPainter::Antialiasing);
        // The inset leaves a gap between neighbouring rows: a row 48 high gets a shape 44 high.
        const QRectF box = QRectF(rect).adjusted(2, 2, -2, -2);
        QPainterPath shape;
        shape.addRoundedRect(box, 10, 10);
        const bool pressed = pressedRow() == row;
        const bool hovered = hoveredRow() == row;
        if (pressed || hovered) {
            // Pressed wins over hovered, as a row under the mouse button is usually both.
            painter.fillPath(
                shape, TavrikTheme::withOpacity(theme.colors.onSurface, pressed ? 0.12 : 0.08));
        }
        const int centre = rect.top() + rect.height() / 2;
        int left = rect.left() + 12;
        if (row == 0) {
            Icon(u"close"_s, IconStyle::filled)
                .paint(painter, visual(QRect(left + 3, centre - 10, 20, 20)),
                       theme.colors.onSurfaceVariant);
        } else {
            const QSize size = CountryFlag::kSize;
            painter.drawPixmap(visual(QRect(QPoint(left, centre - size.height() / 2), size)),
                               CountryFlag::pixmap(_rows[row].code.toUpper(), devicePixelRatioF()));
        }
        // Advances by the flag's width for row 0 too, so its text lines up with the country names.
        left += CountryFlag::kSize.width() + 14;
        // QRect::right() is one less than left plus width, hence the + 1. In a row 320 wide
        // starting at 0 the end is 308; with a check mark, that takes 288 to 307 and the text
        // stops at 280.
        int end = rect.right() + 1 - 12;
        if (_isHome(row)) {
            end -= 20;
            Icon(u"check_circle"_s, IconStyle::filled)
                .paint(painter, visual(QRect(end, centre - 10, 20, 20)), status_colors::green);
            end -= 8;
        }
        const QFont font = theme.font(TextStyle::bodyLarge);
        painter.setFont(font);
        painter.setPen(row == 0 ? theme.colors.onSurfaceVariant : theme.colors.onSurface);
        // The width is held at 0 or more, because a very narrow row could put end before left.
        const QRect text = visual(QRect(left, rect.top(), std::max(0, end - left), rect.height()));
        painter.drawText(
            text, Qt::AlignVCenter | startAlignment(this),
            QFontMetrics(font).elidedText(_rows[row].name, Qt::ElideRight, text.width()));
        if (isFocusVisible() && currentRow() == row) {
            QPainterPath ring;
            ring.addRoundedRect(box.adjusted(1, 1, -1, -1), 9, 9);
            PaintedButton::paintFocusRing(painter, ring, theme);
        }
    }

private:
    // Only the row's code is lower-cased, so _home must already be lower case to match.
    bool _isHome(int row) const { return row > 0 && _home && _rows[row].code.toLower() == *_home; }

    QList<PickerRow> _rows;
    std::optional<QString> _home;
    std::function<void(const QString&)> _onPick;
};

} // namespace

// The lists are taken by value because a coroutine keeps its parameters across suspension, while
// references could outlive what they refer to. `context` is not used after the await.
QCoro::Task<std::optional<QString>> showCountryPicker(QWidget* context,
                                                      QList<LocationCountry> countries,
                                                      std::optional<QString> homeCountry) {
    Navigator* navigator = Navigator::of(context);
    const AppLocalizations* t = AppLocalizations::of(context);
    // Without a navigator or translations no dialog is shown, and the caller gets the same answer
    // as for a cancelled one.
    if (!navigator || !t) {
        co_return std::nullopt;
    }
    QList<PickerRow> rows;
    rows.reserve(countries.size() + 1);
    rows.append({QString(), t->rtHomeCountryUnset()});
    QList<PickerRow> named;
    named.reserve(countries.size());
    for (const LocationCountry& country : std::as_const(countries)) {
        named.append({country.code, countryDisplayName(country.code, *t)});
    }
    // By name in the order of the reader's alphabet: by code units Persian پ and ک or Kazakh Қ
    // would come after letters they precede, and Chinese names in no order a reader knows. Equal
    // names keep the list's order.
    QCollator collator{QLocale(t->localeName())};
    std::stable_sort(named.begin(), named.end(), [&](const PickerRow& a, const PickerRow& b) {
        return collator.compare(a.name, b.name) < 0;
    });
    // Added after the sort, so "not set" stays first whatever the names are.
    rows.append(named);

    auto* dialog = new Dialog;
    dialog->setObjectName(u"routes-country-picker"_s);
    dialog->setTitle(t->rtHomeCountryPick());
    auto* list = new CountryPickerList(std::move(rows), std::move(homeCountry),
                                       [dialog](const QString& code) { dialog->pop(code); });
    list->setAccessibleName(t->rtHomeCountryPick());
    auto* scroll = new QScrollArea;
    scroll->setObjectName(u"routes-country-picker-scroll"_s);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Keeps the scroll area out of the Tab order; the list inside takes the keyboard.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMinimumWidth(kListWidth);
    // At 48 per row this shows just under eight rows, and the rest scroll.
    scroll->setFixedHeight(kListHeight);
    scroll->viewport()->setAutoFillBackground(false);
    // The scroll area takes ownership of the list here, and also turns on its background filling,
    // so the next line has to come after this one.
    scroll->setWidget(list);
    list->setAutoFillBackground(false);
    dialog->setContent(scroll);
    QPushButton* cancel = dialog->addButton(t->cancel(), Dialog::ButtonStyle::text,
                                            u"routes-country-picker-cancel"_s);
    // Pops without a value, unlike the "not set" row, which pops with an empty string.
    QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog] { dialog->pop(); });
    dialog->setInitialFocus(list);
    list->setCurrentRow(list->homeRow());
    // Queued so that it runs from the event loop, after the push below has started, when the list
    // can have its place in the dialog. With the list as context object the call is dropped if the
    // list is destroyed first.
    QMetaObject::invokeMethod(
        list, [list] { list->ensureRowVisible(list->currentRow()); }, Qt::QueuedConnection);
    co_return co_await navigator->push<QString>(dialog);
}
