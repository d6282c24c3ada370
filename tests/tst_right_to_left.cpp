// The real window in Persian, at the desktop size and the narrow one: what runs or points along the
// reading direction mirrors, and on no screen does the layout put one control over another or past
// the edge of the widget it sits in.

#include "app/tavrik_app.h"
#include "l10n/app_localizations.h"
#include "screens/connect/power_button.h"
#include "screens/routes/country_list_view.h"
#include "screens/shell/connection_status_bar.h"
#include "screens/shell/main_screen.h"
#include "services/appearance/locale_provider.h"
#include "services/speed_test/speed_test_records.h"
#include "services/tunnel/tunnel_provider.h"
#include "support/app_world.h"
#include "support/message_fixture.h"
#include "support/run_task.h"
#include "support/screen_cases.h"
#include "support/widget_path.h"
#include "theme/tavrik_theme.h"
#include "toolkit/bottom_navigation_bar.h"
#include "toolkit/chip.h"
#include "toolkit/entry_list_view.h"
#include "toolkit/icon_button.h"
#include "toolkit/icon_view.h"
#include "toolkit/linear_progress.h"
#include "toolkit/list_row.h"
#include "toolkit/motion.h"
#include "toolkit/navigation_item.h"
#include "toolkit/navigation_rail.h"
#include "toolkit/navigator.h"
#include "toolkit/paragraph_direction.h"
#include "toolkit/segmented_button.h"
#include "toolkit/toggle_switch.h"
#include "util/speed_test_texts.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLayout>
#include <QMap>
#include <QPaintEngine>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStackedLayout>
#include <QStyle>
#include <QTest>
#include <QTextDocument>
#include <QTextLayout>

#include <functional>
#include <limits>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

constexpr QSize kWide{1280, 800};
constexpr QSize kNarrow{420, 860};

bool waitFor(const std::function<bool()>& done, int limitMs = 3000) {
    return QTest::qWaitFor(done, limitMs);
}

// Starts the window in Persian, chosen in an earlier run, and brings `screen` on top.
Route* openInPersian(AppWorld& world, const QString& screen, QSize size) {
    world.settings.setString(LocaleProvider::kLocaleKey, u"fa"_s);
    const ScreenCase* found = findScreenCase(screen);
    if (!found) {
        qWarning("no screen case %s", qPrintable(screen));
        return nullptr;
    }
    Route* top = openScreenCase(world, *found, size);
    if (top && top->window()->layoutDirection() != Qt::RightToLeft) {
        qWarning("the window is not right to left");
        return nullptr;
    }
    return top;
}

QRect inWindow(const QWidget* widget) {
    return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
}

// The window's pixels under `widget`, as the user sees them.
QImage shot(const QWidget* widget) {
    return widget->window()->grab(inWindow(widget)).toImage();
}

int colorDistance(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
           std::abs(a.blue() - b.blue());
}

// Empty when `image` shows `ink` clearly more at `inked` than at `bare` (the same point mirrored),
// else what it shows.
QString inkedAt(const QImage& image, QPointF inked, QPointF bare, QColor ink, const QString& what) {
    // The pixel that covers the point.
    const QColor atInked = image.pixelColor(int(inked.x()), int(inked.y()));
    const QColor atBare = image.pixelColor(int(bare.x()), int(bare.y()));
    if (colorDistance(atInked, ink) + 60 < colorDistance(atBare, ink)) {
        return {};
    }
    return u"%1: %2 at (%3, %4), %5 at (%6, %7), ink %8"_s.arg(
        what, atInked.name(), QString::number(inked.x()), QString::number(inked.y()), atBare.name(),
        QString::number(bare.x()), QString::number(bare.y()), ink.name());
}

// The columns of `image` whose pixels differ from its background (the pixel at `background`).
std::pair<int, int> inkColumns(const QImage& image, QPoint background) {
    const QColor ground = image.pixelColor(background);
    int first = image.width();
    int last = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (colorDistance(image.pixelColor(x, y), ground) > 120) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
        }
    }
    return {first, last};
}

template <typename T = QWidget> T* shownChild(QWidget* in, const QString& name = {}) {
    T* found = nullptr;
    waitFor([&] {
        const QList<T*> children = in->findChildren<T*>(name);
        for (T* child : children) {
            if (child->isVisible() && !child->size().isEmpty()) {
                found = child;
                return true;
            }
        }
        return false;
    });
    return found;
}

QString rectText(const QRect& rect) {
    return u"(%1, %2 %3×%4)"_s.arg(QString::number(rect.x()), QString::number(rect.y()),
                                   QString::number(rect.width()), QString::number(rect.height()));
}

QString describeAt(const QWidget* widget) {
    const QRect r = inWindow(widget);
    return u"%1 at x %2..%3"_s.arg(describeWidget(widget), QString::number(r.left()),
                                   QString::number(r.right()));
}

// `later` lies wholly to the left of `earlier`, as the next item in reading order does.
QString leftOf(const QWidget* later, const QWidget* earlier) {
    if (inWindow(later).right() < inWindow(earlier).left()) {
        return {};
    }
    return u"%1 is not left of %2"_s.arg(describeAt(later), describeAt(earlier));
}

// --- What mirrors ---------------------------------------------------------------------------

using MirrorCheck = std::function<QString(AppWorld&, Route*)>;

QString railAtTheRightEdge(AppWorld& world, Route*) {
    QWidget& window = world.app().window();
    auto* rail = shownChild<NavigationRail>(&window, u"main-rail"_s);
    auto* content = shownChild(&window, u"main-content"_s);
    if (!rail || !content) {
        return u"no rail or content shown"_s;
    }
    if (inWindow(rail).right() != window.width() - 1) {
        return describeAt(rail) + u" does not end at the window's right edge"_s;
    }
    if (QString failure = leftOf(content, rail); !failure.isEmpty()) {
        return failure;
    }
    // Each destination leads with its icon, at its right.
    for (int index = 0; index < rail->count(); ++index) {
        const QRect item(rail->destination(index)->mapTo(rail, QPoint(0, 0)),
                         rail->destination(index)->size());
        if (rail->iconRect(index).center().x() <= item.center().x()) {
            return u"the icon of destination %1 is not at its right"_s.arg(index);
        }
    }
    return {};
}

