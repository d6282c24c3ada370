// Support as a user meets it: the form with its check, the diagnostics and the log tail that go
// with a ticket, the confirmation and the failure, the ticket list and a ticket's thread with its
// replies.

#include "l10n/app_localizations.h"
#include "screens/account/account_screen.h"
#include "screens/shell/main_screen.h"
#include "screens/support/form_drop_down.h"
#include "screens/support/multi_line_field.h"
#include "screens/support/support_screen.h"
#include "screens/support/support_tickets_screen.h"
#include "screens/support/ticket_status_chip.h"
#include "screens/support/ticket_thread_screen.h"
#include "services/account/account_provider.h"
#include "services/engine/engine_log_file.h"
#include "services/http/user_agent.h"
#include "services/tunnel/tunnel_provider.h"
#include "support/accessibility_listener.h"
#include "support/app_world.h"
#include "support/entry_list_keys.h"
#include "theme/tavrik_theme.h"
#include "toolkit/busy_button.h"
#include "toolkit/dialog.h"
#include "toolkit/entry_list_view.h"
#include "toolkit/message_host.h"
#include "toolkit/navigator.h"
#include "toolkit/pending_load_view.h"
#include "toolkit/providers.h"
#include "toolkit/spinner.h"
#include "toolkit/status_view.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHelpEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolTip>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Json = nlohmann::json;

// Drives the real application window against a fake server and judges the result from both ends:
// what the widgets show and which requests the server recorded. Each test builds its own
// SupportWorld, opens it, puts a support screen on the navigator, acts through clicks, keys or
// direct calls, and waits for the outcome. Answers to requests made at start-up have to be
// scripted before open(), while those for later requests may be set at any point before the
// request. Request counts are compared with a number taken earlier in the same test wherever
// start-up or loading may have added some. The metatype declarations let these types serve as
// columns of the test tables.
Q_DECLARE_METATYPE(PendingLoadView::State)
Q_DECLARE_METATYPE(nlohmann::json)
Q_DECLARE_METATYPE(Qt::LayoutDirection)

namespace {

// Gives a null string for anything that isn't a JSON string, where get() would throw. A number or
// null in a field then fails the comparison with a readable message. A missing key still throws,
// in the at() of the caller.
QString textOf(const Json& value) {
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

// A click on the box at the start of the row.
void tick(QCheckBox* box) {
    // The x of 8 counts from the widget's left edge, so this suits a left-to-right layout. A click
    // in the middle of a box stretched across the form can land beyond its label, where QCheckBox
    // doesn't react.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
}

void writeEngineLog(int lines) {
    const QString path = *engineLogPath();
    // Opening a file for writing doesn't create its folder. mkpath makes all missing parents and
    // also succeeds when they are there already.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    for (int i = 1; i <= lines; ++i) {
        // Each line ends in a newline, the last one too, so a tail cut from this file has to deal
        // with a final line break.
        file.write("engine line " + QByteArray::number(i) + "\n");
    }
}

// The signed-in window with the main screen shown.
class SupportWorld {
public:
    // Runs on every way out of a test, including the early return of a failed QVERIFY, and stops
    // the application before the world member is destroyed.
    ~SupportWorld() { world.stop(); }

    // The session is stored before the start so that the application comes up signed in. Returns
    // false if loading fails or the main screen isn't visible within 5 seconds; tests wrap it in
    // QVERIFY, since the accessors below count on a running window.
    bool open() {
        world.storeSession();
        world.start();
        return world.waitLoaded() &&
               QTest::qWaitFor([this] { return main() && main()->isVisible(); }, 5000);
    }

    MainScreen* main() { return world.app().window().findChild<MainScreen*>(); }
    Navigator& navigator() { return world.app().navigator(); }
    FakeControlPlane& server() { return world.world.server(); }
    QString message() { return MessageHost::of(&world.app().window())->currentText(); }
    const AppLocalizations& t() { return *AppLocalizations::of(&world.app().window()); }
    // Looks through the whole window by object name, at any depth and on every open screen. Gives
    // null when there is no such widget or it has another type, which tests use to check that
    // something isn't there.
    template <typename T = QWidget> T* find(const QString& name) {
        return world.app().window().findChild<T*>(name);
    }

    // Hands a newly made screen to the navigator, which shows it. The pointer returned is not an
    // owning one: a closed form is destroyed, as successIsConfirmedAndClosesTheForm checks, so a
    // test that looks at a screen after closing it needs a QPointer.
    template <typename Screen> Screen* push(Screen* screen) {
        navigator().show(screen);
        // The outcome of the wait is dropped on purpose: a screen that doesn't show within 2
        // seconds is still returned, and the checks of the test report it.
        static_cast<void>(QTest::qWaitFor([screen] { return screen->isVisible(); }, 2000));
        return screen;
    }
    SupportScreen* openForm() { return push(new SupportScreen); }
    // Shows a screen that has a loadView() and waits until its first load is over, whichever way
    // it ended. Content, empty and failed all count as loaded, so the caller has to check the
    // state it expects; after 5 seconds the screen is returned even if it is still loading.
    template <typename Screen> Screen* openLoaded(Screen* screen) {
        push(screen);
        static_cast<void>(QTest::qWaitFor(
            [screen] { return screen->loadView()->state() != PendingLoadView::State::loading; },
            5000));
        return screen;
    }

    // Sets the whole text at once, replacing what was there. Tests that are about typing or
    // pasting work on the field's editor instead.
    void describe(const QString& text) {
        find<MultiLineField>(u"supportDescription"_s)->setText(text);
    }
    // Sends a real click through the button's event handling, so it also shows what a click does
    // while the form is busy.
    void submit() { QTest::mouseClick(find<BusyButton>(u"supportSubmit"_s), Qt::LeftButton); }
    qsizetype ticketPosts() { return server().requestsTo("/v1/support/tickets", "POST").size(); }
    // The last new ticket as it reached the server.
    Json lastTicket() {
        // Gives a null Json when nothing was posted, and at() on that throws. Callers therefore
        // wait for ticketPosts() to reach 1 before reading the ticket.
        const QList<RecordedRequest> posts = server().requestsTo("/v1/support/tickets", "POST");
        return posts.isEmpty() ? Json() : Json::parse(posts.last().body.toStdString());
    }
    // Null as long as no confirmation exists, so the pointer itself answers whether the ticket was
    // confirmed.
    Dialog* successDialog() { return find<Dialog>(u"supportSuccessDialog"_s); }

    AppWorld world;
};

} // namespace

// Qt Test calls the private slots by name. A slot ending in _data fills a table, and the slot of
// the same name without the ending then runs once for each row, with a new SupportWorld each time.
// QFETCH finds a column by its name, and its type has to match the one given to addColumn.
class ScreensSupportTest : public QObject {
    Q_OBJECT

private slots:
    // --- the form ----------------------------------------------------------------------------

