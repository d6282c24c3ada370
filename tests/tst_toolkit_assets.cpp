/*
 * Checks what the toolkit draws and ships by rendering it off screen and reading pixels back:
 * icons, flags, text in fallback fonts and blurred images, along with easing values and licence
 * texts. The drawing helpers return plain images, so the tests compare sampled colours, sums of
 * alpha or whole pictures. The application fonts are loaded once before the tests, since the text
 * check draws with them. Two tests change state shared by the process, the pixmap cache limit and
 * the layout direction, and restore it before they compare.
 */
#include "theme/tavrik_theme.h"
#include "toolkit/app_fonts.h"
#include "toolkit/blur.h"
#include "toolkit/country_flag.h"
#include "toolkit/easing.h"
#include "toolkit/icon.h"
#include "toolkit/third_party_licenses.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QRawFont>
#include <QTest>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// Compares channel by channel, alpha included, with the tolerance inclusive: by default 0xE5 (229)
// matches 223 to 235. The slack absorbs rounding from antialiasing and premultiplied alpha.
bool near(const QColor& actual, const QColor& expected, int tolerance = 6) {
    return std::abs(actual.red() - expected.red()) <= tolerance &&
           std::abs(actual.green() - expected.green()) <= tolerance &&
           std::abs(actual.blue() - expected.blue()) <= tolerance &&
           std::abs(actual.alpha() - expected.alpha()) <= tolerance;
}

QImage imageOf(const QPixmap& pixmap) {
    // A single format without premultiplied alpha, so whole images can be compared with each other
    // and sampled colours read as they are.
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
}

// Pixels of `text` drawn dark on white in the interface face.
int inkedPixels(const QString& text) {
    QImage image(200, 60, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(tavrikLightTheme().font(TextStyle::titleLarge));
    painter.setPen(Qt::black);
    painter.drawText(image.rect(), Qt::AlignCenter, text);
    // Ends the painting before the pixels are read, as the painter would otherwise still be active
    // on the image.
    painter.end();
    int inked = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Counts pixels darker than mid grey, so the faint edges of antialiased strokes add
            // nothing.
            inked += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
        }
    }
    return inked;
}

// The total opacity of an image, used as the "mass" a blur must keep. An opaque 20 × 20 square on
// a transparent ground gives 400 × 255 = 102,000.
qint64 alphaSum(const QImage& image) {
    qint64 sum = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            sum += qAlpha(image.pixel(x, y));
        }
    }
    return sum;
}

// A white square centred on a transparent image, with both sizes in device pixels. For 120 and 20
// the start is 50, so the square covers pixels 50 to 69 and its centre lies between 59 and 60.
// Sizes of equal parity keep it exactly centred, which the symmetry checks rely on.
QImage squareImage(int size, int square, qreal ratio) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const int start = (size - square) / 2;
    QPainter(&image).fillRect(start, start, square, square, Qt::white);
    // Set after painting: a ratio set earlier would scale the painter's coordinates, and the
    // square would no longer have the size asked for. The temporary painter is already gone by
    // this line.
    image.setDevicePixelRatio(ratio);
    return image;
}

} // namespace

class ToolkitAssetsTest : public QObject {
    Q_OBJECT

private slots:
    // A failure here makes Qt Test skip the test functions, so none of them runs against a
    // substitute font.
    void initTestCase() { QVERIFY(loadApplicationFonts()); }