QString bottomBarRunsFromTheRight(AppWorld& world, Route*) {
    QWidget& window = world.app().window();
    auto* bar = shownChild<BottomNavigationBar>(&window, u"main-bottom-bar"_s);
    if (!bar || bar->count() < 2) {
        return u"no bottom bar shown"_s;
    }
    if (inWindow(bar->destination(0)).right() < inWindow(bar).center().x()) {
        return describeAt(bar->destination(0)) + u" is not in the bar's right half"_s;
    }
    for (int index = 1; index < bar->count(); ++index) {
        if (QString failure = leftOf(bar->destination(index), bar->destination(index - 1));
            !failure.isEmpty()) {
            return failure;
        }
    }
    return {};
}

// The strip over the Settings tab after a failed connect: its dot at the right, then the text,
// the retry button at the left.
QString statusStripMirrors(AppWorld& world, Route*) {
    TavrikApp& app = world.app();
    TunnelProvider& tunnel = app.tunnel();
    StandInEngine& engine = world.engine.engine();
    if (!waitFor([&] { return !tunnel.configs().empty(); })) {
        return u"no configurations"_s;
    }
    engine.setResult("TavrikStartDesktopVPN", QByteArray("no_network_permission"));
    runTask(tunnel.connect());
    engine.setResult("TavrikStartDesktopVPN", std::nullopt);
    auto* strip = shownChild<ConnectionStatusBar>(&app.window());
    if (!strip) {
        return u"the status strip does not show"_s;
    }
    auto* label = strip->findChild<QLabel*>(u"connection-status-label"_s);
    auto* action = strip->findChild<QAbstractButton*>(u"connection-status-action"_s);
    if (QString failure = leftOf(action, label); !failure.isEmpty()) {
        return failure;
    }
    // The dot is painted 16 from the start edge, in the room the text leaves it.
    const QImage image = shot(strip);
    const int middle = strip->height() / 2;
    const QPointF dot(strip->width() - 20, middle);
    if (QString failure = inkedAt(image, dot, QPointF(19, middle),
                                  TavrikTheme::of(strip).colors.error, u"the strip's dot"_s);
        !failure.isEmpty()) {
        return failure;
    }
    if (label->geometry().right() >= dot.x() - 4) {
        return describeAt(label) + u" runs over the dot"_s;
    }
    return {};
}

// Empty when the text of `label` starts at its right: nearer the right edge than the left.
QString setFromTheRight(const QLabel* label) {
    const QImage text = shot(label);
    const auto [first, last] = inkColumns(text, QPoint(0, text.height() - 1));
    if (last < 0 || text.width() - 1 - last > first) {
        return u"the text of %1 (x %2..%3 of %4) is not set from the right"_s.arg(
            describeWidget(label), QString::number(first), QString::number(last),
            QString::number(text.width()));
    }
    return {};
}

// A pushed page's top bar: the back button at the right with its arrow pointing right, the title
// beside it to the left, its text set from the right.
QString topBarMirrors(AppWorld&, Route* top) {
    auto* back = shownChild<QAbstractButton>(top, u"page-back"_s);
    auto* title = shownChild<QLabel>(top, u"page-title"_s);
    if (!back || !title) {
        return u"no top bar"_s;
    }
    if (inWindow(back).left() < top->window()->width() / 2) {
        return describeAt(back) + u" is not at the right"_s;
    }
    if (QString failure = leftOf(title, back); !failure.isEmpty()) {
        return failure;
    }
    // The arrow's head: two strokes from its tip, 8 from the centre, back 7 to each side.
    const QImage image = shot(back);
    const QPointF centre = QRectF(back->rect()).center();
    const QColor ink = TavrikTheme::of(back).colors.onSurface;
    for (const qreal side : {-3.5, 3.5}) {
        if (QString failure = inkedAt(image, centre + QPointF(4.5, side),
                                      centre + QPointF(-4.5, side), ink, u"the back arrow"_s);
            !failure.isEmpty()) {
            return failure;
        }
    }
    return setFromTheRight(title);
}

// A label whose text may be Latin (the brand's name beside the logo, a card kept in English), set
// from the right of its room all the same.
MirrorCheck labelSetFromTheRight(const QString& name) {
    return [name](AppWorld& world, Route*) -> QString {
        auto* label = shownChild<QLabel>(&world.app().window(), name);
        return label ? setFromTheRight(label) : u"no label "_s + name;
    };
}

// Every navigating row of the Settings tab ends in a chevron at its left, pointing left.
QString chevronsPointLeft(AppWorld&, Route* top) {
    int checked = 0;
    const QList<ListRow*> rows = top->findChildren<ListRow*>();
    for (ListRow* row : rows) {
        if (!row->isVisible() || !row->showsChevron()) {
            continue;
        }
        const QList<IconView*> icons = row->findChildren<IconView*>();
        const auto chevron = std::find_if(icons.begin(), icons.end(), [](IconView* icon) {
            return icon->isVisible() && icon->icon().name().startsWith(u"chevron_"_s);
        });
        if (chevron == icons.end()) {
            return describeWidget(row) + u" shows no chevron"_s;
        }
        // Rows scrolled out of sight show no pixels to sample.
        if ((*chevron)->visibleRegion().boundingRect() != (*chevron)->rect()) {
            continue;
        }
        const QRect at = inWindow(*chevron);
        if (at.center().x() >= inWindow(row).center().x()) {
            return describeAt(*chevron) + u" is not at its row's left"_s;
        }
        // The point of "<" is on the middle line, 0.4 of the way across; ">" has it at 0.6.
        const QImage image = shot(*chevron);
        const qreal middle = image.height() / 2.0;
        if (QString failure = inkedAt(image, QPointF(image.width() * 0.4, middle),
                                      QPointF(image.width() * 0.6, middle), (*chevron)->color(),
                                      describeWidget(*chevron));
            !failure.isEmpty()) {
            return failure;
        }
        ++checked;
    }
    return checked > 0 ? QString() : u"no row with a chevron"_s;
}