    void descriptionIsCheckedOnSending_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("sent");
        // The limit of 10 counts the trimmed text. This row and "10 characters in blanks" are both
        // 15 characters long as typed, but trimmed they have 9 and 10, so one is refused and the
        // other sent.
        QTest::addRow("9 characters in blanks") << u"   123456789  \n"_s << false;
        QTest::addRow("10 characters") << u"1234567890"_s << true;
        QTest::addRow("10 characters in blanks") << u"\n  1234567890  "_s << true;
        QTest::addRow("blanks and line breaks only") << u"  \n\n   \n  \t "_s << false;
        QTest::addRow("empty") << QString() << false;
    }
    // Follows a description through to its end: either the trimmed text arrives at the server as
    // the ticket's body, or the field shows its error and no request goes out.
    void descriptionIsCheckedOnSending() {
        QFETCH(QString, text);
        QFETCH(bool, sent);
        SupportWorld s;
        QVERIFY(s.open());
        s.openForm();
        auto* field = s.find<MultiLineField>(u"supportDescription"_s);
        s.describe(text);
        // Nothing is checked before the user sends.
        QVERIFY(field->errorText().isEmpty());
        s.submit();
        if (sent) {
            QTRY_COMPARE(s.ticketPosts(), 1);
            QVERIFY(field->errorText().isEmpty());
            // The body sent has lost its outer blanks, the same ones that the length check leaves
            // out.
            QCOMPARE(QString::fromStdString(s.lastTicket().at("body").get<std::string>()),
                     text.trimmed());
        } else {
            QCOMPARE(field->errorText(), s.t().supportDescriptionTooShort());
            // A request sent by mistake would need a moment to arrive. Without the wait the count
            // of 0 would pass before it could.
            QTest::qWait(50);
            QCOMPARE(s.ticketPosts(), 0);
        }
    }

    // A description refused as too short, sent by a click, by Space on the button or by
    // assistive technology's press: the error is heard as the field's description and the focus
    // goes to the field and stays there, for the user to type on.
    void aShortDescriptionIsHeardInTheField_data() {
        QTest::addColumn<QString>("how");
        QTest::addRow("click") << u"click"_s;
        QTest::addRow("Space") << u"Space"_s;
        QTest::addRow("press") << u"press"_s;
    }
    // Gives the focus to Submit, sends a description that is too short in one of three ways, then
    // checks the focus and the accessibility events that follow.
    void aShortDescriptionIsHeardInTheField() {
        QFETCH(QString, how);
        // Declared before the world and so destroyed after it: the listener is still there while
        // the window closes down.
        AccessibilityListener heard;
        SupportWorld s;
        QVERIFY(s.open());
        s.openForm();
        auto* field = s.find<MultiLineField>(u"supportDescription"_s);
        auto* send = s.find<BusyButton>(u"supportSubmit"_s);
        // A widget reports hasFocus() only in the active window, so the window is made active
        // before the focus is set.
        QApplication::setActiveWindow(&s.world.app().window());
        send->setFocus(Qt::TabFocusReason);
        // Waits for the event as well as for the focus itself. An event of Submit still on its way
        // would otherwise arrive after clear() and be counted as a part of the sending.
        QTRY_VERIFY(send->hasFocus() && heard.count(QAccessible::Focus, send) > 0);
        // "too short" has 9 characters, one below the minimum.
        s.describe(u"too short"_s);
        // Cleared after the text is set, so that whatever setting it announced doesn't count in
        // the checks below.
        heard.clear();
        if (how == u"click"_s) {
            s.submit();
        } else if (how == u"Space"_s) {
            QTest::keyClick(send, Qt::Key_Space);
        } else {
            // Takes the way of a screen reader: the press goes to the button's accessible action
            // interface, with no mouse or key event involved.
            QAccessible::queryAccessibleInterface(send)->actionInterface()->doAction(
                QAccessibleActionInterface::pressAction());
        }
        QCOMPARE(field->errorText(), s.t().supportDescriptionTooShort());
        // A compound field may pass its focus on to an inner editor. The focus and the accessible
        // description are then found on that editor, not on the field around it.
        QWidget* editor = field->focusProxy() ? field->focusProxy() : field;
        QTRY_VERIFY(editor->hasFocus());
        // The focus has arrived by now; the wait gives something else the time to take it away
        // again. If that happens, the message lists everything that was heard taking the focus.
        QTest::qWait(100);
        QVERIFY2(editor->hasFocus(), qPrintable(heard.focused().join(u" | "_s)));
        // Exactly one focus event since the clear: the move went straight to the editor, with no
        // stop that a screen reader would speak.
        QCOMPARE(heard.focused().size(), 1);
        QCOMPARE(QAccessible::queryAccessibleInterface(editor)->text(QAccessible::Description),
                 s.t().supportDescriptionTooShort());
        // Compares the whole list, so an error announced twice fails as much as one not announced.
        QCOMPARE(heard.told(QAccessible::DescriptionChanged, editor),
                 QStringList{s.t().supportDescriptionTooShort()});
    }

    // A ticket sent from the focused Submit: the focus goes from it straight to the dialog that
    // confirms the ticket, and the button beneath is not heard again on the way.
    void theSentDialogTakesTheFocusFromSubmit() {
        AccessibilityListener heard;
        SupportWorld s;
        QVERIFY(s.open());
        s.openForm();
        auto* send = s.find<BusyButton>(u"supportSubmit"_s);
        QApplication::setActiveWindow(&s.world.app().window());
        send->setFocus(Qt::TabFocusReason);
        // As in the test above, the focus event of Submit has to be heard before clear(), or it
        // would turn up in the list that is compared at the end.
        QTRY_VERIFY(send->hasFocus() && heard.count(QAccessible::Focus, send) > 0);
        s.describe(u"The tunnel drops every few minutes"_s);
        heard.clear();
        QTest::keyClick(send, Qt::Key_Space);
        QTRY_VERIFY(s.successDialog());
        auto* close = s.successDialog()->findChild<QPushButton*>(u"supportSuccessClose"_s);
        QTRY_VERIFY(close->hasFocus());
        // Leaves time for a late focus event, such as Submit being announced again, to be heard
        // before the list is compared.
        QTest::qWait(50);
        // One entry and no more: the name of the dialog's close button. A stop at Submit or at
        // another widget would make the list longer.
        QCOMPARE(heard.focused(), QStringList{s.t().closeLabel()});
    }

    // The ticket type's entries are read as showing only while its list is open: closed, before
    // its first opening and after one (by a choice or by Escape), a screen reader finds none of
    // them on screen. Escape closes the list alone, never the form beneath it.
    void theTypeListShowsItsEntriesOnlyWhileOpen_data() {
        QTest::addColumn<bool>("byEscape");
        QTest::addRow("closed by a choice") << false;
        QTest::addRow("closed by Escape") << true;
    }
    void theTypeListShowsItsEntriesOnlyWhileOpen() {
        QFETCH(bool, byEscape);
        AccessibilityListener heard;
        SupportWorld s;
        QVERIFY(s.open());
        // QPointers turn null when their widget is destroyed. If closing the list also closed the
        // form, the check below fails with its message instead of reading freed memory.
        QPointer<SupportScreen> form = s.openForm();
        QPointer<FormDropDown> box = s.find<FormDropDown>(u"supportType"_s);
        // At least two entries are needed, because the choice below moves from the first to the
        // second.
        QVERIFY(box && box->count() > 1);
        // Counts the entries that a screen reader would take to be on screen. The combo box's
        // first accessible child is its list, and each entry of that list not marked invisible
        // counts as one. A missing list gives 0.
        const auto entriesShowing = [&box] {
            QAccessibleInterface* list = QAccessible::queryAccessibleInterface(box)->child(0);
            int showing = 0;
            for (int i = 0; list && i < list->childCount(); ++i) {
                showing += list->child(i)->state().invisible ? 0 : 1;
            }
            return showing;
        };
        QCOMPARE(entriesShowing(), 0);
        box->showPopup();
        QTRY_VERIFY(box->view()->isVisible());
        // Open, the list has to report every entry: as many showing as the box holds.
        QTRY_COMPARE(entriesShowing(), box->count());
        if (byEscape) {
            QTest::keyClick(box->view(), Qt::Key_Escape);
        } else {
            // Down moves from entry 0 to entry 1 and Return chooses it, so the current index ends
            // at 1. Escape chooses nothing and leaves it at 0.
            QTest::keyClick(box->view(), Qt::Key_Down);
            QTest::keyClick(box->view(), Qt::Key_Return);
        }
        // Gives an Escape that travelled on to the form the time to close it, so that the next
        // check would notice.
        QTest::qWait(50);
        // Still existing isn't enough: the form also has to be the navigator's top route.
        QVERIFY2(form && box && s.navigator().top() == form, "the form closed with the list");
        QTRY_VERIFY(!box->view()->isVisible());
        QCOMPARE(entriesShowing(), 0);
        QCOMPARE(box->currentIndex(), byEscape ? 0 : 1);
        // Opened again, the list is laid out whole.
        box->showPopup();
        QTRY_COMPARE(entriesShowing(), box->count());
        box->hidePopup();
    }

    void descriptionStopsAtItsLimit_data() {
        QTest::addColumn<int>("before");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("after");
        // The three rows come up to the limit from below, at and across it: 4999 + 1 fits, 5000 +
        // 1 drops the new character, and 4990 + 30 would make 5020, so 10 of the pasted 30
        // characters are kept.
        QTest::addRow("typing the last character") << 4999 << u"x"_s << 5000;
        QTest::addRow("typing past the limit") << 5000 << u"x"_s << 5000;
        QTest::addRow("pasting past the limit") << 4990 << QString(30, u'y') << 5000;
    }
    // Fills the field up to a given length, adds text the way a user would, and checks the length,
    // the text that was there before and the counter.
    void descriptionStopsAtItsLimit() {
        QFETCH(int, before);
        QFETCH(QString, typed);
        QFETCH(int, after);
        SupportWorld s;
        QVERIFY(s.open());
        s.openForm();
        auto* field = s.find<MultiLineField>(u"supportDescription"_s);
        QPlainTextEdit* editor = field->editor();
        s.describe(QString(before, u'a'));
        editor->setFocus();
        // With the cursor at the end the new text is appended, which the check on the beginning of
        // the text relies on.
        editor->moveCursor(QTextCursor::End);
        // A single character is typed as a key and anything longer goes through the clipboard,
        // since a paste reaches the editor in one piece and can cross the limit in the middle.
        if (typed.size() == 1) {
            QTest::keyClicks(editor, typed);
        } else {
            QApplication::clipboard()->setText(typed);
            editor->paste();
        }
        QCOMPARE(field->text().size(), after);
        // What was there before stays whole: the limit cuts the new text, not the old.
        QVERIFY(field->text().startsWith(QString(before, u'a')));
        QCOMPARE(field->counterLabel()->text(), u"%1/5000"_s.arg(after));
        QVERIFY(field->counterLabel()->isVisible());
    }

    void ticketCarriesWhatTheUserAgreedTo_data() {
        QTest::addColumn<bool>("anonymous");
        QTest::addColumn<bool>("attachLogs");
        QTest::addColumn<bool>("accountRecord");
        QTest::addColumn<bool>("servers");
        // The first row has everything. Each of the others takes one thing away, so a failure
        // points to the condition that caused it.
        QTest::addRow("named, with logs") << false << true << true << true;
        QTest::addRow("anonymous, with logs") << true << true << true << true;
        QTest::addRow("named, without logs") << false << false << true << true;
        QTest::addRow("no account record") << false << true << false << true;
        QTest::addRow("no active server") << false << true << true << false;
    }
    // Sends one ticket and compares its JSON with the choices made on the form and with what the
    // application knew at that moment. Parts that don't apply have to be missing as keys, not be
    // present and empty.
    void ticketCarriesWhatTheUserAgreedTo() {
        QFETCH(bool, anonymous);
        QFETCH(bool, attachLogs);
        QFETCH(bool, accountRecord);
        QFETCH(bool, servers);
        SupportWorld s;
        // Scripted before open(), because the account and the server list are asked for while the
        // application starts.
        if (!accountRecord) {
            s.server().on("GET", "/v1/me", FakeResponse::json(500, {{"error", "down"}}));
        }
        if (!servers) {
            s.server().on("GET", "/v1/me/config", FakeResponse::json(500, {{"error", "down"}}));
        }
        QVERIFY(s.open());
        auto& account = s.world.app().providers().get<AccountProvider>();
        auto& tunnel = s.world.app().tunnel();
        // Waits until the record is there. A ticket sent earlier would lack the email and the plan
        // merely because of timing. The same goes for the tunnel configurations below.
        if (accountRecord) {
            QTRY_VERIFY(account.me().has_value());
        }
        if (servers) {
            QTRY_VERIFY(!tunnel.configs().empty());
        }
        // 520 lines are 20 more than a ticket carries, so the cut can be seen in the numbers of
        // the lines.
        writeEngineLog(520);
        s.openForm();
        if (anonymous) {
            // One click turns each box round from its starting state: anonymous starts off and
            // attaching the log starts on.
            tick(s.find<QCheckBox>(u"supportAnonymous"_s));
        }
        if (!attachLogs) {
            tick(s.find<QCheckBox>(u"supportAttachLogs"_s));
        }
        s.find<QComboBox>(u"supportType"_s)->setCurrentIndex(1);
        // Blanks at the ends, several blanks inside and a line break tell the two uses apart. The
        // subject becomes one line with single blanks after "[Billing]", while the body loses its
        // outer blanks and keeps the inner ones and the break.
        s.describe(u"  The tunnel   drops\nevery few minutes.  "_s);
        s.submit();
        QTRY_COMPARE(s.ticketPosts(), 1);
        const Json body = s.lastTicket();

        QCOMPARE(textOf(body.at("category")), u"billing"_s);
        QCOMPARE(textOf(body.at("subject")), u"[Billing] The tunnel drops every few minutes."_s);
        QCOMPARE(textOf(body.at("body")), u"The tunnel   drops\nevery few minutes."_s);
        // The key is there only for an anonymous ticket; a named one doesn't carry it at all, not
        // even as false.
        QCOMPARE(body.contains("anonymous"), anonymous);
        const Json& context = body.at("context");
        QCOMPARE(textOf(context.at("app_version")), UserAgent::text());
        QCOMPARE(textOf(context.at("platform")), u"windows"_s);
        QCOMPARE(textOf(context.at("tunnel_state")), u"disconnected"_s);
        // Server, strategy and transport come and go together, since all three are read from the
        // active configuration.
        QCOMPARE(context.contains("active_server"), servers);
        QCOMPARE(context.contains("active_strategy"), servers);
        QCOMPARE(context.contains("transport"), servers);
        if (servers) {
            const TunnelConfig active = *tunnel.activeConfig();
            QCOMPARE(textOf(context.at("active_server")), active.server());
            QCOMPARE(textOf(context.at("active_strategy")), active.sni());
            QCOMPARE(textOf(context.at("transport")), active.transport());
        }
        // Email and plan need both conditions: the user didn't ask to be anonymous, and the
        // account record was loaded. With either one missing, both keys are left out.
        const bool named = !anonymous && accountRecord;
        QCOMPARE(context.contains("email"), named);
        QCOMPARE(context.contains("plan"), named);
        if (named) {
            QCOMPARE(textOf(context.at("email")), DemoWorld::kEmail);
            QCOMPARE(textOf(context.at("plan")), u"pro"_s);
        }
        // The log goes with the ticket whenever it was asked for, anonymous or not: its last 500
        // lines.
        QCOMPARE(body.contains("logs"), attachLogs);
        if (attachLogs) {
            const QStringList lines =
                QString::fromStdString(body.at("logs").get<std::string>()).split(u'\n');
            QCOMPARE(lines.size(), 500);
            QCOMPARE(lines.first(), u"engine line 21"_s);
            QCOMPARE(lines.last(), u"engine line 520"_s);
        }
    }

    void successIsConfirmedAndClosesTheForm_data() {
        QTest::addColumn<bool>("withNumber");
        QTest::addColumn<bool>("byScrim");
        QTest::addRow("number, close button") << true << false;
        QTest::addRow("no number, close button") << false << false;
        QTest::addRow("number, tap outside") << true << true;
    }
    void successIsConfirmedAndClosesTheForm() {
        QFETCH(bool, withNumber);
        QFETCH(bool, byScrim);
        SupportWorld s;
        // An answer of 201 counts as success even when its body isn't JSON. There is then no
        // number to read, and the dialog uses the text without one.
        s.server().on("POST", "/v1/support/tickets",
                      withNumber ? FakeResponse::json(201, {{"id", "t-42"}, {"number", 42}})
                                 : FakeResponse::text(201, "created"));
        QVERIFY(s.open());
        SupportScreen* form = s.openForm();
        // Shows whether the form still exists: set while the dialog is open, null after it has
        // closed.
        QPointer<SupportScreen> guard(form);
        s.describe(u"Cannot connect since this morning"_s);
        s.submit();
        QTRY_VERIFY(s.successDialog() && s.successDialog()->isVisible());
        Dialog* dialog = s.successDialog();
        QCOMPARE(dialog->titleLabel()->text(), s.t().supportSuccessTitle());
        QCOMPARE(dialog->textLabel()->text(),
                 withNumber ? s.t().supportSuccessBodyWithNumber(42) : s.t().supportSuccessBody());
        // The form waits under the dialog.
        QVERIFY(guard);
        if (byScrim) {
            // The dialog's widget reaches beyond the panel with the text, so a click near its
            // corner lands on the scrim and closes it like the button does.
            QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(3, 3));
        } else {
            QTest::mouseClick(s.find<QPushButton>(u"supportSuccessClose"_s), Qt::LeftButton);
        }
        // Closing the confirmation takes the form off the navigator as well. The main screen isn't
        // one of the routes, so the list ends up empty.
        QTRY_VERIFY(s.navigator().routes().isEmpty());
        // Waits, because a closed screen may be destroyed later than it leaves the routes.
        QTRY_VERIFY(guard.isNull());
    }

    // Changes every input from its starting value before a send that fails, so that a form which
    // resets itself would be noticed in any of them.
    void failedTicketKeepsTheForm() {
        SupportWorld s;
        // on() keeps giving this answer, so the second attempt at the end fails too. That attempt
        // is judged by its request arriving, not by its outcome.
        s.server().on("POST", "/v1/support/tickets", FakeResponse::json(500, {{"error", "down"}}));
        QVERIFY(s.open());
        SupportScreen* form = s.openForm();
        tick(s.find<QCheckBox>(u"supportAnonymous"_s));
        tick(s.find<QCheckBox>(u"supportAttachLogs"_s));
        s.find<QComboBox>(u"supportType"_s)->setCurrentIndex(2);
        s.describe(u"Something odd happened"_s);
        s.submit();
        QTRY_COMPARE(s.message(), s.t().supportFailure());
        // The message and the unlocking of the form need not come at the same moment; the checks
        // on enabled widgets below need the second.
        QTRY_VERIFY(!form->isSubmitting());
        QVERIFY(!s.successDialog());
        QCOMPARE(s.navigator().routes(), QList<Route*>{form});
        QCOMPARE(s.find<MultiLineField>(u"supportDescription"_s)->text(),
                 u"Something odd happened"_s);
        QCOMPARE(s.find<QComboBox>(u"supportType"_s)->currentIndex(), 2);
        QVERIFY(s.find<QCheckBox>(u"supportAnonymous"_s)->isChecked());
        QVERIFY(!s.find<QCheckBox>(u"supportAttachLogs"_s)->isChecked());
        QVERIFY(s.find<QPlainTextEdit>(u"supportDescriptionEditor"_s)->isEnabled());
        QVERIFY(s.find<BusyButton>(u"supportSubmit"_s)->isEnabled());
        QCOMPARE(s.find<BusyButton>(u"supportSubmit"_s)->text(), s.t().supportSubmit());
        // It can be sent again as it stands.
        s.submit();
        QTRY_COMPARE(s.ticketPosts(), 2);
    }

    void sendingLocksTheFormAndSendsOnce() {
        SupportWorld s;
        // The answer is held for 200 ms, which leaves time to look at the form while it is
        // sending.
        s.server().once("POST", "/v1/support/tickets",
                        FakeResponse::json(201, {{"number", 7}}).after(200ms));
        QVERIFY(s.open());
        SupportScreen* form = s.openForm();
        s.describe(u"Double tap on the button"_s);
        s.submit();
        // Checked with no wait: the form has to be locked by the time the click returns, or a
        // second click could slip in.
        QVERIFY(form->isSubmitting());
        auto* button = s.find<BusyButton>(u"supportSubmit"_s);
        QVERIFY(button->isBusy());
        // The spinner, 16 across, and the text that says what goes on.
        QVERIFY(button->showsSpinner());
        QCOMPARE(button->spinner()->width(), 16);
        QCOMPARE(button->text(), s.t().supportSubmitting());
        for (const char* name :
             {"supportType", "supportDescription", "supportAttachLogs", "supportAnonymous"}) {
            QVERIFY2(!s.find(QString::fromLatin1(name))->isEnabled(), name);
        }
        // Tries both ways in while the first ticket is held: a click, and trigger() called on the
        // button directly. One request in the end means that both were ignored.
        s.submit();
        button->trigger();
        QTRY_VERIFY(s.successDialog());
        QCOMPARE(s.ticketPosts(), 1);
    }

    void closingTheFormWhileSendingShowsNothing() {
        SupportWorld s;
        s.server().once("POST", "/v1/support/tickets",
                        FakeResponse::json(201, {{"number", 7}}).after(150ms));
        QVERIFY(s.open());
        SupportScreen* form = s.openForm();
        s.describe(u"Closing before the answer"_s);
        s.submit();
        // The request has to have reached the server before the form is closed; otherwise the test
        // would cover a ticket that wasn't sent yet. The answer is held for 150 ms, so the closing
        // comes in between.
        QVERIFY(s.server().waitForRequests(1));
        QTRY_COMPARE(s.ticketPosts(), 1);
        s.navigator().pop(form);
        QTRY_VERIFY(s.navigator().routes().isEmpty());
        // 300 ms is twice the delay of the answer, so it has arrived, with the form gone, when the
        // checks run.
        QTest::qWait(300);
        QVERIFY(!s.successDialog());
        QVERIFY(s.message().isEmpty());
    }

    void rejectedSessionIsRefreshedOnce() {
        SupportWorld s;
        QVERIFY(s.open());
        // Counted after the sign-in, since starting up may have refreshed the session already.
        const qsizetype refreshes = s.server().requestsTo("/v1/auth/refresh").size();
        // once() rejects a single request. The first POST gets 401, the session is refreshed, and
        // the repeated POST gets the server's normal answer: two posts and one refresh more than
        // before.
        s.server().once("POST", "/v1/support/tickets",
                        FakeResponse::json(401, {{"error", "unauthorized"}}));
        s.openForm();
        s.describe(u"Session went stale meanwhile"_s);
        s.submit();
        QTRY_VERIFY(s.successDialog());
        QCOMPARE(s.ticketPosts(), 2);
        QCOMPARE(s.server().requestsTo("/v1/auth/refresh").size(), refreshes + 1);
    }

    void titleBarOpensTheTickets() {
        SupportWorld s;
        QVERIFY(s.open());
        s.openForm();
        QTest::mouseClick(s.find<QAbstractButton>(u"supportTicketsAction"_s), Qt::LeftButton);
        QTRY_VERIFY(s.find<SupportTicketsScreen>(u"SupportTicketsScreen"_s));
        // The list is put on top of the form, which stays open beneath it: two routes.
        QCOMPARE(s.navigator().routes().size(), 2);
    }

    // --- the ticket list ---------------------------------------------------------------------

    void listShowsItsLoad_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<PendingLoadView::State>("state");
        // A server error, a body that can't be read and a refusal all end in the same failed
        // state. The empty state needs a readable answer with a list that has nothing in it.
        QTest::addRow("failure") << 500 << QByteArray(R"({"error":"down"})")
                                 << PendingLoadView::State::failed;
        QTest::addRow("unreadable")
            << 200 << QByteArray("<html>") << PendingLoadView::State::failed;
        QTest::addRow("rejected") << 403 << QByteArray(R"({"error":"forbidden"})")
                                  << PendingLoadView::State::failed;
        QTest::addRow("no tickets")
            << 200 << QByteArray(R"({"tickets":[]})") << PendingLoadView::State::empty;
    }
    void listShowsItsLoad() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(PendingLoadView::State, state);
        SupportWorld s;
        // The body goes out as JSON by its content type even when it is "<html>", so it is the
        // parsing that has to notice.
        s.server().on("GET", "/v1/support/tickets",
                      FakeResponse::text(status, body, "application/json"));
        QVERIFY(s.open());
        auto* screen = s.openLoaded(new SupportTicketsScreen);
        QCOMPARE(screen->loadView()->state(), state);
        QCOMPARE(screen->title(), s.t().myTickets());
        if (state == PendingLoadView::State::failed) {
            QVERIFY(screen->loadView()->errorView()->isVisible());
            QVERIFY(screen->loadView()->errorView()->findChildren<QLabel*>().size() > 0);
            // The error view may hold several labels. It is enough that one of them is visible and
            // has the expected text.
            bool shown = false;
            for (QLabel* label : screen->loadView()->errorView()->findChildren<QLabel*>()) {
                shown |= label->isVisible() && label->text() == s.t().ticketsListError();
            }
            QVERIFY(shown);
        } else {
            QVERIFY(s.find(u"ticketsEmpty"_s)->isVisible());
        }
    }

    void listRowsShowSubjectStatusAndTime() {
        SupportWorld s;
        QString longSubject;
        for (int i = 0; i < 20; ++i) {
            // 20 times 38 characters make a subject of 760, far more than two lines can hold.
            longSubject += u"The tunnel drops on the hotel network "_s;
        }
        // The three tickets differ on purpose: a has every field, b has an empty subject, a status
        // with no name of its own and no time, and c has the overlong subject.
        s.server().on(
            "GET", "/v1/support/tickets",
            FakeResponse::json(
                200, {{"tickets",
                       {{{"id", "a"},
                         {"number", 5},
                         {"subject", "Slow"},
                         {"status", "open"},
                         {"updated_at", "2020-01-02T12:00:00Z"}},
                        {{"id", "b"}, {"number", 988}, {"subject", ""}, {"status", "waiting"}},
                        {{"id", "c"},
                         {"number", 7},
                         {"subject", longSubject.toStdString()},
                         {"status", "open"}}}}}));
        QVERIFY(s.open());
        auto* screen = s.openLoaded(new SupportTicketsScreen);
        QCOMPARE(screen->loadView()->state(), PendingLoadView::State::content);
        EntryListView* list = screen->list();
        QCOMPARE(list->rowCount(), 3);
        // The rows in the order received.
        QCOMPARE(screen->tickets()[0].id, u"a"_s);
        QCOMPARE(screen->tickets()[1].id, u"b"_s);
        // The rows lie below one another without overlapping, so a click at the centre of one
        // can't hit its neighbour.
        QVERIFY(list->rowRect(0).bottom() < list->rowRect(1).top());
        QCOMPARE(list->lookOf(0).title, u"Slow"_s);
        QCOMPARE(list->lookOf(0).badge, u"#5"_s);
        // An empty subject reads as the ticket's number.
        QCOMPARE(list->lookOf(1).title, u"#988"_s);
        // The time of day is dropped and the date stays. Noon UTC falls on the same date in time
        // zones from UTC-12 to UTC+11.
        QCOMPARE(list->lookOf(0).trailing, u"2020-01-02"_s);
        QVERIFY(list->lookOf(1).trailing.isEmpty());
        QCOMPARE(list->lookOf(0).chip, s.t().ticketStatusOpen());
        // A status without a translation is shown as the server sent it.
        QCOMPARE(list->lookOf(1).chip, u"waiting"_s);
        // A long subject keeps to two lines, the second cut with an ellipsis; the whole is the
        // tooltip.
        const QStringList lines = list->shownTitle(2);
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines.last().endsWith(u"…"_s), qPrintable(lines.last()));
        // Room for two lines with some space around them: less than three line heights and 20
        // pixels.
        QVERIFY(list->titleRect(2).height() < 3 * QFontMetrics(list->font()).lineSpacing() + 20);
        const QPoint at = list->titleRect(2).center();
        // Sends the help event itself instead of letting the mouse rest over the title, so the
        // test doesn't depend on the tooltip delay.
        QHelpEvent help(QEvent::ToolTip, at, list->mapToGlobal(at));
        QApplication::sendEvent(list, &help);
        QTRY_COMPARE(QToolTip::text(), longSubject);
    }

    // The list is one stop in the Tab order: Down and End move between the rows, Enter opens the
    // row the keyboard is on, Tab leaves.
    void ticketListIsOneTabStop() {
        SupportWorld s;
        QVERIFY(s.open());
        auto* screen = s.openLoaded(new SupportTicketsScreen);
        QCOMPARE(screen->loadView()->state(), PendingLoadView::State::content);
        EntryListView* list = screen->list();
        tabIntoAndWalk(list);
        // The checks inside the helper return from the helper alone. Without this the test would
        // go on with a list that isn't in the state the steps below expect.
        if (QTest::currentTestFailed()) {
            return;
        }
        // One Tab has to take the focus out of the list, not on to its next row.
        QTest::keyClick(list, Qt::Key_Tab);
        QTRY_VERIFY(!list->hasFocus());
        list->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(list->hasFocus());
        // The id is read before Enter, from the row the keyboard is on, and then looked for in the
        // request: this proves that the right ticket was opened, not just any.
        const QString id = screen->tickets()[list->currentRow()].id;
        QTest::keyClick(list, Qt::Key_Return);
        QTRY_VERIFY(s.find<TicketThreadScreen>(u"TicketThreadScreen"_s));
        QTRY_VERIFY(!s.server().requestsTo(("/v1/support/tickets/" + id).toUtf8()).isEmpty());
    }

    void statusChipNamesAndColoursTheStatus_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("role");
        // The label column names a translation instead of holding its text, because no window with
        // translations exists yet while the table is filled. An empty label stands for the status
        // shown as it is.
        QTest::addRow("open") << u"open"_s << u"ticketStatusOpen"_s << u"primary"_s;
        QTest::addRow("pending") << u"pending"_s << u"ticketStatusPending"_s << u"tertiary"_s;
        QTest::addRow("resolved") << u"resolved"_s << u"ticketStatusResolved"_s << u"secondary"_s;
        QTest::addRow("closed") << u"closed"_s << u"ticketStatusClosed"_s << u"muted"_s;
        QTest::addRow("unknown") << u"waiting"_s << QString() << u"muted"_s;
        // The match is exact: "Open" with a capital isn't taken for "open" and gets the plain text
        // and the muted colour of an unknown status.
        QTest::addRow("capitalised") << u"Open"_s << QString() << u"muted"_s;
    }
    void statusChipNamesAndColoursTheStatus() {
        QFETCH(QString, status);
        QFETCH(QString, label);
        QFETCH(QString, role);
        SupportWorld s;
        QVERIFY(s.open());
        // The chip becomes a child of the main screen, which puts it in the window's theme and
        // translations and leaves its deletion to the parent.
        auto* chip = new TicketStatusChip(status, s.main());
        chip->show();
        const AppLocalizations& t = s.t();
        const QString expected = label == u"ticketStatusOpen"_s       ? t.ticketStatusOpen()
                                 : label == u"ticketStatusPending"_s  ? t.ticketStatusPending()
                                 : label == u"ticketStatusResolved"_s ? t.ticketStatusResolved()
                                 : label == u"ticketStatusClosed"_s   ? t.ticketStatusClosed()
                                                                      : status;
        QCOMPARE(chip->text(), expected);
        const ColorScheme& c = TavrikTheme::of(chip).colors;
        // "muted" has no branch of its own and falls through to onSurfaceVariant.
        const QColor colour = role == u"primary"_s     ? c.primary
                              : role == u"tertiary"_s  ? c.tertiary
                              : role == u"secondary"_s ? c.secondary
                                                       : c.onSurfaceVariant;
        QCOMPARE(chip->statusColor(), colour);
    }

    void returningFromAThreadReadsTheListAgain() {
        SupportWorld s;
        QVERIFY(s.open());
        auto* screen = s.openLoaded(new SupportTicketsScreen);
        // The first load has been counted here, so one more than this is the reading done on the
        // return.
        const qsizetype lists = s.server().requestsTo("/v1/support/tickets", "GET").size();
        int row = -1;
        // Finds the ticket by its id, so the test doesn't depend on where the fake server puts it
        // in the list.
        for (int i = 0; i < screen->tickets().size(); ++i) {
            if (screen->tickets()[i].id == u"t-1042"_s) {
                row = i;
            }
        }
        QVERIFY(row >= 0);
        QTest::mouseClick(screen->list(), Qt::LeftButton, {},
                          screen->list()->rowRect(row).center());
        QTRY_VERIFY(s.find<TicketThreadScreen>(u"TicketThreadScreen"_s));
        auto* thread = s.find<TicketThreadScreen>(u"TicketThreadScreen"_s);
        // Lets the thread finish loading before it is closed, so that the return is the ordinary
        // one and not an interrupted load.
        QTRY_COMPARE(thread->loadView()->state(), PendingLoadView::State::content);
        s.navigator().pop(thread);
        QTRY_COMPARE(s.server().requestsTo("/v1/support/tickets", "GET").size(), lists + 1);
        QTRY_COMPARE(screen->loadView()->state(), PendingLoadView::State::content);
    }

    void closingTheListRefreshesTheUnreadCount() {
        SupportWorld s;
        QVERIFY(s.open());
        s.main()->_onSelectTab(MainScreen::accountTab);
        QTRY_VERIFY(s.find(u"account-tickets"_s) && s.find(u"account-tickets"_s)->isVisible());
        QTest::mouseClick(s.find<QAbstractButton>(u"account-tickets"_s), Qt::LeftButton);
        QTRY_VERIFY(s.find<SupportTicketsScreen>(u"SupportTicketsScreen"_s));
        // The count asked for at the sign-in has come and gone.
        QTRY_VERIFY(!s.server().requestsTo("/v1/support/unread-count").isEmpty());
        // Lets any count still under way arrive before the baseline is taken. One that came later
        // would look like the refresh this test waits for.
        QTest::qWait(100);
        const qsizetype counts = s.server().requestsTo("/v1/support/unread-count").size();
        s.navigator().pop(s.find<SupportTicketsScreen>(u"SupportTicketsScreen"_s));
        QTRY_COMPARE(s.server().requestsTo("/v1/support/unread-count").size(), counts + 1);
    }

    // --- the thread --------------------------------------------------------------------------

    void bubblesFollowTheirAuthor_data() {
        QTest::addColumn<Json>("author");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("atEnd");
        // Only "user" goes to the end side. "system" has its own label and bubble, and every other
        // author, even a missing one, is shown as support.
        QTest::addRow("user") << Json("user") << u"you"_s << u"bubbleUser"_s << true;
        QTest::addRow("system") << Json("system") << u"system"_s << u"bubbleSystem"_s << false;
        QTest::addRow("operator") << Json("operator") << u"support"_s << u"bubbleSupport"_s
                                  << false;
        QTest::addRow("bot") << Json("bot") << u"support"_s << u"bubbleSupport"_s << false;
        QTest::addRow("none") << Json() << u"support"_s << u"bubbleSupport"_s << false;
    }
    void bubblesFollowTheirAuthor() {
        QFETCH(Json, author);
        QFETCH(QString, label);
        QFETCH(QString, kind);
        QFETCH(bool, atEnd);
        SupportWorld s;
        Json message = {{"body", "Hello there"}};
        // A null author leaves the key out altogether, which is how the "none" row sends a message
        // without an author.
        if (!author.is_null()) {
            message["author_type"] = author;
        }
        s.server().on(
            "GET", "/v1/support/tickets/x",
            FakeResponse::json(
                200,
                {{"ticket", {{"id", "x"}, {"number", 3}, {"subject", "S"}, {"status", "open"}}},
                 {"messages", {message}}}));
        QVERIFY(s.open());
        auto* screen = s.openLoaded(new TicketThreadScreen(u"x"_s));
        QCOMPARE(screen->loadView()->state(), PendingLoadView::State::content);
        QWidget* bubble = s.find(kind);
        QVERIFY(bubble);
        const AppLocalizations& t = s.t();
        const QString expected = label == u"you"_s      ? t.ticketAuthorYou()
                                 : label == u"system"_s ? t.ticketAuthorSystem()
                                                        : t.ticketAuthorSupport();
        QCOMPARE(bubble->findChild<QLabel*>(u"bubbleAuthor"_s)->text(), expected);
        QCOMPARE(bubble->findChild<QLabel*>(u"bubbleBody"_s)->text(), u"Hello there"_s);
        // The message carries no time, so the bubble must have no time label at all, not an empty
        // one.
        QVERIFY(!bubble->findChild<QLabel*>(u"bubbleTime"_s));
        // The bubble's centre in the coordinates of the screen. Right of the middle means the end
        // side, as the layout here runs from left to right.
        const int centre = bubble->mapTo(screen, bubble->rect().center()).x();
        QCOMPARE(centre > screen->width() / 2, atEnd);
        QVERIFY(bubble->width() <= int(s.world.app().window().width() * 0.82));
    }

    // A long message wraps inside a bubble that takes most, not all, of the thread's width, on
    // its author's side, mirrored right to left; the thread itself stays a readable column in
    // the middle of a wide window.
    void longMessagesWrapOnTheirAuthorsSide_data() {
        QTest::addColumn<QString>("author");
        QTest::addColumn<Qt::LayoutDirection>("direction");
        QTest::addColumn<bool>("onTheRight");
        // The side follows from author and direction together: the user is at the end and support
        // at the start, and right to left swaps the two.
        QTest::addRow("user, left to right") << u"user"_s << Qt::LeftToRight << true;
        QTest::addRow("operator, left to right") << u"operator"_s << Qt::LeftToRight << false;
        QTest::addRow("user, right to left") << u"user"_s << Qt::RightToLeft << false;
        QTest::addRow("operator, right to left") << u"operator"_s << Qt::RightToLeft << true;
    }
    void longMessagesWrapOnTheirAuthorsSide() {
        QFETCH(QString, author);
        QFETCH(Qt::LayoutDirection, direction);
        QFETCH(bool, onTheRight);
        SupportWorld s;
        QString body;
        for (int i = 0; i < 12; ++i) {
            // 12 times 57 characters, 684 in all, are too long for one line of the bubble.
            body += u"The tunnel drops every few minutes on the hotel network. "_s;
        }
        s.server().on(
            "GET", "/v1/support/tickets/x",
            FakeResponse::json(
                200,
                {{"ticket", {{"id", "x"}, {"number", 3}, {"subject", "S"}, {"status", "open"}}},
                 {"messages",
                  {{{"author_type", author.toStdString()}, {"body", body.toStdString()}}}}}));
        QVERIFY(s.open());
        // Set before the thread is created, so that its widgets are laid out in this direction
        // from the start.
        s.world.app().window().setLayoutDirection(direction);
        auto* screen = s.openLoaded(new TicketThreadScreen(u"x"_s));
        QCOMPARE(screen->loadView()->state(), PendingLoadView::State::content);
        QWidget* column = s.find(u"threadColumn"_s);
        QVERIFY(column);
        const QRect thread = QRect(column->mapTo(screen, QPoint(0, 0)), column->size());
        QVERIFY(thread.width() < screen->width() * 3 / 4);
        // One pixel of difference is allowed, as centring an odd width in an even one has to
        // round.
        QVERIFY(qAbs(thread.center().x() - screen->rect().center().x()) <= 1);
        QWidget* bubble = s.find(author == u"user"_s ? u"bubbleUser"_s : u"bubbleSupport"_s);
        QVERIFY(bubble);
        // Waits, since the width of a wrapped text can settle only after the first layout passes.
        QTRY_VERIFY(bubble->width() > thread.width() / 2);
        QVERIFY(bubble->width() <= thread.width() * TicketThreadScreen::kBubbleWidthShare);
        auto* text = bubble->findChild<QLabel*>(u"bubbleBody"_s);
        // Taller than three lines: the text was wrapped and not cut off or kept on one line.
        QVERIFY(text->height() > 3 * text->fontMetrics().lineSpacing());
        const QRect placed = QRect(bubble->mapTo(screen, QPoint(0, 0)), bubble->size());
        // The distance from the bubble to the column's edge on its author's side. It may be up to
        // 16 pixels; a negative value would mean that the bubble sticks out of the column.
        const int gap =
            onTheRight ? thread.right() - placed.right() : placed.left() - thread.left();
        QVERIFY2(gap >= 0 && gap <= 16, qPrintable(QString::number(gap)));
    }

    void footerFollowsTheStatus_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("composer");
        // A resolved ticket still takes replies. Of these statuses, closed alone replaces the
        // composer with the banner.
        QTest::addRow("closed") << u"closed"_s << false;
        QTest::addRow("resolved") << u"resolved"_s << true;
        QTest::addRow("open") << u"open"_s << true;
    }
    void footerFollowsTheStatus() {
        QFETCH(QString, status);
        QFETCH(bool, composer);
        SupportWorld s;
        s.server().on(
            "GET", "/v1/support/tickets/x",
            FakeResponse::json(
                200,
                {{"ticket",
                  {{"id", "x"}, {"number", 3}, {"subject", ""}, {"status", status.toStdString()}}},
                 {"messages", Json::array()}}));
        QVERIFY(s.open());
        s.openLoaded(new TicketThreadScreen(u"x"_s));
        // Both widgets exist whatever the status is, and exactly one of them is visible.
        QCOMPARE(s.find(u"ticketComposer"_s)->isVisible(), composer);
        QCOMPARE(s.find(u"ticketClosedBanner"_s)->isVisible(), !composer);
        // No messages: the header, then the empty notice.
        QCOMPARE(s.find<QLabel>(u"threadHeading"_s)->text(), u"#3 — "_s);
        QVERIFY(s.find(u"threadEmpty"_s)->isVisible());
    }

    void failedThreadShowsTheError_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("status");
        QTest::addRow("server error") << u"t-1042"_s << 500;
        QTest::addRow("missing") << u"gone"_s << 404;
        // Status 0 means that no answer is scripted, because no request is expected. As a part of
        // a path ".." means the level above, so an id like this would address something other than
        // a ticket.
        QTest::addRow("id refused before sending") << u".."_s << 0;
    }
    void failedThreadShowsTheError() {
        QFETCH(QString, id);
        QFETCH(int, status);
        SupportWorld s;
        if (status) {
            s.server().on("GET", "/v1/support/tickets/" + id.toUtf8(),
                          FakeResponse::json(status, {{"error", "x"}}));
        }
        QVERIFY(s.open());
        const qsizetype before = s.server().requestCount();
        auto* screen = s.openLoaded(new TicketThreadScreen(id));
        QCOMPARE(screen->loadView()->state(), PendingLoadView::State::failed);
        // With no ticket loaded its status isn't known, so neither the composer nor the banner may
        // show.
        QVERIFY(!s.find(u"ticketComposer"_s)->isVisible());
        QVERIFY(!s.find(u"ticketClosedBanner"_s)->isVisible());
        if (!status) {
            QCOMPARE(s.server().requestsTo("/v1/support/tickets/..").size(), 0);
        }
        Q_UNUSED(before);
    }

    // Follows a reply from the click to the reloaded thread: blanks are ignored, the text is sent
    // once and trimmed, the field is emptied and the thread is read again.
    void replyIsSentTrimmedAndTheThreadReloaded() {
        SupportWorld s;
        QVERIFY(s.open());
        auto* screen = s.openLoaded(new TicketThreadScreen(u"t-1042"_s));
        auto* reply = s.find<MultiLineField>(u"ticketReply"_s);
        auto* send = s.find<BusyButton>(u"ticketSend"_s);
        const QByteArray path = "/v1/support/tickets/t-1042";
        const qsizetype reads = s.server().requestsTo(path, "GET").size();

        // Blanks alone are no reply.
        reply->setText(u"  \n  "_s);
        QTest::mouseClick(send, Qt::LeftButton);
        // Time for a request that shouldn't have been made to reach the server.
        QTest::qWait(50);
        QCOMPARE(s.server().requestsTo(path + "/messages").size(), 0);

        reply->setText(u"  It works now, thanks!\n"_s);
        QTest::mouseClick(send, Qt::LeftButton);
        // The second click comes right behind the first, and the count of posts below shows that
        // it sent nothing.
        QTest::mouseClick(send, Qt::LeftButton);
        // The reload follows the accepted reply, so waiting for it also means that the post has
        // been recorded.
        QTRY_COMPARE(s.server().requestsTo(path, "GET").size(), reads + 1);
        QTRY_COMPARE(screen->loadView()->state(), PendingLoadView::State::content);
        const QList<RecordedRequest> posts = s.server().requestsTo(path + "/messages");
        QCOMPARE(posts.size(), 1);
        QCOMPARE(textOf(Json::parse(posts.first().body.toStdString()).at("body")),
                 u"It works now, thanks!"_s);
        QVERIFY(reply->text().isEmpty());
        QTRY_VERIFY(!send->isBusy());
        // The reloaded thread holds the reply as the user's last bubble.
        const QList<QLabel*> bodies = screen->findChildren<QLabel*>(u"bubbleBody"_s);
        QVERIFY(!bodies.isEmpty());
        bool found = false;
        // Accepts the text in any of the bubbles; the position isn't checked.
        for (QLabel* body : bodies) {
            found |= body->text() == u"It works now, thanks!"_s;
        }
        QVERIFY(found);
    }

    // Enter makes a new line in the multi-line fields; Ctrl+Enter sends the reply or the ticket.
    void ctrlEnterSendsAndEnterBreaksTheLine_data() {
        QTest::addColumn<bool>("reply");
        QTest::addRow("reply") << true;
        QTest::addRow("ticket") << false;
    }
    // Runs the same keys through the reply field and the ticket form, which differ here only in
    // the screen, the field and the path of the request.
    void ctrlEnterSendsAndEnterBreaksTheLine() {
        QFETCH(bool, reply);
        SupportWorld s;
        QVERIFY(s.open());
        const QByteArray path =
            reply ? "/v1/support/tickets/t-1042/messages" : "/v1/support/tickets";
        MultiLineField* field = nullptr;
        if (reply) {
            s.openLoaded(new TicketThreadScreen(u"t-1042"_s));
            field = s.find<MultiLineField>(u"ticketReply"_s);
        } else {
            s.openForm();
            field = s.find<MultiLineField>(u"supportDescription"_s);
        }
        QVERIFY(field);
        field->editor()->setFocus();
        QTest::keyClicks(field->editor(), u"First line"_s);
        QTest::keyClick(field->editor(), Qt::Key_Return);
        QTest::keyClicks(field->editor(), u"second line"_s);
        // Return went into the text as a line break. With 22 characters the text is also long
        // enough for the ticket form to send.
        QCOMPARE(field->text(), u"First line\nsecond line"_s);
        QTest::qWait(50);
        QCOMPARE(s.server().requestsTo(path, "POST").size(), 0);
        QTest::keyClick(field->editor(), Qt::Key_Return, Qt::ControlModifier);
        QTRY_COMPARE(s.server().requestsTo(path, "POST").size(), 1);
        // Looks at the body as the server got it, to make sure that the line break survived the
        // sending and that Ctrl+Enter didn't add its own in the middle.
        QVERIFY(textOf(Json::parse(s.server().requestsTo(path, "POST").first().body.toStdString())
                           .at("body"))
                    .contains(u"First line\nsecond line"_s));
    }

    // Leaving the thread while a reply is held: its failure is told nowhere and nothing reloads.
    void leavingTheThreadWhileReplyingShowsNothing() {
        SupportWorld s;
        const QByteArray path = "/v1/support/tickets/t-1042";
        s.server().once("POST", path + "/messages",
                        FakeResponse::json(500, {{"error", "down"}}).after(150ms));
        QVERIFY(s.open());
        auto* screen = s.openLoaded(new TicketThreadScreen(u"t-1042"_s));
        const qsizetype reads = s.server().requestsTo(path, "GET").size();
        s.find<MultiLineField>(u"ticketReply"_s)->setText(u"Still broken"_s);
        QTest::mouseClick(s.find<BusyButton>(u"ticketSend"_s), Qt::LeftButton);
        // The thread may be left only when the reply is on its way; its failing answer is still
        // held for 150 ms at this point.
        QTRY_COMPARE(s.server().requestsTo(path + "/messages").size(), 1);
        s.navigator().pop(screen);
        QTRY_VERIFY(s.navigator().routes().isEmpty());
        // Long enough for the failure to come back to a screen that is no longer there.
        QTest::qWait(300);
        QVERIFY(s.message().isEmpty());
        // The count from before the reply: neither the sending nor the failure led to another
        // reading.
        QCOMPARE(s.server().requestsTo(path, "GET").size(), reads);
    }

    void failedReplyKeepsItsText() {
        SupportWorld s;
        const QByteArray path = "/v1/support/tickets/t-1042";
        s.server().on("POST", path + "/messages", FakeResponse::json(500, {{"error", "down"}}));
        QVERIFY(s.open());
        auto* screen = s.openLoaded(new TicketThreadScreen(u"t-1042"_s));
        // Taken after the first load, to show below that a failed reply doesn't reload the thread.
        const qsizetype reads = s.server().requestsTo(path, "GET").size();
        auto* reply = s.find<MultiLineField>(u"ticketReply"_s);
        reply->setText(u"Still broken"_s);
        QTest::mouseClick(s.find<BusyButton>(u"ticketSend"_s), Qt::LeftButton);
        QTRY_COMPARE(s.message(), s.t().ticketSendFailed());
        // The field is emptied after a success alone. Here the text stays, and the editor is
        // usable again for another try.
        QCOMPARE(reply->text(), u"Still broken"_s);
        QVERIFY(reply->editor()->isEnabled());
        QTRY_VERIFY(!s.find<BusyButton>(u"ticketSend"_s)->isBusy());
        QCOMPARE(s.server().requestsTo(path, "GET").size(), reads);
        QCOMPARE(screen->loadView()->state(), PendingLoadView::State::content);
    }
};

// Makes the main function, with the QApplication that widgets need, and runs the slots of the
// class. The moc file is included below because the Q_OBJECT class is declared in a source file
// and not in a header.
QTEST_MAIN(ScreensSupportTest)
#include "tst_screens_support.moc"
