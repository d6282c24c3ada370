// Where a wrapped catalogue text may end a line: a number and the word it counts, an abbreviation
// and its noun, and what each language's typesetting binds (a short Russian word and its
// neighbour, a dash and the word before it, a question particle and its verb) stay on one line at
// every width of a word-wrapped label, while the places between sentences and English texts keep
// their breaks.

#include "l10n/app_localizations.h"
#include "support/message_fixture.h"
#include "toolkit/app_fonts.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTextLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// The lines of a word-wrapped plain label, each as the text positions it starts at, laid out as the
// label draws its text: its font, the width of its contents, breaks between words.
QList<int> lineStarts(const QLabel& label) {
    QTextLayout layout(label.text(), label.font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    option.setTextDirection(label.text().isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    layout.setTextOption(option);
    layout.beginLayout();
    QList<int> starts;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(label.contentsRect().width());
        starts.append(line.textStart());
    }
    layout.endLayout();
    return starts;
}

// The widths, narrowest first, at which `phrase` of the label's text starts on one line and ends
// on another.
QList<int> widthsThatPart(QLabel& label, const QString& phrase) {
    const QString plain = QString(label.text()).replace(QChar(0x00A0), u' ');
    const qsizetype at = plain.indexOf(phrase);
    if (at < 0) {
        return {-1};
    }
    const qsizetype end = at + phrase.size();
    const int narrowest = int(std::ceil(label.fontMetrics().horizontalAdvance(phrase))) + 1;
    const int widest = int(std::ceil(label.fontMetrics().horizontalAdvance(label.text()))) + 1;
    QList<int> parting;
    for (int width = narrowest; width <= widest; ++width) {
        label.setFixedWidth(width);
        for (const int start : lineStarts(label)) {
            if (start > at && start < end) {
                parting.append(width);
            }
        }
    }
    return parting;
}

} // namespace