// The Routes tab's automatic exit filter set to "only these": its country chips flow from the
// right.
QString chipsFlowFromTheRight(AppWorld&, Route* top) {
    auto* mode = shownChild<QAbstractButton>(top, u"routes-auto-filter-mode-1"_s);
    if (!mode) {
        return u"no filter mode"_s;
    }
    mode->click();
    auto* box = shownChild(top, u"routes-auto-filter-chips"_s);
    if (!box || !waitFor([&] { return box->layout()->count() >= 2; })) {
        return u"no chips"_s;
    }
    QWidget* first = box->layout()->itemAt(0)->widget();
    QWidget* second = box->layout()->itemAt(1)->widget();
    if (!first->isVisible() || first->y() != second->y()) {
        return u"the first two chips are not on one row"_s;
    }
    if (first->geometry().right() < box->contentsRect().right() - box->layout()->spacing()) {
        return describeAt(first) + u" does not start the row at the right"_s;
    }
    return leftOf(second, first);
}

// `name`'s first segment at the right, the next to its left.
MirrorCheck segmentsFromTheRight(const QString& name) {
    return [name](AppWorld&, Route* top) -> QString {
        auto* segments = shownChild<SegmentedButton>(top, name);
        if (!segments || segments->count() < 2) {
            return u"no segmented button "_s + name;
        }
        return leftOf(segments->segment(1), segments->segment(0));
    };
}

// A progress bar a quarter full is filled at its right end only.
MirrorCheck progressFillsFromTheRight(const QString& name) {
    return [name](AppWorld&, Route* top) -> QString {
        auto* bar = shownChild<LinearProgress>(top, name);
        if (!bar) {
            return u"no progress bar shown"_s;
        }
        bar->setValue(0.25);
        if (!waitFor([&] { return bar->shownValue() == 0.25; })) {
            return u"the bar does not reach its value"_s;
        }
        const QImage image = shot(bar);
        const qreal middle = image.height() / 2.0;
        return inkedAt(image, QPointF(image.width() * 0.9, middle),
                       QPointF(image.width() * 0.1, middle), bar->fillColor(), describeWidget(bar));
    };
}

// Each switch's knob sits at the left when on and at the right when off.
QString switchesTurnOnToTheLeft(AppWorld&, Route* top) {
    int checked = 0;
    const QList<ToggleSwitch*> switches = top->findChildren<ToggleSwitch*>();
    for (ToggleSwitch* toggle : switches) {
        if (!toggle->isVisible()) {
            continue;
        }
        // The shot is of the window: a switch below the fold is scrolled into view first.
        for (QWidget* up = toggle->parentWidget(); up; up = up->parentWidget()) {
            if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
                scroll->ensureWidgetVisible(toggle);
                break;
            }
        }
        const qreal position = toggle->isChecked() ? 1 : 0;
        // Drawn at its own size at the right of its room, in the middle of its height.
        const QPointF placed(toggle->width() - ToggleSwitch::kSize.width(),
                             (toggle->height() - ToggleSwitch::kSize.height()) / 2.0);
        const QPointF knob = ToggleSwitch::knobCenter(position, Qt::RightToLeft);
        if ((knob.x() < ToggleSwitch::kTrack.center().x()) != toggle->isChecked()) {
            return u"the knob's place does not mirror"_s;
        }
        const TavrikTheme& theme = TavrikTheme::of(toggle);
        const QColor ink =
            toggle->isChecked() ? theme.colors.primary : theme.colors.onSurfaceVariant;
        if (QString failure = inkedAt(shot(toggle), placed + knob,
                                      placed + ToggleSwitch::knobCenter(position, Qt::LeftToRight),
                                      ink, describeWidget(toggle));
            !failure.isEmpty()) {
            return failure;
        }
        ++checked;
    }
    return checked > 0 ? QString() : u"no switch shown"_s;
}

// The power button's state text stands centred under the button.
QString powerTextCentred(AppWorld&, Route* top) {
    auto* power = shownChild<PowerButton>(top);
    auto* status = shownChild<QLabel>(top, u"connect-status"_s);
    if (!power || !status || status->text().isEmpty()) {
        return u"no power button or state text"_s;
    }
    if (std::abs(inWindow(status).center().x() - inWindow(power).center().x()) > 1) {
        return describeAt(status) + u" is not centred under "_s + describeAt(power);
    }
    const QImage text = shot(status);
    const auto [first, last] = inkColumns(text, QPoint(0, 0));
    if (last < 0 || std::abs((text.width() - 1 - last) - first) > 3) {
        return u"the state text (x %1..%2 of %3) is not centred"_s.arg(
            QString::number(first), QString::number(last), QString::number(text.width()));
    }
    return {};
}

// The sessions page's end-session buttons show the door to go out of with its frame at the right
// and the arrow leaving it to the left.
QString endSessionIconMirrors(AppWorld&, Route* top) {
    auto* list = shownChild<EntryListView>(top);
    if (!list || list->rowCount() == 0 || list->actionRect(0).isEmpty()) {
        return u"no end-session button"_s;
    }
    const QImage image = list->grab(list->actionRect(0)).toImage();
    const QColor ink = TavrikTheme::of(list).colors.onSurfaceVariant;
    QRect inked;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (colorDistance(image.pixelColor(x, y), ink) < 120) {
                inked |= QRect(x, y, 1, 1);
            }
        }
    }
    // The frame's top runs from its side half way across; the arrow starts lower.
    const int band = inked.top() + inked.height() / 6;
    qint64 sum = 0;
    int count = 0;
    for (int y = inked.top(); y <= band; ++y) {
        for (int x = inked.left(); x <= inked.right(); ++x) {
            if (colorDistance(image.pixelColor(x, y), ink) < 120) {
                sum += x;
                ++count;
            }
        }
    }
    if (count == 0 || sum / count <= inked.center().x()) {
        return u"the door of the end-session icon (ink %1) is not at its right"_s.arg(
            rectText(inked));
    }
    return {};
}

QString titleLinesEndAtTheRight(AppWorld& world, Route*);
QString pillChevronPointsLeft(AppWorld& world, Route*);
QString sessionLinesReadAlike(AppWorld&, Route* top);
QString trustValuesReadAlike(AppWorld& world, Route*);

struct MirrorCase {
    const char* name;
    QString screen;
    QSize size;
    MirrorCheck check;
};

