// A new anonymous account and the login methods of a signed-in one: the passphrase sign-up with
// its disclosure, the copies and the account file, and the page that adds and removes the
// passphrase and the e-mail sign-in. Everything runs in the real window against the demo world.

#include "app/auth_gate.h"
#include "core/async/with_timeout.h"
#include "core/state_error.h"
#include "l10n/app_localizations.h"
#include "l10n/app_localizations_delegate.h"
#include "screens/sign_in/auth_methods_screen.h"
#include "screens/sign_in/passphrase_signup_screen.h"
#include "screens/sign_in/referral_code_field.h"
#include "services/account/account_provider.h"
#include "services/appearance/locale_provider.h"
#include "services/http/transport_error.h"
#include "support/run_task.h"
#include "support/screen_world.h"
#include "support/stand_in_engine.h"
#include "toolkit/list_row.h"
#include "toolkit/navigator.h"
#include "toolkit/page.h"
#include "toolkit/providers.h"
#include "toolkit/text_field.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <stdexcept>

using namespace Qt::StringLiterals;
using Json = nlohmann::json;
using Shown = AuthGate::Shown;
using Refusal = ScreenWorld::Refusal;
using MessageOf = std::function<QString(const AppLocalizations&)>;

namespace {

// The window on the login screen, with the anonymous sign-up page pushed from it.
struct SignupWorld : ScreenWorld {
    // Searched for anew on each call, so the result is null before the page is pushed and after it
    // is deleted, never a stale pointer.
    PassphraseSignupScreen* page() const {
        return app->window().findChild<PassphraseSignupScreen*>();
    }

    // Must succeed before any other helper here is used. It reports failure as a bool because
    // QVERIFY inside a helper would leave only the helper, so each test wraps the call in QVERIFY
    // itself.
    bool open(const QString& language = u"en-US"_s) {
        if (!start(language)) {
            return false;
        }
        click(u"login-tab-signup"_s);
        click(u"signup-method-passphrase"_s);
        // The clicks report nothing themselves; the name of the top route shows that both of them
        // led to the page.
        return topName() == u"PassphraseSignupScreen";
    }

    // The answer of a sign-up that made `number` with `passphrase`, signed in as the demo account.
    Json answer(const QString& number, const QString& passphrase, const Json& trial = Json()) {
        // Starts from a session the demo world issues, so the tokens in the body are ones it
        // knows, and overwrites only the credentials. Tests can then look for an exact number and
        // passphrase on the page.
        Json body = world.world.issueSession();
        body["account_number"] = number.toStdString();
        body["passphrase"] = passphrase.toStdString();
        // A null `trial` leaves the key out altogether, which the page must tell apart from a
        // verdict that withholds the trial.
        if (!trial.is_null()) {
            body["trial"] = trial;
        }
        return body;
    }

    // Call it before the click that sends the request. A delay keeps the request in flight long
    // enough for a test to act while the page is busy.
    void answerSignup(const Json& body,
                      std::chrono::milliseconds delay = std::chrono::milliseconds(0)) {
        server().on("POST", "/v1/auth/passphrase/signup",
                    FakeResponse::json(200, body).after(delay));
    }

    // Clicks and then runs the event loop until the credentials are shown. False means that the
    // stage was not reached within 3 seconds, as after a refusal or a code the page rejects.
    bool generate() {
        click(u"signup-generate"_s);
        return QTest::qWaitFor(
            [this] {
                // The page is looked up on every poll and tested for null first, since it may be
                // gone while the loop waits.
                return page() && page()->stage() == PassphraseSignupScreen::Stage::disclosure;
            },
            3000);
    }
};

// The window signed in as the demo account, with the login methods page on top.
struct MethodsWorld : ScreenWorld {
    // Set by open(), or by hand in noRecord(). The navigator deletes the page after a pop, so a
    // test that pops it must watch it through a QPointer and leave this field alone from then on.
    AuthMethodsScreen* page = nullptr;

    // `me`, when given, is the account record the server answers from now on.
    bool open(const Json& me = Json(), const QString& language = u"en-US"_s) {
        // Registered before start(), so that the very first request for the record already gets
        // this answer. A null `me` keeps the demo world's own record.
        if (!me.is_null()) {
            server().on("GET", "/v1/me", FakeResponse::json(200, me));
        }
        if (!start(language, true)) {
            return false;
        }
        page = new AuthMethodsScreen;
        navigator().show(page);
        // The page is shown before the record is known. Returning only once the record is there
        // lets tests compare rows with it, though their first look still uses a QTRY macro to give
        // the rows time to follow.
        return QTest::qWaitFor([this] { return account().me().has_value(); }, 3000);
    }

    // The remove button stands for the state of the row: it is visible for a linked method and
    // hidden otherwise. isVisible() also needs every parent to be visible, so the page has to be
    // on screen for a true result.
    bool linked(const QString& tile) const {
        return find<QWidget>(tile + u"-detach"_s)->isVisible();
    }
    // Goes through four buttons, remove and link for each of the two tiles. It asks for
    // isEnabled() and not for visibility, so a false result proves that the hidden button of each
    // pair is disabled as well.
    bool anyButtonEnabled() const {
        for (const QString& tile : {u"auth-passphrase"_s, u"auth-email"_s}) {
            for (const QString& button : {u"-detach"_s, u"-link"_s}) {
                if (find<QWidget>(tile + button)->isEnabled()) {
                    return true;
                }
            }
        }
        return false;
    }
};

// The base record has every method but a linked provider. Each key in `changes` replaces a value
// or adds one, as `oauth_provider` does; a key can't be taken out, so a missing e-mail is written
// as an empty string.
Json demoMe(const Json& changes) {
    Json me = {{"account_id", "demo-account"}, {"account_number", "DEMO-7K3M"},
               {"email", "demo@tavrik.test"},  {"has_password", true},
               {"has_passphrase", true},       {"plan", "pro"}};
    for (const auto& [key, value] : changes.items()) {
        me[key] = value;
    }
    return me;
}

} // namespace

