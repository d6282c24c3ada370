/*
 * Runs the message catalogues of the supported languages through a table of members, in which each
 * entry carries a key, its parameters and a way to call it, so that one loop can check a property
 * over all messages. Tests that depend on the language get one row per language from their _data
 * slot and build a fresh catalogue for it. The remaining tests follow the way to a catalogue: from
 * a stored choice and the system languages to a language code, then through the delegate or lookup
 * to a catalogue, and through LocalizationScope to the objects below the one it is installed on.
 * The last test checks where Chinese lines may break.
 */
#include "l10n/app_localizations.h"
#include "l10n/app_localizations_delegate.h"
#include "l10n/language_choice.h"
#include "l10n/localization_scope.h"
#include "l10n/word_wrap.h"
#include "support/message_fixture.h"

#include <QHash>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTextBoundaryFinder>

#include <optional>
#include <stdexcept>

using namespace message_fixture;

namespace {

// The messages that take parameters; every other message is a getter.
const QStringList methodKeys{
    "promoSuccessDays",
    "rtRuleSaved",
    "pliLoginFailed",
    "qrLoginCountdown",
    "passphraseFileBody",
    "trialBannerDaysLeft",
    "trialStatusBody",
    "errLoginFailedGeneric",
    "amActionFailed",
    "amAuthError",
    "psuErrorGeneric",
    "rtAppliesOnConnect",
    "helpAbout",
    "updateAvailableTitle",
    "daysAgo",
    "minutesAgo",
    "hoursAgo",
    "accLinkedMethods",
    "accAccountLabel",
    "couldNotOpenBrowser",
    "subscriptionExpiringWarning",
    "subscriptionBannerExpiringSoon",
    "deviceCountLabel",
    "passphraseFileSaved",
    "passphraseFileSaveFailed",
    "lcIntroCode",
    "qaServerCurrent",
    "onboardingProgress",
    "trialBannerHoursLeft",
    "supportSuccessBodyWithNumber",
    "referralPreviewDiscount",
    "referralRewardDays",
    "wizardStep",
    "sessionRevokeBody",
    "deviceRevokeBody",
    "statsRemaining",
    "statsUsedInPeriod",
    "statsUsedOf",
    "lockPinNotSaved",
    "lockPinNotChanged",
    "lockNotDisabled",
    "lockPolicyNotSaved",
    "qrApproveFailed",
    "statsChartDescription",
    "deviceRemoveNamed",
    "sessionEndNamed",
    "a11yConnectionFailed",
};

// Arguments for a method: `integer` for every integer parameter, the texts in turn for the text
// parameters.
QVariantList argumentsOf(const AppLocalizationsMember& member, qint64 integer,
                         const QStringList& texts) {
    // Arguments come out in parameter order, as member.call() takes them by position. For
    // parameters text, integer, text the result is texts[0], integer, texts[1]. A list shorter
    // than the text parameters is used again from its start, so {"x"} serves any message; an empty
    // list would divide by zero as soon as a text parameter turns up.
    QVariantList arguments;
    qsizetype nextText = 0;
    for (const AppLocalizationsParameter& parameter : member.parameters) {
        // Just the chosen branch is evaluated, so an integer parameter does not use up a text.
        arguments.append(parameter.isInteger ? QVariant(integer)
                                             : QVariant(texts.at(nextText++ % texts.size())));
    }
    return arguments;
}

} // namespace

// Qt Test runs the private slots as tests and calls the slot of the same name ending in _data
// first to fill the rows. QFETCH then reads a column by its name, so the variable name and type
// have to match the addColumn() call.
class TestAppLocalizations : public QObject {
    Q_OBJECT

private slots:
    void everyCatalogueAnswersEveryMember_data() { addLanguageRows(); }
    void everyCatalogueAnswersEveryMember() {
        QFETCH(QString, language);
        const auto catalogue = message_fixture::catalogue(language);
        QCOMPARE(catalogue->localeName(), language);
        // The total is the 654 getters plus the 47 entries of methodKeys, so adding a message
        // means changing this number together with the counts in membersFollowTheEnglishSource().
        QCOMPARE(appLocalizationsMembers().size(), 701);
        for (const AppLocalizationsMember& member : appLocalizationsMembers()) {
            // Trimming makes a text of nothing but spaces count as empty. The key is the failure
            // message, since the row name tells only the language.
            QVERIFY2(!probe(*catalogue, member).trimmed().isEmpty(), qPrintable(member.key));
        }
    }