const QList<MirrorCase>& mirrorCases() {
    static const QList<MirrorCase> cases{
        {"rail", u"connect tab"_s, kWide, railAtTheRightEdge},
        {"bottom bar", u"connect tab"_s, kNarrow, bottomBarRunsFromTheRight},
        {"status strip, wide", u"settings tab"_s, kWide, statusStripMirrors},
        {"status strip, narrow", u"settings tab"_s, kNarrow, statusStripMirrors},
        {"top bar, wide", u"statistics"_s, kWide, topBarMirrors},
        {"top bar, narrow", u"statistics"_s, kNarrow, topBarMirrors},
        {"chevrons", u"settings tab"_s, kWide, chevronsPointLeft},
        {"chips", u"routes tab"_s, kNarrow, chipsFlowFromTheRight},
        {"routes segments", u"routes tab"_s, kWide, segmentsFromTheRight(u"routes-segments"_s)},
        {"statistics periods", u"statistics"_s, kNarrow, segmentsFromTheRight(u"stats-period"_s)},
        {"quota bar", u"statistics"_s, kWide, progressFillsFromTheRight(u"stats-quota-bar"_s)},
        {"speed-test progress", u"speed test"_s, kNarrow,
         progressFillsFromTheRight(u"speed-test-progress"_s)},
        {"switches", u"settings tab"_s, kNarrow, switchesTurnOnToTheLeft},
        {"power button text", u"connect tab"_s, kWide, powerTextCentred},
        {"end-session icon", u"sessions"_s, kNarrow, endSessionIconMirrors},
        {"brand in the rail", u"connect tab"_s, kWide, labelSetFromTheRight(u"main-rail-title"_s)},
        {"brand over the connect tab", u"connect tab"_s, kNarrow,
         labelSetFromTheRight(u"connect-brand-name"_s)},
        {"English card title", u"routes tab"_s, kNarrow,
         labelSetFromTheRight(u"routes-auto-filter-title"_s)},
        {"policy names", u"routes policies"_s, kWide, labelSetFromTheRight(u"policy-row-title"_s)},
        {"ticket subject", u"support tickets"_s, kNarrow, titleLinesEndAtTheRight},
        {"location pill chevron", u"connect tab"_s, kWide, pillChevronPointsLeft},
        {"session lines, wide", u"sessions"_s, kWide, sessionLinesReadAlike},
        {"session lines, narrow", u"sessions"_s, kNarrow, sessionLinesReadAlike},
        {"trust card values, wide", u"connect tab"_s, kWide, trustValuesReadAlike},
        {"trust card values, narrow", u"connect tab"_s, kNarrow, trustValuesReadAlike},
    };
    return cases;
}

// --- Nothing overlaps, nothing is cut, everything mirrors ------------------------------------

// Overlaps the design wants, each by the object names of the two widgets and why (none so far:
// badges, glows and overlays lie in their own widget or cover the whole parent).
struct AllowedOverlap {
    QString first;
    QString second;
    const char* why;
};

const QList<AllowedOverlap> kAllowedOverlaps{};

bool allowedOverlap(const QWidget* a, const QWidget* b) {
    return std::any_of(
        kAllowedOverlaps.begin(), kAllowedOverlaps.end(), [&](const AllowedOverlap& allowed) {
            return (a->objectName() == allowed.first && b->objectName() == allowed.second) ||
                   (a->objectName() == allowed.second && b->objectName() == allowed.first);
        });
}

bool onScreen(const QWidget* widget) {
    return widget->isVisible() && !widget->isWindow() && !widget->size().isEmpty();
}

// The widgets of `top` on screen, `top` first.
QList<QWidget*> shownWidgets(Route* top) {
    QList<QWidget*> shown{top};
    const QList<QWidget*> children = top->findChildren<QWidget*>();
    std::copy_if(children.begin(), children.end(), std::back_inserter(shown), onScreen);
    return shown;
}

// Waits until no widget of `top` has moved for a tenth of a second: data that arrives after the
// screen's loads (a location tree, a list of servers) may still show or resize a part.
// Spins the event loop until the client has asked the control plane for nothing new for a few
// tenths of a second, so the screen's answers have come: a card that came between the pictures
// of the two directions would stand lower in one of them and read as a part that does not mirror.
void waitForQuietServer(AppWorld& world) {
    const FakeControlPlane& server = world.world.server();
    qsizetype seen = server.requestCount();
    int quiet = 0;
    QElapsedTimer waited;
    waited.start();
    while (quiet < 3 && waited.elapsed() < 10000) {
        QTest::qWait(100);
        const qsizetype now = server.requestCount();
        quiet = now == seen ? quiet + 1 : 0;
        seen = now;
    }
}

void waitForStillLayout(Route* top) {
    const auto places = [top] {
        QList<QRect> geometries;
        for (QWidget* widget : shownWidgets(top)) {
            geometries.append(QRect(widget->mapTo(top, QPoint(0, 0)), widget->size()));
        }
        return geometries;
    };
    QList<QRect> before = places();
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 2000) {
        QTest::qWait(100);
        QList<QRect> now = places();
        if (now == before) {
            return;
        }
        before = std::move(now);
    }
}

// A scroll area's content inside its viewport: it may run past the viewport downwards.
bool isScrolledContent(const QWidget* widget) {
    const QWidget* parent = widget->parentWidget();
    auto* area =
        parent ? qobject_cast<const QAbstractScrollArea*>(parent->parentWidget()) : nullptr;
    return area && area->viewport() == parent;
}

// What is wrong with the layout of `top`:
// - two children of one widget that intersect, unless one of them covers the whole parent (an
//   overlay, a scrim, a page of a stack: those lie over the rest by design);
// - a widget that sticks out of its parent, except a scroll area's content below its viewport:
//   that content must still fit the viewport's width, as nothing scrolls it sideways.
QStringList layoutFaults(Route* top) {
    QStringList faults;
    for (QWidget* widget : shownWidgets(top)) {
        QList<QWidget*> children;
        for (QWidget* child : widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (onScreen(child) && child->geometry() != widget->rect()) {
                children.append(child);
            }
        }
        for (int i = 0; i < children.size(); ++i) {
            for (int j = i + 1; j < children.size(); ++j) {
                if (children[i]->geometry().intersects(children[j]->geometry()) &&
                    !allowedOverlap(children[i], children[j])) {
                    faults.append(u"%1 %2 overlaps %3 %4"_s.arg(
                        describeWidget(children[i]), rectText(children[i]->geometry()),
                        describeWidget(children[j]), rectText(children[j]->geometry())));
                }
            }
        }
        QWidget* parent = widget->parentWidget();
        if (widget == top) {
            continue;
        }
        if (isScrolledContent(widget)) {
            auto* scroll = qobject_cast<QScrollArea*>(parent->parentWidget());
            if (scroll && scroll->widget() == widget && widget->width() > parent->width()) {
                faults.append(u"%1 is %2 wide in a viewport %3 wide"_s.arg(
                    describeWidget(widget), QString::number(widget->width()),
                    QString::number(parent->width())));
            }
            continue;
        }
        if (!parent->rect().contains(widget->geometry())) {
            faults.append(u"%1 %2 sticks out of %3 %4"_s.arg(
                describeWidget(widget), rectText(widget->geometry()), describeWidget(parent),
                rectText(parent->rect())));
        }
    }
    return faults;
}

