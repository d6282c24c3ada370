// The application lock as the user meets it: the PIN keypad in front of the signed-in window,
// Windows Hello unlock, the forgotten-PIN sign-out, the security page with its PIN set-up, and
// the gate that asks for the PIN (or Hello) again before a sensitive action.

#include "app/auth_gate.h"
#include "l10n/app_localizations.h"
#include "screens/lock/local_auth_gate.h"
#include "screens/lock/pin_entry.h"
#include "screens/lock/pin_lock_screen.h"
#include "screens/lock/pin_setup_screen.h"
#include "screens/lock/security_settings_screen.h"
#include "services/account/account_provider.h"
#include "services/lock/lock_provider.h"
#include "services/tunnel/tunnel_provider.h"
#include "support/accessibility_listener.h"
#include "support/answer_timing.h"
#include "support/answer_timing_rows.h"
#include "support/app_world.h"
#include "support/memory_secret_store.h"
#include "support/run_task.h"
#include "theme/tavrik_theme.h"
#include "toolkit/elided_label.h"
#include "toolkit/list_row.h"
#include "toolkit/message_host.h"
#include "toolkit/navigator.h"
#include "toolkit/page.h"
#include "toolkit/providers.h"
#include "toolkit/text_field.h"
#include "toolkit/toggle_switch.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;
using Shown = AuthGate::Shown;
using Answer = FakeLocalAuth::Answer;

// Test tables carry Answer values in a data column, which Qt Test stores by meta-type, so the enum
// is registered here. The macro has to stay at global scope and ahead of the first addColumn or
// QFETCH that names the type.
Q_DECLARE_METATYPE(FakeLocalAuth::Answer)

namespace {

// The catalogue is looked up on the first call and then kept for the whole run, so the returned
// reference stays valid. Expected texts are taken from it instead of being spelled out, so a
// reworded message does not break a test, while a wrong message does.
const AppLocalizations& en() {
    static const std::unique_ptr<AppLocalizations> catalogue =
        lookupAppLocalizations(QLocale(u"en"_s));
    return *catalogue;
}

// Looks through the whole tree below the parent, not just its direct children. The type filters as
// well: a widget with the right name but another class counts as missing. Many callers use the
// result without a check, so the warning tells which name was absent if a test then stops short.
template <typename T> T* child(QWidget* parent, const QString& name) {
    T* found = parent->findChild<T*>(name);
    if (!found) {
        qWarning("no child named %s", qPrintable(name));
    }
    return found;
}

// A hidden widget fails here, so a test cannot press something the user would not see. QVERIFY
// returns from this helper alone: after a failed click the failure is recorded and the calling
// test runs on to its own next check.
void click(QWidget* parent, const QString& name) {
    QWidget* widget = child<QWidget>(parent, name);
    QVERIFY(widget);
    QVERIFY(widget->isVisible());
    QTest::mouseClick(widget, Qt::LeftButton);
}

Route* topRoute(TavrikApp& app) {
    return app.navigator().top();
}

// A signed-in window behind the lock screen with `pin` as the stored PIN.
struct LockedWorld {
    // Everything the application reads while starting has to be in place before start(): the
    // session makes it signed in and the stored PIN puts the lock in front. By default Hello
    // unlock is off, so a test reaches the keypad without a prompt.
    explicit LockedWorld(const QString& pin, bool biometric = false,
                         Answer answer = Answer::confirmed,
                         AnswerTiming timing = AnswerTiming::laterTurn) {
        world.setAnswerTiming(timing);
        world.storeSession();
        world.storePin(pin);
        world.settings.setBool(u"lock_biometric_enabled"_s, biometric);
        // The fake's answer is set ahead of start() because the lock screen prompts by itself when
        // Hello unlock is on. Set later, the first prompt could already have been answered with
        // another value.
        world.localAuth.answer = answer;
        world.start();
    }

    // Returns null when loading does not finish, when the gate does not reach the PIN lock within
    // 3 seconds, or when the gate's current widget is of another class. Callers hold the result in
    // a QPointer, since a successful unlock may delete the screen under them.
    PinLockScreen* screen() {
        if (!world.waitLoaded() ||
            !QTest::qWaitFor([this] { return app().gate().shown() == Shown::pinLock; }, 3000)) {
            return nullptr;
        }
        return qobject_cast<PinLockScreen*>(app().gate().current());
    }
    TavrikApp& app() { return world.app(); }

    AppWorld world;
};

// A signed-in window without a lock, on the main screen.
struct OpenWorld {
    // No PIN is stored here, so the gate goes straight to the signed-in window. Tests that need a
    // PIN set it afterwards through app.lock().setPin, which gives a PIN to a window that is
    // already open, without passing the lock screen.
    explicit OpenWorld(AnswerTiming timing = AnswerTiming::laterTurn) {
        world.setAnswerTiming(timing);
        world.storeSession();
        world.start();
    }
    // Call this before using the window: it returns false if loading fails or the signed-in state
    // does not come within 3 seconds. The tests stop there, so the later steps can rely on a
    // navigator with the main screen at its bottom.
    bool ready() {
        return world.waitLoaded() &&
               QTest::qWaitFor([this] { return app().gate().shown() == Shown::signedIn; }, 3000);
    }
    TavrikApp& app() { return world.app(); }
    // The page is read back from the top of the navigator instead of being kept from the new
    // expression, so the result is null if something else ended up on top. settle() then gives the
    // page time for its first answers before a test reads its switches.
    SecuritySettingsScreen* openSecurity() {
        app().navigator().show(new SecuritySettingsScreen);
        auto* page = qobject_cast<SecuritySettingsScreen*>(topRoute(app()));
        settle();
        return page;
    }
    AppWorld world;
};

// Types on the lock screen's keypad: digits, and 'b' for backspace, each key once the check
// before it has answered.
void typeOnKeypad(QPointer<PinLockScreen> screen, const QString& keys) {
    // The screen is passed as a QPointer so that it turns null when an unlock deletes it in the
    // middle of the string. It is tested before each key, and the remaining keys are then left
    // untyped.
    for (const QChar key : keys) {
        if (!screen) {
            return;
        }
        // Builds the key's object name: '2' gives "pin-key-2", while 'b' gives
        // "pin-key-backspace".
        click(screen, key == u'b' ? u"pin-key-backspace"_s : u"pin-key-"_s + key);
        // A key pressed during a check is dropped, so the next one has to wait. Typing 246801
        // starts a check at 2468, and without this wait the following 0 would be lost. A screen
        // that has gone counts as finished, since the check may have ended in an unlock.
        QTRY_VERIFY(!screen || !screen->isBusy());
        settle();
    }
}

} // namespace