    // Getters hand out the literal in the binary: no allocation however often screens read them.
    // A text whose words are joined for line breaking is made once, at its first reading, and
    // every later reading shares it.
    void gettersReturnStaticTexts_data() { addLanguageRows(); }
    void gettersReturnStaticTexts() {
        QFETCH(QString, language);
        const auto catalogue = message_fixture::catalogue(language);
        for (const AppLocalizationsMember& member : appLocalizationsMembers()) {
            if (member.parameters.isEmpty()) {
                // Held until the end of the loop body, so that its buffer stays alive while later
                // readings are compared with it by address; a freed buffer could be handed out
                // again at the same address.
                QString text = member.call(*catalogue, {});
                // U+2060, the word joiner, marks a text that was joined for line breaking. Such a
                // text is built at run time, so it cannot pass the static data check below and is
                // tested for sharing instead.
                if (text.contains(QChar(0x2060))) {
                    QCOMPARE(language, "zh");
                    const auto another = message_fixture::catalogue(language);
                    // Equal addresses show that the same buffer comes back, both from this
                    // catalogue and from a second one, so the joined text is kept per process and
                    // not per catalogue. constData() is used because data() on a non-const string
                    // may detach and give a new address.
                    QVERIFY2(member.call(*catalogue, {}).constData() == text.constData() &&
                                 member.call(*another, {}).constData() == text.constData(),
                             qPrintable(member.key));
                    continue;
                }
                // A QString over static data has no allocation header, so its d pointer is null; a
                // string built on the heap has one.
                QVERIFY2(text.data_ptr().d_ptr() == nullptr, qPrintable(member.key));
            }
        }
        QString localeName = catalogue->localeName();
        QVERIFY(localeName.data_ptr().d_ptr() == nullptr);
    }

    void membersFollowTheEnglishSource() {
        QStringList sourceKeys;
        for (const auto& [key, value] : source("en").items()) {
            // Entries whose key starts with '@' have no member of their own and are left out of
            // the comparison.
            if (key.front() != '@') {
                sourceKeys.append(QString::fromStdString(key));
            }
        }
        QStringList memberKeys;
        QStringList methods;
        for (const AppLocalizationsMember& member : appLocalizationsMembers()) {
            memberKeys.append(member.key);
            if (!member.parameters.isEmpty()) {
                methods.append(member.key);
            }
        }
        // Comparing the lists unsorted ties the order of the member table to the order in which
        // the source yields its keys, besides catching a missing or extra key.
        QCOMPARE(memberKeys, sourceKeys);
        QCOMPARE(memberKeys.size() - methods.size(), 654);
        // Both lists are sorted, so the order in methodKeys is free, while a key listed twice
        // still fails.
        methods.sort();
        QStringList expected = methodKeys;
        expected.sort();
        QCOMPARE(methods, expected);

        // One message is checked down to parameter names, order and type, because the lists above
        // compare keys alone.
        const AppLocalizationsMember& wizardStep = member("wizardStep");
        QCOMPARE(wizardStep.parameters.size(), 2);
        QCOMPARE(wizardStep.parameters.at(0).name, "step");
        QCOMPARE(wizardStep.parameters.at(1).name, "total");
        QVERIFY(wizardStep.parameters.at(0).isInteger && wizardStep.parameters.at(1).isInteger);
        QVERIFY(member("deviceCountLabel").plural);

        // Keys that share an English text stay separate members: 28 texts over 63 keys.
        QHash<QString, int> keysPerText;
        const auto english = catalogue("en");
        for (const AppLocalizationsMember& member : appLocalizationsMembers()) {
            // operator[] starts a new text at 0. Messages with parameters are compared with their
            // probe arguments filled in, so the same wording counts as shared only if the inserted
            // values agree too.
            ++keysPerText[probe(*english, member)];
        }
        int sharedTexts = 0;
        int sharingKeys = 0;
        for (const int keys : std::as_const(keysPerText)) {
            // A text used by three keys adds 1 to sharedTexts and 3 to sharingKeys. With the
            // totals below, 701 members yield 701 - 63 + 28 = 666 different texts.
            if (keys > 1) {
                ++sharedTexts;
                sharingKeys += keys;
            }
        }
        QCOMPARE(sharedTexts, 28);
        QCOMPARE(sharingKeys, 63);
    }