// Turns the window left to right, with the same texts, and names every widget of `top` that does
// not move to the mirror image of its place in its parent (a layout's margin, a spacing or a
// hand-placed child that stays on the side where it stood) or whose own margins do not swap sides.
// Turns the window back.
QStringList mirrorFaults(Route* top) {
    QWidget* window = top->window();
    struct Place {
        QPointer<QWidget> widget;
        QRect geometry;
        QMargins margins;
    };
    QList<Place> places;
    for (QWidget* widget : shownWidgets(top)) {
        // A part set to left to right on purpose (a keypad, a link) keeps its own order.
        if (widget != top && !isScrolledContent(widget) &&
            widget->parentWidget()->layoutDirection() == Qt::RightToLeft) {
            places.append({widget, widget->geometry(), widget->contentsMargins()});
        }
    }
    window->setLayoutDirection(Qt::LeftToRight);
    // Word-wrapped labels take more than one layout pass to find their heights: a busy machine
    // may not have run them all in a fixed wait.
    waitForStillLayout(top);
    QStringList faults;
    for (const Place& place : std::as_const(places)) {
        QWidget* widget = place.widget;
        if (!widget || !onScreen(widget) || widget->size() != place.geometry.size()) {
            continue;
        }
        const int mirroredX =
            widget->parentWidget()->width() - place.geometry.x() - place.geometry.width();
        // A centred child may stand one pixel off the middle either way.
        if (std::abs(widget->x() - mirroredX) > 1 || widget->y() != place.geometry.y()) {
            faults.append(u"%1 stands at %2 in right to left, at %3 in left to right"_s.arg(
                describeWidget(widget), rectText(place.geometry), rectText(widget->geometry())));
        }
        const QMargins margins = widget->contentsMargins();
        if (margins.left() != place.margins.right() || margins.right() != place.margins.left()) {
            faults.append(u"%1 keeps its margins %2 left and %3 right in both directions"_s.arg(
                describeWidget(widget), QString::number(margins.left()),
                QString::number(margins.right())));
        }
    }
    window->setLayoutDirection(Qt::RightToLeft);
    QTest::qWait(20);
    return faults;
}

// --- Paragraphs read from the right ------------------------------------------------------------

// A paint device that draws nothing and notes each run of text handed to it: its box in the
// device's coordinates and its characters in logical order. A run is a stretch of one direction
// and one face, as the text layout cuts a line.
class TextRunRecorder final : public QPaintDevice {
public:
    struct Run {
        QRectF box;
        QString text;
        // Laid out right to left, where the layout is to mirror what it draws.
        bool rightToLeft = false;
    };

    // Of `widget`'s size and resolution, so its texts are laid out as on screen.
    explicit TextRunRecorder(const QWidget* widget)
        : _size(widget->size())
        , _dpi(widget->logicalDpiX()) {}

    const QList<Run>& runs() const { return _engine.runs; }
    QPaintEngine* paintEngine() const override { return &_engine; }

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
        case PdmWidth:
            return _size.width();
        case PdmHeight:
            return _size.height();
        case PdmDepth:
            return 32;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(QPaintDevice::devicePixelRatioFScale());
        case PdmWidthMM:
            return int(_size.width() * 25.4 / _dpi);
        case PdmHeightMM:
            return int(_size.height() * 25.4 / _dpi);
        case PdmNumColors:
            return std::numeric_limits<int>::max();
        default:
            return _dpi;
        }
    }

private:
    class Engine final : public QPaintEngine {
    public:
        Engine()
            : QPaintEngine(QPaintEngine::AllFeatures) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        Type type() const override { return QPaintEngine::User; }
        void updateState(const QPaintEngineState& state) override {
            if (state.state() & QPaintEngine::DirtyTransform) {
                _transform = state.transform();
            }
        }
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPath(const QPainterPath&) override {}
        void drawTextItem(const QPointF& position, const QTextItem& item) override {
            const QRectF box(position.x(), position.y() - item.ascent(), item.width(),
                             item.ascent() + item.descent());
            runs.append({_transform.mapRect(box), item.text(),
                         bool(item.renderFlags() & QTextItem::RightToLeft)});
        }

        QList<Run> runs;

    private:
        QTransform _transform;
    };

    QSize _size;
    int _dpi;
    mutable Engine _engine;
};

// Empty when `label`, in a right-to-left window, lays its text out from the right: the run that
// starts the text stands at the right end of the first line, and a text of one run on that line
// ends at the label's right edge unless the label centres it.
// `text` without the marks that isolate a piece of Latin data inside it: they draw nothing and
// take no room.
QString visible(QString text) {
    text.removeIf([](QChar ch) {
        const QChar::Direction direction = ch.direction();
        return direction == QChar::DirLRI || direction == QChar::DirRLI ||
               direction == QChar::DirFSI || direction == QChar::DirPDI ||
               direction == QChar::DirLRE || direction == QChar::DirRLE ||
               direction == QChar::DirLRO || direction == QChar::DirRLO ||
               direction == QChar::DirPDF || ch == QChar(0x200e) || ch == QChar(0x200f);
    });
    return text.trimmed();
}

// The runs of text `label` draws, with visible texts, the empty ones left out.
QList<TextRunRecorder::Run> drawnRuns(QLabel* label) {
    TextRunRecorder recorder(label);
    label->render(&recorder);
    QList<TextRunRecorder::Run> runs = recorder.runs();
    for (TextRunRecorder::Run& run : runs) {
        run.text = visible(run.text);
    }
    runs.removeIf([](const TextRunRecorder::Run& run) { return run.text.isEmpty(); });
    return runs;
}