// Every test that needs a window builds its own world on the stack, so accounts, routes and server
// answers don't carry over. The clipboard and the static preview delay are shared by the whole
// process. A slot named with `_data` fills the table for the slot of the same name, which then
// runs once per row.
class ScreensSignupTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the first test. The delay is a static member, so this one assignment holds
    // for every code field the later windows create.
    void initTestCase() { ReferralCodeField::previewDelay = std::chrono::milliseconds(40); }

    // The request carries the invite code trimmed and upper-cased and asks the service for the
    // passphrase; the account is signed in at once, under the page, which shows what it got.
    void signup() {
        SignupWorld w;
        QVERIFY(w.open());
        auto* code = w.page()->findChild<ReferralCodeField*>();
        QTest::mouseClick(code->link(), Qt::LeftButton);
        // Typed in lower case with a space on both sides, so the expected `FRIEND15` below proves
        // both the trimming and the upper-casing.
        QTest::keyClicks(code->field()->lineEdit(), u" friend15 "_s);
        // No answer is set up here, so the demo world handles the sign-up itself and the whole
        // path to a signed-in account is run.
        QVERIFY(w.generate());
        const auto body = w.server().requestsTo("/v1/auth/passphrase/signup").first().json();
        QCOMPARE(body["passphrase"].get<std::string>(), "");
        QCOMPARE(body["referral_code"].get<std::string>(), "FRIEND15");
        // The window runs in `en-US`, but only the language part goes into the request, without
        // the region.
        QCOMPARE(body["language"].get<std::string>(), "en");
        QCOMPARE(body["device_label"].get<std::string>(), "Windows");
        // Waited for, because the gate may follow the disclosure stage a little later. The page
        // must still be on top afterwards: signing in must not take away the only view of the
        // passphrase.
        QTRY_COMPARE(w.app->gate().shown(), Shown::signedIn);
        QCOMPARE(w.topName(), u"PassphraseSignupScreen"_s);
        // The record is optional and arrives on its own, so it has to be there before the next
        // comparison dereferences it.
        QTRY_VERIFY(w.account().me());
        QCOMPARE(w.find<QLabel>(u"signup-account-number-value"_s)->text(),
                 w.account().me()->accountNumber);
        QVERIFY(!w.find<QLabel>(u"signup-passphrase-value"_s)->text().isEmpty());
        // With no withheld trial the card is not created at all; the lookup gives null, not a
        // hidden widget.
        QVERIFY(!w.find<QWidget>(u"signup-trial-withheld"_s));
    }

    // The format check happens on the client. The error is compared straight after the click,
    // without waiting, so it has to be set within the click handler.
    void invalidCodeSendsNothing() {
        SignupWorld w;
        QVERIFY(w.open());
        auto* code = w.page()->findChild<ReferralCodeField*>();
        QTest::mouseClick(code->link(), Qt::LeftButton);
        QTest::keyClicks(code->field()->lineEdit(), u"abc"_s);
        w.click(u"signup-generate"_s);
        QCOMPARE(code->field()->errorText(), w.l10n().referralCodeInvalidFormat());
        // Gives a request sent by mistake the time to reach the server; counting at once could
        // find zero too early.
        settle();
        QCOMPARE(w.server().requestsTo("/v1/auth/passphrase/signup").size(), 0);
    }

    // A 403 is told apart by its code: two codes have their own text and any other means the
    // device limit. The statuses 400 and 429 share the general server text, and failures without
    // an answer have texts of their own.
    void refusals_data() {
        QTest::addColumn<Refusal>("refusal");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("code");
        // A function instead of a string, because the rows are built before any window exists; the
        // test applies it to the catalogue of its own window.
        QTest::addColumn<MessageOf>("expected");
        // The name goes through "%s" because addRow() takes a printf format, so a percent sign in
        // a name would otherwise be read as a placeholder.
        const auto row = [](const char* name, Refusal refusal, int status, QByteArray code,
                            MessageOf expected) {
            QTest::addRow("%s", name) << refusal << status << code << expected;
        };
        row("403 signup proof required", Refusal::answer, 403, "signup_proof_required",
            [](const AppLocalizations& l) { return l.errSignupProofRequired(); });
        row("403 captcha failed", Refusal::answer, 403, "captcha_failed",
            [](const AppLocalizations& l) { return l.errSignupProofFailed(); });
        // `too_many` is neither of the two codes above, so this row covers the fallback for a 403.
        row("403 other", Refusal::answer, 403, "too_many",
            [](const AppLocalizations& l) { return l.psuErrorDeviceLimit(); });
        row("400", Refusal::answer, 400, "bad",
            [](const AppLocalizations& l) { return l.psuErrorServer(); });
        row("429", Refusal::answer, 429, "slow_down",
            [](const AppLocalizations& l) { return l.psuErrorServer(); });
        // No HTTP answer exists in this row or the next, so status 0 and the empty code only fill
        // the columns.
        row("dropped connection", Refusal::dropped, 0, {},
            [](const AppLocalizations& l) { return l.psuErrorNetwork(); });
        row("no server", Refusal::noServer, 0, {},
            [](const AppLocalizations& l) { return l.psuErrorServerUrlMissing(); });
    }
    void refusals() {
        QFETCH(Refusal, refusal);
        QFETCH(int, status);
        QFETCH(QByteArray, code);
        QFETCH(MessageOf, expected);
        SignupWorld w;
        QVERIFY(w.open());
        // Set after open(), so that the window starts up normally and only the sign-up meets the
        // failure.
        w.refuse("POST", "/v1/auth/passphrase/signup", refusal, status,
                 {{"code", code.toStdString()}});
        auto* field = w.page()->findChild<ReferralCodeField*>();
        QTest::mouseClick(field->link(), Qt::LeftButton);
        QTest::keyClicks(field->field()->lineEdit(), u"FRIEND15"_s);
        w.click(u"signup-generate"_s);
        // The only wait of the failure path. Once the error is shown, the stage, the code and the
        // buttons are compared at once, so they must already be restored by then.
        QTRY_COMPARE(w.shownText(u"signup-error"_s), expected(w.l10n()));
        QCOMPARE(w.page()->stage(), PassphraseSignupScreen::Stage::intro);
        // The typed code survives the failure, so the user can try again without entering it a
        // second time.
        QCOMPARE(field->text(), u"FRIEND15"_s);
        QCOMPARE(w.app->gate().shown(), Shown::login);
        QVERIFY(field->isEnabled());
        QVERIFY(w.find<QWidget>(u"signup-generate"_s)->isEnabled());
        // A failed request gives the back action back.
        QTest::keyClick(&w.app->window(), Qt::Key_Escape);
        // The login screen is not counted as a route, so zero routes means that the sign-up page
        // was the last one and has closed.
        QTRY_COMPARE(w.navigator().routes().size(), 0);
    }

    // While the account is being made the page cannot be left; the credentials show once
    // they exist, and then back works again.
    void backRefusedWhileSigningUp() {
        SignupWorld w;
        QVERIFY(w.open());
        // The 300 ms are the time in which the three attempts to leave are made. With an immediate
        // answer they could come after the request had ended and prove nothing.
        w.answerSignup(w.answer(u"SLOW-2345"_s, u"slow-word-word-word-word"_s),
                       std::chrono::milliseconds(300));
        w.click(u"signup-generate"_s);
        // Compared without waiting: the account must be busy as soon as the click returns, or a
        // quick Escape could slip in before the lock.
        QVERIFY(w.account().busy());
        // Three ways out are tried in turn: the key, the button in the page's header and the
        // navigator's own request. Leaving now would lose a passphrase that is about to be made.
        QTest::keyClick(&w.app->window(), Qt::Key_Escape);
        w.click(u"page-back"_s);
        QVERIFY(w.navigator().maybePop() == false);
        QCOMPARE(w.topName(), u"PassphraseSignupScreen"_s);
        QTRY_COMPARE(w.page()->stage(), PassphraseSignupScreen::Stage::disclosure);
        QCOMPARE(w.find<QLabel>(u"signup-passphrase-value"_s)->text(),
                 u"slow-word-word-word-word"_s);
        QTest::keyClick(&w.app->window(), Qt::Key_Escape);
        QTRY_COMPARE(w.navigator().routes().size(), 0);
    }

    // An empty expected text means that no card may appear. Only the boolean true counts as
    // granted, and only `device_reused` has a text of its own; other reasons, or none, get the
    // general one.
    void trialCard_data() {
        QTest::addColumn<Json>("trial");
        QTest::addColumn<MessageOf>("expected");
        const MessageOf none = [](const AppLocalizations&) { return QString(); };
        const MessageOf generic = [](const AppLocalizations& l) {
            return l.trialWithheldGeneric();
        };
        // A null value makes answer() leave the `trial` key out, so this is the case of a service
        // that says nothing about a trial.
        QTest::addRow("no verdict") << Json() << none;
        QTest::addRow("granted") << Json{{"granted", true}} << none;
        QTest::addRow("withheld, device reused")
            << Json{{"granted", false}, {"reason", "device_reused"}}
            << MessageOf([](const AppLocalizations& l) { return l.trialWithheldDeviceReused(); });
        QTest::addRow("withheld, other reason")
            << Json{{"granted", false}, {"reason", "vpn_detected"}} << generic;
        QTest::addRow("withheld, no reason") << Json{{"granted", false}} << generic;
        // The string "yes" is not the boolean true, so the trial counts as withheld, and without a
        // reason the general text is shown.
        QTest::addRow("granted not exactly true") << Json{{"granted", "yes"}} << generic;
    }
    void trialCard() {
        QFETCH(Json, trial);
        QFETCH(MessageOf, expected);
        SignupWorld w;
        QVERIFY(w.open());
        w.answerSignup(w.answer(u"TRIA-2345"_s, u"a-b-c-d-e"_s, trial));
        QVERIFY(w.generate());
        const QString text = expected(w.l10n());
        auto* card = w.find<QWidget>(u"signup-trial-withheld"_s);
        // Both sides are booleans, so the card must exist exactly when a text is expected. For
        // "granted" the text is empty and both are false; for "withheld, no reason" both are true.
        QCOMPARE(card != nullptr, !text.isEmpty());
        if (card) {
            QCOMPARE(w.find<QLabel>(u"signup-trial-withheld-text"_s)->text(), text);
        }
    }

    // Continue waits for the box, and closes the page with the new account signed in.
    void continueNeedsTheBox() {
        // The box is toggled in three ways, by its text, by the mouse and by the space bar, and
        // the button has to follow each time, also back to disabled when the tick is taken away.
        SignupWorld w;
        QVERIFY(w.open());
        QVERIFY(w.generate());
        auto* next = w.find<QPushButton>(u"signup-continue"_s);
        auto* box = w.find<QAbstractButton>(u"signup-saved"_s);
        QVERIFY(!next->isEnabled());
        // The text is a widget of its own beside the box, so a click on it must be passed on to
        // the box.
        QTest::mouseClick(w.find<QWidget>(u"signup-saved-text"_s), Qt::LeftButton);
        QVERIFY(box->isChecked());
        QVERIFY(next->isEnabled());
        QTest::mouseClick(box, Qt::LeftButton);
        QVERIFY(!box->isChecked());
        QVERIFY(!next->isEnabled());
        QTest::keyClick(box, Qt::Key_Space);
        QVERIFY(next->isEnabled());
        QTest::mouseClick(next, Qt::LeftButton);
        QTRY_COMPARE(w.navigator().routes().size(), 0);
        QTRY_COMPARE(w.app->gate().shown(), Shown::signedIn);
    }

    // The three copies put three different texts on the clipboard. Each comparison would therefore
    // fail if its button did nothing and the text of the step before were still there.
    void copies() {
        SignupWorld w;
        QVERIFY(w.open());
        w.answerSignup(w.answer(u"COPY-2345"_s, u"copy-these-five-words-now"_s));
        QVERIFY(w.generate());
        w.click(u"signup-copy-both"_s);
        QCOMPARE(QApplication::clipboard()->text(),
                 w.l10n().passphraseFileBody(u"COPY-2345"_s, u"copy-these-five-words-now"_s));
        QCOMPARE(w.message(), w.l10n().passphraseBothCopied());
        w.click(u"signup-passphrase-copy"_s);
        QCOMPARE(QApplication::clipboard()->text(), u"copy-these-five-words-now"_s);
        QCOMPARE(w.message(), w.l10n().copied());
        w.click(u"signup-account-number-copy"_s);
        QCOMPARE(QApplication::clipboard()->text(), u"COPY-2345"_s);
    }

    // The copy and save buttons keep their icon beside the label, in the middle of the button,
    // in a right-to-left language too.
    void iconButtonsKeepTheirLabelInPersian() {
        // The position is measured on a picture of the button, since the layout direction affects
        // where icon and label are painted and no property tells the final place.
        SignupWorld w;
        QVERIFY(w.open(u"fa-IR"_s));
        QVERIFY(w.generate());
        for (const QString& name : {u"signup-copy-both"_s, u"signup-download"_s}) {
            auto* button = w.find<QPushButton>(name);
            const QImage image = button->grab().toImage();
            const int row = image.height() / 2;
            // Sampled near the top edge in the middle of the width, above the label, so it is the
            // button's fill and not a pixel of text.
            const QRgb background = image.pixel(image.width() / 2, 4);
            // The ink of icon and label, scanned along the rows through the middle.
            int first = image.width();
            // Together with `first` at the full width this marks "no ink found". If no pixel
            // differs, `last` stays below `first` and the check after the loops fails.
            int last = -1;
            for (int y = row - 6; y <= row + 6; ++y) {
                // Eight columns at each side are left out, so that the button's own edge is not
                // taken for ink.
                for (int x = 8; x < image.width() - 8; ++x) {
                    if (image.pixel(x, y) != background) {
                        first = std::min(first, x);
                        last = std::max(last, x);
                    }
                }
            }
            QVERIFY(last > first);
            const int middle = (first + last) / 2;
            // Allows 4 pixels either way. In a button 200 wide, ink from 60 to 141 has its middle
            // at 100 and passes; an icon pushed out to 20 moves the middle to 80, which is 20 off,
            // and fails.
            QVERIFY2(std::abs(middle - image.width() / 2) <= 4,
                     qPrintable(u"%1: ink from %2 to %3 of %4"_s.arg(name).arg(first).arg(last).arg(
                         image.width())));
        }
    }

    // The account file: in downloads, else in documents (created when missing), named only by
    // the characters an account number has, replaced whole by a second save; an unwritable
    // place is reported.
    void accountFile_data() {
        // `downloads` and `documents` say whether the folder exists when the window opens, and
        // `blocked` puts a folder where the file should go. `fileName` is the bare name without
        // its folder.
        QTest::addColumn<QString>("number");
        QTest::addColumn<bool>("downloads");
        QTest::addColumn<bool>("documents");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<bool>("blocked");
        QTest::addRow("downloads")
            << u"FILE-2345"_s << true << true << u"tavrik-account-FILE-2345.txt"_s << false;
        QTest::addRow("no downloads folder: documents")
            << u"FILE-2345"_s << false << true << u"tavrik-account-FILE-2345.txt"_s << false;
        QTest::addRow("neither: documents made")
            << u"FILE-2345"_s << false << false << u"tavrik-account-FILE-2345.txt"_s << false;
        // Dots, slashes, the space, the colon and the backslash are dropped, while letters, digits
        // and the hyphen stay: `ev il` gives `evil`, then come `AB`, `c`, `d` and `-7`. The result
        // holds no separator and so can't lead out of the folder.
        QTest::addRow("a number that names a path") << u"../../ev il/AB:c\\d-7"_s << true << true
                                                    << u"tavrik-account-evilABcd-7.txt"_s << false;
        QTest::addRow("the place is taken by a folder")
            << u"FILE-2345"_s << true << true << u"tavrik-account-FILE-2345.txt"_s << true;
    }
    // The fixture's folders are prepared before the window opens. In every row the target folder
    // must end up with exactly one entry; in the blocked row that entry is the folder standing in
    // the file's place.
    void accountFile() {
        QFETCH(QString, number);
        QFETCH(bool, downloads);
        QFETCH(bool, documents);
        QFETCH(QString, fileName);
        QFETCH(bool, blocked);
        SignupWorld w;
        // The window's own folders, in a temporary place of the fixture.
        const AppPaths& paths = w.world.engine.paths().paths();
        if (!downloads) {
            QVERIFY(QDir(paths.downloads).removeRecursively());
        }
        if (!documents) {
            QVERIFY(QDir(paths.documents).removeRecursively());
        }
        // Downloads win whenever they exist, even if documents do too. With both missing the file
        // is expected in documents, which the save has to create first.
        const QString folder = downloads ? paths.downloads : paths.documents;
        const QString path = folder + u'/' + fileName;
        QCOMPARE(PassphraseSignupScreen::accountFileName(number), fileName);
        if (blocked) {
            QVERIFY(QDir().mkpath(path));
        } else if (downloads) {
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            // Longer than the new text on purpose: a save that wrote over the start without
            // truncating would leave a tail, and the comparison of the whole content would show
            // it.
            old.write("an older account, a longer text than the new one will be");
        }
        QVERIFY(w.open());
        w.answerSignup(w.answer(number, u"file-word-word-word-word"_s));
        QVERIFY(w.generate());
        const QString body = w.l10n().passphraseFileBody(number, u"file-word-word-word-word"_s);
        // Saves twice, so the second round meets the file of the first. Appending would double the
        // body, and refusing to overwrite would change the message.
        for (int save = 0; save < 2; ++save) {
            w.click(u"signup-download"_s);
            if (blocked) {
                // The message built with an empty reason is the fixed part. The real one must
                // start with it and be longer, which proves that a reason was added without tying
                // the test to the system's wording.
                const QString failed = w.l10n().passphraseFileSaveFailed(QString());
                QVERIFY2(w.message().startsWith(failed) && w.message().size() > failed.size(),
                         qPrintable(w.message()));
                continue;
            }
            QCOMPARE(w.message(), w.l10n().passphraseFileSaved(QDir::toNativeSeparators(path)));
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(QString::fromUtf8(file.readAll()), body);
        }
        // Nothing else was left in the folder.
        QCOMPARE(QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 QStringList{fileName});
        // Saving, whether it worked or not, must leave the credentials on screen; only the box and
        // the continue button lead on.
        QCOMPARE(w.page()->stage(), PassphraseSignupScreen::Stage::disclosure);
    }

    // The login methods.

    void rows_data() {
        // The e-mail row follows `has_password`, not the address. An empty address with a password
        // is linked without a subtitle, while an address without a password is not linked and its
        // address is not shown.
        QTest::addColumn<Json>("me");
        QTest::addColumn<bool>("passphrase");
        QTest::addColumn<bool>("email");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<bool>("google");
        QTest::addRow("passphrase and e-mail")
            << demoMe({}) << true << true << u"demo@tavrik.test"_s << false;
        QTest::addRow("a password without an e-mail")
            << demoMe({{"email", ""}, {"has_passphrase", false}}) << false << true << QString()
            << false;
        QTest::addRow("an e-mail without a password")
            << demoMe({{"has_password", false}}) << true << false << QString() << false;
        QTest::addRow("Google") << demoMe({{"oauth_provider", "google"}}) << true << true
                                << u"demo@tavrik.test"_s << true;
        // Only `google` marks the Google row as linked; another provider leaves it with the hint,
        // although the account has one.
        QTest::addRow("another provider") << demoMe({{"oauth_provider", "apple"}}) << true << true
                                          << u"demo@tavrik.test"_s << false;
    }
    void rows() {
        QFETCH(Json, me);
        QFETCH(bool, passphrase);
        QFETCH(bool, email);
        QFETCH(QString, subtitle);
        QFETCH(bool, google);
        MethodsWorld w;
        QVERIFY(w.open(me));
        QTRY_COMPARE(w.linked(u"auth-passphrase"_s), passphrase);
        // Link and remove exclude each other: just one of the two buttons is on screen for a
        // method.
        QCOMPARE(w.find<QWidget>(u"auth-passphrase-link"_s)->isVisible(), !passphrase);
        QCOMPARE(w.linked(u"auth-email"_s), email);
        QCOMPARE(w.find<ListRow>(u"auth-email"_s)->subtitle(), subtitle);
        auto* row = w.find<ListRow>(u"auth-google"_s);
        QCOMPARE(row->title(), u"Google"_s);
        // The row has no button to link from here, so when unlinked its subtitle points to signing
        // in with Google instead.
        QCOMPARE(row->subtitle(), google ? w.l10n().amLinked() : w.l10n().amLinkViaGoogleSignin());
        QCOMPARE(w.find<QWidget>(u"auth-google-linked"_s)->isVisible(), google);
        QCOMPARE(w.page->title(), w.l10n().amTitle());
    }

    // In Persian a row's Latin texts ("Google", the e-mail address) start at the right, where the
    // row's other texts start, instead of following their own direction to the left.
    void latinTextsStartAtTheRightInPersian() {
        MethodsWorld w;
        QVERIFY(w.open(Json(), u"fa-IR"_s));
        QTRY_VERIFY(w.linked(u"auth-email"_s));
        for (const QString& row : {u"auth-google"_s, u"auth-email"_s}) {
            for (QLabel* label : w.find<ListRow>(row)->findChildren<QLabel*>()) {
                // A Latin `o` picks out the Latin texts, such as "Google"; a Persian text has none
                // and is skipped. Hidden labels are skipped as well, since their place says
                // nothing.
                if (!label->isVisible() || !label->text().contains(u'o')) {
                    continue;
                }
                const QImage image = label->grab().toImage();
                // Taken at the left edge, which stays empty when the text starts at the right.
                const QRgb background = image.pixel(0, image.height() / 2);
                // The full width stands for "not found yet". The inner break leaves only the
                // column, so the outer loop tests this value too and stops after the first column
                // with ink.
                int firstInk = image.width();
                for (int x = 0; x < image.width() && firstInk == image.width(); ++x) {
                    for (int y = 0; y < image.height(); ++y) {
                        if (image.pixel(x, y) != background) {
                            firstInk = x;
                            break;
                        }
                    }
                }
                // Scanning from the left, the first ink must lie in the right half. In a label 300
                // wide, a text 60 wide that starts at the right has its first ink near 240, above
                // 150; starting at the left it would be near 0. This needs a label more than twice
                // as wide as its text.
                QVERIFY2(firstInk > image.width() / 2, qPrintable(label->text()));
            }
        }
    }

    // Does the steps of open() by hand, because open() waits for the record and would give up
    // here, where the server answers 500 from the start.
    void noRecord() {
        MethodsWorld w;
        w.server().on("GET", "/v1/me", FakeResponse::json(500, {{"error", "down"}}));
        QVERIFY(w.start(u"en-US"_s, true));
        w.page = new AuthMethodsScreen;
        w.navigator().show(w.page);
        // First waits until the record was asked for, then settles so that the failure is handled.
        // Without both, the record would be missing simply because nothing had happened yet.
        QTRY_VERIFY(w.server().requestsTo("/v1/me").size() >= 1);
        settle();
        QVERIFY(!w.account().me());
        // With no record nothing is claimed as linked, and the page still stands with all its
        // rows.
        QVERIFY(!w.linked(u"auth-passphrase"_s));
        QVERIFY(!w.linked(u"auth-email"_s));
        QCOMPARE(w.find<ListRow>(u"auth-google"_s)->subtitle(), w.l10n().amLinkViaGoogleSignin());
        QVERIFY(!w.find<QWidget>(u"auth-google-linked"_s)->isVisible());
    }

    // Removing asks first; the service keeps the last method and says so, and the row stays.
    void detach() {
        MethodsWorld w;
        QVERIFY(w.open());
        QTRY_VERIFY(w.linked(u"auth-email"_s));
        w.click(u"auth-email-detach"_s);
        QCOMPARE(w.topName(), u"confirm-dialog"_s);
        w.click(u"dialog-cancel"_s);
        QTRY_COMPARE(w.topName(), u"AuthMethodsScreen"_s);
        settle();
        // Counted only after settling, so a request sent in spite of the cancel would have arrived
        // by now.
        QCOMPARE(w.server().requestsTo("/v1/me/auth/email", "DELETE").size(), 0);

        w.click(u"auth-email-detach"_s);
        w.click(u"dialog-confirm"_s);
        QTRY_COMPARE(w.message(), w.l10n().amEmailDeleted());
        // The row changes by itself after the removal. This step also matters for the next one:
        // the passphrase is now the last method, which makes the service refuse to remove it.
        QTRY_VERIFY(!w.linked(u"auth-email"_s));

        w.click(u"auth-passphrase-detach"_s);
        w.click(u"dialog-confirm"_s);
        QTRY_COMPARE(w.message(), w.l10n().amLastAuthMethod());
        // One request did go out, so the refusal is the service's answer and not a check made by
        // the page beforehand.
        QCOMPARE(w.server().requestsTo("/v1/me/auth/passphrase", "DELETE").size(), 1);
        QVERIFY(w.linked(u"auth-passphrase"_s));
        QVERIFY(w.anyButtonEnabled());
    }

    // The rows sit on both sides of the length limit: 7 characters are refused and 8 accepted. The
    // flags say which field must show an error, and with nothing entered both do at once.
    void attachEmail_data() {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("emailError");
        QTest::addColumn<bool>("passwordError");
        QTest::addRow("7 characters") << u"a@b.c"_s << u"1234567"_s << false << true;
        QTest::addRow("no at sign") << u"ab.c"_s << u"12345678"_s << true << false;
        QTest::addRow("nothing") << QString() << QString() << true << true;
        // The password counts 8 only with its leading space. If it were trimmed like the address,
        // 7 characters would be left and the row would fail.
        QTest::addRow("8 characters, e-mail trimmed")
            << u" new@tavrik.test "_s << u" 1234567"_s << false << false;
    }
    void attachEmail() {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(bool, emailError);
        QFETCH(bool, passwordError);
        MethodsWorld w;
        // Without a password the e-mail row is unlinked, which is what brings up its link button.
        QVERIFY(w.open(demoMe({{"has_password", false}, {"email", ""}})));
        QTRY_VERIFY(!w.linked(u"auth-email"_s));
        w.click(u"auth-email-link"_s);
        QCOMPARE(w.topName(), u"attach-email-dialog"_s);
        w.type(u"attach-email-address"_s, email);
        w.type(u"attach-email-password"_s, password);
        w.enter(u"attach-email-password"_s);
        // Both fields are compared right after Enter, so the checks must run at once and together,
        // not stop at the first error.
        QCOMPARE(w.field(u"attach-email-address"_s)->errorText(),
                 emailError ? w.l10n().amInvalidEmail() : QString());
        QCOMPARE(w.field(u"attach-email-password"_s)->errorText(),
                 passwordError ? w.l10n().amPasswordTooShort() : QString());
        if (emailError || passwordError) {
            // An entry with errors keeps the dialog open for correction, and the test ends here
            // because there is no request to look at.
            QCOMPARE(w.topName(), u"attach-email-dialog"_s);
            return;
        }
        QTRY_COMPARE(w.message(), w.l10n().amEmailLinkedCheckInbox());
        const auto body = w.server().requestsTo("/v1/me/auth/email", "POST").first().json();
        QCOMPARE(QString::fromStdString(body["email"].get<std::string>()), email.trimmed());
        // Compared with the text as typed, because a space in a password is part of it; only the
        // address is trimmed.
        QCOMPARE(QString::fromStdString(body["password"].get<std::string>()), password);
    }

    void attachEmailTaken() {
        MethodsWorld w;
        QVERIFY(w.open(demoMe({{"has_password", false}, {"email", ""}})));
        // Replaces the demo world's own handling of this path, so the conflict doesn't depend on
        // which addresses the world knows.
        w.server().on("POST", "/v1/me/auth/email",
                      FakeResponse::json(409, {{"error", "email_taken"}}));
        QTRY_VERIFY(!w.linked(u"auth-email"_s));
        w.click(u"auth-email-link"_s);
        w.type(u"attach-email-address"_s, u"taken@tavrik.test"_s);
        w.type(u"attach-email-password"_s, u"12345678"_s);
        // Submits with the button, while attachEmail() uses the Enter key, so both ways are
        // covered.
        w.click(u"attach-email-submit"_s);
        QTRY_COMPARE(w.message(), w.l10n().amEmailTaken());
        QVERIFY(!w.linked(u"auth-email"_s));
        // Every button takes a tap again.
        QVERIFY(!w.page->isBusy());
        QVERIFY(w.find<QWidget>(u"auth-email-link"_s)->isEnabled());
        QVERIFY(w.find<QWidget>(u"auth-passphrase-detach"_s)->isEnabled());
    }

    // The new passphrase is shown once in a dialog only its button closes; the page cannot be
    // left while the service sets it, and every button waits until the dialog is closed.
    void attachPassphrase() {
        MethodsWorld w;
        QVERIFY(w.open(demoMe({{"has_passphrase", false}})));
        // The delay keeps the request open while the page's lock is tested; the passphrase in the
        // answer is looked for word for word in the dialog and on the clipboard.
        w.server().on("POST", "/v1/me/auth/passphrase",
                      FakeResponse::json(200, {{"passphrase", "shown-once-word-word-word"}})
                          .after(std::chrono::milliseconds(300)));
        QTRY_VERIFY(!w.linked(u"auth-passphrase"_s));
        w.click(u"auth-passphrase-link"_s);
        // Both checks follow the click directly, so the lock has to be in place before the click
        // returns; a second tap could otherwise start a second request.
        QVERIFY(w.page->isBusy());
        QVERIFY(!w.anyButtonEnabled());
        QTest::keyClick(&w.app->window(), Qt::Key_Escape);
        QCOMPARE(w.topName(), u"AuthMethodsScreen"_s);
        QTRY_COMPARE(w.topName(), u"passphrase-disclosure"_s);
        QCOMPARE(w.find<QLabel>(u"passphrase-disclosure-value"_s)->text(),
                 u"shown-once-word-word-word"_s);
        // The request is over by now, but the operation isn't: it lasts until the dialog is
        // closed, and the buttons stay locked with it.
        QVERIFY(!w.anyButtonEnabled());
        QTest::keyClick(&w.app->window(), Qt::Key_Escape);
        QCOMPARE(w.topName(), u"passphrase-disclosure"_s);
        w.click(u"passphrase-disclosure-copy"_s);
        QCOMPARE(QApplication::clipboard()->text(), u"shown-once-word-word-word"_s);
        QCOMPARE(w.message(), w.l10n().copied());
        w.click(u"passphrase-saved"_s);
        QTRY_COMPARE(w.topName(), u"AuthMethodsScreen"_s);
        // Waited for separately, since the dialog leaves the navigator before the operation behind
        // it has to be finished.
        QTRY_VERIFY(!w.page->isBusy());
        QVERIFY(w.anyButtonEnabled());
        QCOMPARE(w.server().requestsTo("/v1/me/auth/passphrase", "POST").first().json().dump(),
                 R"({"passphrase":""})");
    }

    void attachPassphraseWithoutOne() {
        MethodsWorld w;
        QVERIFY(w.open(demoMe({{"has_passphrase", false}})));
        // A 200 with an empty object: the status reports success, but there is nothing to show, so
        // the page has to treat it as a failure.
        w.server().on("POST", "/v1/me/auth/passphrase", FakeResponse::json(200, Json::object()));
        QTRY_VERIFY(!w.linked(u"auth-passphrase"_s));
        w.click(u"auth-passphrase-link"_s);
        QTRY_VERIFY(!w.page->isBusy());
        QCOMPARE(w.message(), w.l10n().amActionFailed(u"the answer holds no passphrase"_s));
        // No disclosure dialog may open for a passphrase that did not come.
        QCOMPARE(w.topName(), u"AuthMethodsScreen"_s);
        // The failure gives the buttons and the way back again.
        QVERIFY(w.find<QWidget>(u"auth-passphrase-link"_s)->isEnabled());
        QVERIFY(w.find<QWidget>(u"auth-email-detach"_s)->isEnabled());
        QVERIFY(w.find<QWidget>(u"page-back"_s)->isEnabled());
        QTest::keyClick(&w.app->window(), Qt::Key_Escape);
        QTRY_VERIFY(w.navigator().routes().isEmpty());
    }

    // A failure that comes back after the page has gone and the language has changed is told in
    // the language of now: the catalogue the operation started with is gone by then.
    void failureAfterThePageWentAndTheLanguageChanged_data() {
        // One row for each operation that can be held back here, with the button that starts it
        // and the request it must send.
        QTest::addColumn<QString>("button");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::addRow("detach the passphrase")
            << u"auth-passphrase-detach"_s << QByteArray("DELETE")
            << QByteArray("/v1/me/auth/passphrase");
        QTest::addRow("detach the e-mail")
            << u"auth-email-detach"_s << QByteArray("DELETE") << QByteArray("/v1/me/auth/email");
        QTest::addRow("attach an e-mail")
            << u"auth-email-link"_s << QByteArray("POST") << QByteArray("/v1/me/auth/email");
    }
    void failureAfterThePageWentAndTheLanguageChanged() {
        QFETCH(QString, button);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        MethodsWorld w;
        // No configuration stream: the held answer below is the server's only open stream.
        w.server().on("GET", "/v1/me/config/stream", FakeResponse::empty(404));
        const bool attaching = button == u"auth-email-link"_s;
        // Attaching needs an account whose e-mail row is unlinked; the two removals work on the
        // demo world's own record.
        QVERIFY(w.open(attaching ? demoMe({{"has_password", false}, {"email", ""}}) : Json()));
        // A refusal whose head is out and whose body waits for the test.
        FakeResponse held = FakeResponse::eventStream();
        // Turns the open stream into a refusal: status 500 goes out at once, and the body ends
        // only when the test calls finish().
        held.status = 500;
        w.server().once(method, path, held);
        QTRY_VERIFY(w.find<QWidget>(button)->isVisible());
        w.click(button);
        if (attaching) {
            w.type(u"attach-email-address"_s, u"new@tavrik.test"_s);
            w.type(u"attach-email-password"_s, u"12345678"_s);
            w.click(u"attach-email-submit"_s);
        } else {
            w.click(u"dialog-confirm"_s);
        }
        // The stream belongs to the server, so it is held weakly and tested for null before use.
        const QPointer<FakeEventStream> answer = w.server().nextStream();
        QVERIFY(answer);
        QCOMPARE(w.server().requestsTo(path, method).size(), 1);
        // The operation must still be running when the page is taken away, otherwise the failure
        // would have been told too early.
        QVERIFY(w.page->isBusy());
        // Made before the pop, because it is what shows that the page has really been deleted and
        // not just hidden.
        const QPointer<AuthMethodsScreen> page = w.page;
        // Uses pop() directly, since Escape is refused while the page is busy.
        w.navigator().pop(page);
        QTRY_VERIFY(!page);
        w.app->providers().get<LocaleProvider>().setLocale(u"ru"_s);
        // The new language has to be in force before the answer is let go; the order of these
        // steps is the whole point of the test.
        QTRY_COMPARE(w.l10n().localeName(), u"ru"_s);
        answer->finish();
        const auto ru = AppLocalizations::delegate.load(QLocale(u"ru"_s));
        // Nothing follows the last colon because the held body ends without any content.
        QTRY_COMPARE(w.message(), ru->amActionFailed(u"ApiException(500): HTTP 500: "_s));
    }

    // An exception_ptr lets one column carry exceptions of different types. The first two rows
    // share status 409 and differ only in their code, so it is the code that picks the text; an
    // unknown refusal is put into the general text with its status.
    void errorTexts_data() {
        QTest::addColumn<std::exception_ptr>("failure");
        QTest::addColumn<QString>("text");
        const auto en = AppLocalizations::delegate.load(QLocale(u"en"_s));
        QTest::addRow("last method")
            << std::make_exception_ptr(ApiException(u"last_auth_method"_s, 409))
            << en->amLastAuthMethod();
        QTest::addRow("e-mail taken")
            << std::make_exception_ptr(ApiException(u"email_taken"_s, 409)) << en->amEmailTaken();
        QTest::addRow("another refusal")
            << std::make_exception_ptr(ApiException(u"HTTP 500: down"_s, 500))
            << en->amActionFailed(u"ApiException(500): HTTP 500: down"_s);
        QTest::addRow("signed out")
            << std::make_exception_ptr(AuthException(u"not_logged_in"_s, 401))
            << en->amAuthError(u"not_logged_in"_s);
        // The text of a StateError is shown as it stands, without a sentence from the catalogue
        // around it.
        QTest::addRow("no server") << std::make_exception_ptr(StateError(u"server_url_missing"_s))
                                   << u"server_url_missing"_s;
        QTest::addRow("anything else")
            << std::make_exception_ptr(std::runtime_error("boom")) << en->amActionFailed(u"boom"_s);
        // No answer: the transport's text names the request's address; the user reads the
        // client's words.
        QTest::addRow("no connection")
            << std::make_exception_ptr(TransportError(TransportErrorKind::socket,
                                                      u"Connection refused"_s,
                                                      u"http://127.0.0.1:9/api/v1/me/auth/email"_s))
            << en->amActionFailed(en->errNetworkError());
        // A request that runs out of time in the transport, and the deadline in the next row, must
        // read the same as a refused connection.
        QTest::addRow("no head in time")
            << std::make_exception_ptr(TransportError(TransportErrorKind::client,
                                                      TransportError::timedOutMessage(),
                                                      u"http://127.0.0.1:9/api/v1/me/auth/email"_s))
            << en->amActionFailed(en->errNetworkError());
        QTest::addRow("deadline") << std::make_exception_ptr(TimeoutError())
                                  << en->amActionFailed(en->errNetworkError());
    }
    // Calls the function directly with a catalogue loaded here, so no window or server is needed.
    void errorTexts() {
        QFETCH(std::exception_ptr, failure);
        QFETCH(QString, text);
        const auto en = AppLocalizations::delegate.load(QLocale(u"en"_s));
        QCOMPARE(AuthMethodsScreen::_errorText(failure, *en), text);
    }
};

// Supplies main() with a QApplication, which the widgets need. The include after it brings in the
// code moc generates for a Q_OBJECT class declared in a .cpp file; without it the program does not
// link.
QTEST_MAIN(ScreensSignupTest)
#include "tst_screens_signup.moc"
