/*
 * Checks how a location choice and an automatic-routing preference turn into JSON and back, and
 * how the preference rules on a country code. Most tests come in pairs: a slot ending in _data
 * fills a table, and Qt Test then runs the slot of the same name once per row, fetching the
 * columns by name. Written JSON is compared as bytes, so the order of members counts as much as
 * their content. Reading smooths over some odd input, such as an unknown mode, while a choice,
 * mode or home of the wrong JSON type has to throw.
 */
#include "core/json_read.h"
#include "services/routing/auto_routing_pref.h"
#include "services/routing/location_selection.h"

#include <QTest>

using json_read::Json;
using OrderedJson = nlohmann::ordered_json;

// Table cells are held as meta-type values, so each of these types is declared before it serves as
// a column or is taken out with QFETCH.
Q_DECLARE_METATYPE(LocationSelection)
Q_DECLARE_METATYPE(AutoRoutingPref)
Q_DECLARE_METATYPE(AutoExitFilterMode)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// The view takes its length from the terminating NUL, so the text must be a real, terminated
// string.
Json parsed(const char* text) {
    return json_read::parse(std::string_view(text));
}

// An ordered object keeps its members in the order they were added, so the bytes show the order
// toJson() chose. A plain nlohmann::json would sort the keys and hide it.
QByteArray written(const OrderedJson& object) {
    return json_read::toText(object);
}

// Leaving out the home gives no home at all, which is a different input from an empty text; the
// rows for isDefault() use both.
AutoRoutingPref pref(AutoExitFilterMode mode, QStringList countries = {},
                     std::optional<QString> home = std::nullopt) {
    return AutoRoutingPref({mode, std::move(countries), std::move(home)});
}

} // namespace

// Has no setup and no fields, so the slots can run alone or in any order.
class LocationSelectionTest : public QObject {
    Q_OBJECT

private slots:
    // A member counts as present when its optional holds a value, whatever the text is. The
    // "empty" column is therefore true only for the row where nothing was set.
    void selectionWritesThePresentMembersInOrder_data() {
        QTest::addColumn<LocationSelection>("selection");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("empty");

        QTest::addRow("automatic choice") << LocationSelection() << QByteArray("{}") << true;
        QTest::addRow("exit server alone") << LocationSelection({.server = QStringLiteral("srv-7")})
                                           << QByteArray(R"({"server":"srv-7"})") << false;
        // A null QString inside the optional still makes the member present: it is written as ""
        // and isEmpty() stays false.
        QTest::addRow("an empty text is a choice")
            << LocationSelection({.city = QString()}) << QByteArray(R"({"city":""})") << false;
        QTest::addRow("country alone") << LocationSelection({.country = QStringLiteral("de")})
                                       << QByteArray(R"({"country":"de"})") << false;
        QTest::addRow("all six, in the fixed order")
            << LocationSelection({.country = QStringLiteral("nl"),
                                  .city = QStringLiteral("Amsterdam"),
                                  .server = QStringLiteral("ams-1"),
                                  .entryCountry = QStringLiteral("tr"),
                                  .entryCity = QStringLiteral("İstanbul"),
                                  .entryServer = QStringLiteral("ist-2")})
            << QByteArray(R"({"country":"nl","city":"Amsterdam","server":"ams-1",)"
                          R"("entry_country":"tr","entry_city":"İstanbul","entry_server":"ist-2"})")
            << false;
    }
    void selectionWritesThePresentMembersInOrder() {
        QFETCH(LocationSelection, selection);
        QFETCH(QByteArray, json);
        QFETCH(bool, empty);

        QCOMPARE(written(selection.toJson()), json);
        QCOMPARE(selection.isEmpty(), empty);
        // The same text must also read back to an equal selection. In the empty text row this
        // works whether reading yields a null or an empty QString, because Qt compares the two as
        // equal.
        QCOMPARE(LocationSelection::fromJson(json_read::parse(json)), selection);
    }