QString paragraphFault(QLabel* label) {
    auto* document = label->findChild<QTextDocument*>();
    const QString text = visible(document ? document->toPlainText() : label->text());
    QList<TextRunRecorder::Run> runs = drawnRuns(label);
    if (runs.isEmpty()) {
        return describeWidget(label) + u" draws no text"_s;
    }
    const qreal firstLine = std::min_element(runs.begin(), runs.end(),
                                             [](const auto& a, const auto& b) {
                                                 return a.box.center().y() < b.box.center().y();
                                             })
                                ->box.center()
                                .y();
    runs.removeIf([&](const TextRunRecorder::Run& run) {
        return std::abs(run.box.center().y() - firstLine) > 2;
    });
    const auto rightmost =
        std::max_element(runs.begin(), runs.end(), [](const auto& a, const auto& b) {
            return a.box.right() < b.box.right();
        });
    const QString shown = u"%1: \"%2\" (first line: %3)"_s;
    QStringList line;
    for (const auto& run : std::as_const(runs)) {
        line.append(u"\"%1\" at x %2..%3"_s.arg(run.text, QString::number(run.box.left()),
                                                QString::number(run.box.right())));
    }
    const QString about = shown.arg(describeWidget(label), text, line.join(u", "_s));
    if (!text.startsWith(rightmost->text)) {
        return about + u": the text does not start at the right"_s;
    }
    // A line of one run reads the same either way: the edge it starts from tells. A label that
    // stands at the left or in the middle on purpose keeps its place.
    const bool startsAtRight =
        QStyle::visualAlignment(Qt::RightToLeft, label->alignment()) & Qt::AlignRight;
    if (runs.size() == 1 && startsAtRight &&
        rightmost->box.right() < label->contentsRect().right() - label->margin() - 3) {
        return about + u": the text does not start at the label's right edge"_s;
    }
    return {};
}

// Whether `text` holds a letter of the Arabic script, which Persian is written in: by the blocks
// of the script, not by the window's own rule, so that a rule that stops seeing Persian cannot
// leave the check below without labels to look at.
bool holdsArabicScriptLetter(QStringView text) {
    static constexpr std::pair<char32_t, char32_t> kBlocks[] = {
        {0x0600, 0x06ff}, // Arabic
        {0x0750, 0x077f}, // Arabic Supplement
        {0x0870, 0x08ff}, // Arabic Extended-B and -A
        {0xfb50, 0xfdff}, // Arabic Presentation Forms-A
        {0xfe70, 0xfeff}, // Arabic Presentation Forms-B
    };
    for (const char32_t ch : text.toUcs4()) {
        if (!QChar::isLetter(ch)) {
            continue;
        }
        for (const auto& [first, last] : kBlocks) {
            if (ch >= first && ch <= last) {
                return true;
            }
        }
    }
    return false;
}

// Every label of `top` on screen whose text holds an Arabic-script letter, laid out from the
// right.
QStringList paragraphFaults(Route* top) {
    QStringList faults;
    for (QWidget* widget : shownWidgets(top)) {
        auto* label = qobject_cast<QLabel*>(widget);
        if (!label || label->layoutDirection() != Qt::RightToLeft ||
            label->contentsRect().isEmpty()) {
            continue;
        }
        auto* document = label->findChild<QTextDocument*>();
        if (!holdsArabicScriptLetter(document ? document->toPlainText() : label->text())) {
            continue;
        }
        if (QString fault = paragraphFault(label); !fault.isEmpty()) {
            faults.append(fault);
        }
    }
    return faults;
}

// The word-wrapped `name` (a ticket's Latin subject in a Persian list) sets every line from the
// right edge of its room, the start edge of the window, though its text keeps its own direction.
// The texts a painted list draws inside `within` (its coordinates).
QList<TextRunRecorder::Run> drawnRuns(EntryListView* list, const QRect& within) {
    TextRunRecorder recorder(list);
    // Drawn at its own place, so the runs come in the list's coordinates as `within` does.
    list->render(&recorder, within.topLeft(), QRegion(within));
    QList<TextRunRecorder::Run> runs = recorder.runs();
    for (TextRunRecorder::Run& run : runs) {
        run.text = visible(run.text);
    }
    runs.removeIf([&](const TextRunRecorder::Run& run) {
        return run.text.isEmpty() || !QRectF(within).intersects(run.box);
    });
    return runs;
}

// A painted list's long title wraps, and each of its lines ends at the right edge of the title's
// room: the Latin subject of a ticket stands at the start edge of a Persian row.
QString titleLinesEndAtTheRight(AppWorld& world, Route*) {
    auto* list = shownChild<EntryListView>(&world.app().window());
    if (!list || list->rowCount() == 0) {
        return u"no painted list"_s;
    }
    for (int row = 0; row < list->rowCount(); ++row) {
        const QRect title = list->titleRect(row);
        if (ParagraphDirection::holdsRightToLeftLetter(list->lookOf(row).title)) {
            continue;
        }
        QMap<int, qreal> lineEnds;
        for (const TextRunRecorder::Run& run : drawnRuns(list, title)) {
            const int line = qRound(run.box.center().y());
            lineEnds[line] = std::max(lineEnds.value(line, -1.0), run.box.right());
        }
        if (lineEnds.size() < 2) {
            continue;
        }
        const qreal edge = title.right() - 3;
        for (auto it = lineEnds.cbegin(); it != lineEnds.cend(); ++it) {
            if (it.value() < edge) {
                return u"row %1: the title's line at y %2 ends at x %3, short of the right edge %4"_s
                    .arg(QString::number(row), QString::number(it.key()),
                         QString::number(it.value()), QString::number(edge));
            }
        }
        return {};
    }
    return u"no wrapped Latin title to check"_s;
}