    // Every method in every language: each argument shows up exactly once, and no placeholder
    // or stray brace is left in any text.
    void sentinelArgumentsAppearOnceAndNoBraceRemains_data() { addLanguageRows(); }
    void sentinelArgumentsAppearOnceAndNoBraceRemains() {
        QFETCH(QString, language);
        const auto catalogue = message_fixture::catalogue(language);
        for (const AppLocalizationsMember& member : appLocalizationsMembers()) {
            // probe() fills each parameter with a sentinel: an integer chosen by position or a
            // text chosen by parameter name. The loop below works out the same sentinels again to
            // look for them.
            const QString text = probe(*catalogue, member);
            QVERIFY2(!text.contains(u'{') && !text.contains(u'}'),
                     qPrintable(member.key + ": " + text));
            for (qsizetype i = 0; i < member.parameters.size(); ++i) {
                const AppLocalizationsParameter& parameter = member.parameters.at(i);
                const QString sentinel = parameter.isInteger ? QString::number(sentinelInteger(i))
                                                             : sentinelText(parameter.name);
                // A count of 0 means a translation dropped the placeholder, 2 that it repeats it.
                // Where the argument stands in the sentence is not looked at here, as word order
                // differs between languages.
                QVERIFY2(text.count(sentinel) == 1,
                         qPrintable(member.key + " {" + parameter.name + "}: " + text));
            }
        }
        // Every plural form places its count once.
        for (const qint64 count : {0, 1, 2, 3, 5, 11, 21, 22, 101}) {
            // The counts reach the different plural forms. In Russian 1, 21 and 101 share one
            // form, 2, 3 and 22 another, and 0, 5 and 11 a third, so a form that lacks its number
            // shows up.
            const QString text = catalogue->deviceCountLabel(count);
            QVERIFY2(text.count(QString::number(count)) == 1, qPrintable(text));
        }
    }

    void integersAreAsciiDigitsWithoutGrouping_data() { addLanguageRows(); }
    void integersAreAsciiDigitsWithoutGrouping() {
        QFETCH(QString, language);
        const auto catalogue = message_fixture::catalogue(language);
        for (const AppLocalizationsMember& member : appLocalizationsMembers()) {
            // The number of integer parameters is also the number of times the value must appear,
            // because argumentsOf() gives all of them the same value.
            const qsizetype integers =
                std::count_if(member.parameters.begin(), member.parameters.end(),
                              [](const AppLocalizationsParameter& p) { return p.isInteger; });
            if (integers == 0) {
                continue;
            }
            for (const qint64 value : {qint64(10000), qint64(-42)}) {
                // 10000 is long enough to gain a separator if a locale groups digits, and -42
                // shows whether the minus sign stays the ASCII one. Persian would also reveal
                // local digits. QString::number() gives the plain form to compare with;
                // wizardStep, with two integers, must contain it twice.
                const QString text = member.call(*catalogue, argumentsOf(member, value, {"x"}));
                QVERIFY2(text.count(QString::number(value)) == integers,
                         qPrintable(member.key + ": " + text));
            }
        }
    }

    // A text argument is never scanned for placeholders of its own.
    void textArgumentsAreInsertedUnchanged_data() { addLanguageRows(); }
    void textArgumentsAreInsertedUnchanged() {
        QFETCH(QString, language);
        const auto catalogue = message_fixture::catalogue(language);
        // One text per text parameter of the longest message, each unlike the others.
        const QStringList texts{"%1 {x} %2", "%2{count}%1", "{y}%3 %1"};
        for (const AppLocalizationsMember& member : appLocalizationsMembers()) {
            const QVariantList arguments = argumentsOf(member, 1, texts);
            const QString text = member.call(*catalogue, arguments);
            for (qsizetype i = 0; i < member.parameters.size(); ++i) {
                // Integer parameters are skipped: their value 1 also occurs inside texts such as
                // "%1", so counting it would prove nothing.
                if (!member.parameters.at(i).isInteger) {
                    QVERIFY2(text.count(arguments.at(i).toString()) == 1,
                             qPrintable(member.key + ": " + text));
                }
            }
        }
    }