    void iconsRenderTintedAtTheirSizeAndRatio() {
        const QColor red(0xE5, 0x39, 0x35);
        const Icon icon(u"dns"_s, IconStyle::filled);
        // The size is logical: 24 at a ratio of 2 must give 48 device pixels.
        const QPixmap twice = icon.pixmap(24, red, 2.0);
        QCOMPARE(twice.size(), QSize(48, 48));
        QCOMPARE(twice.devicePixelRatio(), 2.0);
        // The upper rack of the artwork is solid at (15, 7) of 24 and open at the corner.
        const QImage image = imageOf(icon.pixmap(24, red));
        QVERIFY(near(image.pixelColor(15, 7), red));
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
        // The outlined rack is hollow where the filled one is solid.
        const QImage outlined = imageOf(Icon(u"dns"_s, IconStyle::outlined).pixmap(24, red));
        QCOMPARE(outlined.pixelColor(15, 7).alpha(), 0);
        // For standard widgets: rendered at the size asked, muted when disabled.
        const QIcon forButtons = icon.icon(red);
        const QImage normal = forButtons.pixmap(QSize(24, 24)).toImage();
        const QImage disabled = forButtons.pixmap(QSize(24, 24), QIcon::Disabled).toImage();
        QVERIFY(near(normal.pixelColor(15, 7), red));
        // The same point that is solid in the normal icon must drop below half opacity.
        QVERIFY(disabled.pixelColor(15, 7).alpha() < 128);
    }

    // A colour a selection eases through is drawn as a kept one is, but never stored: a rail's
    // icons pass through a new tint every frame, and stored those tints would push the steady
    // ones out of the cache.
    void passingTintsAreDrawnButNotKept() {
        const Icon icon(u"dns"_s, IconStyle::filled);
        // Paints on a fresh white image, so two results differ only through the colour and the
        // tint kind passed in.
        const auto painted = [&](const QColor& color, IconTint tint) {
            QImage image(100, 100, QImage::Format_ARGB32);
            image.fill(Qt::white);
            QPainter painter(&image);
            icon.paint(painter, QRectF(2, 2, 96, 96), color, Qt::LeftToRight, tint);
            return image;
        };
        const QColor between(0x40, 0x80, 0xC0);
        QCOMPARE(painted(between, IconTint::passing), painted(between, IconTint::kept));

        // The cache and its limit belong to the whole process, so the old limit is kept for
        // restoring below.
        const int limit = QPixmapCache::cacheLimit();
        // Room for about twenty tints of 96 × 96.
        QPixmapCache::setCacheLimit(800);
        const QColor steady(0xE5, 0x39, 0x35);
        // A cache key names one pixmap's content. Getting the same key later means the stored
        // pixmap came back, while a pixmap rendered anew has another key.
        const qint64 kept = icon.pixmap(96, steady).cacheKey();
        // Each step is a distinct colour, from (0, 255, 128) to (199, 56, 128), so no two steps
        // could share an entry.
        for (int step = 0; step < 200; ++step) {
            painted(QColor(step, 255 - step, 128), IconTint::passing);
        }
        const qint64 afterPassing = icon.pixmap(96, steady).cacheKey();
        for (int step = 0; step < 200; ++step) {
            icon.pixmap(96, QColor(step, 255 - step, 128));
        }
        const qint64 afterKept = icon.pixmap(96, steady).cacheKey();
        // Restored ahead of the comparisons, since a failing one leaves the function at once.
        QPixmapCache::setCacheLimit(limit);
        QCOMPARE(afterPassing, kept);
        // The same tints kept do push it out: the check above can see a stored tint.
        QVERIFY(afterKept != kept);
    }

