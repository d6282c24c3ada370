#include "build_config.h"
#include "core/time_text.h"
#include "screens/settings/locale_flag.h"
#include "support/message_fixture.h"
#include "theme/tavrik_theme.h"
#include "toolkit/app_fonts.h"
#include "util/country_names.h"
#include "util/day_count.h"
#include "util/qr_links.h"
#include "util/relative_time.h"
#include "util/server_config_link.h"

#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QSet>
#include <QTest>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>
#include <numbers>
#include <optional>

using namespace Qt::StringLiterals;
using std::chrono::days;
using std::chrono::hours;
using std::chrono::microseconds;
using std::chrono::minutes;
using std::chrono::seconds;

using OptionalText = std::optional<QString>;
Q_DECLARE_METATYPE(OptionalText)
Q_DECLARE_METATYPE(QrScanMode)

namespace {

// The codes with a name of their own, in the order the location list documents them.
const QStringList kNamedCountries{
    "DE", "NL", "FR", "GB", "IE", "SE", "NO", "FI", "DK", "PL", "CZ", "AT", "CH", "ES", "PT", "IT",
    "BE", "LU", "EE", "LV", "LT", "RO", "BG", "HU", "SK", "SI", "HR", "RS", "MD", "UA", "GR", "US",
    "CA", "MX", "JP", "KR", "SG", "HK", "TW", "TH", "VN", "ID", "PH", "MY", "IN", "AU", "NZ", "AE",
    "SA", "TR", "IL", "EG", "IR", "BR", "AR", "CL", "CO", "ZA", "RU", "BY", "KZ", "AM", "GE", "AZ"};

// --- flags ---------------------------------------------------------------------------------------

// Wide enough that every sampled point lies whole pixels away from the edges the geometry fixes.
constexpr int kSampleWidth = 280;

QImage renderFlag(const QString& code, int width, qreal devicePixelRatio) {
    LocaleFlag flag(code, width);
    QImage image((QSizeF(flag.size()) * devicePixelRatio).toSize(),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    flag.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// The colour at a point given in fractions of the flag's width and height.
QRgb sampleAt(const QImage& image, const QRectF& flag, QPointF fraction) {
    const QPointF logical(flag.left() + fraction.x() * flag.width(),
                          flag.top() + fraction.y() * flag.height());
    const QPointF device = logical * image.devicePixelRatio();
    return image.pixel(int(device.x()), int(device.y()));
}

// A point on a diagonal of the union flag at `along` (0..1 from its top end) moved `across` flag
// heights to the side, in fractions of a 10 × 7 flag.
QPointF onDiagonal(bool fromTopLeft, qreal along, qreal across) {
    const qreal w = 10;
    const qreal h = 7;
    const QPointF start(fromTopLeft ? 0 : w, 0);
    const QPointF end(fromTopLeft ? w : 0, h);
    const QPointF direction = (end - start) / std::hypot(w, h);
    const QPointF normal(-direction.y(), direction.x());
    const QPointF point = start + along * (end - start) + across * h * normal;
    return {point.x() / w, point.y() / h};
}

// The box of the pixels that are nearer white than the fallback tile's slate.
QRect letterInk(const QImage& image) {
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qRed(image.pixel(x, y)) > 0xB0) {
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    return box;
}

// --- times ---------------------------------------------------------------------------------------

Clock::WallTime utc(const char* iso) {
    return *parseIsoTime(QString::fromLatin1(iso));
}

enum class Age { justNow, minutes, hours, days, date };

// An optional text as a failed comparison should show it.
QString describe(const OptionalText& text) {
    return text ? u"\"%1\""_s.arg(*text) : u"none"_s;
}

// The lines of a word-wrapped plain label as it draws them: its text laid out in its font
// across its contents' width.
QStringList drawnLines(const QLabel& label) {
    const QString text = label.text();
    QTextLayout layout(text, label.font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(label.contentsRect().width());
        lines.append(text.mid(line.textStart(), line.textLength()));
    }
    layout.endLayout();
    return lines;
}

} // namespace

Q_DECLARE_METATYPE(Age)

class ScreenHelpersTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        loadApplicationFonts();
        // Half an hour off the hour, so a date that is local differs from its UTC one.
        qputenv("TZ", "<+0330>-3:30");
        tzset();
    }

    // --- country names ---------------------------------------------------------------------------

    void countryNames_eachCodeHasItsOwnMessage_data() { message_fixture::addLanguageRows(); }
    void countryNames_eachCodeHasItsOwnMessage() {
        QFETCH(QString, language);
        const auto l10n = message_fixture::catalogue(language);
        QSet<QString> names;
        for (const QString& code : kNamedCountries) {
            const QString expected =
                message_fixture::member(u"country"_s + code).call(*l10n, QVariantList());
            QCOMPARE(countryDisplayName(code, *l10n), expected);
            QCOMPARE(countryDisplayName(code.toLower(), *l10n), expected);
            QCOMPARE(countryDisplayName(code.left(1) + code.right(1).toLower(), *l10n), expected);
            names.insert(expected);
        }
        QCOMPARE(names.size(), kNamedCountries.size());
    }

    // The table and the catalogue name the same countries.
    void countryNames_coverEveryCountryMessage() {
        QStringList catalogueCodes;
        for (const AppLocalizationsMember& member : appLocalizationsMembers()) {
            if (member.key.size() == 9 && member.key.startsWith(u"country") &&
                member.key.at(7).isUpper() && member.key.at(8).isUpper()) {
                catalogueCodes.append(member.key.right(2));
            }
        }
        QStringList tableCodes = kNamedCountries;
        catalogueCodes.sort();
        tableCodes.sort();
        QCOMPARE(catalogueCodes, tableCodes);
    }

