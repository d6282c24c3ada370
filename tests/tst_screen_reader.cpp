// What a screen reader is told by the real window, heard as the platform's bridge hears it: what
// changes where the focus is not (the tunnel, progress and results, a value, a step, an error, a
// confirmation) is told once, and no secret is ever told.

#include "app/auth_gate.h"
#include "app/tavrik_app.h"
#include "l10n/app_localizations.h"
#include "screens/lock/local_auth_gate.h"
#include "services/lock/lock_provider.h"
#include "support/accessibility_listener.h"
#include "support/app_world.h"
#include "support/run_task.h"
#include "support/screen_cases.h"
#include "support/widget_path.h"
#include "toolkit/navigator.h"
#include "toolkit/route.h"
#include "toolkit/text_field.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

QLineEdit* editorOf(QWidget* top, const QString& name) {
    for (QWidget* widget : top->findChildren<QWidget*>(name)) {
        if (auto* field = qobject_cast<TextField*>(widget)) {
            return field->lineEdit();
        }
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            return edit;
        }
    }
    return nullptr;
}

} // namespace

class TestScreenReader : public QObject {
    Q_OBJECT

private slots:
    // Typing, removing, replacing and clearing a password or a PIN tells a screen reader, and any
    // other program on the accessibility bus, one mask for each character, as the field draws
    // it; what a reader reads off the field is masks too.
    void secretsAreToldAsMasks_data() {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("secret");
        QTest::addRow("sign-in password")
            << u"login, sign in"_s << u"login-password"_s << u"demo-Pa55"_s;
        QTest::addRow("sign-up password")
            << u"login, sign up"_s << u"signup-password"_s << u"demo-Pa55"_s;
        QTest::addRow("passphrase")
            << u"login by passphrase"_s << u"passphrase-passphrase"_s << u"amber tulip"_s;
        QTest::addRow("PIN set-up") << u"PIN setup"_s << u"pin-setup-input"_s << u"2580"_s;
        QTest::addRow("PIN prompt") << u"PIN prompt"_s << u"pin-prompt-input"_s << u"2580"_s;
    }
    void secretsAreToldAsMasks() {
        QFETCH(QString, screen);
        QFETCH(QString, field);
        QFETCH(QString, secret);
        AppWorld world;
        AccessibilityListener heard;
        std::optional<RunningTask<bool>> prompt;
        Route* top = nullptr;
        if (screen == u"PIN prompt"_s) {
            world.storeSession();
            TavrikApp& app = world.start();
            QVERIFY(world.waitLoaded());
            QTRY_COMPARE(app.gate().shown(), AuthGate::Shown::signedIn);
            QVERIFY(runTask(app.lock().setPin(u"1357"_s)).value.value_or(false));
            prompt.emplace(showLocalAuthGate(app.gate().current(), u"Approve"_s));
            QTRY_COMPARE(app.navigator().top()->objectName(), u"pin-prompt-dialog"_s);
            top = app.navigator().top();
        } else {
            const ScreenCase* found = findScreenCase(screen);
            QVERIFY(found);
            top = openScreenCase(world, *found);
        }
        QVERIFY(top);
        QLineEdit* edit = editorOf(top, field);
        QVERIFY2(edit, qPrintable(field));
        QApplication::setActiveWindow(edit->window());
        edit->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(edit->hasFocus());

        QTest::keyClicks(edit, secret);
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClick(edit, Qt::Key_Home);
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, secret);
        QCOMPARE(edit->text(), secret);
        QAccessibleInterface* access = QAccessible::queryAccessibleInterface(edit);
        QVERIFY(access && access->textInterface());
        const QString read = access->textInterface()->text(0, int(secret.size()));
        QCOMPARE(read.size(), secret.size());
        const QChar mask = read.at(0);
        QVERIFY2(!mask.isLetterOrNumber() && !mask.isSpace(), qPrintable(read));
        QCOMPARE(read, QString(secret.size(), mask));
        QCOMPARE(access->text(QAccessible::Value), read);
        QVERIFY(access->state().passwordEdit);
        edit->clear();

        QStringList sent;
        for (const AccessibilityListener::Heard& event : heard.about(edit)) {
            for (const QString& text : {event.inserted, event.removed}) {
                if (!text.isEmpty()) {
                    sent.append(text);
                }
            }
        }
        QVERIFY2(!sent.isEmpty(), "the field told nothing of its edits");
        for (const QString& text : std::as_const(sent)) {
            QVERIFY2(text == QString(text.size(), mask), qPrintable(sent.join(u" | "_s)));
        }
        for (const AccessibilityListener::Heard& event : heard.heard()) {
            for (const QString& text :
                 {event.name, event.description, event.value, event.inserted, event.removed}) {
                QVERIFY2(!text.contains(secret.left(3)),
                         qPrintable(event.objectName + u": "_s + text));
            }
        }
    }
};

QTEST_MAIN(TestScreenReader)
#include "tst_screen_reader.moc"