    // Arrows and the like point to the end of the reading direction; the rest keep their drawing
    // (a play triangle, a tick and an up-right arrow mean the same either way).
    void iconsThatPointMirrorInRightToLeft_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("style");
        QTest::addColumn<bool>("mirrors");
        QTest::addRow("logout") << u"logout"_s << int(IconStyle::filled) << true;
        QTest::addRow("send") << u"send"_s << int(IconStyle::outlined) << true;
        QTest::addRow("arrow forward") << u"arrow_forward"_s << int(IconStyle::filled) << true;
        QTest::addRow("open in new") << u"open_in_new"_s << int(IconStyle::filled) << true;
        QTest::addRow("help") << u"help"_s << int(IconStyle::outlined) << true;
        QTest::addRow("play") << u"play_arrow"_s << int(IconStyle::filled) << false;
        QTest::addRow("check") << u"check"_s << int(IconStyle::filled) << false;
        QTest::addRow("north east") << u"north_east"_s << int(IconStyle::filled) << false;
    }
    void iconsThatPointMirrorInRightToLeft() {
        QFETCH(QString, name);
        QFETCH(int, style);
        QFETCH(bool, mirrors);
        const Icon icon(name, IconStyle(style));
        QCOMPARE(icon.followsReadingDirection(), mirrors);
        const auto painted = [&](Qt::LayoutDirection direction) {
            QImage image(30, 30, QImage::Format_ARGB32);
            image.fill(Qt::white);
            QPainter painter(&image);
            // The 24-wide icon has a margin of 3 on both sides of the 30-wide image, so mirroring
            // the whole image mirrors the icon in its place.
            icon.paint(painter, QRectF(3, 3, 24, 24), Qt::black, direction);
            return image;
        };
        const QImage leftToRight = painted(Qt::LeftToRight);
        // Guards the test itself: artwork that is its own mirror image would satisfy the
        // comparison below whether or not it was flipped.
        QVERIFY(leftToRight != leftToRight.mirrored(true, false));
        const QImage expected = mirrors ? leftToRight.mirrored(true, false) : leftToRight;
        QCOMPARE(painted(Qt::RightToLeft), expected);
        // Standard widgets' icons follow the application's direction.
        const QImage plain = imageOf(icon.icon(Qt::black).pixmap(QSize(24, 24)));
        QGuiApplication::setLayoutDirection(Qt::RightToLeft);
        const QImage inRightToLeft = imageOf(icon.icon(Qt::black).pixmap(QSize(24, 24)));
        // Put back before the comparison, as a failure would otherwise leave later tests running
        // right to left.
        QGuiApplication::setLayoutDirection(Qt::LeftToRight);
        QCOMPARE(inRightToLeft, mirrors ? plain.mirrored(true, false) : plain);
    }

    void iconsOutsideTheListFail_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("style");
        QTest::addColumn<bool>("listed");
        QTest::addRow("listed") << u"qr_code_scanner"_s << int(IconStyle::filled) << true;
        QTest::addRow("unknown name") << u"no_such_icon"_s << int(IconStyle::filled) << false;
        // Names are listed per style, so a name known in one style can still be refused in
        // another.
        QTest::addRow("style not listed") << u"more_vert"_s << int(IconStyle::outlined) << false;
        // Filled dns is a listed icon, but a name spelled as a path to it must not be found.
        QTest::addRow("path") << u"../filled/dns"_s << int(IconStyle::filled) << false;
    }
    void iconsOutsideTheListFail() {
        QFETCH(QString, name);
        QFETCH(int, style);
        QFETCH(bool, listed);
        // The lookup and the constructor must agree: what exists reports as listed can be
        // constructed, and the rest throws.
        QCOMPARE(Icon::exists(name, IconStyle(style)), listed);
        if (listed) {
            QCOMPARE(Icon(name, IconStyle(style)).name(), name);
        } else {
            QVERIFY_THROWS_EXCEPTION(std::invalid_argument, Icon(name, IconStyle(style)));
        }
    }

    void flagsAreRoundedTilesWithAFallback_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<QColor>("top");
        QTest::addColumn<QColor>("bottom");
        // Germany: black over gold; the 4:3 artwork is cropped to the tile around its middle.
        QTest::addRow("de") << u"de"_s << 1.0 << QColor(0, 0, 0) << QColor(0xFF, 0xE6, 0x00);
        QTest::addRow("DE at 2x") << u"DE"_s << 2.0 << QColor(0, 0, 0) << QColor(0xFF, 0xE6, 0x00);
        // The fallback tile is one plain colour, so the top and bottom samples expect the same
        // value.
        QTest::addRow("no flag") << u"xx"_s << 1.0 << CountryFlag::fallbackColor()
                                 << CountryFlag::fallbackColor();
        QTest::addRow("empty") << QString() << 1.0 << CountryFlag::fallbackColor()
                               << CountryFlag::fallbackColor();
        QTest::addRow("not a code")
            << u"../de"_s << 1.0 << CountryFlag::fallbackColor() << CountryFlag::fallbackColor();
    }
    void flagsAreRoundedTilesWithAFallback() {
        QFETCH(QString, code);
        QFETCH(qreal, ratio);
        QFETCH(QColor, top);
        QFETCH(QColor, bottom);
        const QPixmap pixmap = CountryFlag::pixmap(code, ratio);
        // The tile's logical size is fixed, and the ratio only multiplies its pixels.
        QCOMPARE(pixmap.size(), CountryFlag::kSize * ratio);
        QCOMPARE(pixmap.devicePixelRatio(), ratio);
        const QImage image = imageOf(pixmap);
        // Takes logical coordinates, so the same points serve both ratios: (3, 16) reads pixel (3,
        // 16) at 1 and (6, 32) at 2.
        const auto at = [&](qreal x, qreal y) {
            return image.pixelColor(QPointF(x * ratio, y * ratio).toPoint());
        };
        QVERIFY2(near(at(3, 2), top, 12), qPrintable(at(3, 2).name()));
        QVERIFY2(near(at(3, 16), bottom, 12), qPrintable(at(3, 16).name()));
        // The corners are cut round (the outermost pixel keeps a trace of antialiasing).
        QVERIFY(image.pixelColor(0, 0).alpha() < 24);
        QVERIFY(image.pixelColor(image.width() - 1, image.height() - 1).alpha() < 24);
        // Halfway down the left side the tile is already opaque, which shows that the rounding is
        // confined to the corners.
        QVERIFY(at(1.5, 9).alpha() == 255);
    }

    void persianAndChineseFallBackToSystemFaces_data() {
        QTest::addColumn<QString>("text");
        QTest::addRow("persian") << u"فارسی"_s;
        QTest::addRow("chinese") << u"中文"_s;
    }
    void persianAndChineseFallBackToSystemFaces() {
        QFETCH(QString, text);
        QVERIFY(QFontDatabase::families().contains(TavrikTheme::kFontFamily));
        const QFont font = tavrikLightTheme().font(TextStyle::titleLarge);
        // QFontInfo reports the face really chosen, so this fails if the system quietly
        // substituted another one for the requested family.
        QCOMPARE(QFontInfo(font).family(), TavrikTheme::kFontFamily);
        // Inter has none of these glyphs, so ink on the page comes from a fallback face.
        QVERIFY(!QRawFont::fromFont(font).supportsCharacter(text.at(0)));
        QVERIFY2(inkedPixels(text) > 60, "the text drew (almost) nothing");
    }

    void curvesMatchTheirFormulas_data() {
        QTest::addColumn<qreal>("t");
        QTest::addColumn<qreal>("outCubic");
        QTest::addColumn<qreal>("inOutCubic");
        QTest::addRow("0") << 0.0 << 0.0 << 0.0;
        // Out-cubic is 1 − (1 − t)³, here 1 − 0.421875. In-out-cubic is 4t³ in the first half,
        // here 4 × 0.015625.
        QTest::addRow("0.25") << 0.25 << 0.578125 << 0.0625;
        QTest::addRow("0.5") << 0.5 << 0.875 << 0.5;
        // In the second half in-out-cubic is 1 − (2 − 2t)³ / 2, here 1 − 0.125 / 2.
        QTest::addRow("0.75") << 0.75 << 0.984375 << 0.9375;
        QTest::addRow("1") << 1.0 << 1.0 << 1.0;
    }
    void curvesMatchTheirFormulas() {
        QFETCH(qreal, t);
        QFETCH(qreal, outCubic);
        QFETCH(qreal, inOutCubic);
        QCOMPARE(easing::easeOutCubic(t), outCubic);
        QCOMPARE(easing::easeInOutCubic(t), inOutCubic);
        // The QEasingCurve forms must give the same values as the plain functions, so an animation
        // and hand-computed progress stay in step.
        QCOMPARE(easing::easeOutCubicCurve().valueForProgress(t), outCubic);
        QCOMPARE(easing::easeInOutCubicCurve().valueForProgress(t), inOutCubic);
    }

    void blurSpreadsKeepsMassAndHonoursTheRatio() {
        const QImage source = squareImage(120, 20, 1.0);
        const QImage blurred = blurredImage(source, 8);
        QCOMPARE(blurred.size(), source.size());
        // Light moves out of the square but none is made or lost away from the edges.
        const double mass = double(alphaSum(source));
        // The mass is 102,000, so the blur may gain or lose less than 2,040. This needs a margin
        // wide enough that no light reaches the image's border.
        QVERIFY(std::abs(double(alphaSum(blurred)) - mass) / mass < 0.02);
        QVERIFY(qAlpha(blurred.pixel(60, 60)) < 255);
        // Pixel 74 lies 5 beyond the square's last column, 69, so any alpha there was spread by
        // the blur.
        QVERIFY(qAlpha(blurred.pixel(60 + 14, 60)) > 0);
        QCOMPARE(qAlpha(blurred.pixel(5, 5)), 0);
        // Symmetric about the square's centre.
        QVERIFY(std::abs(qAlpha(blurred.pixel(60 + 12, 60)) - qAlpha(blurred.pixel(59 - 12, 60))) <=
                2);
        QVERIFY(std::abs(qAlpha(blurred.pixel(60, 60 + 12)) - qAlpha(blurred.pixel(60, 59 - 12))) <=
                2);
        // A radius of 0 changes nothing.
        QCOMPARE(blurredImage(source, 0), source);
        // Radius in logical pixels: at twice the ratio, twice the pixels.
        const QImage sharp = blurredImage(squareImage(240, 40, 2.0), 8);
        const QImage wide = blurredImage(squareImage(240, 40, 1.0), 16);
        QCOMPARE(sharp.devicePixelRatio(), 2.0);
        // A wide blur goes through a shrunk copy; it keeps the mass and the symmetry too.
        const double wideMass = double(alphaSum(squareImage(240, 40, 1.0)));
        QVERIFY(std::abs(double(alphaSum(wide)) - wideMass) / wideMass < 0.03);
        QVERIFY(std::abs(qAlpha(wide.pixel(120 + 30, 120)) - qAlpha(wide.pixel(119 - 30, 120))) <=
                3);
        QVERIFY(qAlpha(wide.pixel(120 + 40, 120)) > 0);
        // The square covers pixels 100 to 139, so the samples run from its centre over the first
        // pixel outside to 21 beyond the edge.
        for (const int x : {120, 140, 150, 160}) {
            QVERIFY(std::abs(qAlpha(sharp.pixel(x, 120)) - qAlpha(wide.pixel(x, 120))) <= 1);
        }
    }

    void licencesListEveryShippedComponentWithItsText() {
        const QList<ThirdPartyLicense>& list = thirdPartyLicenses();
        const QStringList expected{u"Qt"_s,         u"QCoro"_s,       u"nlohmann::json"_s,
                                   u"QtKeychain"_s, u"libqrencode"_s, u"ZXing"_s,
                                   u"ICU"_s,        u"Inter"_s,       u"Material Design Icons"_s,
                                   u"iso-flags"_s,  u"Noto"_s};
        for (const QString& name : expected) {
            const auto found = std::find_if(list.begin(), list.end(), [&](const auto& entry) {
                // A part of the name is enough here, so an entry may carry more than the expected
                // word.
                return entry.name.contains(name);
            });
            QVERIFY2(found != list.end(), qPrintable(name));
            // Demands a real licence text; a bare name or a one-line notice would be too short.
            QVERIFY2(found->text.size() > 500, qPrintable(name));
            QVERIFY(!found->license.isEmpty());
        }
        // Matches the whole name, unlike the search above, so it picks the entry for Qt itself and
        // not QtKeychain.
        const auto text = [&](const QString& name) {
            return std::find_if(list.begin(), list.end(),
                                [&](const auto& entry) { return entry.name == name; })
                ->text;
        };
        // Licences that the notices only name are quoted in full.
        QVERIFY(text(u"Qt"_s).contains(u"GNU LESSER GENERAL PUBLIC LICENSE"_s));
        QVERIFY(text(u"Material Design Icons"_s).contains(u"Apache License"_s));
    }
};

// Pixmaps and fonts need a GUI application object, which this main creates before the tests run.
QTEST_MAIN(ToolkitAssetsTest)
#include "tst_toolkit_assets.moc"