// Qt Test runs each private slot as a test and feeds it from the slot of the same name with _data
// added, so renaming one half of a pair means renaming the other. Tests that need an application
// build their own world on the stack, so no PIN, session or setting passes from one row to the
// next.
class ScreensLockTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the other slots. The expected texts come from the English catalogue, so the
    // default locale is fixed to English whatever the machine is set to.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English)); }

    // The PIN is tried at 4, 5 and 6 digits; only a wrong full-length entry shows.
    void keypad_data() {
        // The timing column comes first because the rows below do not give its value:
        // addAnswerTimingRows fills it in and the row then appends the rest. The appended values
        // have to follow the order of the remaining addColumn calls.
        addAnswerTimingColumn();
        QTest::addColumn<QString>("pin");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<bool>("unlocked");
        QTest::addColumn<QString>("digitsLeft");
        QTest::addColumn<bool>("wrongShown");
        addAnswerTimingRows([&](const auto& row) {
            row("4-digit PIN opens at the 4th digit")
                << u"2468"_s << u"2468"_s << true << u""_s << false;
            row("5-digit PIN, 4 digits fail silently")
                << u"24680"_s << u"2468"_s << false << u"2468"_s << false;
            row("5-digit PIN opens at the 5th digit")
                << u"24680"_s << u"24680"_s << true << u""_s << false;
            // Two checks fail here, at 2468 and at 24680. Neither may be reported, because the
            // user could still be on the way to a longer PIN; the digits stay so that typing can
            // go on.
            row("6-digit PIN, 5 digits fail silently")
                << u"246801"_s << u"24680"_s << false << u"24680"_s << false;
            row("6-digit PIN opens at the 6th digit")
                << u"246801"_s << u"246801"_s << true << u""_s << false;
            row("wrong 4 digits show nothing")
                << u"2468"_s << u"1111"_s << false << u"1111"_s << false;
            row("wrong 6 digits show the error and clear")
                << u"2468"_s << u"111111"_s << false << u""_s << true;
            // The entry is tried at 1111, 11111 and 111111. The last failure shows the error and
            // empties the entry, so the 3 starts a new one and takes the message away.
            row("a digit after the error clears it")
                << u"2468"_s << u"1111113"_s << false << u"3"_s << false;
            // After the sixth 1 the entry is empty, so 2468 is read as a fresh entry and opens at
            // its fourth digit. If the wrong digits stayed, the right PIN could not be typed.
            row("right PIN after a wrong one")
                << u"2468"_s << u"1111112468"_s << true << u""_s << false;
            // The entry grows to 13 and shrinks to 1. With fewer than four digits no check starts
            // at all.
            row("backspace removes the last digit")
                << u"2468"_s << u"13b"_s << false << u"1"_s << false;
            row("backspace on nothing does nothing")
                << u"2468"_s << u"b1"_s << false << u"1"_s << false;
            // 2469 is tried at its fourth digit and fails without a message. Backspace leaves 246,
            // and the 8 makes 2468, which has to be tried although a four-digit entry has already
            // failed once.
            row("backspace then the right digit")
                << u"2468"_s << u"2469b8"_s << true << u""_s << false;
        });
    }
    void keypad() {
        QFETCH(AnswerTiming, timing);
        QFETCH(QString, pin);
        QFETCH(QString, keys);
        QFETCH(bool, unlocked);
        QFETCH(QString, digitsLeft);
        QFETCH(bool, wrongShown);
        LockedWorld locked(pin, false, Answer::confirmed, timing);
        QPointer<PinLockScreen> screen = locked.screen();
        QVERIFY(screen);
        typeOnKeypad(screen, keys);
        // The screen is not touched on this path, because the unlock may have deleted it. The gate
        // and the lock are asked separately: one says what the window shows, the other whether the
        // lock is still closed.
        if (unlocked) {
            QTRY_COMPARE(locked.app().gate().shown(), Shown::signedIn);
            QVERIFY(!locked.app().lock().locked());
            return;
        }
        // A screen that is still alive shows that the failed checks did not close or replace it.
        QVERIFY(screen);
        QCOMPARE(locked.app().gate().shown(), Shown::pinLock);
        QCOMPARE(screen->enteredDigits(), digitsLeft);
        auto* message = child<QLabel>(screen, u"pin-lock-message"_s);
        QCOMPARE(message->text(), wrongShown ? en().lockWrongPin() : QString());
        if (wrongShown) {
            // typeOnKeypad has already waited once more after the last key, so the shake has to
            // outlast that wait to be seen here. The message is read again after the shake because
            // it must not vanish together with the movement.
            QVERIFY(screen->isShaking());
            // The dots come back after the shake.
            QTRY_VERIFY(!screen->isShaking());
            QCOMPARE(message->text(), en().lockWrongPin());
        }
    }

    // Digits typed while a check runs are dropped, from the keyboard as from the keypad.
    void digitsDuringACheckAreDropped() {
        // The PIN has six digits so that the check at 2468 fails and the lock screen stays. With
        // 2468 as the PIN the window would open and there would be no entry left to look at.
        LockedWorld locked(u"246801"_s);
        QPointer<PinLockScreen> screen = locked.screen();
        QVERIFY(screen);
        // The delay is set once the lock screen is up, so that starting is not slowed. It holds
        // the check that begins at the fourth digit open for 80 ms, long enough for the fifth key
        // to arrive while it runs.
        locked.world.secrets.setReadDelay(u"lock_pin_hash"_s, std::chrono::milliseconds(80));
        // The keys go to the screen itself, as from a keyboard. The 8 starts the check and the 0
        // falls into it, so 2468 is what remains, both during the check and after it; the 0 is not
        // kept for later.
        QTest::keyClicks(screen, u"24680"_s);
        QVERIFY(screen->isBusy());
        QCOMPARE(screen->enteredDigits(), u"2468"_s);
        QTRY_VERIFY(!screen->isBusy());
        QCOMPARE(screen->enteredDigits(), u"2468"_s);
        QCOMPARE(child<QLabel>(screen, u"pin-lock-message"_s)->text(), QString());
        // Shows that the block ends with the check: the same entry can be edited again, from 2468
        // to 246.
        QTest::keyClick(screen, Qt::Key_Backspace);
        QCOMPARE(screen->enteredDigits(), u"246"_s);
    }

    // Windows Hello: the automatic prompt once per showing, the fingerprint key again at will.
    void biometricUnlock_data() {
        addAnswerTimingColumn();
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<int>("automaticPrompts");
        QTest::addColumn<bool>("unlockedAtOnce");
        addAnswerTimingRows([&](const auto& row) {
            // The fake would confirm here, so a prompt made in spite of the setting would unlock
            // the window and the row would fail.
            row("off: no key, no prompt") << false << Answer::confirmed << 0 << false;
            row("on, confirmed") << true << Answer::confirmed << 1 << true;
            row("on, cancelled") << true << Answer::cancelled << 1 << false;
            row("on, authenticator error") << true << Answer::error << 1 << false;
        });
    }
    void biometricUnlock() {
        QFETCH(AnswerTiming, timing);
        QFETCH(bool, enabled);
        QFETCH(Answer, answer);
        QFETCH(int, automaticPrompts);
        QFETCH(bool, unlockedAtOnce);
        LockedWorld locked(u"2468"_s, enabled, answer, timing);
        QPointer<PinLockScreen> screen = locked.screen();
        QVERIFY(screen);
        // The screen may be gone after the confirmation, so this path looks at the gate and at the
        // fake. Comparing the whole list shows two things at once: there was exactly one prompt,
        // and it gave the unlock reason as its text.
        if (unlockedAtOnce) {
            QTRY_COMPARE(locked.app().gate().shown(), Shown::signedIn);
            QCOMPARE(locked.world.localAuth.reasons, QStringList{en().lockUnlockReason()});
            return;
        }
        // Waits before counting, so that a second automatic prompt after a cancelled or failed one
        // would have time to appear and be counted.
        settle();
        QCOMPARE(locked.world.localAuth.reasons.size(), automaticPrompts);
        auto* fingerprint = child<QWidget>(screen, u"pin-key-fingerprint"_s);
        // The fingerprint key exists even when Hello unlock is off; it is merely hidden. That is
        // why it is looked up in both cases and its visibility compared.
        QCOMPARE(fingerprint->isVisible(), enabled);
        // Without the key the empty cell keeps 0 under 8.
        QCOMPARE(child<QWidget>(screen, u"pin-key-0"_s)->geometry().center().x(),
                 child<QWidget>(screen, u"pin-key-8"_s)->geometry().center().x());
        // After a cancelled or failed prompt the keypad has to be usable, since the PIN is then
        // the way in.
        QVERIFY(child<QWidget>(screen, u"pin-key-1"_s)->isEnabled());
        if (enabled) {
            // The answer is changed now so that the prompt behind the fingerprint key succeeds
            // where the automatic one did not. The final count of 2 is that automatic prompt plus
            // this press.
            locked.world.localAuth.answer = Answer::confirmed;
            QTest::mouseClick(fingerprint, Qt::LeftButton);
            QTRY_COMPARE(locked.app().gate().shown(), Shown::signedIn);
            QCOMPARE(locked.world.localAuth.reasons.size(), 2);
        }
    }

    void backDoesNotRemoveTheLock() {
        LockedWorld locked(u"2468"_s);
        QPointer<PinLockScreen> screen = locked.screen();
        QVERIFY(screen);
        // Escape and Alt+Left go to the window, not to the lock screen, so they take the path of
        // an ordinary back key. settle() leaves time for a late reaction before the state is read,
        // and the QPointer then shows that the same screen is still there.
        QTest::keyClick(&locked.app().window(), Qt::Key_Escape);
        QTest::keyClick(&locked.app().window(), Qt::Key_Left, Qt::AltModifier);
        settle();
        QCOMPARE(locked.app().gate().shown(), Shown::pinLock);
        QVERIFY(screen);
    }

    // The forgotten-PIN sign-out is the one path that also removes the PIN.
    void forgottenPin_data() {
        // The value picks the branch in the test. Three of the four ways must leave everything as
        // it was; "confirm" is the one that signs out.
        QTest::addColumn<QString>("how");
        QTest::addRow("confirmed") << u"confirm"_s;
        QTest::addRow("cancelled") << u"cancel"_s;
        QTest::addRow("tapped outside") << u"scrim"_s;
        QTest::addRow("Esc") << u"escape"_s;
    }
    void forgottenPin() {
        QFETCH(QString, how);
        // Hello unlock is on so that its removal can be seen at the end, and the fake cancels so
        // that the automatic prompt does not open the window before the link is clicked.
        LockedWorld locked(u"2468"_s, true, Answer::cancelled);
        QPointer<PinLockScreen> screen = locked.screen();
        QVERIFY(screen);
        TavrikApp& app = locked.app();
        click(screen, u"pin-lock-forgot"_s);
        QTRY_COMPARE(topRoute(app)->objectName(), u"confirm-dialog"_s);
        Route* dialog = topRoute(app);
        QCOMPARE(child<QPushButton>(dialog, u"dialog-confirm"_s)->text(),
                 en().lockForgotPinConfirm());
        if (how == u"confirm"_s) {
            click(dialog, u"dialog-confirm"_s);
        } else if (how == u"cancel"_s) {
            click(dialog, u"dialog-cancel"_s);
        } else if (how == u"scrim"_s) {
            // The dialog route is clicked close to its top left corner, away from the buttons,
            // which is what a tap outside looks like to it.
            QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(4, 4));
        } else {
            QTest::keyClick(&app.window(), Qt::Key_Escape);
        }
        // The dialog has to close by itself before the state is read. The stored hash is looked at
        // as well as hasPin(), because the lock's own state and the secret store could differ.
        if (how != u"confirm"_s) {
            QTRY_COMPARE(topRoute(app), app.navigator().home());
            settle();
            QCOMPARE(app.gate().shown(), Shown::pinLock);
            QVERIFY(app.lock().hasPin());
            QVERIFY(locked.world.secrets.values().contains(u"lock_pin_hash"_s));
            QVERIFY(app.providers().get<AccountProvider>().signedIn());
            return;
        }
        // The login page may be up before the secrets are gone, so the gate, the hash and the salt
        // are each waited for. The plain checks after them rely on that order; moved ahead, they
        // could read the state halfway through the sign-out.
        QTRY_COMPARE(app.gate().shown(), Shown::login);
        QTRY_VERIFY(!locked.world.secrets.values().contains(u"lock_pin_hash"_s));
        QTRY_VERIFY(!locked.world.secrets.values().contains(u"lock_pin_salt"_s));
        QVERIFY(!app.lock().hasPin());
        QVERIFY(!app.lock().biometricEnabled());
        QVERIFY(!app.providers().get<AccountProvider>().signedIn());
        QVERIFY(!locked.world.secrets.values().contains(u"tavrik.account.access_token"_s));
        QVERIFY(app.tunnel().configs().empty() ||
                app.tunnel().state() == TunnelState::disconnected);
        QCOMPARE(app.tunnel().state(), TunnelState::disconnected);
    }

    // The keypad's rules without a window: the keys typed ("b" for backspace), each check
    // answered at once against `pin`.
    void pinEntry_data() {
        // "tried" lists the strings handed out for checking, in order. It shows checks that the
        // digits left at the end cannot reveal, such as a silent failure at four digits before a
        // success at six.
        QTest::addColumn<QString>("pin");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QStringList>("tried");
        QTest::addColumn<bool>("unlocked");
        QTest::addColumn<QString>("digitsLeft");
        QTest::addColumn<bool>("wrongShown");
        QTest::addRow("3 digits are not tried")
            << u"2468"_s << u"246"_s << QStringList() << false << u"246"_s << false;
        QTest::addRow("a 4-digit PIN at its 4th digit")
            << u"2468"_s << u"2468"_s << QStringList{u"2468"_s} << true << QString() << false;
        QTest::addRow("a 6-digit PIN tried at 4, 5 and 6")
            << u"246801"_s << u"246801"_s << QStringList{u"2468"_s, u"24680"_s, u"246801"_s} << true
            << QString() << false;
        QTest::addRow("wrong at 5 keeps the digits, untold")
            << u"2468"_s << u"11111"_s << QStringList{u"1111"_s, u"11111"_s} << false << u"11111"_s
            << false;
        QTest::addRow("wrong at 6 is told and empties the entry")
            << u"2468"_s << u"111111"_s << QStringList{u"1111"_s, u"11111"_s, u"111111"_s} << false
            << QString() << true;
        QTest::addRow("the next digit ends the telling")
            << u"2468"_s << u"1111113"_s << QStringList{u"1111"_s, u"11111"_s, u"111111"_s} << false
            << u"3"_s << false;
        QTest::addRow("backspace on nothing")
            << u"2468"_s << u"b1"_s << QStringList() << false << u"1"_s << false;
        // The third failed check has already emptied the entry, so the backspace has nothing to
        // remove and the message stays. It takes a digit to end it, as in the row with 1111113.
        QTest::addRow("backspace on the emptied entry leaves the telling")
            << u"2468"_s << u"111111b"_s << QStringList{u"1111"_s, u"11111"_s, u"111111"_s} << false
            << QString() << true;
    }
    void pinEntry() {
        QFETCH(QString, pin);
        QFETCH(QString, keys);
        QFETCH(QStringList, tried);
        QFETCH(bool, unlocked);
        QFETCH(QString, digitsLeft);
        QFETCH(bool, wrongShown);
        PinEntry entry;
        QStringList checks;
        bool opened = false;
        // Plays the part of the screen. A key that was taken and leaves the entry long enough
        // leads to a check, and its answer is given back before the next key, so no key is
        // dropped. For the PIN 246801 this loop collects 2468, 24680 and 246801.
        for (const QChar key : keys) {
            if (key == u'b') {
                entry.backspace();
                continue;
            }
            if (entry.press(key) && entry.wantsCheck()) {
                const std::optional<QString> check = entry.startCheck();
                QVERIFY(check);
                checks.append(*check);
                // Overwritten at each check, so after the loop it holds the answer to the last
                // one. Earlier wrong answers do not count against a PIN that matches at five or
                // six digits.
                opened = entry.finishCheck(*check == pin) == PinEntry::Answer::unlocked;
            }
        }
        QCOMPARE(checks, tried);
        QCOMPARE(opened, unlocked);
        QCOMPARE(entry.digits(), digitsLeft);
        QCOMPARE(entry.showsWrongPin(), wrongShown);
    }

    // While a check runs the keys do nothing and no second check starts; the answer then applies
    // to the digits that were tried.
    void pinEntryDuringACheck() {
        // Six digits are pressed without a check being started, although the entry could have been
        // tried from the fourth on. PinEntry starts no check by itself: its user has to ask with
        // startCheck() and report back with finishCheck().
        PinEntry entry;
        for (const QChar digit : u"11111"_s) {
            entry.press(digit);
        }
        entry.press(u'1');
        QCOMPARE(entry.startCheck(), std::optional(u"111111"_s));
        QVERIFY(entry.checking());
        // During the check every way in is shut: digits and backspace are refused, no check is
        // wanted, and startCheck() returns nothing. The digits under test therefore cannot change
        // before the answer comes.
        QVERIFY(!entry.press(u'2'));
        QVERIFY(!entry.backspace());
        QVERIFY(!entry.wantsCheck());
        QVERIFY(!entry.startCheck());
        // A wrong answer at six digits is the one that is told. It also ends the check and empties
        // the entry, so the next digit is accepted again; with the six digits still there it would
        // have no room.
        QCOMPARE(entry.finishCheck(false), PinEntry::Answer::wrongPin);
        QVERIFY(!entry.checking());
        QCOMPARE(entry.digits(), QString());
        QVERIFY(entry.press(u'2'));
    }

    // A new PIN is 4 to 6 ASCII digits.
    void pinFormat_data() {
        QTest::addColumn<QString>("pin");
        QTest::addColumn<bool>("valid");
        QTest::addRow("3 digits") << u"123"_s << false;
        QTest::addRow("4 digits") << u"1234"_s << true;
        QTest::addRow("6 digits") << u"123456"_s << true;
        QTest::addRow("7 digits") << u"1234567"_s << false;
        QTest::addRow("a letter among 4") << u"12a4"_s << false;
        // These characters are digits to Unicode, and QChar::isDigit would accept them, so the
        // format check has to compare with ASCII 0 to 9.
        QTest::addRow("Persian digits") << u"\u06F1\u06F2\u06F3\u06F4"_s << false;
    }
    void pinFormat() {
        QFETCH(QString, pin);
        QFETCH(bool, valid);
        // Called on the class, without a page or a window, so the rule is tested apart from what
        // the field lets the user type.
        QCOMPARE(PinSetupScreen::_validFormat(pin), valid);
    }

    // The set-up page rejects what is not 4 to 6 digits and stores nothing on its own.
    void pinSetupFormat_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("fieldText");
        QTest::addColumn<bool>("accepted");
        QTest::addRow("three digits") << u"123"_s << u"123"_s << false;
        QTest::addRow("four digits") << u"1234"_s << u"1234"_s << true;
        // The field takes the letter and keeps it; the refusal comes when the entry is submitted,
        // so the user sees what was wrong with it.
        QTest::addRow("a letter among four") << u"12a4"_s << u"12a4"_s << false;
        QTest::addRow("six digits") << u"123456"_s << u"123456"_s << true;
        // The field stops at six characters, so 123456 is what gets submitted and it is accepted.
        // The user sees no error for the seventh key.
        QTest::addRow("a seventh cannot be typed") << u"1234567"_s << u"123456"_s << true;
    }
    void pinSetupFormat() {
        QFETCH(QString, typed);
        QFETCH(QString, fieldText);
        QFETCH(bool, accepted);
        OpenWorld open;
        QVERIFY(open.ready());
        auto* setup = new PinSetupScreen;
        open.app().navigator().show(setup);
        settle();
        QLineEdit* edit = setup->field()->lineEdit();
        // The page has to put the focus into its field by itself; the test does not click there.
        // The wait allows for focus that arrives after the page is shown.
        QTRY_VERIFY(edit->hasFocus());
        // The PIN is written in the small headline style, not the fields' usual body style.
        QCOMPARE(edit->font(), TavrikTheme::of(setup).font(TextStyle::headlineSmall));
        QTest::keyClicks(edit, typed);
        QCOMPARE(setup->field()->text(), fieldText);
        QTest::keyClick(edit, Qt::Key_Return);
        // Stage, error text and title are compared together, so the page cannot move on while
        // keeping the first step's title, or show an error and move on all the same.
        QCOMPARE(setup->stage() == PinSetupScreen::Stage::confirmation, accepted);
        QCOMPARE(setup->field()->errorText(), accepted ? QString() : en().lockPinFormatError());
        QCOMPARE(setup->title(), accepted ? en().lockPinConfirmTitle() : en().lockPinSetTitle());
        // Holds for accepted entries too: the first step just remembers the PIN, and nothing may
        // reach the store until it has been entered a second time.
        QVERIFY(!open.world.secrets.values().contains(u"lock_pin_hash"_s));
    }

    // A first entry refused as too short, by Enter or by the button, then a good one: the
    // confirmation step comes without the format error, in the field or in what a screen reader
    // reads of it; the error was heard as the field's description with the focus kept in the
    // field, and the new step is told.
    void aRefusedFirstEntryLeavesNoErrorAtTheConfirmation_data() {
        QTest::addColumn<bool>("byButton");
        QTest::addRow("Enter") << false;
        QTest::addRow("the button") << true;
    }
    void aRefusedFirstEntryLeavesNoErrorAtTheConfirmation() {
        QFETCH(bool, byButton);
        // The listener exists before the window does. It is cleared later, once the page is open
        // and focused, so that what was announced while opening does not mix with what the two
        // submissions announce.
        AccessibilityListener heard;
        OpenWorld open;
        QVERIFY(open.ready());
        auto* setup = new PinSetupScreen;
        open.app().navigator().show(setup);
        settle();
        QLineEdit* edit = setup->field()->lineEdit();
        QTRY_VERIFY(edit->hasFocus());
        const auto submit = [&] {
            if (byButton) {
                click(setup, u"pin-setup-submit"_s);
            } else {
                QTest::keyClick(edit, Qt::Key_Return);
            }
        };
        heard.clear();
        QTest::keyClicks(edit, u"12"_s);
        submit();
        QCOMPARE(setup->stage(), PinSetupScreen::Stage::entry);
        QCOMPARE(setup->field()->errorText(), en().lockPinFormatError());
        // The whole list is compared: the error is told once, as a change of the field's
        // description.
        QCOMPARE(heard.told(QAccessible::DescriptionChanged, edit),
                 QStringList{en().lockPinFormatError()});
        // Clicking the button can take the focus with it, so this checks that it returns to the
        // field and the user can correct the entry without another click.
        QTRY_VERIFY(edit->hasFocus());

        edit->clear();
        QTest::keyClicks(edit, u"1234"_s);
        submit();
        QCOMPARE(setup->stage(), PinSetupScreen::Stage::confirmation);
        QCOMPARE(setup->field()->errorText(), QString());
        QAccessibleInterface* access = QAccessible::queryAccessibleInterface(edit);
        QCOMPARE(access->text(QAccessible::Name), en().lockPinConfirmTitle());
        QVERIFY(!access->text(QAccessible::Description).contains(en().lockPinFormatError()));
        // The last description change is an empty one, so a screen reader is told that the error
        // has gone and not merely left without news of it.
        QCOMPARE(heard.told(QAccessible::DescriptionChanged, edit).last(), QString());
        // Exactly one notification covers both submissions: the new step's title, a line break and
        // its hint. The refused entry adds none, because its error is told through the field's
        // description.
        QCOMPARE(heard.notifications(),
                 QStringList{en().lockPinConfirmTitle() + u"\n"_s + en().lockPinConfirmHint()});
        QTRY_VERIFY(edit->hasFocus());
    }

    // Turning the lock on: a mismatch keeps the confirmation stage and stores nothing; the
    // matching entry stores the PIN and the page follows the lock.
    void setUpPinWithAMismatchFirst_data() { addAnswerTimingRows(); }
    void setUpPinWithAMismatchFirst() {
        QFETCH(AnswerTiming, timing);
        OpenWorld open(timing);
        QVERIFY(open.ready());
        TavrikApp& app = open.app();
        SecuritySettingsScreen* security = open.openSecurity();
        QVERIFY(security);
        auto* lockSwitch = child<ToggleSwitch>(security, u"security-app-lock-switch"_s);
        QVERIFY(!lockSwitch->isChecked());
        QVERIFY(!child<QWidget>(security, u"security-change-pin"_s)->isVisible());
        QVERIFY(child<QWidget>(security, u"security-biometric-connect"_s)->isVisible());

        QTest::mouseClick(lockSwitch, Qt::LeftButton);
        // The click alone does not turn the switch on. It shows the state of the lock, and no PIN
        // exists until the set-up page has finished.
        QVERIFY(!lockSwitch->isChecked());
        QTRY_VERIFY(qobject_cast<PinSetupScreen*>(topRoute(app)));
        auto* setup = qobject_cast<PinSetupScreen*>(topRoute(app));
        QLineEdit* edit = setup->field()->lineEdit();
        QTest::keyClicks(edit, u"1234"_s);
        click(setup, u"pin-setup-submit"_s);
        // The second entry differs in its last digit. It is submitted by Enter after the first
        // went through the button, so both ways are used on the same page.
        QTest::keyClicks(edit, u"1235"_s);
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(setup->stage(), PinSetupScreen::Stage::confirmation);
        QCOMPARE(setup->field()->errorText(), en().lockPinConfirmMismatch());
        // The field is emptied after a mismatch, so the next attempt does not add to the wrong
        // digits.
        QCOMPARE(setup->field()->text(), QString());
        settle();
        QVERIFY(!open.world.secrets.values().contains(u"lock_pin_hash"_s));
        QVERIFY(!app.lock().hasPin());

        // One more entry is enough: the page still compares with the 1234 of the first step. Had
        // the mismatch dropped it, this entry would count as a new first one and no PIN would be
        // stored.
        QTest::keyClicks(edit, u"1234"_s);
        QTest::keyClick(edit, Qt::Key_Return);
        QTRY_VERIFY(app.lock().hasPin());
        QTRY_COMPARE(topRoute(app), security);
        QCOMPARE(app.messages().currentText(), en().lockPinSetSuccess());
        QVERIFY(lockSwitch->isChecked());
        QVERIFY(child<QWidget>(security, u"security-change-pin"_s)->isVisible());
        QVERIFY(child<QWidget>(security, u"security-no-recovery"_s)->isVisible());
        // A task's success and its value are different things. This line asks that the check ran
        // without an error, the next that it accepted the PIN; value_or(false) lets a check
        // without a value count as refused.
        QVERIFY(succeeded(runTask(app.lock().tryUnlockWithPin(u"1234"_s))));
        QVERIFY(runTask(app.lock().tryUnlockWithPin(u"1234"_s)).value.value_or(false));
    }

    // Leaving the set-up page at either stage changes nothing: no new PIN, the old one stays.
    void leavingPinSetupStoresNothing_data() {
        addAnswerTimingColumn();
        QTest::addColumn<bool>("changing");
        QTest::addColumn<bool>("atConfirmation");
        addAnswerTimingRows([&](const auto& row) {
            row("new PIN, left at entry") << false << false;
            row("new PIN, left at confirmation") << false << true;
            row("changing, left at entry") << true << false;
            row("changing, left at confirmation") << true << true;
        });
    }
    void leavingPinSetupStoresNothing() {
        QFETCH(AnswerTiming, timing);
        QFETCH(bool, changing);
        QFETCH(bool, atConfirmation);
        OpenWorld open(timing);
        QVERIFY(open.ready());
        TavrikApp& app = open.app();
        if (changing) {
            QVERIFY(runTask(app.lock().setPin(u"2468"_s)).value.value_or(false));
        }
        // Taken after the old PIN has been set, so the comparison at the end covers every entry in
        // the store. A PIN replaced by a new one, or an extra entry left behind, would show as a
        // difference.
        const auto storedBefore = open.world.secrets.values();
        SecuritySettingsScreen* security = open.openSecurity();
        // The switch opens the set-up page when there is no PIN, and the change row when there is
        // one. The rest of the test is the same for both.
        click(security, changing ? u"security-change-pin"_s : u"security-app-lock-switch"_s);
        QTRY_VERIFY(qobject_cast<PinSetupScreen*>(topRoute(app)));
        auto* setup = qobject_cast<PinSetupScreen*>(topRoute(app));
        // At this point the page remembers 1357 but waits for the second entry. Leaving now is the
        // case where a PIN half set up could slip into the store.
        if (atConfirmation) {
            QTest::keyClicks(setup->field()->lineEdit(), u"1357"_s);
            QTest::keyClick(setup->field()->lineEdit(), Qt::Key_Return);
            QCOMPARE(setup->stage(), PinSetupScreen::Stage::confirmation);
        }
        QTest::keyClick(&app.window(), Qt::Key_Escape);
        QTRY_COMPARE(topRoute(app), security);
        settle();
        QCOMPARE(open.world.secrets.values(), storedBefore);
        QCOMPARE(app.lock().hasPin(), changing);
        QCOMPARE(child<ToggleSwitch>(security, u"security-app-lock-switch"_s)->isChecked(),
                 changing);
        // Leaving is not a failure, so no message may appear, and neither may the success text.
        QCOMPARE(app.messages().currentText(), QString());
    }

    // Turning the lock off asks first; yes removes the PIN and Hello unlock, and leaves the
    // connect confirmation and its card as they were.
    void disablingTheLock_data() {
        addAnswerTimingColumn();
        QTest::addColumn<bool>("confirmed");
        addAnswerTimingRows([&](const auto& row) {
            row("confirmed") << true;
            row("cancelled") << false;
        });
    }
    void disablingTheLock() {
        QFETCH(AnswerTiming, timing);
        QFETCH(bool, confirmed);
        OpenWorld open(timing);
        QVERIFY(open.ready());
        TavrikApp& app = open.app();
        // All three settings are turned on first, so the end of the test can tell what the removal
        // takes away from what it leaves.
        QVERIFY(runTask(app.lock().setPin(u"2468"_s)).value.value_or(false));
        succeeded(runTask(app.lock().setBiometricEnabled(true)));
        succeeded(runTask(app.lock().setRequireBiometricOnConnect(true)));
        SecuritySettingsScreen* security = open.openSecurity();
        auto* lockSwitch = child<ToggleSwitch>(security, u"security-app-lock-switch"_s);
        QVERIFY(lockSwitch->isChecked());
        QTest::mouseClick(lockSwitch, Qt::LeftButton);
        // The switch stays on while the question is open, because the lock is still in force. It
        // follows the answer, so a cancelled dialog has nothing to put back.
        QVERIFY(lockSwitch->isChecked());
        QTRY_COMPARE(topRoute(app)->objectName(), u"confirm-dialog"_s);
        click(topRoute(app), confirmed ? u"dialog-confirm"_s : u"dialog-cancel"_s);
        QTRY_COMPARE(topRoute(app), security);
        // The removal ends in the secret store, one entry after the other.
        QTRY_COMPARE(open.world.secrets.values().contains(u"lock_pin_hash"_s), !confirmed);
        // The lock is waited for after the store, since its own state may change later than the
        // entry disappears. The plain comparisons below depend on both waits and on settle().
        QTRY_COMPARE(app.lock().hasPin(), !confirmed);
        settle();
        QCOMPARE(app.lock().biometricEnabled(), !confirmed);
        // The confirmation before connecting does not depend on the PIN, so it has to survive in
        // both rows, along with its visible row and its switch.
        QVERIFY(app.lock().requireBiometricOnConnect());
        QCOMPARE(lockSwitch->isChecked(), !confirmed);
        QCOMPARE(child<QWidget>(security, u"security-change-pin"_s)->isVisible(), !confirmed);
        QCOMPARE(child<QWidget>(security, u"security-no-recovery"_s)->isVisible(), !confirmed);
        QVERIFY(child<QWidget>(security, u"security-biometric-connect"_s)->isVisible());
        QVERIFY(child<ToggleSwitch>(security, u"security-biometric-connect-switch"_s)->isChecked());
    }

    // Both Windows Hello switches are usable only where the device answered that it has it.
    void biometricSwitches_data() {
        // The first four columns after the timing are set up by the test and the last is the
        // expected result. In these rows the switches are usable when Hello is supported,
        // something is enrolled and the check does not fail; one missing condition is enough to
        // disable them.
        addAnswerTimingColumn();
        QTest::addColumn<bool>("withPin");
        QTest::addColumn<bool>("supported");
        QTest::addColumn<bool>("enrolled");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<bool>("available");
        addAnswerTimingRows([&](const auto& row) {
            row("no PIN, available") << false << true << true << false << true;
            row("no PIN, no Hello") << false << false << true << false << false;
            row("PIN, available") << true << true << true << false << true;
            row("PIN, nothing enrolled") << true << true << false << false << false;
            row("PIN, the check fails") << true << true << true << true << false;
        });
    }
    void biometricSwitches() {
        QFETCH(AnswerTiming, timing);
        QFETCH(bool, withPin);
        QFETCH(bool, supported);
        QFETCH(bool, enrolled);
        QFETCH(bool, fails);
        QFETCH(bool, available);
        OpenWorld open(timing);
        QVERIFY(open.ready());
        TavrikApp& app = open.app();
        // The fake is prepared before the page opens, since the page asks the device when it is
        // shown and would otherwise see other answers.
        open.world.localAuth.supported = supported;
        open.world.localAuth.biometricsEnrolled = enrolled;
        open.world.localAuth.availabilityThrows = fails;
        if (withPin) {
            QVERIFY(runTask(app.lock().setPin(u"2468"_s)).value.value_or(false));
        }
        SecuritySettingsScreen* security = open.openSecurity();
        auto* connect = child<ToggleSwitch>(security, u"security-biometric-connect-switch"_s);
        auto* connectRow = child<ListRow>(security, u"security-biometric-connect"_s);
        // The switches start disabled until the device has answered.
        QTRY_COMPARE(connectRow->subtitle(),
                     available ? en().biometricConnectDesc() : en().lockBiometricUnavailable());
        QTRY_COMPARE(connect->isEnabled(), available);
        // The unlock row is examined in the rows with a PIN, since it offers another way past that
        // PIN. The connect row above is checked in both cases.
        if (withPin) {
            auto* unlock = child<ToggleSwitch>(security, u"security-biometric-switch"_s);
            auto* unlockRow = child<ListRow>(security, u"security-biometric"_s);
            QTRY_COMPARE(unlock->isEnabled(), available);
            QCOMPARE(unlockRow->subtitle(),
                     available ? en().lockBiometricDesc() : en().lockBiometricUnavailable());
            if (available) {
                QTest::mouseClick(unlock, Qt::LeftButton);
                QTRY_VERIFY(app.lock().biometricEnabled());
                QVERIFY(unlock->isChecked());
            }
        }
        // The setting is waited for and the switch read right after it, so the two have to change
        // together.
        if (available) {
            QTest::mouseClick(connect, Qt::LeftButton);
            QTRY_VERIFY(app.lock().requireBiometricOnConnect());
            QVERIFY(connect->isChecked());
        } else {
            // The row is clicked, not the disabled switch, because a click on the row could still
            // reach the setting. settle() gives a wrongly started change time to take effect
            // before the setting is read.
            QTest::mouseClick(connectRow, Qt::LeftButton);
            settle();
            QVERIFY(!app.lock().requireBiometricOnConnect());
        }
    }

    // Each policy carries its own label on its sheet row and, once chosen, at the end of the
    // policy row at once; closing the sheet otherwise keeps the policy. The sheet marks the
    // current policy.
    void lockPolicy_data() {
        addAnswerTimingColumn();
        QTest::addColumn<QString>("choice");
        QTest::addColumn<LockPolicy>("policy");
        QTest::addColumn<QString>("label");
        addAnswerTimingRows([&](const auto& row) {
            row("the current one: immediately")
                << u"lock-policy-immediate"_s << LockPolicy::immediate
                << en().lockPolicyImmediate();
            row("after 1 minute") << u"lock-policy-1m"_s << LockPolicy::after1m
                                  << en().lockPolicy1m();
            row("after 5 minutes")
                << u"lock-policy-5m"_s << LockPolicy::after5m << en().lockPolicy5m();
            row("after 15 minutes")
                << u"lock-policy-15m"_s << LockPolicy::after15m << en().lockPolicy15m();
            row("only at launch") << u"lock-policy-startup"_s << LockPolicy::onStartupOnly
                                  << en().lockPolicyStartup();
            // An empty choice stands for closing the sheet with Esc. The expected policy is then
            // the one in force from the start, immediately.
            row("closed by Esc") << QString() << LockPolicy::immediate
                                 << en().lockPolicyImmediate();
        });
    }
    void lockPolicy() {
        QFETCH(AnswerTiming, timing);
        QFETCH(QString, choice);
        QFETCH(LockPolicy, policy);
        QFETCH(QString, label);
        OpenWorld open(timing);
        QVERIFY(open.ready());
        TavrikApp& app = open.app();
        QVERIFY(runTask(app.lock().setPin(u"2468"_s)).value.value_or(false));
        SecuritySettingsScreen* security = open.openSecurity();
        auto* value = child<ElidedLabel>(security, u"security-lock-policy-value"_s);
        // Each row begins at this policy. The row that chooses it again therefore shows that
        // picking the current entry also closes the sheet and changes nothing.
        QCOMPARE(value->fullText(), en().lockPolicyImmediate());
        click(security, u"security-lock-policy"_s);
        QTRY_COMPARE(topRoute(app)->objectName(), u"lock-policy-sheet"_s);
        if (choice.isEmpty()) {
            QTest::keyClick(&app.window(), Qt::Key_Escape);
        } else {
            auto* row = child<ListRow>(topRoute(app), choice);
            QVERIFY(row);
            // Compared before the click, so a label attached to the wrong row is found even if the
            // right policy would be stored.
            QCOMPARE(row->title(), label);
            click(topRoute(app), choice);
        }
        QTRY_COMPARE(topRoute(app), security);
        QTRY_COMPARE(app.lock().policy(), policy);
        QCOMPARE(value->fullText(), label);

        click(security, u"security-lock-policy"_s);
        QTRY_COMPARE(topRoute(app)->objectName(), u"lock-policy-sheet"_s);
        const QList<ListRow*> rows = topRoute(app)->findChildren<ListRow*>();
        // The number is fixed on purpose: a policy added to or missing from the sheet has to be
        // noticed here, and the table above then needs a row for it.
        QCOMPARE(rows.size(), 5);
        const QString current = choice.isEmpty() ? u"lock-policy-immediate"_s : choice;
        for (ListRow* row : rows) {
            // Looks at the unmarked rows as well as the marked one. After choosing five minutes,
            // "lock-policy-5m" is checked and the other four are not, including the earlier
            // immediate one.
            QCOMPARE(row->isChecked(), row->objectName() == current);
        }
        QTest::keyClick(&app.window(), Qt::Key_Escape);
        QTRY_COMPARE(topRoute(app), security);
    }

    // A store that fails is told, and the page shows the lock as it is in force: no new PIN, the
    // old PIN still unlocking, the lock still on, or a policy that holds until the application
    // ends.
    void storeFailuresAreShown_data() {
        addAnswerTimingColumn();
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("message");
        // The message shown to the user contains the store's own error text, so the injected
        // failure is spelled out as the store reports it. The new and the changed PIN share it and
        // differ in the sentence around it.
        const QString hashWrite =
            u"secret store: write lock_pin_hash failed (injected write failure)"_s;
        addAnswerTimingRows([&](const auto& row) {
            row("new PIN, the hash write fails") << u"set"_s << en().lockPinNotSaved(hashWrite);
            row("changed PIN, the hash write fails")
                << u"change"_s << en().lockPinNotChanged(hashWrite);
            row("lock off, the hash removal fails")
                << u"disable"_s
                << en().lockNotDisabled(
                       u"secret store: remove lock_pin_hash failed (injected remove failure)"_s);
            row("policy, the settings write fails")
                << u"policy"_s
                << en().lockPolicyNotSaved(u"settings store: write lock_policy failed"_s);
        });
    }
    void storeFailuresAreShown() {
        QFETCH(AnswerTiming, timing);
        QFETCH(QString, action);
        QFETCH(QString, message);
        OpenWorld open(timing);
        QVERIFY(open.ready());
        TavrikApp& app = open.app();
        // The first case needs a window without a PIN. The others need a working one, 2468, which
        // has to be stored before any failure is injected.
        if (action != u"set"_s) {
            QVERIFY(runTask(app.lock().setPin(u"2468"_s)).value.value_or(false));
        }
        SecuritySettingsScreen* security = open.openSecurity();
        QVERIFY(security);
        auto* lockSwitch = child<ToggleSwitch>(security, u"security-app-lock-switch"_s);
        if (action == u"set"_s || action == u"change"_s) {
            open.world.secrets.setFailure(MemorySecretStore::Op::write, u"lock_pin_hash"_s);
            click(security,
                  action == u"set"_s ? u"security-app-lock-switch"_s : u"security-change-pin"_s);
            QTRY_VERIFY(qobject_cast<PinSetupScreen*>(topRoute(app)));
            QLineEdit* edit = qobject_cast<PinSetupScreen*>(topRoute(app))->field()->lineEdit();
            // The same PIN is entered twice: the first Enter moves on to the confirmation, the
            // second matches and starts the write that fails.
            for (int entry = 0; entry < 2; ++entry) {
                QTest::keyClicks(edit, u"1357"_s);
                QTest::keyClick(edit, Qt::Key_Return);
            }
        } else if (action == u"disable"_s) {
            open.world.secrets.setFailure(MemorySecretStore::Op::remove, u"lock_pin_hash"_s);
            QTest::mouseClick(lockSwitch, Qt::LeftButton);
            QTRY_COMPARE(topRoute(app)->objectName(), u"confirm-dialog"_s);
            click(topRoute(app), u"dialog-confirm"_s);
        } else {
            open.world.settings.setFailWrites(true);
            click(security, u"security-lock-policy"_s);
            QTRY_COMPARE(topRoute(app)->objectName(), u"lock-policy-sheet"_s);
            click(topRoute(app), u"lock-policy-5m"_s);
        }
        // The page or dialog closes although the change could not be saved. The reason is told as
        // a message on the security page, which again has to show the lock as it is.
        QTRY_COMPARE(topRoute(app), security);
        QTRY_COMPARE(app.messages().currentText(), message);
        // The failures are lifted before the lock is asked again, so the checks below see what the
        // failed action left behind and not a new failure of the store.
        open.world.secrets.clearFailures();
        open.world.settings.setFailWrites(false);
        settle();
        const bool pinKept = action != u"set"_s;
        QCOMPARE(app.lock().hasPin(), pinKept);
        QCOMPARE(lockSwitch->isChecked(), pinKept);
        QCOMPARE(child<QWidget>(security, u"security-change-pin"_s)->isVisible(), pinKept);
        if (pinKept) {
            // The fallback is true here and false on the next line, so that a check that ended
            // without a value fails the test in both directions. 1357, the PIN that could not be
            // saved, must be refused, and 2468 must still work.
            QVERIFY(!runTask(app.lock().tryUnlockWithPin(u"1357"_s)).value.value_or(true));
            QVERIFY(runTask(app.lock().tryUnlockWithPin(u"2468"_s)).value.value_or(false));
        } else {
            QVERIFY(!open.world.secrets.has(u"lock_pin_hash"_s));
        }
        // The write failed, yet the lock uses the chosen policy and the page shows it. The message
        // is what tells the user that it was not saved.
        if (action == u"policy"_s) {
            QCOMPARE(app.lock().policy(), LockPolicy::after5m);
            QCOMPARE(child<ElidedLabel>(security, u"security-lock-policy-value"_s)->fullText(),
                     en().lockPolicy5m());
        }
    }

    // The gate before a sensitive action.
    void localAuthGate_data() {
        // "dialog" is the object name of the dialog to expect, empty if none should come. "press"
        // is a button's object name, the word escape, or a PIN to type. "prompts" counts the Hello
        // prompts, so a prompt too many or too few fails the row.
        addAnswerTimingColumn();
        QTest::addColumn<bool>("withPin");
        QTest::addColumn<bool>("biometric");
        QTest::addColumn<Answer>("hello");
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("press");
        QTest::addColumn<bool>("result");
        QTest::addColumn<int>("prompts");
        addAnswerTimingRows([&](const auto& row) {
            // Hello unlock is requested and would confirm, but without a PIN the gate just asks a
            // yes or no question, so the prompt count stays at 0.
            row("no PIN, continue") << false << true << Answer::confirmed << u"confirm-dialog"_s
                                    << u"dialog-confirm"_s << true << 0;
            row("no PIN, cancel") << false << false << Answer::confirmed << u"confirm-dialog"_s
                                  << u"dialog-cancel"_s << false << 0;
            row("PIN, Hello confirms")
                << true << true << Answer::confirmed << QString() << QString() << true << 1;
            // A cancelled prompt does not end the gate with a refusal: the PIN dialog follows, and
            // the right PIN gives true. The count of 1 shows that Hello was asked first and not
            // again afterwards.
            row("PIN, Hello cancelled, right PIN")
                << true << true << Answer::cancelled << u"pin-prompt-dialog"_s << u"2468"_s << true
                << 1;
            row("PIN, Hello fails, PIN cancelled")
                << true << true << Answer::error << u"pin-prompt-dialog"_s << u"pin-prompt-cancel"_s
                << false << 1;
            row("PIN without Hello, right PIN") << true << false << Answer::confirmed
                                                << u"pin-prompt-dialog"_s << u"2468"_s << true << 0;
            row("PIN without Hello, Esc") << true << false << Answer::confirmed
                                          << u"pin-prompt-dialog"_s << u"escape"_s << false << 0;
        });
    }
    void localAuthGate() {
        QFETCH(AnswerTiming, timing);
        QFETCH(bool, withPin);
        QFETCH(bool, biometric);
        QFETCH(Answer, hello);
        QFETCH(QString, dialog);
        QFETCH(QString, press);
        QFETCH(bool, result);
        QFETCH(int, prompts);
        OpenWorld open(timing);
        QVERIFY(open.ready());
        TavrikApp& app = open.app();
        if (withPin) {
            QVERIFY(runTask(app.lock().setPin(u"2468"_s)).value.value_or(false));
        }
        succeeded(runTask(app.lock().setBiometricEnabled(biometric)));
        open.world.localAuth.answer = hello;
        // The gate is kept running as a task while the test works the dialog it opens. Waiting for
        // its result here would block, since the answer comes from the keys pressed below.
        RunningTask<bool> gate(showLocalAuthGate(app.gate().current(), u"Approve"_s));
        if (!dialog.isEmpty()) {
            QTRY_COMPARE(topRoute(app)->objectName(), dialog);
            // Keys reach the window once it is active; with every answer at once the dialog is
            // up before that.
            QVERIFY(QTest::qWaitForWindowActive(&app.window()));
            Route* shown = topRoute(app);
            if (press == u"escape"_s) {
                QTest::keyClick(&app.window(), Qt::Key_Escape);
            } else if (press.startsWith(u"2"_s)) {
                // Of the values in the table only the PIN 2468 begins with a 2; the others are
                // object names or the word escape. A PIN starting with another digit would be
                // taken for a button name in the last branch.
                QLineEdit* edit = child<QLineEdit>(shown, u"pin-prompt-input"_s);
                QTRY_VERIFY(edit->hasFocus());
                QTest::keyClicks(edit, press);
                QTest::keyClick(edit, Qt::Key_Return);
            } else {
                click(shown, press);
            }
        }
        // The fallback is the opposite of what is expected, so a gate that ends without a value
        // fails the row whether true or false was wanted.
        QCOMPARE(gate.wait().value.value_or(!result), result);
        QCOMPARE(open.world.localAuth.reasons.size(), prompts);
        // The gate may return before its dialog has left the navigator, so the main screen is
        // waited for.
        QTRY_COMPARE(topRoute(app), app.navigator().home());
    }

    // The PIN dialog takes digits only, six at most, checks nothing short, and empties itself
    // after a wrong PIN; a tap outside it does not close it.
    void pinPromptDialog_data() { addAnswerTimingRows(); }
    void pinPromptDialog() {
        QFETCH(AnswerTiming, timing);
        OpenWorld open(timing);
        QVERIFY(open.ready());
        TavrikApp& app = open.app();
        QVERIFY(runTask(app.lock().setPin(u"2468"_s)).value.value_or(false));
        // Hello unlock has not been turned on in this world, so the gate goes directly to the PIN
        // dialog.
        RunningTask<bool> gate(showLocalAuthGate(app.gate().current(), u"Approve"_s));
        QTRY_COMPARE(topRoute(app)->objectName(), u"pin-prompt-dialog"_s);
        QVERIFY(QTest::qWaitForWindowActive(&app.window()));
        Route* dialog = topRoute(app);
        QLineEdit* edit = child<QLineEdit>(dialog, u"pin-prompt-input"_s);
        auto* field = child<TextField>(dialog, u"pin-prompt-field"_s);
        // The letters are dropped, which leaves 1234567, and the seventh digit no longer fits, so
        // the field holds 123456.
        QTest::keyClicks(edit, u"1a2b3c4d567"_s);
        QCOMPARE(edit->text(), u"123456"_s);
        edit->clear();
        QTest::keyClicks(edit, u"246"_s);
        click(dialog, u"pin-prompt-submit"_s);
        QCOMPARE(field->errorText(), en().lockPinFormatError());
        // A short entry is kept next to the format error, so the user can add the missing digit. A
        // wrong PIN, further down, empties the field instead.
        QCOMPARE(edit->text(), u"246"_s);

        edit->clear();
        // Six digits have the right format, so this entry is really checked. Enter is used here,
        // after the button served for the short entry.
        QTest::keyClicks(edit, u"135790"_s);
        QTest::keyClick(edit, Qt::Key_Return);
        QTRY_COMPARE(field->errorText(), en().lockWrongPin());
        QCOMPARE(edit->text(), QString());
        // Both buttons have to work after the check, otherwise the user could neither try again
        // nor leave the dialog.
        QVERIFY(child<QPushButton>(dialog, u"pin-prompt-submit"_s)->isEnabled());
        QVERIFY(child<QPushButton>(dialog, u"pin-prompt-cancel"_s)->isEnabled());

        // The same spot near the corner closes the forgotten-PIN question; here it must not. The
        // gate is asked as well as the navigator, since a dialog still on top does not show that
        // the gate is still waiting.
        QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(4, 4));
        settle();
        QCOMPARE(topRoute(app), dialog);
        QVERIFY(!gate.isDone());
        // The right PIN goes into the same dialog after a format error, a wrong PIN and a tap
        // outside. The gate has to end with true, so none of these may have settled its result
        // earlier.
        QTest::keyClicks(edit, u"2468"_s);
        QTest::keyClick(edit, Qt::Key_Return);
        QVERIFY(gate.wait().value.value_or(false));
    }
};

// Creates the main function with an application object fit for widgets and runs the slots. The
// class is declared in a source file, so its generated moc code has to be included after it, as
// the next line does.
QTEST_MAIN(ScreensLockTest)
#include "tst_screens_lock.moc"