    // Expected texts are written out in full, which fixes argument order and punctuation that the
    // sentinel test leaves open: {3, 5} has to give "Step 3 of 5", not "Step 5 of 3". Getters use
    // an empty argument list.
    void englishTexts_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariantList>("arguments");
        QTest::addColumn<QString>("expected");
        QTest::newRow("wizardStep") << "wizardStep" << QVariantList{3, 5} << "Step 3 of 5";
        QTest::newRow("onboardingProgress")
            << "onboardingProgress" << QVariantList{2, 5} << "2 of 5";
        QTest::newRow("updateAvailableTitle takes the v from its caller")
            << "updateAvailableTitle" << QVariantList{"v1.4.0"} << "Version v1.4.0 available";
        QTest::newRow("rtAppliesOnConnect")
            << "rtAppliesOnConnect" << QVariantList{"DE"} << "DE — applies on connect";
        QTest::newRow("statsUsedOf") << "statsUsedOf" << QVariantList{"1.5 GB"} << "of 1.5 GB";
        QTest::newRow("supportSuccessBodyWithNumber")
            << "supportSuccessBodyWithNumber" << QVariantList{42}
            << "Ticket #42 created. Replies arrive in your account email.";
        QTest::newRow("referralPreviewDiscount")
            << "referralPreviewDiscount" << QVariantList{"12.5"}
            << "Your friend gives you 12.5% off";
        // Two text arguments in one message: the number has to land on the third line and the
        // passphrase on the fourth. Blank lines are part of the text and count towards the six.
        QTest::newRow("passphraseFileBody: six lines")
            << "passphraseFileBody" << QVariantList{"7731-0042", "amber fox tide"}
            << "Tavrik — anonymous account\n\nAccount number: 7731-0042\nPassphrase: amber fox "
               "tide\n\nKeep this file safe. There is no recovery if you lose either value. Sign "
               "in via 'Sign in by passphrase' on the login screen.";
        QTest::newRow("helpDnsBody")
            << "helpDnsBody" << QVariantList{}
            << "DNS turns domain names like example.com into IP addresses. Different providers "
               "have different speeds, privacy policies, and blocking behaviour.";
        QTest::newRow("rtRuleValueHint")
            << "rtRuleValueHint" << QVariantList{} << "example.com or 10.0.0.0/8";
        QTest::newRow("promoCodeHint") << "promoCodeHint" << QVariantList{} << "WELCOME25";
        // This text ends in three full stops, while rtPinging below ends in the single character
        // U+2026. The two spellings are kept apart, so unifying them in the source breaks a row.
        QTest::newRow("connecting keeps plain dots")
            << "connecting" << QVariantList{} << "Connecting...";
        QTest::newRow("rtPinging keeps the ellipsis")
            << "rtPinging" << QVariantList{} << "Pinging…";
        QTest::newRow("rtLoadLocationsFailed keeps the curly apostrophe")
            << "rtLoadLocationsFailed" << QVariantList{} << "Couldn’t load locations";
        QTest::newRow("auto") << "auto" << QVariantList{} << "Auto";
        QTest::newRow("countryAE") << "countryAE" << QVariantList{} << "UAE";
    }
    void englishTexts() {
        QFETCH(QString, key);
        QFETCH(QVariantList, arguments);
        QFETCH(QString, expected);
        const auto english = catalogue("en");
        QCOMPARE(member(key).call(*english, arguments), expected);
    }

    // English has a singular for 1 alone, so 0 takes the plural. The values are written as qint64
    // because Qt Test rejects a plain int in a qint64 column.
    void deviceCountLabelInEnglish_data() {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("expected");
        QTest::newRow("0") << qint64(0) << "0 devices";
        QTest::newRow("1") << qint64(1) << "1 device";
        QTest::newRow("2") << qint64(2) << "2 devices";
    }
    void deviceCountLabelInEnglish() {
        QFETCH(qint64, count);
        QFETCH(QString, expected);
        QCOMPARE(catalogue("en")->deviceCountLabel(count), expected);
    }

    // A chosen language decides alone: if it is supported it wins, otherwise the result is English
    // and the system list is not consulted. Without a choice, the first supported entry of the
    // system list wins, and English stands in when there is none. Direction follows the resulting
    // language, not the system's.
    void languageChoice_data() {
        QTest::addColumn<std::optional<QString>>("chosen");
        QTest::addColumn<QStringList>("system");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<Qt::LayoutDirection>("direction");
        // Typed as the column's own type; passing std::nullopt directly would give Qt Test a value
        // of another type.
        const std::optional<QString> none;
        QTest::newRow("system zh-Hant-TW")
            << none << QStringList{"zh-Hant-TW"} << "zh" << Qt::LeftToRight;
        QTest::newRow("system en-GB") << none << QStringList{"en-GB"} << "en" << Qt::LeftToRight;
        QTest::newRow("system [de]") << none << QStringList{"de"} << "en" << Qt::LeftToRight;
        // de-DE is passed over and the search goes on to ru-RU, so an unsupported first entry does
        // not lead straight to English.
        QTest::newRow("system [de, ru]")
            << none << QStringList{"de-DE", "ru-RU"} << "ru" << Qt::LeftToRight;
        QTest::newRow("system order wins")
            << none << QStringList{"kk-KZ", "ru-RU"} << "kk" << Qt::LeftToRight;
        QTest::newRow("system fa-IR is right to left")
            << none << QStringList{"fa-IR"} << "fa" << Qt::RightToLeft;
        QTest::newRow("no system languages") << none << QStringList{} << "en" << Qt::LeftToRight;
        QTest::newRow("chosen wins over system")
            << std::optional<QString>("fa") << QStringList{"ru"} << "fa" << Qt::RightToLeft;
        QTest::newRow("chosen ru")
            << std::optional<QString>("ru") << QStringList{"fa"} << "ru" << Qt::LeftToRight;
        // The stored de is unsupported, yet ru from the system is not taken: falling back goes to
        // English as soon as something was chosen.
        QTest::newRow("stored de is English, not the system's")
            << std::optional<QString>("de") << QStringList{"ru"} << "en" << Qt::LeftToRight;
    }
    void languageChoice() {
        QFETCH(std::optional<QString>, chosen);
        QFETCH(QStringList, system);
        QFETCH(QString, expected);
        QFETCH(Qt::LayoutDirection, direction);
        const LanguageChoice choice = chooseLanguage(chosen, system);
        QCOMPARE(choice.languageCode, expected);
        QCOMPARE(choice.direction, direction);
    }

    // Only the language part of the tag counts. fa-AF is accepted like any other Persian locale,
    // and pt-BR is refused just as pt is.
    void isSupported_data() {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<bool>("supported");
        QTest::newRow("kk-KZ") << "kk-KZ" << true;
        QTest::newRow("kk") << "kk" << true;
        QTest::newRow("zh-Hant-TW") << "zh-Hant-TW" << true;
        QTest::newRow("en-GB") << "en-GB" << true;
        QTest::newRow("fa-AF") << "fa-AF" << true;
        QTest::newRow("pt") << "pt" << false;
        QTest::newRow("pt-BR") << "pt-BR" << false;
        QTest::newRow("de") << "de" << false;
    }
    void isSupported() {
        QFETCH(QString, tag);
        QFETCH(bool, supported);
        QCOMPARE(AppLocalizations::delegate.isSupported(QLocale(tag)), supported);
    }

    // The catalogue reports the bare language code, without the script or region of the locale
    // asked for: zh-Hant-TW and zh-CN both end at "zh".
    void lookupGoesByLanguageCode_data() {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("localeName");
        QTest::newRow("zh-Hant-TW") << "zh-Hant-TW"
                                    << "zh";
        QTest::newRow("zh-CN") << "zh-CN"
                               << "zh";
        QTest::newRow("en-GB") << "en-GB"
                               << "en";
        QTest::newRow("kk-KZ") << "kk-KZ"
                               << "kk";
        QTest::newRow("ru-UA") << "ru-UA"
                               << "ru";
        QTest::newRow("fa-IR") << "fa-IR"
                               << "fa";
    }
    void lookupGoesByLanguageCode() {
        QFETCH(QString, tag);
        QFETCH(QString, localeName);
        QCOMPARE(lookupAppLocalizations(QLocale(tag))->localeName(), localeName);
    }

    // Lookup and delegate throw for a language without a catalogue, where chooseLanguage() falls
    // back to English. A caller holding an arbitrary locale therefore has to check isSupported()
    // or choose a language first.
    void unsupportedLocaleFailsNamingIt() {
        try {
            lookupAppLocalizations(QLocale("pt"));
            // Reached only when nothing was thrown; QFAIL then records the failure and leaves the
            // test.
            QFAIL("a catalogue for pt");
        } catch (const std::invalid_argument& e) {
            // The tag has to stand in the message within double quotes, so the error tells which
            // locale was asked for.
            QVERIFY2(QString::fromUtf8(e.what()).contains("\"pt\""), e.what());
        }
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                                 AppLocalizations::delegate.load(QLocale("de-DE")));
    }

    void delegateLoadsAFreshCatalogueAndNeverReloads() {
        const auto first = AppLocalizations::delegate.load(QLocale("ru-RU"));
        const auto second = AppLocalizations::delegate.load(QLocale("ru-RU"));
        QCOMPARE(first->localeName(), "ru");
        // Both results are still held here, so different addresses really mean two objects.
        QVERIFY(first != second);
        QVERIFY(!AppLocalizations::delegate.shouldReload(AppLocalizations::delegate));
    }

    // The spy's count is a running total, so each check depends on the steps before it. The
    // language goes from ru to fa, zh, kk and en, with one signal for each change.
    void scopeFollowsTheSettingAndTheSystem() {
        LocalizationScope scope({"de-DE", "ru-RU"});
        QCOMPARE(scope.catalogue().localeName(), "ru");
        // Connected after construction, so the initial selection of ru is not part of the count.
        QSignalSpy changed(&scope, &LocalizationScope::changed);

        scope.setChosenLanguage("fa");
        QCOMPARE(changed.count(), 1);
        QCOMPARE(scope.catalogue().localeName(), "fa");
        QCOMPARE(scope.choice().direction, Qt::RightToLeft);
        QCOMPARE(scope.catalogue().tabServers(), catalogue("fa")->tabServers());

        // Nothing that leaves the language as it is rebuilds the screens.
        scope.setChosenLanguage("fa");
        // With fa chosen, a new system list does not alter the result and sends no signal. The
        // list is remembered all the same: clearing the choice in the next step yields zh from it.
        scope.setSystemLanguages({"zh-TW"});
        QCOMPARE(changed.count(), 1);

        scope.setChosenLanguage(std::nullopt);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(scope.choice(), (LanguageChoice{"zh", Qt::LeftToRight}));

        // No language is chosen now, so the system list takes effect at once: pt-BR is skipped and
        // kk wins.
        scope.setSystemLanguages({"pt-BR", "kk"});
        QCOMPARE(changed.count(), 3);
        QCOMPARE(scope.catalogue().localeName(), "kk");

        // An unsupported choice gives English although the system list still offers kk, and the
        // move from kk to en counts as a change.
        scope.setChosenLanguage("de");
        QCOMPARE(changed.count(), 4);
        QCOMPARE(scope.catalogue().localeName(), "en");
    }

    // of() searches from the object given up through its parents, so the grandchild and the root
    // itself find the catalogue, while an object outside the tree gets null.
    void ofFindsTheCatalogueInstalledAbove() {
        QObject root;
        auto* child = new QObject(&root);
        auto* grandchild = new QObject(child);
        QObject outside;
        {
            LocalizationScope scope({"ru"});
            scope.install(&root);
            QCOMPARE(AppLocalizations::of(grandchild), &scope.catalogue());
            QCOMPARE(AppLocalizations::of(&root), &scope.catalogue());
            QCOMPARE(AppLocalizations::of(&outside), nullptr);

            // No second install() is needed: the next lookup already finds the catalogue of the
            // new language.
            scope.setChosenLanguage("kk");
            QCOMPARE(AppLocalizations::of(grandchild)->localeName(), "kk");
        }
        // A destroyed scope takes its installation with it, so of() answers null again and callers
        // have to reckon with that.
        QCOMPARE(AppLocalizations::of(grandchild), nullptr);
    }

    // Lines of Chinese break between words, as Qt's own line breaker finds the places a line may
    // end; the text reads as before, and a long one still has places to break. A text made of
    // the listed words alone breaks between each two of them.
    void chineseLinesBreakBetweenWords_data() {
        // The words column lists words that must not be split. Where the words joined together
        // equal the text, a break is also required between neighbours, which is why the last word
        // of the camera row carries its full stop.
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("words");
        QTest::addRow("countries in a list")
            << "zh" << QStringLiteral("俄罗斯、伊朗、中国或其他网络受限地区")
            << QStringList{QStringLiteral("俄罗斯"), QStringLiteral("中国"),
                           QStringLiteral("地区")};
        QTest::addRow("a name beside Latin")
            << "zh" << QStringLiteral("Quad9：拦截恶意软件和钓鱼网站")
            << QStringList{QStringLiteral("网站"), QStringLiteral("拦截")};
        QTest::addRow("one word") << "zh" << QStringLiteral("中国")
                                  << QStringList{QStringLiteral("中国")};
        QTest::addRow("Han words only")
            << "zh" << QStringLiteral("拦截恶意软件和钓鱼网站")
            << QStringList{QStringLiteral("拦截"), QStringLiteral("恶意软件"), QStringLiteral("和"),
                           QStringLiteral("钓鱼网站")};
        QTest::addRow("Han words, a noun ending last")
            << "zh" << QStringLiteral("拦截广告和跟踪器")
            << QStringList{QStringLiteral("拦截"), QStringLiteral("广告"), QStringLiteral("和"),
                           QStringLiteral("跟踪器")};
        QTest::addRow("Han words, a noun ending before the full stop")
            << "zh" << QStringLiteral("请连接摄像头。")
            << QStringList{QStringLiteral("请"), QStringLiteral("连接"),
                           QStringLiteral("摄像头。")};
        // Holds a no-break space and a dash, which must come through untouched. The word list is
        // empty because the test returns early for languages other than zh.
        QTest::addRow("Kazakh is left alone")
            << "kk" << QStringLiteral("Иә — Kill\u00A0Switch‑ті қосу") << QStringList{};
    }
    void chineseLinesBreakBetweenWords() {
        QFETCH(QString, language);
        QFETCH(QString, text);
        QFETCH(QStringList, words);
        const QChar joiner(0x2060);
        const QString joined = keepWordsWhole(text, language);
        // Taking the joiners out has to give back the original, so nothing but U+2060 was
        // inserted. The removal works on a copy, since joined is still needed with its joiners.
        QCOMPARE(QString(joined).remove(joiner), text);
        if (language != u"zh") {
            QCOMPARE(joined, text);
            return;
        }
        QList<qsizetype> breaks;
        QTextBoundaryFinder finder(QTextBoundaryFinder::Line, joined);
        // toNextBoundary() returns -1 when there are no more boundaries, which ends the loop. The
        // end of the text is a boundary too but no break between lines, so it is left out.
        for (qsizetype at = finder.toNextBoundary(); at > 0 && at < joined.size();
             at = finder.toNextBoundary()) {
            breaks.append(at);
        }
        for (const QString& word : words) {
            QString pattern;
            for (const QChar c : word) {
                // Allows a joiner after each character, so the word is found whether or not
                // joiners were put inside it.
                pattern += QRegularExpression::escape(QString(c)) + joiner + u'?';
            }
            // Drops the last joiner and its question mark, leaving for 中国 a pattern with one
            // optional joiner between the two characters. The match then ends right after the
            // word's last character.
            pattern.chop(2);
            const QRegularExpressionMatch match = QRegularExpression(pattern).match(joined);
            QVERIFY2(match.hasMatch(), qPrintable(word));
            for (const qsizetype at : breaks) {
                QVERIFY2(
                    at <= match.capturedStart() || at >= match.capturedEnd(),
                    qPrintable(
                        QStringLiteral("%1 breaks at %2 in %3").arg(word).arg(at).arg(joined)));
            }
        }
        if (words.join(QString()) == text) {
            qsizetype end = 0;
            // The last word is left out because it ends with the text, and that position was not
            // collected in breaks.
            for (const QString& word : words.first(words.size() - 1)) {
                end += word.size();
                // Where the word ends in the joined text: as many characters of the text before.
                qsizetype at = 0;
                for (qsizetype read = 0; read < end; ++at) {
                    // A joiner adds 0 and any other character 1, so the walk stops just behind the
                    // character numbered end. If 拦截 holds one joiner, end is 2 and at becomes 3,
                    // the place where the next word starts.
                    read += joined.at(at) != joiner;
                }
                QVERIFY2(breaks.contains(at),
                         qPrintable(QStringLiteral("no break after %1 in %2").arg(word, joined)));
            }
        }
        // Works both ways: a text of up to two characters, such as 中国, must have no break, and a
        // longer one must keep at least one, so that joining never leaves a long line unbreakable.
        QCOMPARE(breaks.isEmpty(), text.size() <= 2);
    }
};

// Starts a QCoreApplication without any GUI, which is enough because the tests create plain
// QObjects and no windows. The moc include after it is needed because the Q_OBJECT class is
// defined in a .cpp file.
QTEST_GUILESS_MAIN(TestAppLocalizations)
#include "tst_app_localizations.moc"