class TestLineEnds : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { loadApplicationFonts(); }

    void unitsStayOnOneLine_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariantList>("arguments");
        QTest::addColumn<QString>("phrase");
        QTest::addColumn<bool>("together");
        const QVariantList none;
        QTest::addRow("ru abbreviation before its noun")
            << u"ru"_s << u"psuIntroWarning"_s << none << u"эл. почту"_s << true;
        QTest::addRow("ru abbreviation in a help text")
            << u"ru"_s << u"amDetachEmailBody"_s << none << u"эл. почту"_s << true;
        QTest::addRow("ru abbreviation in the support form")
            << u"ru"_s << u"supportFormDesc"_s << none << u"эл. почту"_s << true;
        QTest::addRow("ru minutes")
            << u"ru"_s << u"lcSentNotice"_s << none << u"15 минут"_s << true;
        QTest::addRow("ru words") << u"ru"_s << u"psuIntroBody"_s << none << u"5 слов"_s << true;
        QTest::addRow("ru days") << u"ru"_s << u"trialWithheldGeneric"_s << none << u"3 дня"_s
                                 << true;
        QTest::addRow("ru characters")
            << u"ru"_s << u"passwordTooWeak"_s << none << u"8 символов"_s << true;
        QTest::addRow("ru approximate lines")
            << u"ru"_s << u"supportAttachLogsDescDesktop"_s << none << u"~500 строк"_s << true;
        QTest::addRow("ru inserted count") << u"ru"_s << u"subscriptionExpiringWarning"_s
                                           << QVariantList{12} << u"12 дн."_s << true;
        QTest::addRow("kk minutes")
            << u"kk"_s << u"lcSentNotice"_s << none << u"15 минут"_s << true;
        QTest::addRow("kk inserted count")
            << u"kk"_s << u"trialStatusBody"_s << QVariantList{12} << u"12 күн"_s << true;
        QTest::addRow("fa minutes")
            << u"fa"_s << u"lcSentNotice"_s << none << u"\u06F1\u06F5 دقیقه"_s << true;
        QTest::addRow("zh minutes") << u"zh"_s << u"lcSentNotice"_s << none << u"15 分"_s << true;
        QTest::addRow("ru preposition before its word")
            << u"ru"_s << u"autostartDesc"_s << none << u"в систему"_s << true;
        QTest::addRow("ru preposition before a noun")
            << u"ru"_s << u"deleteAccountConfirmBody"_s << none << u"о платежах"_s << true;
        QTest::addRow("ru two-letter preposition")
            << u"ru"_s << u"wizardRegionRestrictiveHint"_s << none << u"от утечек"_s << true;
        QTest::addRow("ru negation")
            << u"ru"_s << u"supportAttachLogsDescDesktop"_s << none << u"не история"_s << true;
        QTest::addRow("ru particle after its word")
            << u"ru"_s << u"amIntro"_s << none << u"Хотя бы"_s << true;
        QTest::addRow("ru dash after its word")
            << u"ru"_s << u"helpDnsWhen"_s << none << u"Google —"_s << true;
        QTest::addRow("kk question particle")
            << u"kk"_s << u"wizardAutoConnectTitle"_s << none << u"қосылсын ба?"_s << true;
        QTest::addRow("kk dash after its word")
            << u"kk"_s << u"helpSystemKillSwitchWhen"_s << none << u"қосыңыз —"_s << true;
        QTest::addRow("zh closing character after a Latin word")
            << u"zh"_s << u"wizardWifiTitle"_s << none << u"Fi 吗"_s << true;
        // A particle leans on the word before it only, and a word of three letters stands alone.
        QTest::addRow("ru after a particle")
            << u"ru"_s << u"amIntro"_s << none << u"бы один"_s << false;
        QTest::addRow("ru word of three letters")
            << u"ru"_s << u"helpDnsWhen"_s << none << u"для скорости"_s << false;
        // A full stop that ends a sentence is no abbreviation: the next sentence starts with a
        // capital and may begin a line.
        QTest::addRow("ru between sentences")
            << u"ru"_s << u"noNetworkPermission"_s << none << u"сети. Включите"_s << false;
        QTest::addRow("en as written")
            << u"en"_s << u"lcSentNotice"_s << none << u"15 minutes"_s << false;
    }
    void unitsStayOnOneLine() {
        QFETCH(QString, language);
        QFETCH(QString, key);
        QFETCH(QVariantList, arguments);
        QFETCH(QString, phrase);
        QFETCH(bool, together);
        const auto catalogue = message_fixture::catalogue(language);
        QLabel label(message_fixture::member(key).call(*catalogue, arguments));
        label.setWordWrap(true);
        const QList<int> parting = widthsThatPart(label, phrase);
        QVERIFY2(parting.value(0) != -1, qPrintable(label.text()));
        if (together) {
            QVERIFY2(parting.isEmpty(),
                     qPrintable(u"parted at %1 px: %2"_s.arg(parting.value(0)).arg(label.text())));
        } else {
            QVERIFY2(!parting.isEmpty(), qPrintable(label.text()));
        }
    }

    // The joins are spaces to whoever reads the text aloud or copies it: no invisible mark is
    // added, and a screen reader's name of the label reads the same words.
    void joinsAreNoBreakSpacesOnly_data() { message_fixture::addLanguageRows({"fa", "kk", "ru"}); }
    void joinsAreNoBreakSpacesOnly() {
        QFETCH(QString, language);
        const auto catalogue = message_fixture::catalogue(language);
        const QString text = catalogue->lcSentNotice();
        for (const QChar c : text) {
            QVERIFY2(c.category() != QChar::Other_Format || c == QChar(0x200C),
                     qPrintable(u"U+%1 in %2"_s.arg(c.unicode(), 4, 16, QChar(u'0')).arg(text)));
        }
        QVERIFY2(text.contains(QChar(0x00A0)), qPrintable(text));
    }
};

QTEST_MAIN(TestLineEnds)
#include "tst_line_ends.moc"