// A line of parts joined by " · " reads its first part first from the right: the rightmost of
// the `runs` it is drawn as is the start of that part and holds nothing of the others. Empty when
// it does; `what` names the line where it draws no text.
QString firstPartAtTheRight(const QString& text, const QList<TextRunRecorder::Run>& runs,
                            const QString& what) {
    const QStringList parts = visible(text).split(u" · "_s);
    const QString first = visible(parts[0]);
    const QString rest = visible(parts.mid(1).join(u" · "_s));
    if (runs.isEmpty()) {
        return what + u" draws no text"_s;
    }
    const auto rightmost =
        std::max_element(runs.begin(), runs.end(), [](const auto& a, const auto& b) {
            return a.box.right() < b.box.right();
        });
    if (first.startsWith(rightmost->text) && !rightmost->text.contains(rest)) {
        return {};
    }
    QStringList drawn;
    for (const auto& run : runs) {
        drawn.append(u"\"%1\" at x %2..%3"_s.arg(run.text, QString::number(run.box.left()),
                                                 QString::number(run.box.right())));
    }
    return u"\"%1 · %2\" does not read \"%1\" first from the right: %3"_s.arg(first, rest,
                                                                              drawn.join(u", "_s));
}

QString firstPartAtTheRight(QLabel* label) {
    return firstPartAtTheRight(label->text(), drawnRuns(label), describeWidget(label));
}

// Every session's last line reads from the right in one order: the address first (rightmost),
// then the time, whether the time is Persian words or a date in Latin digits.
QString sessionLinesReadAlike(AppWorld&, Route* top) {
    int persian = 0;
    int latin = 0;
    auto* list = shownChild<EntryListView>(top);
    if (!list) {
        return u"no painted list"_s;
    }
    for (int row = 0; row < list->rowCount(); ++row) {
        const EntryLook look = list->lookOf(row);
        if (look.lines.isEmpty()) {
            continue;
        }
        const QStringList parts = visible(look.lines.last()).split(u" · "_s);
        if (parts.size() != 2) {
            continue;
        }
        const QList<TextRunRecorder::Run> runs =
            drawnRuns(list, list->lineRect(row, int(look.lines.size()) - 1));
        if (const QString failure =
                firstPartAtTheRight(look.lines.last(), runs, u"row %1's last line"_s.arg(row));
            !failure.isEmpty()) {
            return failure;
        }
        ParagraphDirection::holdsRightToLeftLetter(parts[1]) ? ++persian : ++latin;
    }
    if (persian == 0 || latin == 0) {
        return u"lines checked: %1 with a Persian time, %2 with a date; both kinds wanted"_s.arg(
            QString::number(persian), QString::number(latin));
    }
    return {};
}

// The trust card's two joined values read from the right in one order, their first part first:
// the country before the host (both Latin), the transport before its Persian mode.
QString trustValuesReadAlike(AppWorld& world, Route*) {
    for (const QString& name : {u"trust-exit"_s, u"trust-protocol"_s}) {
        auto* value = shownChild<QLabel>(&world.app().window(), name);
        if (!value || !waitFor([value] { return value->text().contains(u" · "_s); })) {
            return u"no joined value "_s + name;
        }
        if (const QString failure = firstPartAtTheRight(value); !failure.isEmpty()) {
            return failure;
        }
    }
    return {};
}

// The location pill's "change" chevron points left, to the end edge, as every Persian chevron
// does: on the middle row of its ink, the ink lies in its left half.
QString pillChevronPointsLeft(AppWorld& world, Route*) {
    auto* pill = shownChild<QWidget>(&world.app().window(), u"connect-location-chip"_s);
    if (!pill) {
        return u"no location pill"_s;
    }
    // Once the servers are in, the pill names the automatic exit's country and city.
    if (!waitFor([&] {
            return pill->accessibleName().contains(u" · "_s) &&
                   pill->width() >= pill->sizeHint().width();
        })) {
        return u"the pill shows no location: "_s + pill->accessibleName();
    }
    TextRunRecorder recorder(pill);
    pill->render(&recorder);
    const auto runs = recorder.runs();
    const auto chevron = std::find_if(runs.begin(), runs.end(), [](const auto& run) {
        return run.text.contains(QChar(0x203A)) || run.text.contains(QChar(0x2039));
    });
    if (chevron == runs.end()) {
        return u"the pill draws no chevron"_s;
    }
    QStringList drawn;
    for (const auto& run : runs) {
        drawn.append(u"\"%1\" at x %2..%3"_s.arg(visible(run.text), QString::number(run.box.left()),
                                                 QString::number(run.box.right())));
    }
    if (visible(chevron->text).size() != 1) {
        return u"the chevron is drawn with other letters in one run: "_s + drawn.join(u", "_s);
    }
    // Drawn as it is: a right-to-left run would leave the turn to the layout's mirroring, which
    // Qt does in some texts and windows and not in others.
    if (visible(chevron->text) != QString(QChar(0x2039)) || chevron->rightToLeft) {
        return u"the chevron \"%1\" is drawn in a %2 run, mirrored or not as the layout decides"_s
            .arg(visible(chevron->text),
                 chevron->rightToLeft ? u"right-to-left"_s : u"left-to-right"_s);
    }
    // As the window shows it.
    const QImage image = shot(pill);
    const QRect box = chevron->box.toAlignedRect().intersected(image.rect());
    QRect inked;
    const auto inkAt = [&](int x, int y) {
        return image.pixelColor(x, y).alpha() > 0 &&
               colorDistance(image.pixelColor(x, y), TavrikTheme::of(pill).cardColor) > 120;
    };
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            if (inkAt(x, y)) {
                inked |= QRect(x, y, 1, 1);
            }
        }
    }
    if (inked.isEmpty()) {
        return u"no ink in the chevron's box "_s + rectText(box);
    }
    const int middle = inked.center().y();
    qint64 sum = 0;
    int count = 0;
    for (int x = inked.left(); x <= inked.right(); ++x) {
        if (inkAt(x, middle)) {
            sum += x;
            ++count;
        }
    }
    if (count == 0 || sum / count >= inked.center().x()) {
        return u"the chevron (ink %1) points right: "_s.arg(rectText(inked)) + drawn.join(u", "_s);
    }
    return {};
}

} // namespace

class RightToLeftTest : public QObject {
    Q_OBJECT

private:
    void mirrorRows(QSize size) {
        QTest::addColumn<int>("index");
        for (int index = 0; index < mirrorCases().size(); ++index) {
            if (mirrorCases()[index].size == size) {
                QTest::newRow(mirrorCases()[index].name) << index;
            }
        }
    }

