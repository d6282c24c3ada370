/*
 * Checks the wording of the message catalogues with Qt Test, one rule per test. A test loads a
 * language's catalogue through the fixture, renders messages with probe() and holds the text
 * against a rule, a fixed text, the English catalogue or another message of the same language.
 * Some tests read the JSON sources instead, since those hold plural forms and toolkit entries that
 * a rendered text does not show. Many tests gather violations in a list and check it once at the
 * end, so one run shows the broken keys together.
 */
#include "l10n/app_localizations.h"
#include "l10n/word_wrap.h"
#include "support/message_fixture.h"

#include <QLibraryInfo>
#include <QRegularExpression>
#include <QTest>
#include <QTranslator>

#include <algorithm>
#include <map>

using namespace message_fixture;
using namespace Qt::StringLiterals;

// The rules every translated catalogue keeps. While a language's source is still the placeholder
// copy of the English texts, the rules that only a translation can meet are marked as expected to
// fail, with a note in the output; they pass once the translation is in.
#define EXPECT_FAIL_WHILE_PLACEHOLDER(language)                                                    \
    do {                                                                                           \
        if (isEnglishCopy(language)) {                                                             \
            QEXPECT_FAIL("", qPrintable(placeholderNote(language)), Abort);                        \
        }                                                                                          \
    } while (false)

namespace {

// English is left out because these languages are compared with it, or held to rules from which
// English is exempt.
const QStringList translatedLanguages{"fa", "kk", "ru", "zh"};

QString placeholderNote(const QString& language) {
    // The single arg() call fills both %1 marks, because QString replaces each occurrence of the
    // lowest-numbered mark.
    return QStringLiteral("app_%1.json still holds the English placeholder texts; this rule holds "
                          "once the %1 translation is merged")
        .arg(language);
}

// Joins the violations for a failure message and cuts long lists. With 15 violations the first 12
// are printed, followed by "; ... 15 in all"; with 12 or fewer nothing is added.
QString report(const QStringList& violations) {
    const qsizetype shown = 12;
    QString text = violations.mid(0, shown).join(QStringLiteral("; "));
    if (violations.size() > shown) {
        text += QStringLiteral("; ... %1 in all").arg(violations.size());
    }
    return text;
}

// Runs of digits of one script in a text: ASCII, or Persian (U+06F0 to U+06F9).
QStringList digitRuns(const QString& text, char16_t zero) {
    // A character outside the chosen ten digits closes the current run, so "12.5" read with u'0'
    // gives "12" and "5", and digits of the other script act as separators.
    QStringList runs;
    QString run;
    // The appended space closes a run that reaches the end of the text. Without it the last number
    // of "0–9" would never be added to the list.
    for (const QChar c : text + QChar(u' ')) {
        if (c.unicode() >= zero && c.unicode() <= zero + 9) {
            run += c;
        } else if (!run.isEmpty()) {
            runs.append(run);
            run.clear();
        }
    }
    return runs;
}

// Needs both conditions: Persian digits belong to the Arabic script too but are not letters, so a
// digit beside a joiner does not count as part of a word.
bool isArabicScriptLetter(QChar c) {
    return c.script() == QChar::Script_Arabic && c.isLetter();
}

// The character is invisible in an editor, so it is written by its code.
const QString zwnj(QChar(0x200C));

} // namespace