    void countryNames_otherCodesComeBackInCapitals_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("shown");
        QTest::addRow("the United Kingdom is GB, not UK") << u"uk"_s << u"UK"_s;
        QTest::addRow("unknown code") << u"xx"_s << u"XX"_s;
        QTest::addRow("three letters") << u"deu"_s << u"DEU"_s;
        QTest::addRow("not trimmed") << u"de "_s << u"DE "_s;
        QTest::addRow("empty") << QString() << QString();
    }
    void countryNames_otherCodesComeBackInCapitals() {
        QFETCH(QString, code);
        QFETCH(QString, shown);
        const auto l10n = message_fixture::catalogue(u"ru"_s);
        QCOMPARE(countryDisplayName(code, *l10n), shown);
    }

    // --- language flags --------------------------------------------------------------------------

    void localeFlag_isSevenTenthsAsHighAsWide_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRectF>("flag");
        QTest::addRow("picker size") << 28 << QSize(28, 20) << QRectF(0, 0.2, 28, 19.6);
        QTest::addRow("whole pixels") << 40 << QSize(40, 28) << QRectF(0, 0, 40, 28);
        QTest::addRow("default") << LocaleFlag::kDefaultWidth << QSize(28, 20)
                                 << QRectF(0, 0.2, 28, 19.6);
    }
    void localeFlag_isSevenTenthsAsHighAsWide() {
        QFETCH(int, width);
        QFETCH(QSize, size);
        QFETCH(QRectF, flag);
        const LocaleFlag localeFlag(u"en"_s, width);
        QCOMPARE(localeFlag.size(), size);
        QCOMPARE(localeFlag.flagRect(), flag);
    }

    void localeFlag_paintsEachFlagsGeometry_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QPointF>("at");
        QTest::addColumn<QRgb>("colour");
        const QRgb white = 0xFFFFFFFF;

        const QRgb ruBlue = 0xFF0039A6;
        const QRgb ruRed = 0xFFD52B1E;
        QTest::addRow("ru top band") << u"ru"_s << QPointF(0.5, 1.0 / 6) << white;
        QTest::addRow("ru above the first edge") << u"ru"_s << QPointF(0.1, 0.31) << white;
        QTest::addRow("ru below the first edge") << u"ru"_s << QPointF(0.1, 0.36) << ruBlue;
        QTest::addRow("ru middle band") << u"ru"_s << QPointF(0.5, 0.5) << ruBlue;
        QTest::addRow("ru above the second edge") << u"ru"_s << QPointF(0.9, 0.64) << ruBlue;
        QTest::addRow("ru below the second edge") << u"ru"_s << QPointF(0.9, 0.69) << ruRed;
        QTest::addRow("ru bottom band") << u"ru"_s << QPointF(0.5, 5.0 / 6) << ruRed;

        const QRgb faGreen = 0xFF239F40;
        const QRgb faRed = 0xFFDA0000;
        QTest::addRow("fa top band") << u"fa"_s << QPointF(0.5, 1.0 / 6) << faGreen;
        QTest::addRow("fa above the first edge") << u"fa"_s << QPointF(0.1, 0.31) << faGreen;
        QTest::addRow("fa below the first edge") << u"fa"_s << QPointF(0.1, 0.36) << white;
        QTest::addRow("fa centre has no emblem") << u"fa"_s << QPointF(0.5, 0.5) << white;
        QTest::addRow("fa above the second edge") << u"fa"_s << QPointF(0.9, 0.64) << white;
        QTest::addRow("fa below the second edge") << u"fa"_s << QPointF(0.9, 0.69) << faRed;
        QTest::addRow("fa bottom band") << u"fa"_s << QPointF(0.5, 5.0 / 6) << faRed;

        // The white diagonals reach 0.1 h to each side, the red ones 0.05 h.
        const QRgb ukBlue = 0xFF012169;
        const QRgb ukRed = 0xFFC8102E;
        QTest::addRow("en field") << u"en"_s << QPointF(0.3, 0.05) << ukBlue;
        QTest::addRow("en red on the falling diagonal")
            << u"en"_s << onDiagonal(true, 0.15, 0) << ukRed;
        QTest::addRow("en white beside it") << u"en"_s << onDiagonal(true, 0.15, 0.075) << white;
        QTest::addRow("en white on its other side")
            << u"en"_s << onDiagonal(true, 0.85, -0.075) << white;
        QTest::addRow("en blue past the white")
            << u"en"_s << onDiagonal(true, 0.15, 0.15) << ukBlue;
        QTest::addRow("en red on the rising diagonal")
            << u"en"_s << onDiagonal(false, 0.15, 0) << ukRed;
        QTest::addRow("en white beside that") << u"en"_s << onDiagonal(false, 0.85, 0.075) << white;
        QTest::addRow("en left of the upright bar") << u"en"_s << QPointF(0.40, 0.15) << ukBlue;
        QTest::addRow("en white of the upright bar") << u"en"_s << QPointF(0.435, 0.15) << white;
        QTest::addRow("en red of the upright bar") << u"en"_s << QPointF(0.5, 0.15) << ukRed;
        QTest::addRow("en white right of it") << u"en"_s << QPointF(0.565, 0.85) << white;
        QTest::addRow("en right of the upright bar") << u"en"_s << QPointF(0.60, 0.85) << ukBlue;
        QTest::addRow("en above the cross bar") << u"en"_s << QPointF(0.15, 0.35) << ukBlue;
        QTest::addRow("en white of the cross bar") << u"en"_s << QPointF(0.15, 0.395) << white;
        QTest::addRow("en red of the cross bar") << u"en"_s << QPointF(0.15, 0.5) << ukRed;
        QTest::addRow("en white under it") << u"en"_s << QPointF(0.85, 0.605) << white;
        QTest::addRow("en below the cross bar") << u"en"_s << QPointF(0.85, 0.65) << ukBlue;
        QTest::addRow("en centre") << u"en"_s << QPointF(0.5, 0.5) << ukRed;

        // The large star: radius 0.18 h around (0.17 w, 0.25 h), its first point straight up.
        const QRgb cnRed = 0xFFDE2910;
        const QRgb cnYellow = 0xFFFFDE00;
        QTest::addRow("zh field") << u"zh"_s << QPointF(0.7, 0.7) << cnRed;
        QTest::addRow("zh large star's centre") << u"zh"_s << QPointF(0.17, 0.25) << cnYellow;
        QTest::addRow("zh large star's upper point")
            << u"zh"_s << QPointF(0.17, 0.25 - 0.7 * 0.18) << cnYellow;
        QTest::addRow("zh above that point")
            << u"zh"_s << QPointF(0.17, 0.25 - 1.1 * 0.18) << cnRed;
        QTest::addRow("zh between its lower points")
            << u"zh"_s << QPointF(0.17, 0.25 + 0.7 * 0.18) << cnRed;
        QTest::addRow("zh first small star") << u"zh"_s << QPointF(0.35, 0.10) << cnYellow;
        QTest::addRow("zh second small star") << u"zh"_s << QPointF(0.42, 0.22) << cnYellow;
        QTest::addRow("zh third small star") << u"zh"_s << QPointF(0.42, 0.40) << cnYellow;
        QTest::addRow("zh fourth small star") << u"zh"_s << QPointF(0.35, 0.52) << cnYellow;
        QTest::addRow("zh past the small stars") << u"zh"_s << QPointF(0.42, 0.22 + 0.08) << cnRed;

        // The sun: a disc of r = 0.16 h around (0.5 w, 0.45 h), rays from 1.2 r to 1.7 r. In
        // fractions of the width, r is 0.112.
        const QRgb kzBlue = 0xFF00AFCA;
        const QRgb kzGold = 0xFFFEC50C;
        const qreal r = 0.16;
        QTest::addRow("kk field") << u"kk"_s << QPointF(0.1, 0.1) << kzBlue;
        QTest::addRow("kk sun's centre") << u"kk"_s << QPointF(0.5, 0.45) << kzGold;
        QTest::addRow("kk inside the disc") << u"kk"_s << QPointF(0.5, 0.45 - 0.9 * r) << kzGold;
        QTest::addRow("kk between disc and rays")
            << u"kk"_s << QPointF(0.5, 0.45 - 1.1 * r) << kzBlue;
        QTest::addRow("kk upward ray") << u"kk"_s << QPointF(0.5, 0.45 - 1.45 * r) << kzGold;
        QTest::addRow("kk downward ray") << u"kk"_s << QPointF(0.5, 0.45 + 1.45 * r) << kzGold;
        QTest::addRow("kk past the rays") << u"kk"_s << QPointF(0.5, 0.45 - 1.9 * r) << kzBlue;
        QTest::addRow("kk rightward ray")
            << u"kk"_s << QPointF(0.5 + 1.45 * r * 0.7, 0.45) << kzGold;
        QTest::addRow("kk between two rays")
            << u"kk"_s
            << QPointF(0.5 + 1.45 * r * 0.7 * std::cos(std::numbers::pi / 16),
                       0.45 + 1.45 * r * std::sin(std::numbers::pi / 16))
            << kzBlue;

        const QRgb slate = 0xFF64748B;
        QTest::addRow("the Russian code in capitals is no flag")
            << u"RU"_s << QPointF(0.05, 0.5) << slate;
        QTest::addRow("Kazakh in capitals") << u"KK"_s << QPointF(0.05, 0.5) << slate;
        QTest::addRow("unknown code") << u"de"_s << QPointF(0.05, 0.5) << slate;
    }
    void localeFlag_paintsEachFlagsGeometry() {
        QFETCH(QString, code);
        QFETCH(QPointF, at);
        QFETCH(QRgb, colour);
        const QImage image = renderFlag(code, kSampleWidth, 1);
        const QRectF flag = LocaleFlag(code, kSampleWidth).flagRect();
        QCOMPARE(QColor::fromRgba(sampleAt(image, flag, at)), QColor::fromRgba(colour));
    }

    // At the picker's size on a double-density screen: the corners are cut at radius 3, the
    // edges between them are filled to the border (the rasteriser's coverage of a clip edge may
    // round a step below full).
    void localeFlag_roundsItsCorners_data() {
        QTest::addColumn<QString>("code");
        for (const char* code : {"en", "fa", "kk", "ru", "zh", "xx"}) {
            QTest::addRow("%s", code) << QString::fromLatin1(code);
        }
    }
    void localeFlag_roundsItsCorners() {
        QFETCH(QString, code);
        const QImage image = renderFlag(code, LocaleFlag::kDefaultWidth, 2);
        QCOMPARE(image.size(), QSize(56, 40));
        const int right = image.width() - 1;
        const int bottom = image.height() - 1;
        for (const QPoint corner :
             {QPoint(0, 0), QPoint(right, 0), QPoint(0, bottom), QPoint(right, bottom)}) {
            QCOMPARE(qAlpha(image.pixel(corner)), 0);
        }
        for (const QPoint edge : {QPoint(0, 20), QPoint(right, 20), QPoint(28, 1),
                                  QPoint(28, bottom - 1), QPoint(28, 20)}) {
            QVERIFY2(qAlpha(image.pixel(edge)) >= 250,
                     qPrintable(u"alpha %1"_s.arg(qAlpha(image.pixel(edge)))));
        }
    }

    void localeFlag_fallbackShowsTheCodesFirstLetters_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("letters");
        QTest::addRow("Russian in capitals") << u"RU"_s << u"RU"_s;
        QTest::addRow("lower case is raised") << u"de"_s << u"DE"_s;
        QTest::addRow("two letters of three") << u"deu"_s << u"DE"_s;
        QTest::addRow("one letter") << u"x"_s << u"X"_s;
        QTest::addRow("empty") << QString() << u"?"_s;
    }
    void localeFlag_fallbackShowsTheCodesFirstLetters() {
        QFETCH(QString, code);
        QFETCH(QString, letters);
        const QImage image = renderFlag(code, kSampleWidth, 1);
        const QRectF flag = LocaleFlag(code, kSampleWidth).flagRect();
        QFont font(TavrikTheme::kFontFamily);
        font.setPixelSize(int(flag.height() / 2));
        font.setWeight(QFont::DemiBold);
        const QRectF expected = QFontMetricsF(font).tightBoundingRect(letters);
        const QRect ink = letterInk(image);
        QVERIFY2(std::abs(ink.width() - expected.width()) <= 3,
                 qPrintable(u"ink %1 wide, \"%2\" is %3"_s.arg(ink.width())
                                .arg(letters)
                                .arg(expected.width())));
        QVERIFY(std::abs(ink.height() - expected.height()) <= 3);
        QVERIFY(std::abs(QRectF(ink).center().x() - flag.center().x()) <= 2);
    }

    // --- server-configuration links --------------------------------------------------------------

    // Everything a link cannot carry is fixed, everything it leaves out has its default.
    void serverLink_fillsTheRestWithFixedValues() {
        const std::optional<TunnelConfig> config =
            parseServerConfigLink(u"tavrik://u-1:secret@edge.example.net"_s);
        QVERIFY(config);
        QCOMPARE(config->server(), u"edge.example.net:443"_s);
        QCOMPARE(config->userId(), u"u-1"_s);
        QCOMPARE(config->psk(), u"secret"_s);
        QCOMPARE(config->transport(), u"tls"_s);
        QCOMPARE(config->sni(), QString::fromUtf8(build_config::kDefaultSni));
        QCOMPARE(config->fingerprint(), u"chrome"_s);
        QCOMPARE(config->listen(), u"127.0.0.1:10800"_s);
        QCOMPARE(config->rotationThresholdKb(), 64);
        QCOMPARE(config->trafficProfile(), u"browsing"_s);
        QCOMPARE(config->dnsUpstream(), u"1.1.1.1:53"_s);
        QCOMPARE(config->disableIpv6(), true);
        QCOMPARE(config->systemKillSwitch(), false);
        QCOMPARE(config->dnsListen(), u"127.0.0.1:53"_s);
        QCOMPARE(config->splitTunnelMode(), u"exclude"_s);
        QVERIFY(config->splitTunnelCidrs().isEmpty());
        QVERIFY(config->splitTunnelDomains().isEmpty());
        QVERIFY(config->strategies().empty());
        QCOMPARE(config->killSwitch(), false);
        QCOMPARE(config->tlsFingerprintOverride(), QString());
        QCOMPARE(config->discoverUrl(), QString::fromUtf8(build_config::kNodeListUrl));
        QVERIFY(config->bootstrap().is_object() && config->bootstrap().empty());
    }

    void serverLink_readsTheLinksValues_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("userId");
        QTest::addColumn<QString>("psk");
        // "tr", "sni", "fp", "tp", "dns" as the configuration holds them.
        QTest::addColumn<QStringList>("query");
        const QStringList defaults{u"tls"_s, QString::fromUtf8(build_config::kDefaultSni),
                                   u"chrome"_s, u"browsing"_s, u"1.1.1.1:53"_s};
        const auto with = [&](int index, const QString& value) {
            QStringList values = defaults;
            values[index] = value;
            return values;
        };

        QTest::addRow("port and two query values")
            << u"tavrik://edge.example.net:8443?tr=obfs&fp=firefox"_s << u"edge.example.net:8443"_s
            << QString() << QString()
            << QStringList{u"obfs"_s, defaults[1], u"firefox"_s, defaults[3], defaults[4]};
        QTest::addRow("every query value")
            << u"tavrik://h?tr=obfs&sni=cdn.example.org&fp=safari&tp=streaming&dns=9.9.9.9:53"_s
            << u"h:443"_s << QString() << QString()
            << QStringList{u"obfs"_s, u"cdn.example.org"_s, u"safari"_s, u"streaming"_s,
                           u"9.9.9.9:53"_s};
        QTest::addRow("query values are form-decoded")
            << u"tavrik://h?sni=a%2Bb.example&tp=video+call&dns=%5B2001%3Adb8%3A%3A1%5D%3A53"_s
            << u"h:443"_s << QString() << QString()
            << QStringList{defaults[0], u"a+b.example"_s, defaults[2], u"video call"_s,
                           u"[2001:db8::1]:53"_s};
        QTest::addRow("a later value replaces an earlier one")
            << u"tavrik://h?tr=a&tr=b"_s << u"h:443"_s << QString() << QString() << with(0, u"b"_s);
        QTest::addRow("unknown parameters are ignored")
            << u"tavrik://h?x=1&trx=2&=3"_s << u"h:443"_s << QString() << QString() << defaults;
        QTest::addRow("path and fragment are ignored")
            << u"tavrik://h/some/path?tr=a#tr=b"_s << u"h:443"_s << QString() << QString()
            << with(0, u"a"_s);

        QTest::addRow("user id without key")
            << u"tavrik://u-1@h"_s << u"h:443"_s << u"u-1"_s << QString() << defaults;
        QTest::addRow("empty user information")
            << u"tavrik://@h"_s << u"h:443"_s << QString() << QString() << defaults;
        QTest::addRow("empty key")
            << u"tavrik://u-1:@h"_s << u"h:443"_s << u"u-1"_s << QString() << defaults;
        // The id ends at the first colon, the key starts after the last: the middle is dropped.
        QTest::addRow("three parts")
            << u"tavrik://a:b:c@h"_s << u"h:443"_s << u"a"_s << u"c"_s << defaults;
        QTest::addRow("escapes are kept as written")
            << u"tavrik://u%3A1%40x:k%2F%3A%40%25%3F%23@h"_s << u"h:443"_s << u"u%3A1%40x"_s
            << u"k%2F%3A%40%25%3F%23"_s << defaults;
        QTest::addRow("a plus sign stays one")
            << u"tavrik://u+1:a+b@h"_s << u"h:443"_s << u"u+1"_s << u"a+b"_s << defaults;
        QTest::addRow("a raw at sign belongs to the key")
            << u"tavrik://u:p@ss@h:1"_s << u"h:1"_s << u"u"_s << u"p@ss"_s << defaults;
        QTest::addRow("an escaped non-ASCII key stays escaped")
            << u"tavrik://u:%D0%BA%D0%BB%D1%8E%D1%87@h"_s << u"h:443"_s << u"u"_s
            << u"%D0%BA%D0%BB%D1%8E%D1%87"_s << defaults;
        QTest::addRow("an escape that is not UTF-8 stays")
            << u"tavrik://u:secret%C3@h"_s << u"h:443"_s << u"u"_s << u"secret%C3"_s << defaults;

        QTest::addRow("empty port")
            << u"tavrik://h:"_s << u"h:443"_s << QString() << QString() << defaults;
        QTest::addRow("port 0 gives 443")
            << u"tavrik://h:0"_s << u"h:443"_s << QString() << QString() << defaults;
        QTest::addRow("port 00 gives 443")
            << u"tavrik://h:00"_s << u"h:443"_s << QString() << QString() << defaults;
        QTest::addRow("lowest port")
            << u"tavrik://h:1"_s << u"h:1"_s << QString() << QString() << defaults;
        QTest::addRow("highest port")
            << u"tavrik://h:65535"_s << u"h:65535"_s << QString() << QString() << defaults;
        QTest::addRow("leading zeros")
            << u"tavrik://h:00443"_s << u"h:443"_s << QString() << QString() << defaults;
        QTest::addRow("IPv6 keeps its brackets")
            << u"tavrik://k@[2001:DB8::1]:51820"_s << u"[2001:db8::1]:51820"_s << u"k"_s
            << QString() << defaults;
        QTest::addRow("IPv6 without port")
            << u"tavrik://[::1]"_s << u"[::1]:443"_s << QString() << QString() << defaults;
        QTest::addRow("IPv4") << u"tavrik://203.0.113.7:443"_s << u"203.0.113.7:443"_s << QString()
                              << QString() << defaults;
        QTest::addRow("host in lower case")
            << u"tavrik://Edge.Example.NET"_s << u"edge.example.net:443"_s << QString() << QString()
            << defaults;
        QTest::addRow("scheme in any case")
            << u"TaVrIk://h"_s << u"h:443"_s << QString() << QString() << defaults;
    }
    void serverLink_readsTheLinksValues() {
        QFETCH(QString, link);
        QFETCH(QString, server);
        QFETCH(QString, userId);
        QFETCH(QString, psk);
        QFETCH(QStringList, query);
        const std::optional<TunnelConfig> config = parseServerConfigLink(link);
        QVERIFY(config);
        QCOMPARE(config->server(), server);
        QCOMPARE(config->userId(), userId);
        QCOMPARE(config->psk(), psk);
        QCOMPARE((QStringList{config->transport(), config->sni(), config->fingerprint(),
                              config->trafficProfile(), config->dnsUpstream()}),
                 query);
    }

    void serverLink_refusesWhatCannotBeAServer_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("reason");
        const QString noHost = u"the link names no host"_s;
        QTest::addRow("nothing after the scheme") << u"tavrik://"_s << noHost;
        QTest::addRow("no authority") << u"tavrik:edge.example.net"_s << noHost;
        QTest::addRow("path only") << u"tavrik:///edge.example.net"_s << noHost;
        QTest::addRow("user information only") << u"tavrik://u:secret@"_s << noHost;
        QTest::addRow("port only") << u"tavrik://:443"_s << noHost;
        QTest::addRow("IPv6 without brackets")
            << u"tavrik://2001:db8::1"_s << u"the port \"db8::1\" is not a number"_s;
        QTest::addRow("port above the range")
            << u"tavrik://h:65536"_s << u"the port 65536 is outside 1 to 65535"_s;
        QTest::addRow("port of many digits")
            << u"tavrik://h:184467440737095516160"_s
            << u"the port 184467440737095516160 is outside 1 to 65535"_s;
        QTest::addRow("negative port")
            << u"tavrik://h:-1"_s << u"the port \"-1\" is not a number"_s;
        QTest::addRow("port with a blank")
            << u"tavrik://h: 443"_s << u"the port \" 443\" is not a number"_s;
        QTest::addRow("unclosed IPv6")
            << u"tavrik://[::1"_s << u"\"[::1\" is not an IPv6 address"_s;
        QTest::addRow("text after IPv6")
            << u"tavrik://[::1]x:443"_s << u"\"[::1]x:443\" is not an IPv6 address"_s;
        QTest::addRow("IPv4 in brackets")
            << u"tavrik://[203.0.113.7]"_s << u"\"[203.0.113.7]\" is not an IPv6 address"_s;
        QTest::addRow("IPv6 with a zone")
            << u"tavrik://[fe80::1%25eth0]"_s << u"\"[fe80::1%25eth0]\" is not an IPv6 address"_s;
        QTest::addRow("empty brackets") << u"tavrik://[]"_s << u"\"[]\" is not an IPv6 address"_s;
        QTest::addRow("blank in the host")
            << u"tavrik://edge example.net"_s << u"\"edge example.net\" is not a host name"_s;
        QTest::addRow("escape in the host")
            << u"tavrik://edge%2Eexample.net"_s << u"\"edge%2Eexample.net\" is not a host name"_s;
        const QString badUser = u"the user information is not validly percent-encoded"_s;
        QTest::addRow("malformed escape in the key") << u"tavrik://u:se%zzcret@h"_s << badUser;
        QTest::addRow("cut escape in the key") << u"tavrik://u:secret%4@h"_s << badUser;
        QTest::addRow("malformed escape in the id") << u"tavrik://u%g1:secret@h"_s << badUser;
        const QString badQuery = u"the query is not validly percent-encoded"_s;
        QTest::addRow("malformed escape in the query") << u"tavrik://h?sni=a%"_s << badQuery;
        QTest::addRow("query not UTF-8") << u"tavrik://h?tp=%FF"_s << badQuery;
        QTest::addRow("malformed escape in an unknown name") << u"tavrik://h?%zz=1"_s << badQuery;
    }
    void serverLink_refusesWhatCannotBeAServer() {
        QFETCH(QString, link);
        QFETCH(QString, reason);
        try {
            parseServerConfigLink(link);
            QFAIL("the link was taken");
        } catch (const ServerConfigLinkError& error) {
            QCOMPARE(error.reason(), reason);
            QCOMPARE(QString::fromUtf8(error.what()), reason);
            // The reason is shown on screen: the key never is.
            QVERIFY(!error.reason().contains(u"secret"));
        }
    }

    // Links of other schemes, and texts that are no URI, are not server links; the scan says so
    // without a reason.
    void serverLink_leavesOtherTextsAlone_data() {
        QTest::addColumn<QString>("text");
        QTest::addRow("sign-in link without nonce") << u"tavrik-login://"_s;
        QTest::addRow("sign-in link") << u"tavrik-login://?n=abc"_s;
        QTest::addRow("hand-off link") << u"tavrik-handoff://abc"_s;
        QTest::addRow("web link") << u"https://edge.example.net"_s;
        QTest::addRow("longer scheme") << u"tavrikx://h"_s;
        QTest::addRow("host and port alone") << u"edge.example.net:443"_s;
        QTest::addRow("no scheme") << u"//edge.example.net"_s;
        QTest::addRow("malformed scheme") << u"1tavrik://h"_s;
        QTest::addRow("blank before the scheme") << u" tavrik://h"_s;
        QTest::addRow("empty") << QString();
    }
    void serverLink_leavesOtherTextsAlone() {
        QFETCH(QString, text);
        QVERIFY(!parseServerConfigLink(text));
    }

    // --- QR links --------------------------------------------------------------------------------

    void qrLinks_loginLinkEncodesTheNonce_data() {
        QTest::addColumn<QString>("nonce");
        QTest::addColumn<QString>("link");
        QTest::addRow("unreserved characters stay")
            << u"azAZ09-._~"_s << u"tavrik-login://?n=azAZ09-._~"_s;
        QTest::addRow("space") << u"a b"_s << u"tavrik-login://?n=a+b"_s;
        QTest::addRow("plus sign") << u"a+b"_s << u"tavrik-login://?n=a%2Bb"_s;
        QTest::addRow("reserved characters")
            << u"/?#&=%:@"_s << u"tavrik-login://?n=%2F%3F%23%26%3D%25%3A%40"_s;
        QTest::addRow("sub-delimiters")
            << u"!$'()*,;"_s << u"tavrik-login://?n=%21%24%27%28%29%2A%2C%3B"_s;
        QTest::addRow("non-ASCII as UTF-8")
            << u"ключ😀"_s << u"tavrik-login://?n=%D0%BA%D0%BB%D1%8E%D1%87%F0%9F%98%80"_s;
    }
    void qrLinks_loginLinkEncodesTheNonce() {
        QFETCH(QString, nonce);
        QFETCH(QString, link);
        QCOMPARE(qrLoginLink(nonce), link);
    }

    void qrLinks_loginNonceRoundTrips_data() {
        QTest::addColumn<QString>("nonce");
        QTest::addRow("plus sign") << u"a+b+"_s;
        QTest::addRow("slash") << u"a/b/"_s;
        QTest::addRow("spaces, leading and trailing too") << u"  a b  "_s;
        QTest::addRow("percent sign and what looks like an escape") << u"100% %41 %2B %"_s;
        QTest::addRow("ampersand and equals sign") << u"n=1&n=2&=&"_s;
        QTest::addRow("hash and question mark") << u"?a#b"_s;
        QTest::addRow("non-ASCII") << u"nonce-ключ-键-😀-é"_s;
        QTest::addRow("every printable ASCII character") << [] {
            QString all;
            for (char c = ' '; c <= '~'; ++c) {
                all += QLatin1Char(c);
            }
            return all;
        }();
        QTest::addRow("typical") << u"q7X-2kP_9a.Zt~"_s;
    }
    void qrLinks_loginNonceRoundTrips() {
        QFETCH(QString, nonce);
        QCOMPARE(describe(parseQrLoginNonce(qrLoginLink(nonce))), describe(OptionalText(nonce)));
    }

    void qrLinks_parseLoginNonce_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<OptionalText>("nonce");
        QTest::addRow("encoded plus sign")
            << u"tavrik-login://?n=a%2Bb"_s << OptionalText(u"a+b"_s);
        QTest::addRow("raw plus sign is a space")
            << u"tavrik-login://?n=a+b"_s << OptionalText(u"a b"_s);
        QTest::addRow("lower-case escapes")
            << u"tavrik-login://?n=%2f%c3%a9"_s << OptionalText(u"/é"_s);
        QTest::addRow("among other parameters")
            << u"tavrik-login://?v=2&n=abc&x#frag"_s << OptionalText(u"abc"_s);
        QTest::addRow("a later n wins") << u"tavrik-login://?n=a&n=b"_s << OptionalText(u"b"_s);
        QTest::addRow("empty n") << u"tavrik-login://?n="_s << OptionalText();
        QTest::addRow("n without value") << u"tavrik-login://?n"_s << OptionalText();
        QTest::addRow("no n") << u"tavrik-login://?m=abc"_s << OptionalText();
        QTest::addRow("no query") << u"tavrik-login://"_s << OptionalText();
        QTest::addRow("n in the fragment") << u"tavrik-login://#?n=abc"_s << OptionalText();
        QTest::addRow("prefix in capitals") << u"TAVRIK-LOGIN://?n=abc"_s << OptionalText();
        QTest::addRow("scheme in mixed case") << u"Tavrik-login://?n=abc"_s << OptionalText();
        QTest::addRow("blank before the prefix") << u" tavrik-login://?n=abc"_s << OptionalText();
        QTest::addRow("server link") << u"tavrik://?n=abc"_s << OptionalText();
        QTest::addRow("malformed escape") << u"tavrik-login://?n=a%zz"_s << OptionalText();
        QTest::addRow("not UTF-8") << u"tavrik-login://?n=%FF"_s << OptionalText();
        QTest::addRow("malformed escape elsewhere")
            << u"tavrik-login://?x=%&n=abc"_s << OptionalText();
    }
    void qrLinks_parseLoginNonce() {
        QFETCH(QString, text);
        QFETCH(OptionalText, nonce);
        QCOMPARE(describe(parseQrLoginNonce(text)), describe(nonce));
    }

    void qrLinks_handoffLinkCarriesTheNonceAsItIs_data() {
        QTest::addColumn<QString>("nonce");
        QTest::addRow("plain") << u"h-0ff"_s;
        QTest::addRow("reserved characters") << u"a+b/c=d&e%2B f"_s;
        QTest::addRow("non-ASCII") << u"ключ"_s;
    }
    void qrLinks_handoffLinkCarriesTheNonceAsItIs() {
        QFETCH(QString, nonce);
        QCOMPARE(qrHandoffLink(nonce), u"tavrik-handoff://"_s + nonce);
        QCOMPARE(describe(parseHandoffToken(qrHandoffLink(nonce))), describe(OptionalText(nonce)));
    }

    void qrLinks_parseHandoffToken_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<OptionalText>("token");
        QTest::addRow("token") << u"tavrik-handoff://tok"_s << OptionalText(u"tok"_s);
        QTest::addRow("trimmed") << u"tavrik-handoff://  tok \n"_s << OptionalText(u"tok"_s);
        QTest::addRow("escapes stay")
            << u"tavrik-handoff://a%2Bb+c"_s << OptionalText(u"a%2Bb+c"_s);
        QTest::addRow("only the prefix") << u"tavrik-handoff://"_s << OptionalText();
        QTest::addRow("only blanks") << u"tavrik-handoff://  \t"_s << OptionalText();
        QTest::addRow("prefix in capitals") << u"TAVRIK-HANDOFF://tok"_s << OptionalText();
        QTest::addRow("sign-in link") << u"tavrik-login://?n=tok"_s << OptionalText();
    }
    void qrLinks_parseHandoffToken() {
        QFETCH(QString, text);
        QFETCH(OptionalText, token);
        QCOMPARE(describe(parseHandoffToken(text)), describe(token));
    }

    void qrLinks_parseReferralCode_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<OptionalText>("code");
        const QString thirtyTwo(32, u'a');
        QTest::addRow("ref in lower case")
            << u"https://tavrik.app/?ref=abcd"_s << OptionalText(u"ABCD"_s);
        QTest::addRow("path r and code")
            << u"https://tavrik.app/r/abcd"_s << OptionalText(u"ABCD"_s);
        QTest::addRow("r deeper in the path")
            << u"https://tavrik.app/en/r/Code_1-x/more"_s << OptionalText(u"CODE_1-X"_s);
        QTest::addRow("the first r decides")
            << u"https://x/r/abcd/r/efgh"_s << OptionalText(u"ABCD"_s);
        QTest::addRow("ref before the path")
            << u"https://x/r/abcd?ref=wxyz"_s << OptionalText(u"WXYZ"_s);
        QTest::addRow("empty ref falls back to the path")
            << u"https://x/r/abcd?ref="_s << OptionalText(u"ABCD"_s);
        QTest::addRow("ref form-decoded and trimmed")
            << u"https://x/?ref=+ab%2Dcd+"_s << OptionalText(u"AB-CD"_s);
        QTest::addRow("segment decoded") << u"https://x/r/ab%5Fcd"_s << OptionalText(u"AB_CD"_s);
        QTest::addRow("text trimmed") << u"  https://x/r/abcd \n"_s << OptionalText(u"ABCD"_s);
        QTest::addRow("relative reference") << u"r/abcd"_s << OptionalText(u"ABCD"_s);
        QTest::addRow("any scheme") << u"tavrik://h/r/abcd"_s << OptionalText(u"ABCD"_s);
        QTest::addRow("32 characters")
            << u"https://x/?ref="_s + thirtyTwo << OptionalText(thirtyTwo.toUpper());
        QTest::addRow("33 characters") << u"https://x/?ref=a"_s + thirtyTwo << OptionalText();
        QTest::addRow("3 characters") << u"https://x/?ref=abc"_s << OptionalText();
        QTest::addRow("3 characters in the path") << u"https://x/r/abc"_s << OptionalText();
        QTest::addRow("path ends in r") << u"https://x/invite/r"_s << OptionalText();
        QTest::addRow("path ends in r and a slash") << u"https://x/r/"_s << OptionalText();
        QTest::addRow("malformed ref hides the path")
            << u"https://x/r/abcd?ref=ab!cd"_s << OptionalText();
        QTest::addRow("blank inside") << u"https://x/?ref=ab+cd"_s << OptionalText();
        // Upper-casing makes "SSETA" of it, which nobody typed.
        QTest::addRow("letter outside ASCII") << u"https://x/r/%C3%9Feta"_s << OptionalText();
        QTest::addRow("R in capitals is no marker") << u"https://x/R/abcd"_s << OptionalText();
        QTest::addRow("code alone") << u"abcd"_s << OptionalText();
        QTest::addRow("malformed escape") << u"https://x/?ref=%zz"_s << OptionalText();
        QTest::addRow("malformed scheme") << u"1https://x/r/abcd"_s << OptionalText();
        QTest::addRow("empty") << QString() << OptionalText();
    }
    void qrLinks_parseReferralCode() {
        QFETCH(QString, text);
        QFETCH(OptionalText, code);
        QCOMPARE(describe(parseReferralCode(text)), describe(code));
    }

    void qrLinks_scanModesTakeTheirTexts_data() {
        QTest::addColumn<QrScanMode>("mode");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        const QString config = u"tavrik://k@h:443"_s;
        const QString login = u"tavrik-login://?n=abc"_s;
        const QString handoff = u"tavrik-handoff://abc"_s;
        const QString referral = u"https://tavrik.app/r/abcd"_s;
        using M = QrScanMode;
        QTest::addRow("config: server link") << M::configLink << config << true;
        QTest::addRow("config: not trimmed") << M::configLink << config + u" \n"_s << true;
        QTest::addRow("config: sign-in link") << M::configLink << login << false;
        QTest::addRow("config: scheme in capitals") << M::configLink << u"TAVRIK://h"_s << false;
        QTest::addRow("login: sign-in link") << M::loginNonce << login << true;
        QTest::addRow("login: prefix alone") << M::loginNonce << u"tavrik-login://"_s << true;
        QTest::addRow("login: prefix in capitals")
            << M::loginNonce << u"TAVRIK-LOGIN://?n=abc"_s << false;
        QTest::addRow("login: server link") << M::loginNonce << config << false;
        QTest::addRow("login: hand-off link") << M::loginNonce << handoff << false;
        QTest::addRow("handoff: hand-off link") << M::handoff << handoff << true;
        QTest::addRow("handoff: sign-in link") << M::handoff << login << false;
        QTest::addRow("handoff: blank before it") << M::handoff << u" "_s + handoff << false;
        QTest::addRow("either: server link") << M::either << config << true;
        QTest::addRow("either: sign-in link") << M::either << login << true;
        QTest::addRow("either: hand-off link") << M::either << handoff << false;
        QTest::addRow("either: referral link") << M::either << referral << false;
        QTest::addRow("referral: link with code") << M::referralLink << referral << true;
        QTest::addRow("referral: not trimmed")
            << M::referralLink << u" "_s + referral + u" "_s << true;
        QTest::addRow("referral: code too short")
            << M::referralLink << u"https://tavrik.app/r/abc"_s << false;
        QTest::addRow("referral: server link") << M::referralLink << config << false;
        for (const M mode :
             {M::configLink, M::loginNonce, M::handoff, M::either, M::referralLink}) {
            QTest::addRow("mode %d: empty", int(mode)) << mode << QString() << false;
            QTest::addRow("mode %d: plain text", int(mode)) << mode << u"hello"_s << false;
        }
    }
    void qrLinks_scanModesTakeTheirTexts() {
        QFETCH(QrScanMode, mode);
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QCOMPARE(describe(qrScanResult(mode, text)),
                 describe(accepted ? OptionalText(text) : OptionalText()));
    }

    // --- relative time ---------------------------------------------------------------------------

    void relativeTime_data() {
        QTest::addColumn<qint64>("agoMicroseconds");
        QTest::addColumn<Age>("age");
        QTest::addColumn<int>("count");
        const auto us = [](auto duration) {
            return qint64(std::chrono::duration_cast<microseconds>(duration).count());
        };
        QTest::addRow("now") << us(seconds(0)) << Age::justNow << 0;
        QTest::addRow("59 s") << us(seconds(59)) << Age::justNow << 0;
        QTest::addRow("a microsecond short of a minute") << us(minutes(1)) - 1 << Age::justNow << 0;
        QTest::addRow("60 s") << us(seconds(60)) << Age::minutes << 1;
        QTest::addRow("59 min 59 s") << us(minutes(59) + seconds(59)) << Age::minutes << 59;
        QTest::addRow("60 min") << us(minutes(60)) << Age::hours << 1;
        QTest::addRow("23 h 59 min") << us(hours(23) + minutes(59)) << Age::hours << 23;
        QTest::addRow("24 h") << us(hours(24)) << Age::days << 1;
        QTest::addRow("29 d 23 h") << us(days(29) + hours(23)) << Age::days << 29;
        QTest::addRow("30 d") << us(days(30)) << Age::date << 0;
        QTest::addRow("a year") << us(days(365)) << Age::date << 0;
        QTest::addRow("a microsecond ahead") << qint64(-1) << Age::justNow << 0;
        QTest::addRow("5 min ahead") << -us(minutes(5)) << Age::justNow << 0;
        QTest::addRow("40 days ahead") << -us(days(40)) << Age::justNow << 0;
    }
    void relativeTime() {
        QFETCH(qint64, agoMicroseconds);
        QFETCH(Age, age);
        QFETCH(int, count);
        // 22:00 UTC is half past one in the morning of the next day in the test's zone.
        const Clock::WallTime time = utc("2026-03-01T22:00:00Z");
        const Clock::WallTime now = time + microseconds(agoMicroseconds);
        const auto l10n = message_fixture::catalogue(u"en"_s);
        const QString expected = [&] {
            switch (age) {
            case Age::justNow:
                return l10n->justNow();
            case Age::minutes:
                return l10n->minutesAgo(count);
            case Age::hours:
                return l10n->hoursAgo(count);
            case Age::days:
                return l10n->daysAgo(count);
            case Age::date:
                break;
            }
            return u"2026-03-02"_s;
        }();
        QCOMPARE(humanDelta(*l10n, time, now), expected);
    }

    // --- day counts ------------------------------------------------------------------------------

    void dayCount_wholeDaysTruncateTowardZero_data() {
        QTest::addColumn<qint64>("aheadMicroseconds");
        QTest::addColumn<qint64>("days");
        const auto us = [](auto duration) {
            return qint64(std::chrono::duration_cast<microseconds>(duration).count());
        };
        QTest::addRow("now") << qint64(0) << qint64(0);
        QTest::addRow("two hours ahead") << us(hours(2)) << qint64(0);
        QTest::addRow("a microsecond short of a day") << us(days(1)) - 1 << qint64(0);
        QTest::addRow("a day ahead") << us(days(1)) << qint64(1);
        QTest::addRow("7 d 23 h ahead") << us(days(7) + hours(23)) << qint64(7);
        QTest::addRow("8 d ahead") << us(days(8)) << qint64(8);
        QTest::addRow("a microsecond past") << qint64(-1) << qint64(0);
        QTest::addRow("a microsecond short of a day past") << -(us(days(1)) - 1) << qint64(0);
        QTest::addRow("a day past") << -us(days(1)) << qint64(-1);
        QTest::addRow("3 d 12 h past") << -us(days(3) + hours(12)) << qint64(-3);
    }
    void dayCount_wholeDaysTruncateTowardZero() {
        QFETCH(qint64, aheadMicroseconds);
        QFETCH(qint64, days);
        const Clock::WallTime now = utc("2026-03-01T12:00:00Z");
        QCOMPARE(wholeDaysUntil(now + microseconds(aheadMicroseconds), now), days);
    }

    void dayCount_shownCountsStayWithin0To999_data() {
        QTest::addColumn<qint64>("days");
        QTest::addColumn<int>("shown");
        QTest::addRow("-1") << qint64(-1) << 0;
        QTest::addRow("0") << qint64(0) << 0;
        QTest::addRow("1") << qint64(1) << 1;
        QTest::addRow("999") << qint64(999) << 999;
        QTest::addRow("1000") << qint64(1000) << 999;
        QTest::addRow("beyond int") << qint64(std::numeric_limits<int>::max()) + 1000 << 999;
        QTest::addRow("lowest") << std::numeric_limits<qint64>::min() << 0;
        QTest::addRow("highest") << std::numeric_limits<qint64>::max() << 999;
    }
    void dayCount_shownCountsStayWithin0To999() {
        QFETCH(qint64, days);
        QFETCH(int, shown);
        QCOMPARE(shownDayCount(days), shown);
    }

    void dayCount_untilAnEndDate_data() {
        QTest::addColumn<QString>("end");
        QTest::addColumn<int>("shown");
        QTest::addRow("two hours ahead") << u"2026-03-01T14:00:00Z"_s << 0;
        QTest::addRow("7 d 23 h ahead") << u"2026-03-09T11:00:00Z"_s << 7;
        QTest::addRow("999 d 23 h ahead") << u"2028-11-25T11:00:00Z"_s << 999;
        QTest::addRow("1000 d ahead") << u"2028-11-25T12:00:00Z"_s << 999;
        QTest::addRow("a century ahead") << u"2126-03-01T12:00:00Z"_s << 999;
        QTest::addRow("three days past") << u"2026-02-26T12:00:00Z"_s << 0;
    }
    void dayCount_untilAnEndDate() {
        QFETCH(QString, end);
        QFETCH(int, shown);
        const Clock::WallTime now = utc("2026-03-01T12:00:00Z");
        QCOMPARE(dayCountUntil(*parseIsoTime(end), now), shown);
    }

    // A wrapped Chinese text parts its lines between words at every width a column gives it: a
    // word stays on one line, the ones the dictionary hands back in two pieces ("摄像" + "头")
    // among them, and the last line never holds one character alone before its full stop.
    void chineseWrappedLinesKeepWordsWhole_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("words");
        QTest::addRow("a camera") << u"scanNoCameraBody"_s << QStringList{u"摄像头"_s, u"隐私"_s};
        QTest::addRow("a full stop after a word")
            << u"amPassphraseDisclosureBody"_s << QStringList{u"地方"_s, u"短语"_s};
        QTest::addRow("a day count inserted")
            << u"subscriptionExpiringWarning"_s << QStringList{u"中断"_s, u"续订"_s};
        QTest::addRow("minutes inserted in the text")
            << u"lcSentNotice"_s << QStringList{u"有效"_s, u"验证码"_s};
        QTest::addRow("no full stop at the end") << u"dnsAdguard"_s << QStringList{u"跟踪器"_s};
        QTest::addRow("a word before a Latin name")
            << u"helpSystemKillSwitchBody"_s << QStringList{u"密码"_s, u"服务器"_s};
        QTest::addRow("compound terms the dictionary parts")
            << u"wizardDnsQuad9"_s << QStringList{u"恶意软件"_s, u"钓鱼网站"_s};
        QTest::addRow("a term of five characters")
            << u"helpTlsFingerprintBody"_s << QStringList{u"深度包检测"_s};
        QTest::addRow("a word the dictionary parts")
            << u"helpKillSwitchBody"_s << QStringList{u"改动"_s};
        QTest::addRow("a word and its last character")
            << u"errHandoffExpired"_s << QStringList{u"机器人"_s};
        QTest::addRow("a closing character after a Latin word")
            << u"wizardWifiTitle"_s << QStringList{u"Wi-Fi 吗"_s};
    }
    void chineseWrappedLinesKeepWordsWhole() {
        QFETCH(QString, key);
        QFETCH(QStringList, words);
        const auto zh = message_fixture::catalogue(u"zh"_s);
        const AppLocalizationsMember& member = message_fixture::member(key);
        QVariantList arguments;
        for (const AppLocalizationsParameter& parameter : member.parameters) {
            arguments.append(parameter.isInteger ? QVariant(qint64(15)) : QVariant(u"x"_s));
        }
        QLabel label(member.call(*zh, arguments));
        label.setWordWrap(true);
        const QChar joiner(0x2060);
        // As it reads: a no-break space is a space, a no-break hyphen a hyphen.
        const auto asRead = [joiner](QString text) {
            return text.remove(joiner).replace(QChar(0x00A0), u' ').replace(QChar(0x2011), u'-');
        };
        const QString shown = asRead(label.text());
        const qreal character = QFontMetricsF(label.font()).horizontalAdvance(u"中"_s);
        const auto isHan = [](QChar c) { return c.script() == QChar::Script_Han; };
        // From a few characters a line to the whole text on one, half a character over each
        // count so that rounding decides no line end.
        for (int perLine = 4; perLine <= 40; ++perLine) {
            label.setFixedWidth(int(std::ceil((perLine + 0.5) * character)));
            const QStringList lines = drawnLines(label);
            // The line each character of the text as it reads stands on.
            QList<qsizetype> lineOf;
            for (qsizetype i = 0; i < lines.size(); ++i) {
                lineOf.insert(lineOf.size(), asRead(lines.at(i)).size(), i);
            }
            QCOMPARE(lineOf.size(), shown.size());
            const QString where = u"%1 at %2 a line: %3"_s.arg(key).arg(perLine).arg(
                lines.join(u" / "_s).remove(joiner));
            for (const QString& word : words) {
                const qsizetype first = shown.indexOf(word);
                QVERIFY2(first >= 0, qPrintable(word + u" not in "_s + shown));
                for (qsizetype at = first; at >= 0; at = shown.indexOf(word, at + 1)) {
                    QVERIFY2(lineOf.at(at) == lineOf.at(at + word.size() - 1),
                             qPrintable(u"%1 parted: %2"_s.arg(word, where)));
                }
            }
            // A last line whose one letter is a Han character; after a Latin word it is not alone.
            const QString last = lines.constLast();
            const auto isLetter = [](QChar c) { return c.isLetterOrNumber(); };
            QVERIFY2(std::count_if(last.begin(), last.end(), isLetter) != 1 ||
                         std::count_if(last.begin(), last.end(), isHan) != 1,
                     qPrintable(u"one character alone: "_s + where));
        }
    }

    // In Persian an inserted value (an amount with its unit, an address with its port, a path)
    // reads left to right inside the right-to-left sentence, wherever the sentence puts it.
    void persianValuesKeepTheirDirection_data() {
        QTest::addColumn<QString>("value");
        QTest::addRow("amount with its unit") << u"1.5 GB"_s;
        QTest::addRow("address with its port") << u"[2001:db8::1]:53"_s;
        QTest::addRow("web address") << u"https://vpn.example/app/"_s;
        QTest::addRow("path") << u"C:\\Users\\me\\tavrik-account-K7M3.txt"_s;
    }
    void persianValuesKeepTheirDirection() {
        QFETCH(QString, value);
        const auto catalogue = message_fixture::catalogue(u"fa"_s);
        QTextOption option;
        option.setTextDirection(Qt::RightToLeft);
        int checked = 0;
        for (const AppLocalizationsMember& member : appLocalizationsMembers()) {
            QVariantList arguments;
            for (const AppLocalizationsParameter& parameter : member.parameters) {
                arguments.append(parameter.isInteger ? QVariant(qint64(7)) : QVariant(value));
            }
            const QString text = member.call(*catalogue, arguments);
            QTextLayout layout(text, QFont());
            layout.setTextOption(option);
            layout.beginLayout();
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(100000);
            }
            layout.endLayout();
            for (qsizetype start = text.indexOf(value); start >= 0;
                 start = text.indexOf(value, start + value.size())) {
                ++checked;
                // The cursor moves right through the value, one character after the other.
                const QTextLine line = layout.lineForTextPosition(int(start) + 1);
                qreal previous = line.cursorToX(int(start) + 1);
                for (qsizetype i = start + 2; i < start + value.size(); ++i) {
                    const qreal x = line.cursorToX(int(i));
                    QVERIFY2(x > previous, qPrintable(member.key + u": "_s + text));
                    previous = x;
                }
            }
        }
        QVERIFY(checked > 20);
    }
};

QTEST_MAIN(ScreenHelpersTest)
#include "tst_screen_helpers.moc"