    // Null is treated like a missing member, and an unknown member is passed over even when it
    // holds a number. This is the one leniency towards other types that a selection has.
    void selectionReadsNullAsAbsent() {
        const LocationSelection read =
            LocationSelection::fromJson(parsed(R"({"country":null,"city":"Paris","extra":1})"));
        QCOMPARE(read, LocationSelection({.city = QStringLiteral("Paris")}));
    }

    // Each row is valid JSON, so what has to fail is the reading of the type, not the parsing. The
    // last row is a list that holds a known member name, which must not pass for an object.
    void selectionWithAMemberOfAnotherTypeFails_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addRow("number country") << QByteArray(R"({"country":49})");
        QTest::addRow("truth value city") << QByteArray(R"({"city":true})");
        QTest::addRow("list server") << QByteArray(R"({"server":["a"]})");
        QTest::addRow("object entry server") << QByteArray(R"({"entry_server":{}})");
        QTest::addRow("not an object") << QByteArray(R"(["country"])");
    }
    void selectionWithAMemberOfAnotherTypeFails() {
        QFETCH(QByteArray, json);
        QVERIFY_THROWS_EXCEPTION(json_read::TypeError,
                                 LocationSelection::fromJson(json_read::parse(json)));
    }

    // Pins the number of blocklist beside the texts, so adding a mode before it or reordering the
    // enum fails here.
    void modeNamesAndDebugText() {
        QCOMPARE(autoExitFilterModeName(AutoExitFilterMode::blocklist),
                 QStringLiteral("blocklist"));
        QCOMPARE(autoExitFilterModeDebugText(AutoExitFilterMode::allowlist),
                 QStringLiteral("AutoExitFilterMode.allowlist"));
        QCOMPARE(static_cast<int>(AutoExitFilterMode::blocklist), 2);
    }

    // Lists input that must give a default instead of an exception: an unknown or null mode
    // becomes any, and countries that are not a list become an empty list.
    void prefReadsTolerantly_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<AutoExitFilterMode>("mode");
        QTest::addColumn<QStringList>("countries");
        QTest::addColumn<std::optional<QString>>("home");

        // A typed variable, because a streamed cell has to match the type of its column and a bare
        // std::nullopt would not.
        const std::optional<QString> none;
        // The capital letter makes the mode unknown, so it falls back to any, yet the countries
        // beside it are kept.
        QTest::addRow("names are case-sensitive")
            << QByteArray(R"({"mode":"Allowlist","countries":["de"]})") << AutoExitFilterMode::any
            << QStringList{"de"} << none;
        // Traced entry by entry: " DE" becomes "de", the empty text and the number 5 are dropped,
        // the second "de" is a duplicate, and "Fr" becomes "fr".
        QTest::addRow("blank, duplicate and foreign countries")
            << QByteArray(R"({"mode":"blocklist","countries":[" DE","",5,"de","Fr"]})")
            << AutoExitFilterMode::blocklist << QStringList{"de", "fr"} << none;
        QTest::addRow("countries not a list")
            << QByteArray(R"({"mode":"allowlist","countries":"de"})")
            << AutoExitFilterMode::allowlist << QStringList{} << none;
        QTest::addRow("nothing stored")
            << QByteArray("{}") << AutoExitFilterMode::any << QStringList{} << none;
        QTest::addRow("null mode")
            << QByteArray(R"({"mode":null})") << AutoExitFilterMode::any << QStringList{} << none;
        QTest::addRow("home trimmed and lower-cased")
            << QByteArray(R"({"mode":"any","home":" KZ "})") << AutoExitFilterMode::any
            << QStringList{} << std::optional<QString>(QStringLiteral("kz"));
        // Trimming leaves nothing here, and an empty home is read as no home at all.
        QTest::addRow("blank home")
            << QByteArray(R"({"home":"  "})") << AutoExitFilterMode::any << QStringList{} << none;
    }
    void prefReadsTolerantly() {
        QFETCH(QByteArray, json);
        QFETCH(AutoExitFilterMode, mode);
        QFETCH(QStringList, countries);
        QFETCH(std::optional<QString>, home);

        const AutoRoutingPref read = AutoRoutingPref::fromJson(json_read::parse(json));
        QCOMPARE(read.mode(), mode);
        QCOMPARE(read.countries(), countries);
        QCOMPARE(read.overrideHomeCountry(), home);
    }

    // Mode and home are strict about their type while countries are not: a number is dropped from
    // the countries list but throws as the mode. Null is still accepted as a mode, as the tolerant
    // rows show.
    void prefWithAModeOrHomeOfAnotherTypeFails_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addRow("number mode") << QByteArray(R"({"mode":1})");
        QTest::addRow("list home") << QByteArray(R"({"home":["de"]})");
        QTest::addRow("not an object") << QByteArray(R"("any")");
    }
    void prefWithAModeOrHomeOfAnotherTypeFails() {
        QFETCH(QByteArray, json);
        QVERIFY_THROWS_EXCEPTION(json_read::TypeError,
                                 AutoRoutingPref::fromJson(json_read::parse(json)));
    }

    void prefWritesSortedLowerCaseCountriesAndTheTrimmedHome_data() {
        QTest::addColumn<AutoRoutingPref>("value");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("isDefault");

        QTest::addRow("default") << AutoRoutingPref() << QByteArray(R"({"mode":"any"})") << true;
        // Letters are lowered before sorting: {"nl", "DE"} becomes "nl" and "de", then "de", "nl".
        QTest::addRow("countries sorted")
            << pref(AutoExitFilterMode::allowlist, {"nl", "DE"})
            << QByteArray(R"({"mode":"allowlist","countries":["de","nl"]})") << false;
        // By code unit é is 0xE9 and z is 0x7A, so é comes last. A locale-aware sort would usually
        // place it near e, and the written text could then differ between machines.
        QTest::addRow("sorted by code units, not by locale")
            << pref(AutoExitFilterMode::blocklist, {"é", "z", "a"})
            << QByteArray(R"({"mode":"blocklist","countries":["a","z","é"]})") << false;
        // Writing looks at the trimmed home, which is empty, while isDefault() looks at the home
        // as it was given. The next row shows that an empty, untrimmed text does count as default.
        QTest::addRow("home of spaces is not written but is not default")
            << pref(AutoExitFilterMode::any, {}, QStringLiteral("  "))
            << QByteArray(R"({"mode":"any"})") << false;
        QTest::addRow("empty home is default") << pref(AutoExitFilterMode::any, {}, QString())
                                               << QByteArray(R"({"mode":"any"})") << true;
        // The countries appear only when there are some, and the home follows them, trimmed and
        // lower-cased: " Kz" becomes "kz".
        QTest::addRow("home written last")
            << pref(AutoExitFilterMode::blocklist, {"ru"}, QStringLiteral(" Kz"))
            << QByteArray(R"({"mode":"blocklist","countries":["ru"],"home":"kz"})") << false;
    }
    void prefWritesSortedLowerCaseCountriesAndTheTrimmedHome() {
        QFETCH(AutoRoutingPref, value);
        QFETCH(QByteArray, json);
        QFETCH(bool, isDefault);

        QCOMPARE(written(value.toJson()), json);
        QCOMPARE(value.isDefault(), isDefault);
    }

    // An argument left out of copyWith() means "keep", so every check pairs the changed part with
    // a part that must have survived.
    void copyWithReplacesOnlyWhatIsGiven() {
        const AutoRoutingPref base =
            pref(AutoExitFilterMode::allowlist, {"de"}, QStringLiteral("kz"));

        const AutoRoutingPref moded = base.copyWith({.mode = AutoExitFilterMode::blocklist});
        QCOMPARE(moded.mode(), AutoExitFilterMode::blocklist);
        QCOMPARE(moded.countries(), QStringList{"de"});
        QCOMPARE(moded.homeCountry(), std::optional<QString>(QStringLiteral("kz")));

        // A replacement list goes through the same removal of duplicates as a list that was read:
        // "fr", "nl", "fr" leaves "fr", "nl".
        const AutoRoutingPref listed = base.copyWith({.countries = QStringList{"fr", "nl", "fr"}});
        QCOMPARE(listed.countries(), (QStringList{"fr", "nl"}));
        QCOMPARE(listed.mode(), AutoExitFilterMode::allowlist);

        const AutoRoutingPref moved = base.copyWith({.overrideHomeCountry = QStringLiteral("ru")});
        QCOMPARE(moved.homeCountry(), std::optional<QString>(QStringLiteral("ru")));

        // Since an absent home means "keep", removing it takes a flag of its own, and the flag
        // wins over a home given in the same call.
        const AutoRoutingPref cleared =
            base.copyWith({.overrideHomeCountry = QStringLiteral("ru"), .clearHomeCountry = true});
        QCOMPARE(cleared.overrideHomeCountry(), std::optional<QString>());
        QCOMPARE(cleared.countries(), QStringList{"de"});
    }

    // The rows cover three rules: a blank code is refused in every mode, the home country is
    // refused in every mode, and only then does the list decide. An empty list restricts nothing,
    // even as an allowlist. Codes and list entries are compared without regard to case or outer
    // blanks.
    void autoExitCountryAllowed_data() {
        QTest::addColumn<AutoRoutingPref>("value");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("allowed");

        const AutoRoutingPref any;
        const AutoRoutingPref anyHome = pref(AutoExitFilterMode::any, {}, QStringLiteral(" KZ"));
        const AutoRoutingPref allowEmpty =
            pref(AutoExitFilterMode::allowlist, {}, QStringLiteral("kz"));
        const AutoRoutingPref allowDe = pref(AutoExitFilterMode::allowlist, {"De"});
        const AutoRoutingPref blockEmpty =
            pref(AutoExitFilterMode::blocklist, {}, QStringLiteral("kz"));
        const AutoRoutingPref blockDe = pref(AutoExitFilterMode::blocklist, {"DE"});

        QTest::addRow("empty code") << any << QString() << false;
        QTest::addRow("blank code in a blocklist") << blockEmpty << QStringLiteral("  ") << false;
        QTest::addRow("blank code in an empty allowlist")
            << allowEmpty << QStringLiteral(" ") << false;
        QTest::addRow("any") << any << QStringLiteral("de") << true;
        QTest::addRow("home refused under any") << anyHome << QStringLiteral("kz ") << false;
        QTest::addRow("empty allowlist allows others")
            << allowEmpty << QStringLiteral("fr") << true;
        QTest::addRow("empty allowlist refuses home")
            << allowEmpty << QStringLiteral("KZ") << false;
        QTest::addRow("listed in allowlist") << allowDe << QStringLiteral(" dE ") << true;
        QTest::addRow("unlisted in allowlist") << allowDe << QStringLiteral("fr") << false;
        // Comparing by prefix or substring would wrongly find "d" in "de".
        QTest::addRow("whole codes only") << allowDe << QStringLiteral("d") << false;
        QTest::addRow("empty blocklist allows others")
            << blockEmpty << QStringLiteral("fr") << true;
        QTest::addRow("empty blocklist refuses home")
            << blockEmpty << QStringLiteral("kz") << false;
        QTest::addRow("listed in blocklist") << blockDe << QStringLiteral("de") << false;
        QTest::addRow("unlisted in blocklist") << blockDe << QStringLiteral("dk") << true;
    }
    void autoExitCountryAllowed() {
        QFETCH(AutoRoutingPref, value);
        QFETCH(QString, code);
        QFETCH(bool, allowed);
        // The leading :: is needed because this slot has the same name as the free function and
        // hides it inside the class.
        QCOMPARE(::autoExitCountryAllowed(code, value), allowed);
    }
};

// Runs the tests on a QCoreApplication, without a display. The class is defined in a .cpp file, so
// its generated moc code has to be included below.
QTEST_GUILESS_MAIN(LocationSelectionTest)
#include "tst_location_selection.moc"