    void checkMirror() {
        QFETCH(int, index);
        const MirrorCase& row = mirrorCases()[index];
        AppWorld world;
        Route* top = openInPersian(world, row.screen, row.size);
        QVERIFY(top);
        const QString failure = row.check(world, top);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    void checkLayout(QSize size) {
        QFETCH(QString, screen);
        AppWorld world;
        Route* top = openInPersian(world, screen, size);
        QVERIFY(top);
        waitForQuietServer(world);
        waitForStillLayout(top);
        const QStringList faults = layoutFaults(top);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u"\n"_s)));
        const QStringList paragraphs = paragraphFaults(top);
        QVERIFY2(paragraphs.isEmpty(), qPrintable(paragraphs.join(u"\n"_s)));
        const QStringList unmirrored = mirrorFaults(top);
        QVERIFY2(unmirrored.isEmpty(), qPrintable(unmirrored.join(u"\n"_s)));
    }

private slots:
    void initTestCase() { Motion::setEnabled(false); }

    // The window's rule for a paragraph's direction: right to left for a text with a letter of a
    // right-to-left script, whatever comes first; a text without one keeps its own direction, and
    // a left-to-right window leaves every text to its own.
    void paragraphDirection_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("rightToLeft");
        QTest::addRow("Persian") << u"اتصال برقرار شد"_s << true;
        QTest::addRow("Arabic") << u"تم الاتصال"_s << true;
        QTest::addRow("Hebrew") << u"מחובר"_s << true;
        QTest::addRow("Persian opening with a Latin word") << u"Tavrik وصل است"_s << true;
        QTest::addRow("Persian opening with digits") << u"3 روز مانده"_s << true;
        QTest::addRow("Persian opening with Persian digits") << u"۳ روز مانده"_s << true;
        QTest::addRow("Latin alone") << u"DNS over HTTPS"_s << false;
        QTest::addRow("a host name") << u"edge-1.example.net:443"_s << false;
        QTest::addRow("digits alone") << u"۱۲۳ 456"_s << false;
        QTest::addRow("empty") << QString() << false;
    }
    void paragraphDirection() {
        QFETCH(QString, text);
        QFETCH(bool, rightToLeft);
        QCOMPARE(ParagraphDirection::holdsRightToLeftLetter(text), rightToLeft);
        QCOMPARE(ParagraphDirection::of(text, Qt::RightToLeft),
                 rightToLeft ? Qt::RightToLeft : Qt::LayoutDirectionAuto);
        QCOMPARE(ParagraphDirection::of(text, Qt::LeftToRight), Qt::LayoutDirectionAuto);
    }

    // A line of parts joined by a separator reads its first part first from the right in a
    // right-to-left window, also where that part's Latin letters would carry a number after them
    // along into one left-to-right run.
    void joinedLinesReadTheirFirstPartFirst_data() {
        QTest::addColumn<QString>("text");
        QTest::addRow("IPv6 address opening with a letter, and a date")
            << u"fd12:3456::1 · 2026-01-19"_s;
        QTest::addRow("country and host") << u"de · 127.0.0.11"_s;
        QTest::addRow("address and a Persian time") << u"192.0.2.80 · ۲ ساعت پیش"_s;
        QTest::addRow("transport and a Persian mode") << u"tls · تطبیقی"_s;
    }
    void joinedLinesReadTheirFirstPartFirst() {
        QFETCH(QString, text);
        ParagraphDirection::install();
        QWidget window;
        window.setLayoutDirection(Qt::RightToLeft);
        auto* label = new QLabel(text, &window);
        label->resize(400, 30);
        ParagraphDirection::setFollowsWindow(label, true);
        window.show();
        const QString failure = firstPartAtTheRight(label);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    void mirrorsWide_data() { mirrorRows(kWide); }
    void mirrorsWide() { checkMirror(); }
    void mirrorsNarrow_data() { mirrorRows(kNarrow); }
    void mirrorsNarrow() { checkMirror(); }

    // A figure joined to its Latin unit in code reads "52 ms" inside a Persian sentence and in
    // a chip painted right to left, as it does on a label of its own: the number stands left of
    // its unit on the line. (A catalogue message isolates the texts it inserts itself.)
    void figuresKeepTheirUnitAfterTheNumber_data() {
        QTest::addColumn<QString>("text");
        const auto fa = message_fixture::catalogue(u"fa"_s);
        const SpeedTestSample sample(94.6, 120, 20.5, 30, 52, 1.5);
        QTest::addRow("speed test result") << speedTestSummaryLine(sample, *fa);
        QTest::addRow("live speed") << speedTestMbps(94.6, *fa);
        QTest::addRow("ping chip") << CountryListView::pingText(52, *fa);
    }
    void figuresKeepTheirUnitAfterTheNumber() {
        QFETCH(QString, text);
        QTextLayout layout(text, QApplication::font());
        QTextOption option;
        option.setTextDirection(Qt::RightToLeft);
        option.setWrapMode(QTextOption::NoWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        while (layout.createLine().isValid()) {
        }
        layout.endLayout();
        // Positions inside the number and inside the unit, where a cursor's place is not in
        // doubt at the edge of two runs.
        static const QRegularExpression figure(
            u"(\\d+(?:\\.\\d+)?)[\\x{2069}\\x{2066} \\x{A0}]*(ms|Mbps|[KMGT]?B)\\b"_s);
        qsizetype figures = 0;
        for (QRegularExpressionMatchIterator it = figure.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            const qsizetype number = match.capturedStart(1) + 1;
            const qsizetype unit = match.capturedStart(2) + 1;
            const QTextLine line = layout.lineForTextPosition(int(number));
            QCOMPARE(layout.lineForTextPosition(int(unit)).lineNumber(), line.lineNumber());
            QVERIFY2(
                line.cursorToX(int(number)) < line.cursorToX(int(unit)),
                qPrintable(u"\"%1\" reads unit first in \"%2\""_s.arg(match.captured(0), text)));
            ++figures;
        }
        QVERIFY(figures > 0);
    }

    void layoutHoldsWide_data() { addScreenRows(); }
    void layoutHoldsWide() { checkLayout(kWide); }
    void layoutHoldsNarrow_data() { addScreenRows(); }
    void layoutHoldsNarrow() { checkLayout(kNarrow); }
};

QTEST_MAIN(RightToLeftTest)
#include "tst_right_to_left.moc"