// Qt Test runs the private slots in order. Where a slot has a partner ending in _data, the partner
// fills a table first and the test then runs once for each row. The names and types of the columns
// must match the QFETCH lines of the test, which are only checked at run time.
class TestTranslations : public QObject {
    Q_OBJECT

private slots:
    void englishWordingKeptOnlyWhereListed_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("count");
        // The counts cover both lists joined in the test. Five keys are common to the languages,
        // as fiveTextsReadTheSameEverywhere pins, so the 7 for Russian means two keys of its own.
        QTest::newRow("fa") << "fa" << 19;
        QTest::newRow("kk") << "kk" << 18;
        QTest::newRow("ru") << "ru" << 7;
        QTest::newRow("zh") << "zh" << 19;
    }
    void englishWordingKeptOnlyWhereListed() {
        QFETCH(QString, language);
        QFETCH(int, count);
        const QStringList expected =
            flaggedKeys("keepEnglish", language) + flaggedKeys("sameInAllLanguages");
        // Pins the size of the list itself, so flagging one more key fails until the row is
        // updated too. It stands before the placeholder mark and must therefore hold for an
        // English copy as well.
        QCOMPARE(expected.size(), count);

        const auto english = catalogue("en");
        const auto translated = catalogue(language);
        QStringList violations;
        // Inside this loop, and the others like it, the loop variable hides the fixture's function
        // member(key).
        for (const AppLocalizationsMember& member : appLocalizationsMembers()) {
            const bool kept = probe(*translated, member) == probe(*english, member);
            // Catches both directions. An unlisted message that equals the English one gives true
            // against false, and a listed message that was translated gives false against true.
            if (kept != expected.contains(member.key)) {
                violations.append(member.key + (kept ? " keeps the English text"
                                                     : " must keep the English text"));
            }
        }
        // The mark applies to the next check only and must stand directly before it. A failure is
        // then recorded as expected and ends the test function, while a check that passes despite
        // the mark is itself reported as a failure.
        EXPECT_FAIL_WHILE_PLACEHOLDER(language);
        QVERIFY2(violations.isEmpty(), qPrintable(report(violations)));
    }

    void fiveTextsReadTheSameEverywhere() {
        // Sorted because the comparison below is by position and the expected names are in
        // alphabetical order.
        QStringList keys = flaggedKeys("sameInAllLanguages");
        keys.sort();
        QCOMPARE(keys,
                 (QStringList{"appTitle", "dns", "dnsCloudflare", "dnsGoogle", "promoCodeHint"}));
        const auto english = catalogue("en");
        // The two lookaheads demand at least one capital letter and one digit, and the rest allows
        // nothing else. "AB12" would match, while "ABCD", "1234" and "ab12" would not.
        QVERIFY(QRegularExpression("^(?=.*[A-Z])(?=.*[0-9])[A-Z0-9]+$")
                    .match(english->promoCodeHint())
                    .hasMatch());
        for (const QString& language : translatedLanguages) {
            const auto translated = catalogue(language);
            for (const QString& key : keys) {
                // Carries no placeholder mark, since a copy of the English texts meets this rule
                // already.
                QCOMPARE(probe(*translated, member(key)), probe(*english, member(key)));
            }
        }
    }

    // The product name stays "Tavrik" in Latin letters, in exactly these messages.
    void productNameInLatinLetters_data() { addLanguageRows(); }
    // Sorts the messages into three cases: the one that names the log file, those that must name
    // the product, and the rest, which must not mention it in upper or lower case.
    void productNameInLatinLetters() {
        QFETCH(QString, language);
        const QStringList named{"appTitle",
                                "scanQrInvalid",
                                "scanQrHint",
                                "wizardAutoConnectTitle",
                                "wizardAutoConnectBody",
                                "wizardAutostartTitle",
                                "wizardAutostartBody",
                                "passphraseFileBody",
                                "noNetworkPermission",
                                "biometricConnectReason",
                                "lockUnlockReason",
                                "helpTlsFingerprintBody",
                                "helpAppLockBody",
                                "helpAutostartBody",
                                "helpAutoConnectBody"};
        const auto translated = catalogue(language);
        QStringList violations;
        for (const AppLocalizationsMember& member : appLocalizationsMembers()) {
            const QString text = probe(*translated, member);
            const bool mentions = text.contains(QStringLiteral("tavrik"), Qt::CaseInsensitive);
            // Tested before the other cases because it contains "tavrik" only as part of a file
            // name. In the last branch it would be reported as naming the product.
            if (member.key == "supportAttachLogsDescDesktop") {
                if (!text.contains(QStringLiteral("tavrik.log"))) {
                    violations.append(member.key + " must name tavrik.log");
                }
            } else if (named.contains(member.key)) {
                const qsizetype times = member.key == "noNetworkPermission" ? 2 : 1;
                // The count respects case, unlike the search above, so a listed message that
                // writes "TAVRIK" or a transliteration counts 0 and is reported.
                if (text.count(QStringLiteral("Tavrik")) != times) {
                    violations.append(member.key + " must write Tavrik " + QString::number(times) +
                                      " time(s)");
                }
            } else if (mentions) {
                violations.append(member.key + " must not name the product");
            }
        }
        QVERIFY2(violations.isEmpty(), qPrintable(report(violations)));
    }

    void persianOrthographyUsesZeroWidthNonJoiner() {
        const auto persian = catalogue("fa");
        // Finds می or نمی standing alone before a space. The leading group requires the start of
        // the text, a space, « or an opening bracket, so a word that merely ends in these letters,
        // such as عمومی, is not taken for the prefix.
        const QRegularExpression spacedPrefix(QStringLiteral("(?:^|[\\s«(])(ن?می) "));
        // Finds a plural ending set apart from its noun by a space. The lookahead demands that the
        // ending be a whole word, so a word that only begins with the same letters, such as هاست,
        // does not match.
        const QRegularExpression spacedPlural(
            QStringLiteral("[\\x{0600}-\\x{06FF}] (ها|های|هایی)(?=$|[\\s.,،؛:!؟)»])"));
        QStringList violations;
        qsizetype joined = 0;
        for (const AppLocalizationsMember& member : appLocalizationsMembers()) {
            const QString text = probe(*persian, member);
            // Visits each joiner in turn. Starting again at the next position also catches two in
            // a row, since the neighbour of each is then not a letter.
            for (qsizetype at = text.indexOf(zwnj); at >= 0; at = text.indexOf(zwnj, at + 1)) {
                ++joined;
                // The tests for the first and last position come first, because at() may not be
                // called with an index outside the text.
                if (at == 0 || at + 1 == text.size() || !isArabicScriptLetter(text.at(at - 1)) ||
                    !isArabicScriptLetter(text.at(at + 1))) {
                    violations.append(member.key + ": ZWNJ outside a word");
                }
            }
            if (text.contains(spacedPrefix)) {
                violations.append(member.key + ": the prefix می is split off by a space");
            }
            if (text.contains(spacedPlural)) {
                violations.append(member.key + ": the plural ها is split off by a space");
            }
        }
        // A text without any joiner passes the check above untested, so finding none in the whole
        // catalogue is a violation too. It is put at the front so that report() cannot cut it off
        // after twelve entries.
        if (joined == 0) {
            violations.prepend(QStringLiteral("no Persian text uses the zero-width non-joiner"));
        }
        EXPECT_FAIL_WHILE_PLACEHOLDER("fa");
        QVERIFY2(violations.isEmpty(), qPrintable(report(violations)));
    }

    // Rejects the Arabic yeh (U+064A), kaf (U+0643) and digits (U+0660 to U+0669). Persian has its
    // own code points for them, U+06CC, U+06A9 and U+06F0 to U+06F9, and some look the same on
    // screen. An English copy has none of the rejected characters, so no placeholder mark is
    // needed.
    void persianLettersAndDigitsAreNeverArabic() {
        const auto persian = catalogue("fa");
        for (const AppLocalizationsMember& member : appLocalizationsMembers()) {
            const QString text = probe(*persian, member);
            for (const QChar c : text) {
                const char16_t u = c.unicode();
                // Stops at the first bad character and names it by its code, padded to four
                // digits, for example "U+064A", because the glyph alone would not tell the reader
                // which letter it is.
                QVERIFY2(u != 0x064A && u != 0x0643 && !(u >= 0x0660 && u <= 0x0669),
                         qPrintable(member.key +
                                    QStringLiteral(": U+%1").arg(u, 4, 16, QChar(u'0')).toUpper()));
            }
        }
    }

    void persianFixedNumbersUsePersianDigits() {
        // Maps a message to the numbers that are written into its text. Each must appear as a run
        // of its own, and the order within the text does not matter.
        const std::map<QString, QStringList> numbers{
            {"lockPinFormatError", {"۴", "۶"}},
            {"lockPinSetHint", {"۴", "۶"}},
            {"lockChangePinDesc", {"۴", "۶"}},
            {"passwordTooWeak", {"۸"}},
            {"amPasswordTooShort", {"۸"}},
            {"statsPeriod1d", {"۱"}},
            {"statsPeriod7d", {"۷"}},
            {"statsPeriod30d", {"۳۰"}},
            {"statsPeriod90d", {"۹۰"}},
            {"lockPolicy1m", {"۱"}},
            {"lockPolicy5m", {"۵"}},
            {"lockPolicy15m", {"۱۵"}},
            {"lcSentNotice", {"۱۵"}},
            {"psuIntroBody", {"۵"}},
            {"trialWithheldDeviceReused", {"۳"}},
            {"trialWithheldGeneric", {"۳"}},
            {"supportAttachLogsDescDesktop", {"۵۰۰"}},
            {"referralCodeInvalidFormat", {"۴", "۳۲"}},
        };
        const auto persian = catalogue("fa");
        QStringList violations;
        for (const auto& [key, expected] : numbers) {
            const QString text = probe(*persian, member(key));
            const QStringList persianRuns = digitRuns(text, u'\x06F0');
            for (const QString& number : expected) {
                // Compares whole runs, not parts of the text: a message that says ۳۰ does not
                // satisfy an expected ۳.
                if (!persianRuns.contains(number)) {
                    violations.append(key + " lacks " + number);
                }
            }
            // The one technical value among them: the character range keeps ASCII digits.
            const bool range = key == "referralCodeInvalidFormat";
            const QStringList asciiRuns = digitRuns(text, u'0');
            // Allows no ASCII digit in these messages, except in the one with the character range.
            // There the runs must be exactly "0" and "9", and the two must be joined by an en
            // dash.
            if (asciiRuns != (range ? QStringList{"0", "9"} : QStringList{}) ||
                (range && !text.contains(QStringLiteral("0–9")))) {
                violations.append(key + " has ASCII digits " + asciiRuns.join(','));
            }
        }
        EXPECT_FAIL_WHILE_PLACEHOLDER("fa");
        QVERIFY2(violations.isEmpty(), qPrintable(report(violations)));
    }

    // The counterpart of persianFixedNumbersUsePersianDigits: addresses and protocol names are
    // written the same in each language, so their digits must not be turned into Persian ones.
    void persianTechnicalValuesKeepAsciiDigits_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("values");
        QTest::newRow("dnsCloudflare") << "dnsCloudflare" << QStringList{"1.1.1.1"};
        QTest::newRow("dnsGoogle") << "dnsGoogle" << QStringList{"8.8.8.8"};
        QTest::newRow("dnsQuad9") << "dnsQuad9" << QStringList{"Quad9", "9.9.9.9"};
        QTest::newRow("dnsAdguard") << "dnsAdguard" << QStringList{"94.140.14.14"};
        QTest::newRow("dnsCustomHint") << "dnsCustomHint" << QStringList{"1.1.1.1"};
        QTest::newRow("disableIPv6") << "disableIPv6" << QStringList{"IPv6"};
        QTest::newRow("disableIPv6Desc") << "disableIPv6Desc" << QStringList{"IPv6"};
        QTest::newRow("helpDisableIpv6Body") << "helpDisableIpv6Body" << QStringList{"IPv6"};
        QTest::newRow("helpVpnModeBody") << "helpVpnModeBody" << QStringList{"SOCKS5"};
        QTest::newRow("helpVpnModeWhen") << "helpVpnModeWhen" << QStringList{"SOCKS5"};
        QTest::newRow("helpDnsWhen") << "helpDnsWhen" << QStringList{"Quad9"};
        QTest::newRow("wizardDnsQuad9") << "wizardDnsQuad9" << QStringList{"Quad9"};
        QTest::newRow("helpSystemKillSwitchWhen")
            << "helpSystemKillSwitchWhen" << QStringList{"P2P"};
    }
    void persianTechnicalValuesKeepAsciiDigits() {
        QFETCH(QString, key);
        QFETCH(QStringList, values);
        const QString text = probe(*catalogue("fa"), member(key));
        for (const QString& value : values) {
            QVERIFY2(text.contains(value), qPrintable(key + " lacks " + value + ": " + text));
        }
    }

    // A word a language keeps for one meaning: a clash with another meaning on the same screens
    // misleads (a no-logs promise read as "no reports"), so it appears only in the listed keys.
    void termsKeepTheirMeaning_data() {
        // An empty onlyIn list means that the word may not appear in any message of that language.
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QStringList>("onlyIn");
        QTest::newRow("fa report is not a log") << "fa"
                                                << "گزارش" << QStringList{};
        QTest::newRow("fa a bank's account number") << "fa"
                                                    << "شماره حساب" << QStringList{};
        QTest::newRow("fa finger print is biometric only")
            << "fa"
            << "اثر انگشت" << QStringList{"lockBiometricDesc", "biometricConnectDesc"};
        QTest::newRow("fa firewall") << "fa"
                                     << "دیوار آتش" << QStringList{};
        QTest::newRow("fa law is not a routing rule")
            << "fa"
            << "قانون" << QStringList{"deleteAccountConfirmBody"};
        QTest::newRow("zh one word for blocking") << "zh"
                                                  << "屏蔽" << QStringList{};
        QTest::newRow("fa one spelling of permission") << "fa"
                                                       << "اجازهٔ" << QStringList{};
        QTest::newRow("zh days counted in digits") << "zh"
                                                   << "三天" << QStringList{};
        QTest::newRow("ru a server is not a node") << "ru"
                                                   << "узел" << QStringList{};
        QTest::newRow("ru past due is not unpaid") << "ru"
                                                   << "НЕ ОПЛАЧЕНА" << QStringList{};
        QTest::newRow("fa laws are not routing rules either") << "fa"
                                                              << "قوانین" << QStringList{};
        QTest::newRow("zh writes no English dash") << "zh"
                                                   << "——" << QStringList{};
        QTest::newRow("kk Windows names its settings otherwise")
            << "kk"
            << "Баптаулар → Қолданбалар" << QStringList{};
    }
    void termsKeepTheirMeaning() {
        QFETCH(QString, language);
        QFETCH(QString, word);
        QFETCH(QStringList, onlyIn);
        const auto translated = catalogue(language);
        QStringList found;
        for (const AppLocalizationsMember& member : appLocalizationsMembers()) {
            // Matches the word anywhere in the text, also inside a longer word, and respects case.
            // "НЕ ОПЛАЧЕНА" is therefore only found in capitals.
            if (probe(*translated, member).contains(word)) {
                found.append(member.key);
            }
        }
        // Compares by position, so a row must list its keys in the order of
        // appLocalizationsMembers(). A listed key whose text no longer has the word fails as well,
        // which keeps the lists from going stale.
        QVERIFY2(found == onlyIn, qPrintable(found.join(QStringLiteral(", "))));
    }

    // A text that sends the user to a control names it by the label the control shows.
    void textsNameTheLabelsOfTheirControls_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("label");
        // Each pair is a message and the label it must quote. localAuthNoLockBody sends the user
        // to a tab and on to an entry, so it has one pair for each label.
        const std::pair<const char*, const char*> everywhere[] = {
            {"linkDeviceExplain", "lgScanQr"},   {"biometricRequiredCanceled", "retry"},
            {"rtNoRules", "rtAddRule"},          {"localAuthNoLockBody", "tabSettings"},
            {"localAuthNoLockBody", "security"}, {"helpDnsWhen", "dnsCustom"},
        };
        for (const QString& language : languages()) {
            for (const auto& [key, label] : everywhere) {
                QTest::addRow("%s %s", qPrintable(language), key) << language << key << label;
            }
        }
        // The account file's English text names a wording of its own.
        for (const QString& language : translatedLanguages) {
            QTest::addRow("%s passphraseFileBody", qPrintable(language))
                << language << "passphraseFileBody"
                << "lgPassphrase";
        }
    }
    // Both texts come from the same catalogue and the label must appear letter for letter.
    // Rewording a button therefore fails here until the messages that mention it follow, and an
    // inflected or differently capitalised form does not count.
    void textsNameTheLabelsOfTheirControls() {
        QFETCH(QString, language);
        QFETCH(QString, key);
        QFETCH(QString, label);
        const auto translated = catalogue(language);
        const QString text = probe(*translated, member(key));
        const QString shown = probe(*translated, member(label));
        QVERIFY2(text.contains(shown), qPrintable(text + " | " + shown));
    }

    // A hyphen that joins a Latin word or a number to the next word ("QR-код", "Kill Switch-ті")
    // is the non-breaking one, so a line never ends on "QR-".
    void latinJoinsWithANonBreakingHyphen_data() { addLanguageRows({"kk", "ru"}); }
    void latinJoinsWithANonBreakingHyphen() {
        QFETCH(QString, language);
        // Matches the ordinary hyphen only when it touches a Latin letter or digit before it and a
        // non-space after it. "QR-код" and "Wi-Fi" are caught, a dash between spaces is not, and
        // U+2011 never matches.
        const QRegularExpression breaking(QStringLiteral("[A-Za-z0-9]-\\S"));
        QStringList violations;
        // Reads the source and not the rendered texts, so that each plural form is covered without
        // having to find a count that selects it. The Json that source() returns must outlive the
        // loop, because items() only refers to it.
        for (const auto& [key, value] : source(language).items()) {
            // A plural message is an object, on which get<std::string>() would throw, so its forms
            // are searched together as dumped text.
            const std::string text = value.is_string() ? value.get<std::string>() : value.dump();
            if (QString::fromStdString(text).contains(breaking)) {
                violations.append(QString::fromStdString(key));
            }
        }
        QVERIFY2(violations.isEmpty(), qPrintable(report(violations)));
    }

    // "Kill Switch" stays one name on one line inside a sentence: a no-break space joins its two
    // words wherever a translation writes it. The message that is the name alone keeps the
    // English text.
    void killSwitchNeverPartsAtALineEnd_data() { addLanguageRows({"kk", "ru", "zh"}); }
    void killSwitchNeverPartsAtALineEnd() {
        QFETCH(QString, language);
        // The class lists just the ordinary space, line feed and tab, at which a line can break.
        // The no-break space U+00A0 is not among them, so the joined spelling passes.
        const QRegularExpression parting(QStringLiteral("Kill[ \\n\\t]+Switch"));
        QStringList violations;
        for (const auto& [key, value] : source(language).items()) {
            if (key == "killSwitch" || !value.is_string()) {
                continue;
            }
            if (QString::fromStdString(value.get<std::string>()).contains(parting)) {
                violations.append(QString::fromStdString(key));
            }
        }
        QVERIFY2(violations.isEmpty(), qPrintable(report(violations)));
    }

    void percentSignOfTheLanguage_data() { addLanguageRows(); }
    // Persian writes the Arabic percent sign U+066A and the other languages write "%". Each must
    // use its own sign and must not contain the other.
    void percentSignOfTheLanguage() {
        QFETCH(QString, language);
        const QString text = catalogue(language)->referralPreviewDiscount(QStringLiteral("12.5"));
        const QChar arabicPercent(0x066A);
        const bool persian = language == "fa";
        // Marked for Persian alone. In the other languages an English copy already has the right
        // sign, so a mark there would turn the passing check into a reported failure.
        if (persian) {
            EXPECT_FAIL_WHILE_PLACEHOLDER(language);
        }
        QVERIFY2(text.contains(persian ? arabicPercent : QChar(u'%')) &&
                     !text.contains(persian ? QChar(u'%') : arabicPercent),
                 qPrintable(text));
    }

    // Kazakh names the total before the current step; the other languages the step first.
    void onboardingProgressOrder_data() { addLanguageRows(); }
    void onboardingProgressOrder() {
        QFETCH(QString, language);
        const QString text = catalogue(language)->onboardingProgress(2, 5);
        // As with the percent sign, only Kazakh is marked: the English order already meets the
        // rule that the other languages follow.
        if (language == "kk") {
            EXPECT_FAIL_WHILE_PLACEHOLDER(language);
            QCOMPARE(text, QStringLiteral("5\u00A0қадамның 2\u2011сі"));
        } else {
            // Step and total are different digits so that their positions show the order. If a
            // language wrote neither in ASCII digits, both searches would give -1 and the check
            // would fail.
            QVERIFY2(text.indexOf(u'2') < text.indexOf(u'5'), qPrintable(text));
        }
    }

    // The Kazakh step takes the possessive ending of the word its number is read with: -сы/-сі
    // after a vowel (екі, алты, жеті, жиырма), -ы/-і after a consonant, back or front by that
    // word's vowels. Rows for every last digit, every ten, and the hundreds and thousands where
    // the last word changes.
    void kazakhStepEndingFollowsTheNumber_data() {
        QTest::addColumn<qint64>("step");
        QTest::addColumn<QString>("ending");
        // The ending follows the last word spoken, not the last digit. 1000 ends in мың and takes
        // -ы, 1100 ends in жүз and takes -і, 16 ends in алты and takes -сы. The row for -2 expects
        // the same ending as 2, so the sign must not change the choice.
        const std::pair<qint64, const char16_t*> rows[] = {
            {0, u"і"},    {1, u"і"},       {2, u"сі"},  {3, u"і"},   {4, u"і"},    {5, u"і"},
            {6, u"сы"},   {7, u"сі"},      {8, u"і"},   {9, u"ы"},   {10, u"ы"},   {11, u"і"},
            {16, u"сы"},  {19, u"ы"},      {20, u"сы"}, {22, u"сі"}, {30, u"ы"},   {40, u"ы"},
            {50, u"і"},   {60, u"ы"},      {70, u"і"},  {80, u"і"},  {90, u"ы"},   {99, u"ы"},
            {100, u"і"},  {101, u"і"},     {110, u"ы"}, {200, u"і"}, {1000, u"ы"}, {1001, u"і"},
            {1100, u"і"}, {1000000, u"ы"}, {-2, u"сі"},
        };
        for (const auto& [step, ending] : rows) {
            QTest::addRow("%lld", step) << step << QString::fromUtf16(ending);
        }
    }
    void kazakhStepEndingFollowsTheNumber() {
        QFETCH(qint64, step);
        QFETCH(QString, ending);
        const QString text = catalogue("kk")->onboardingProgress(step, 5);
        // The total stays 5 in each row, even for larger steps, since only the ending of the step
        // is under test. For step 16 the text is "5 қадамның 16‑сы", with a no-break space after
        // the 5 and a non-breaking hyphen before the ending.
        QCOMPARE(text, u"5\u00A0қадамның "_s + QString::number(step) + QChar(0x2011) + ending);
    }

    void quotesAroundInsertedNames_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("key");
        for (const QString& language : languages()) {
            for (const char* key : {"sessionRevokeBody", "deviceRevokeBody"}) {
                QTest::addRow("%s %s", qPrintable(language), key) << language << key;
            }
        }
    }
    void quotesAroundInsertedNames() {
        QFETCH(QString, language);
        QFETCH(QString, key);
        const AppLocalizationsMember& body = member(key);
        // The inserted name is taken to be the first parameter, so both messages must have at
        // least one. probe() must put the same sentinel text into the message, which the check on
        // its position confirms.
        const QString name = sentinelText(body.parameters.constFirst().name);
        const QString text = probe(*catalogue(language), body);
        const qsizetype at = text.indexOf(name);
        QVERIFY(at >= 0);
        // A name at the very start has no character before it. One at the very end gives an empty
        // string below, because mid() past the end returns nothing.
        const QString before = at > 0 ? text.mid(at - 1, 1) : QString();
        const QString after = text.mid(at + name.size(), 1);
        if (language == "ru" || language == "zh") {
            EXPECT_FAIL_WHILE_PLACEHOLDER(language);
            const QString expected =
                language == "ru" ? QStringLiteral("«»") : QStringLiteral("「」");
            // Both neighbours are compared as one string, so a missing quote on either side, or a
            // pair of another style, fails.
            QCOMPARE(before + after, expected);
        } else {
            const QString quotes = QStringLiteral("\"'«»“”„‘’「」『』");
            // The separate test for an empty neighbour is needed because contains() is true for an
            // empty string. Without it a name at the edge of the text would count as quoted.
            QVERIFY2(!quotes.contains(before) || before.isEmpty(), qPrintable(text));
            QVERIFY2(!quotes.contains(after) || after.isEmpty(), qPrintable(text));
        }
    }

    // Ending a session that has no name inserts the catalogue's own name for it into the
    // confirmation, which may not repeat the noun the sentence already names it by
    // ("Белгісіз сеанс сеансы").
    void unnamedSessionIsNotNamedTwice_data() { addLanguageRows(); }
    void unnamedSessionIsNotNamedTwice() {
        QFETCH(QString, language);
        const auto translated = catalogue(language);
        const QString text = translated->sessionRevokeBody(translated->sessionUnknown());
        // Cuts the text at anything that is not a letter, so quotes and punctuation around the
        // inserted name do not hide a repetition. A zero-width non-joiner also cuts, which splits
        // a Persian word at its joint.
        static const QRegularExpression letters(u"[^\\p{L}]+"_s);
        const QStringList words = text.toLower().split(letters, Qt::SkipEmptyParts);
        for (qsizetype i = 1; i < words.size(); ++i) {
            // Of two words of equal length the earlier one is taken as the shorter, so an exact
            // repetition is caught too.
            const QString& shorter =
                words.at(i - 1).size() <= words.at(i).size() ? words.at(i - 1) : words.at(i);
            // Compares addresses, not texts, to learn which of the two was chosen, because the
            // words may be equal.
            const QString& longer = &shorter == &words.at(i) ? words.at(i - 1) : words.at(i);
            // In "Белгісіз сеанс сеансы" the five letters of "сеанс" begin "сеансы", so the check
            // fails. Words under four letters are ignored, as short particles often begin the next
            // word by chance.
            QVERIFY2(shorter.size() < 4 || !longer.startsWith(shorter), qPrintable(text));
        }
    }

    // The abbreviation stays the same after any number, whereas the full word changes between
    // день, дня and дней. These messages therefore need no plural forms.
    void russianDayCountsUseTheAbbreviation() {
        const auto russian = catalogue("ru");
        QStringList violations;
        for (const char* key : {"promoSuccessDays", "trialBannerDaysLeft", "trialStatusBody",
                                "subscriptionExpiringWarning", "subscriptionBannerExpiringSoon"}) {
            const QString text = probe(*russian, member(key));
            if (!text.contains(QStringLiteral("дн."))) {
                violations.append(QString::fromLatin1(key) + ": " + text);
            }
        }
        EXPECT_FAIL_WHILE_PLACEHOLDER("ru");
        QVERIFY2(violations.isEmpty(), qPrintable(report(violations)));
    }

    // Line breaks only in the two multi-line texts, with empty lines and inserted values where
    // English has them.
    void lineBreaksOnlyInTheTwoTexts_data() { addLanguageRows(); }
    void lineBreaksOnlyInTheTwoTexts() {
        QFETCH(QString, language);
        const auto english = catalogue("en");
        const auto translated = catalogue(language);
        QStringList broken;
        for (const AppLocalizationsMember& member : appLocalizationsMembers()) {
            const QString text = probe(*translated, member);
            // A carriage return would survive the split at line feeds and make a blank line look
            // filled in the comparison below.
            QVERIFY2(!text.contains(u'\r'), qPrintable(member.key));
            if (text.contains(u'\n')) {
                broken.append(member.key);
                const QStringList lines = text.split(u'\n');
                const QStringList englishLines = probe(*english, member).split(u'\n');
                // Must come before the loop, which uses one index for both lists. A translation
                // with more lines than English stops here and never reads past the end.
                QCOMPARE(lines.size(), englishLines.size());
                for (qsizetype i = 0; i < lines.size(); ++i) {
                    QCOMPARE(lines.at(i).isEmpty(), englishLines.at(i).isEmpty());
                }
            }
        }
        // The two keys stand in the order of appLocalizationsMembers(), in which the loop found
        // them, and not in alphabetical order.
        QCOMPARE(broken, (QStringList{"rtModeWarnBody", "passphraseFileBody"}));
        // Outside the loop member is the fixture's lookup function again. The list is counted from
        // 0, so the account number belongs on the third line and the passphrase on the fourth.
        const QStringList file = probe(*translated, member("passphraseFileBody")).split(u'\n');
        QVERIFY(file.at(2).contains(sentinelText("accountNumber")));
        QVERIFY(file.at(3).contains(sentinelText("passphrase")));
    }

    // The count and its word are one unit on a line: a no-break space joins them.
    void deviceCountPluralForms_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("expected");
        // Adds one row for each count and builds the expected text from the number, a no-break
        // space and the word, for example "21", U+00A0 and "устройство".
        const auto rows = [](const char* language, std::initializer_list<qint64> counts,
                             const QString& word) {
            for (const qint64 count : counts) {
                QTest::addRow("%s %lld", language, static_cast<long long>(count))
                    << QString::fromLatin1(language) << count
                    << QString::number(count) + QChar(0x00A0) + word;
            }
        };
        rows("ru", {1, 21}, QStringLiteral("устройство"));
        rows("ru", {2, 3, 4, 22}, QStringLiteral("устройства"));
        // 11, 12 and 14 belong here although they end in 1, 2 and 4: Russian chooses by the last
        // two digits for the teens. 21 and 22 go back to the forms of 1 and 2.
        rows("ru", {0, 5, 11, 12, 14, 25}, QStringLiteral("устройств"));
        // Chinese, Persian and Kazakh keep the noun unchanged after a number, so one word serves
        // each count, 1 included.
        rows("zh", {0, 1, 2, 5, 21}, QStringLiteral("台设备"));
        rows("fa", {0, 1, 2, 5, 21}, QStringLiteral("دستگاه"));
        rows("kk", {0, 1, 2, 5, 21}, QStringLiteral("құрылғы"));
    }
    void deviceCountPluralForms() {
        QFETCH(QString, language);
        QFETCH(qint64, count);
        QFETCH(QString, expected);
        EXPECT_FAIL_WHILE_PLACEHOLDER(language);
        QCOMPARE(withoutWordJoiners(catalogue(language)->deviceCountLabel(count)), expected);
    }

    void russianPluralSourceHasEveryCategory() {
        // Checks the source because the whole counts in deviceCountPluralForms never reach
        // "other", which Russian uses for fractions. The reference points into the Json that
        // source() returns, so that object must stay alive until the end of the test.
        const Json& forms = source("ru").at("deviceCountLabel");
        // The JSON library reads a list of pairs that each begin with a string as an object, so
        // this is the same shape as the source entry.
        const Json expected = {{"one", "{count} устройство"},
                               {"few", "{count} устройства"},
                               {"many", "{count} устройств"},
                               {"other", "{count} устройства"}};
        EXPECT_FAIL_WHILE_PLACEHOLDER("ru");
        QCOMPARE(QString::fromStdString(forms.dump()), QString::fromStdString(expected.dump()));
    }

    // Keys that share an English text but not their translations.
    void namedDivergences_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("keys");
        // Holds the number of different texts among the keys. The texts column adds the exact
        // wording in the order of the keys, and an empty list there means that only the number is
        // checked.
        QTest::addColumn<int>("distinct");
        QTest::addColumn<QStringList>("texts");
        const QStringList signIn{"tabSignIn", "lgSignIn", "lcSignIn", "pliSignIn"};
        const QStringList passphrase{"lgPassphrase", "pliPassphrase", "psuPassphrase",
                                     "amPassphrase"};
        QTest::newRow("ru sign in")
            << "ru" << signIn << 2 << QStringList{"Вход", "Войти", "Войти", "Войти"};
        QTest::newRow("kk passphrase") << "kk" << passphrase << 3 << QStringList{};
        QTest::newRow("ru passphrase") << "ru" << passphrase << 2 << QStringList{};
        QTest::newRow("zh passphrase") << "zh" << passphrase << 2 << QStringList{};
        QTest::newRow("kk email") << "kk" << QStringList{"amEmailLabel", "lcEmail"} << 2
                                  << QStringList{};
        QTest::newRow("ru email") << "ru" << QStringList{"amEmailLabel", "lcEmail"} << 2
                                  << QStringList{};
    }
    void namedDivergences() {
        QFETCH(QString, language);
        QFETCH(QStringList, keys);
        QFETCH(int, distinct);
        QFETCH(QStringList, texts);
        const auto translated = catalogue(language);
        QStringList actual;
        for (const QString& key : keys) {
            actual.append(probe(*translated, member(key)));
        }
        // Duplicates are removed from a copy, because the original order is still needed for the
        // exact comparison. The Russian sign-in texts have four entries, of which "Вход" and
        // "Войти" remain, which makes 2.
        QStringList unique = actual;
        unique.removeDuplicates();
        EXPECT_FAIL_WHILE_PLACEHOLDER(language);
        QVERIFY2(unique.size() == distinct && (texts.isEmpty() || actual == texts),
                 qPrintable(actual.join(QStringLiteral(" | "))));
    }

    // Keys whose texts are another key's in every language.
    void sharedTextsStayIdentical_data() { addLanguageRows(); }
    void sharedTextsStayIdentical() {
        QFETCH(QString, language);
        // Each pair is compared within one language, so changing one of the two texts in a source
        // means changing the other as well.
        const std::pair<const char*, const char*> pairs[] = {
            {"linkDeviceTileTitle", "linkDeviceTitle"},
            {"accLoginMethods", "amTitle"},
            {"authErrorServerUrlMissing", "psuErrorServerUrlMissing"},
            {"authErrorNetwork", "psuErrorNetwork"},
            {"authErrorServer", "psuErrorServer"},
            {"ticketAuthorSupport", "support"},
            {"settingsTitle", "tabSettings"},
            {"referralCopied", "copied"},
            {"trialPromoButton", "trialPromoHint"},
            {"trialPromoApply", "promoApply"},
            {"referralInvitedPending", "referralStatsPending"},
            {"deleteAccountConfirmButton", "amDetach"},
        };
        const auto translated = catalogue(language);
        for (const auto& [key, other] : pairs) {
            QCOMPARE(probe(*translated, member(key)), probe(*translated, member(other)));
        }
        // English is exempt: its deviceRevokeConfirm is held to "Remove" by
        // toolkitLabelsWinOverTheSources.
        if (language != "en") {
            QCOMPARE(translated->deviceRevokeConfirm(), translated->amDetach());
        }
    }

    // The toolkit's wording stands whatever a language's source says for these keys.
    void toolkitLabelsWinOverTheSources() {
        // Pins the set of flagged keys first, so that a key cannot gain or lose the flag without
        // an edit here.
        QStringList flagged = flaggedKeys("toolkitLabel");
        flagged.sort();
        QCOMPARE(flagged,
                 (QStringList{"amDetach", "closeLabel", "copyLabel", "deleteAccountConfirmButton",
                              "deviceRevokeConfirm", "licenses", "onboardingBack"}));
        const Json& table = sourceFile("toolkit_labels.json");
        // Goes through each language listed for a key in the table and expects the finished
        // catalogue to show the table's text.
        for (const auto& [key, entry] : table.items()) {
            for (const auto& [language, text] : entry.at("texts").items()) {
                const auto translated = catalogue(QString::fromStdString(language));
                QCOMPARE(probe(*translated, member(QString::fromStdString(key))),
                         QString::fromStdString(text.get<std::string>()));
            }
        }
        QCOMPARE(catalogue("en")->deviceRevokeConfirm(), QStringLiteral("Remove"));
        QCOMPARE(catalogue("en")->licenses(), QStringLiteral("Licenses"));
    }

    void toolkitLabelsAreQtsOwnWording_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("context");
        QTest::addColumn<QString>("sourceText");
        QTest::addColumn<QString>("text");
        for (const auto& [key, entry] : sourceFile("toolkit_labels.json").items()) {
            // An entry without a Qt context has no counterpart in Qt's own translations, so there
            // is nothing to compare it with.
            if (!entry.contains("qtContext")) {
                continue;
            }
            // Lists the languages whose text for this entry was not taken from Qt. They get no
            // row, since a comparison with Qt's wording would not apply to them. An entry without
            // the list counts as having none.
            const Json handWritten = entry.value("handWritten", Json::array());
            const QString context = QString::fromStdString(entry.at("qtContext"));
            const QString sourceText = QString::fromStdString(entry.at("qtSource"));
            // Read for each entry that has a Qt context, even when no English row follows. The key
            // must therefore exist in the English source as a plain string, or at() or get()
            // throws.
            const QString english = QString::fromStdString(source("en").at(key).get<std::string>());
            if (entry.value("appliesToEnglish", false)) {
                QTest::addRow("%s en", key.c_str()) << "en" << context << sourceText << english;
            }
            for (const auto& [language, text] : entry.at("texts").items()) {
                if (std::find(handWritten.begin(), handWritten.end(), language) ==
                    handWritten.end()) {
                    QTest::addRow("%s %s", key.c_str(), language.c_str())
                        << QString::fromStdString(language) << context << sourceText
                        << QString::fromStdString(text.get<std::string>());
                }
            }
        }
    }
    void toolkitLabelsAreQtsOwnWording() {
        QFETCH(QString, language);
        QFETCH(QString, context);
        QFETCH(QString, sourceText);
        QFETCH(QString, text);
        // For English the source text is itself Qt's wording, so no translation file is loaded.
        QString wording = sourceText;
        if (language != "en") {
            QTranslator qt;
            // Qt ships its simplified Chinese texts as zh_CN, while the catalogues here call the
            // language zh.
            const QString file =
                QStringLiteral("qtbase_") + (language == "zh" ? "zh_CN" : language);
            // Without Qt's files the row is skipped and not failed, so on such a system only the
            // English rows really compare anything.
            if (!qt.load(file, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
                QSKIP("Qt's own translations (qt6-translations-l10n) are not installed");
            }
            // The translator is asked directly and never installed in the application. It returns
            // a null string for a text it does not know, so a context or source text that Qt no
            // longer has shows up as a mismatch below.
            wording = qt.translate(qPrintable(context), qPrintable(sourceText));
        }
        // Menu wordings carry a keyboard accelerator ("&Copy", "复制(&C)") that a label drops.
        wording.remove(QRegularExpression(QStringLiteral("\\(&\\w\\)"))).remove(u'&');
        // The bracketed form has to be removed before the single "&". In "复制(&C)" the other order
        // would leave "复制(C)", while now "复制" remains and "&Copy" becomes "Copy".
        QCOMPARE(wording, text);
    }
};

// Starts the tests with a QCoreApplication and no GUI, so they run without a display. The moc file
// has to be included after it because the class with Q_OBJECT is declared in a source file.
QTEST_GUILESS_MAIN(TestTranslations)
#include "tst_translations.moc"
