/*
 * Runs the Python catalogue generator as a child process on small JSON sources written to a
 * temporary directory, and judges it by its exit code, its error output and the C++ files it
 * leaves. Tests start from the same valid English, Russian and toolkit sources and change one
 * piece of a copy, so a difference in the result comes from that piece. Sources must be written
 * before the generator starts, and its output read before the temporary directory goes out of
 * scope and is deleted.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <map>

using namespace Qt::StringLiterals;

// The catalogue generator stops the build on every fault a message source can have, naming the
// file and the key. Each row runs it on a small set of sources with one fault.
namespace {

// Holds one message of each kind: a plain text, a text with a string and an integer parameter, a
// plural and a toolkit label. The fault rows and the spacing test find their place in it by exact
// text, so a change of wording or spacing here must be carried over to them.
const QByteArray validEnglish = R"({
  "hello": "Hello",
  "@hello": {"description": "a greeting"},
  "greet": "Hi {name}, {count} new",
  "@greet": {"description": "a greeting with news",
             "parameters": [{"name": "name", "type": "String"}, {"name": "count", "type": "int"}]},
  "items": {"one": "{count} item", "other": "{count} items"},
  "@items": {"description": "a count", "parameters": [{"name": "count", "type": "int"}]},
  "copyLabel": "Copy",
  "@copyLabel": {"description": "copy button", "toolkitLabel": true}
})";

// Uses the parameters of "greet" in the opposite order to the English. "copyLabel" is still the
// English word, so that the toolkit wording can be seen to replace it.
const QByteArray validRussian = R"({
  "hello": "Привет",
  "greet": "{count} новых, {name}",
  "items": {"one": "{count} штука", "few": "{count} штуки", "many": "{count} штук", "other": "{count} штуки"},
  "copyLabel": "Copy"
})";

const QByteArray validToolkitLabels = R"({"copyLabel": {"texts": {"ru": "Копировать"}}})";

// One fault per row: in `file`, `from` replaced by `to` (the whole file when `from` is null).
struct Fault {
    const char* name;
    const char* file;
    const char* from;
    const char* to;
    // Looked for anywhere in the error output, so it may be just a part of the line.
    const char* message;
};

// The replacement touches every match in the file. In "parameter type unknown" it changes both
// "greet" and "items", and the row asks only for the message about "greet". In "not JSON" the text
// is 10 characters long, so the expected column 11 is the place just past its end.
const Fault faults[] = {
    {"key missing", "app_ru.json", R"("hello": "Привет",)", "",
     R"(app_ru.json: key "hello" is missing)"},
    {"key extra", "app_ru.json", R"("hello")", R"("bye": "Пока", "hello")",
     R"(app_ru.json: key "bye" is not an English message)"},
    {"parameter unknown", "app_ru.json", R"("{count} новых, {name}")", R"("{nom} {count}")",
     R"(app_ru.json: "greet": unknown parameter {nom})"},
    {"parameter missing", "app_ru.json", R"("{count} новых, {name}")", R"("{name}")",
     R"(app_ru.json: "greet": parameter {count} is missing)"},
    {"parameter twice", "app_ru.json", R"("{count} новых, {name}")", R"("{name} {name} {count}")",
     R"(app_ru.json: "greet": parameter {name} is used twice)"},
    {"stray brace in a method", "app_ru.json", R"("{count} новых, {name}")",
     R"("{name} {count} }")", R"(app_ru.json: "greet": braces left in the text)"},
    {"braces in a getter", "app_ru.json", R"("Привет")", R"("Привет, {name}")",
     R"(app_ru.json: "hello": braces left in the text of a getter: {name})"},
    {"empty text", "app_ru.json", R"("Привет")", R"(" ")",
     R"(app_ru.json: "hello": the text is empty)"},
    {"parameter type unknown", "app_en.json", R"("type": "int"}]},)", R"("type": "float"}]},)",
     R"(app_en.json: "greet": parameter "count" has the unknown type "float")"},
    {"number form of a text parameter", "app_ru.json", R"("{count} новых, {name}")",
     R"("{count} новых, {name:possessive}")",
     R"(app_ru.json: "greet": {name:possessive}: a form needs an integer parameter)"},
    {"number form the language lacks", "app_ru.json", R"("{count} новых, {name}")",
     R"("{count:possessive} новых, {name}")",
     R"(app_ru.json: "greet": unknown form of a number {count:possessive})"},
    {"plural without other", "app_ru.json", R"(, "other": "{count} штуки")", "",
     R"(app_ru.json: "items": the plural forms lack "other")"},
    {"plural category unknown", "app_ru.json", R"("few")", R"("several")",
     R"(app_ru.json: "items": unknown plural category "several")"},
    {"plural form without its count", "app_ru.json", R"("{count} штук",)", R"("штук",)",
     R"("items" (form "many"): parameter {count} is missing)"},
    {"plural given as a text", "app_ru.json",
     R"({"one": "{count} штука", "few": "{count} штуки", "many": "{count} штук", "other": "{count} штуки"})",
     R"("{count} штук")", R"(app_ru.json: "items": the message needs an object of plural forms)"},
    {"member twice", "app_ru.json", R"("hello": "Привет",)",
     R"("hello": "Привет", "hello": "Здравствуй",)",
     R"(app_ru.json: member "hello" appears twice)"},
    {"metadata in a translation", "app_ru.json", R"("hello": "Привет",)",
     R"("hello": "Привет", "@hello": {"description": "x"},)",
     R"(app_ru.json: metadata ("@...") belongs in the English file only)"},
    {"metadata missing", "app_en.json", R"("@hello": {"description": "a greeting"},)", "",
     R"(app_en.json: "hello": "@hello" with a description is missing)"},
    {"not JSON", "app_ru.json", nullptr, R"({"hello": )", "app_ru.json:1:11: not JSON"},
    {"toolkit label without its wording", "toolkit_labels.json", nullptr, "{}",
     R"(toolkit_labels.json: toolkit label "copyLabel" has no entry)"},
    {"toolkit wording for another message", "toolkit_labels.json", nullptr,
     R"({"copyLabel": {"texts": {"ru": "Копировать"}}, "hello": {"texts": {"ru": "Здравствуйте"}}})",
     R"(toolkit_labels.json: "hello": not a message flagged "toolkitLabel")"},
};

struct Run {
    // Stays -1 when the generator did not start, ran out of time or crashed, which matches neither
    // the 0 nor the 1 the tests expect.
    int exitCode = -1;
    QString errors;
};

// Runs the generator on the sources in `dir`, for every language that has a file there.
Run generate(const QTemporaryDir& dir) {
    // Both TAVRIK_ macros must be defined by the build as string literals, since this one is
    // joined to the literal after it.
    QStringList arguments{QStringLiteral(TAVRIK_SOURCE_DIR "/src/l10n/generate.py"),
                          "--sources",
                          dir.path(),
                          "--toolkit-labels",
                          dir.filePath("toolkit_labels.json"),
                          "--output",
                          dir.filePath("out"),
                          "--languages"};
    // A source in a language outside this list would be left out of the run without a word, so a
    // new language has to be added here too.
    for (const char* language : {"en", "fa", "kk", "ru", "zh"}) {
        if (QFile::exists(dir.filePath(u"app_%1.json"_s.arg(language)))) {
            arguments.append(language);
        }
    }
    QProcess process;
    process.start(QStringLiteral(TAVRIK_PYTHON), arguments);
    // False on a timeout and also when the interpreter could not be started.
    if (!process.waitForFinished(30000)) {
        return {};
    }
    // After a crash the exit code means nothing, so it is not passed on.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardError())};
}

void write(const QTemporaryDir& dir, const QString& name, const QByteArray& text) {
    QFile file(dir.filePath(name));
    // A failure here is recorded against the running test but by default leaves only this helper,
    // so the caller goes on.
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The file is closed, and its contents flushed, when the function returns, which is before any
    // caller starts the generator.
    file.write(text);
}

// A text as the generator writes it into a literal: ASCII as is, the rest as universal names.
QByteArray universalNames(const QString& text) {
    QByteArray out;
    for (const QChar c : text) {
        // For example, U+041A gives "41a", padded to "041a" and raised to "041A". The prefix is
        // added outside the toUpper() call, so its u stays small as C++ requires.
        out += c.unicode() < 0x80
                   ? QByteArray(1, char(c.unicode()))
                   : QByteArray("\\u") +
                         QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
    }
    return out;
}

// The C++ the generator writes for `language` from the sources `files`; when it fails, its
// messages instead.
QByteArray generatedCatalogue(const std::map<QString, QByteArray>& files, const QString& language) {
    QTemporaryDir dir;
    for (const auto& [name, contents] : files) {
        write(dir, name, contents);
    }
    const Run run = generate(dir);
    QFile generated(dir.filePath(u"out/app_localizations_%1.cpp"_s.arg(language)));
    // The failure comes back as ordinary text: the caller's search for the expected literal then
    // fails and prints it, which shows the generator's own complaint.
    if (run.exitCode != 0 || !generated.open(QIODevice::ReadOnly)) {
        return "generator failed: " + run.errors.toUtf8();
    }
    return generated.readAll();
}

} // namespace

class TestL10nGenerator : public QObject {
    Q_OBJECT

private slots:
    void validSourcesGenerateEveryClass() {
        QTemporaryDir dir;
        write(dir, "app_en.json", validEnglish);
        write(dir, "app_ru.json", validRussian);
        write(dir, "toolkit_labels.json", validToolkitLabels);
        const Run run = generate(dir);
        QCOMPARE(run.exitCode, 0);
        const QStringList files = QDir(dir.filePath("out")).entryList(QDir::Files, QDir::Name);
        // In name order, as entryList sorts them. Only languages with a source get a pair of
        // files, and any extra file fails the comparison.
        QCOMPARE(files, (QStringList{"app_localizations.cpp", "app_localizations.h",
                                     "app_localizations_en.cpp", "app_localizations_en.h",
                                     "app_localizations_members.h", "app_localizations_ru.cpp",
                                     "app_localizations_ru.h"}));

        QFile russian(dir.filePath("out/app_localizations_ru.cpp"));
        QVERIFY(russian.open(QIODevice::ReadOnly));
        const QByteArray code = russian.readAll();
        // The toolkit's wording replaced the source's "Copy".
        QVERIFY(code.contains(
            R"(QStringLiteral("\u041A\u043E\u043F\u0438\u0440\u043E\u0432\u0430\u0442\u044C"))"));
        QVERIFY(!code.contains(R"(QStringLiteral("Copy"))"));
        // The Russian order of arguments, and one case per plural form given.
        QVERIFY(code.contains(
            R"(joinMessage({MessagePiece(count), QStringView(u"\u00A0\u043D\u043E\u0432\u044B\u0445, ", 8), QStringView(name)}))"));
        // The source gives "items" four forms but three labels are expected, so one form is
        // reached without a label of its own.
        QCOMPARE(code.count("case PluralCategory::"), 3);
    }

    // A translation's number and the word after it, and a short abbreviation and its noun, are
    // joined by a no-break space where the catalogue is made, and so is what each language's own
    // typesetting binds; a sentence's end, a name that ends in a digit, a longer word and the
    // English texts keep their spaces. Kazakh and Chinese rows use the Russian sources' keys.
    void spacesThatMustNotBreakAreJoined_data() {
        // In rows where no space may be joined, the expected text equals the source text.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::addRow("ru preposition of one letter")
            << "app_ru.json" << u"при входе в систему"_s << u"при входе в\u00A0систему"_s;
        QTest::addRow("ru short words in a row") << "app_ru.json" << u"о платежах и не только"_s
                                                 << u"о\u00A0платежах и\u00A0не\u00A0только"_s;
        QTest::addRow("ru preposition opening a sentence")
            << "app_ru.json" << u"Вход. На этом устройстве"_s << u"Вход. На\u00A0этом устройстве"_s;
        // The particle is tied to the word before it, while the space after it stays an ordinary
        // one.
        QTest::addRow("ru particle after its word")
            << "app_ru.json" << u"Хотя бы один"_s << u"Хотя\u00A0бы один"_s;
        QTest::addRow("ru dash after its word")
            << "app_ru.json" << u"Google — для скорости"_s << u"Google\u00A0— для скорости"_s;
        // The counterpart of the rows above: three letters are already too long to be tied to the
        // next word.
        QTest::addRow("ru word of three letters")
            << "app_ru.json" << u"для скорости"_s << u"для скорости"_s;
        // The number is tied to its unit, but the single letter after the slash is not taken for a
        // preposition, so the space after it stays.
        QTest::addRow("ru unit after a slash")
            << "app_ru.json" << u"12 Мбит/с вверх"_s << u"12\u00A0Мбит/с вверх"_s;
        // Two letters long like a preposition, yet left alone because it is written in capitals.
        QTest::addRow("ru abbreviation in capitals")
            << "app_ru.json" << u"ОС Windows"_s << u"ОС Windows"_s;
        QTest::addRow("kk question particle")
            << "app_kk.json" << u"Tavrik іске қосылсын ба?"_s << u"Tavrik іске қосылсын\u00A0ба?"_s;
        QTest::addRow("kk particle ending the text")
            << "app_kk.json" << u"Шақыру кодыңыз бар ма"_s << u"Шақыру кодыңыз бар\u00A0ма"_s;
        // The same syllable as in the row above, but with a word after it, so it is not treated as
        // a closing particle.
        QTest::addRow("kk syllable inside a sentence")
            << "app_kk.json" << u"Бұл ма шина"_s << u"Бұл ма шина"_s;
        QTest::addRow("kk dash after its word")
            << "app_kk.json" << u"Cloudflare — жылдам"_s << u"Cloudflare\u00A0— жылдам"_s;
        // A two-letter word that would be tied in a Russian text; the rule for short words does
        // not reach Kazakh.
        QTest::addRow("kk short word before a noun")
            << "app_kk.json" << u"Бұл ол жол"_s << u"Бұл ол жол"_s;
        QTest::addRow("zh closing character after a Latin word")
            << "app_zh.json" << u"你经常连接公共 Wi‑Fi 吗？"_s
            << u"你经常连接公共 Wi‑Fi\u00A0吗？"_s;
        // A single character with a Latin word on each side keeps both spaces, unlike the one
        // before closing punctuation above.
        QTest::addRow("zh character between Latin words")
            << "app_zh.json" << u"选 Cloudflare 或 Google"_s << u"选 Cloudflare 或 Google"_s;
        QTest::addRow("number and its word")
            << "app_ru.json" << u"~500 строк"_s << u"~500\u00A0строк"_s;
        // Two joins in one text: the preposition to the range, and the range to its noun. The
        // range counts as a number.
        QTest::addRow("range and its word")
            << "app_ru.json" << u"из 4–6 цифр"_s << u"из\u00A04–6\u00A0цифр"_s;
        QTest::addRow("abbreviation of four letters")
            << "app_ru.json" << u"напр. это"_s << u"напр.\u00A0это"_s;
        QTest::addRow("word of five letters")
            << "app_ru.json" << u"итого. дальше"_s << u"итого. дальше"_s;
        // The word before the full stop has four letters, like the abbreviation above, but the
        // next word begins with a capital and the space stays.
        QTest::addRow("sentence end")
            << "app_ru.json" << u"к сети. Включите"_s << u"к\u00A0сети. Включите"_s;
        QTest::addRow("name ending in a digit")
            << "app_ru.json" << u"трафик IPv6 утекает"_s << u"трафик IPv6 утекает"_s;
        QTest::addRow("English") << "app_en.json" << u"valid for 15 minutes, e.g. now"_s
                                 << u"valid for 15 minutes, e.g. now"_s;
    }
    void spacesThatMustNotBreakAreJoined() {
        QFETCH(QString, file);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        std::map<QString, QByteArray> files{{"app_en.json", validEnglish},
                                            {"app_ru.json", validRussian},
                                            {"toolkit_labels.json", validToolkitLabels}};
        const bool english = file == "app_en.json";
        // Only Kazakh and Chinese get here: they have no source of their own, so the Russian one
        // is stored under their file name.
        if (!files.count(file)) {
            files[file] = validRussian;
        }
        // The quotes are part of the search, so only the value is replaced and the key "hello" is
        // not touched. The new text goes in without JSON escaping, so a row must not contain
        // quotes or backslashes.
        files[file].replace(english ? R"("Hello")" : R"("Привет")", "\"" + text.toUtf8() + "\"");
        // Takes the language out of the file name: "app_ru.json" gives "ru".
        const QByteArray code = generatedCatalogue(files, file.mid(4, 2));
        QVERIFY2(code.contains("QStringLiteral(\"" + universalNames(expected) + "\")"),
                 code.constData());
    }

    // A preposition before an inserted name stays with the name, and a dash after one stays
    // with it: the argument counts as the word beside the piece.
    void argumentsCountAsWords() {
        std::map<QString, QByteArray> files{{"app_en.json", validEnglish},
                                            {"app_ru.json", validRussian},
                                            {"toolkit_labels.json", validToolkitLabels}};
        files["app_ru.json"].replace("{count} новых, {name}", "{count} новых в {name} — да");
        const QByteArray code = generatedCatalogue(files, u"ru"_s);
        // The number is the length of the piece in UTF-16 units, not of its escaped spelling: a
        // no-break space, five letters, a no-break space, one letter and a no-break space make 9.
        QVERIFY2(
            code.contains("QStringView(u\"" + universalNames(u"\u00A0новых в\u00A0"_s) + "\", 9)"),
            code.constData());
        // A no-break space, the dash, an ordinary space and two letters make 5. Only the space
        // before the dash is joined.
        QVERIFY2(code.contains("QStringView(u\"" + universalNames(u"\u00A0— да"_s) + "\", 5)"),
                 code.constData());
    }

    void faultsStopTheBuild_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("message");
        for (const Fault& fault : faults) {
            const std::map<QString, QByteArray> valid{{"app_en.json", validEnglish},
                                                      {"app_ru.json", validRussian},
                                                      {"toolkit_labels.json", validToolkitLabels}};
            const QString file = QString::fromLatin1(fault.file);
            // Replaces in a copy, so the valid source itself is unchanged for the next row.
            QByteArray text = fault.from == nullptr
                                  ? QByteArray(fault.to)
                                  : QByteArray(valid.at(file)).replace(fault.from, fault.to);
            // newRow takes the name as it is, where addRow would read it as a printf format.
            QTest::newRow(fault.name) << file << text << QString::fromUtf8(fault.message);
        }
    }
    void faultsStopTheBuild() {
        QFETCH(QString, file);
        QFETCH(QByteArray, text);
        QFETCH(QString, message);
        QTemporaryDir dir;
        std::map<QString, QByteArray> files{{"app_en.json", validEnglish},
                                            {"app_ru.json", validRussian},
                                            {"toolkit_labels.json", validToolkitLabels}};
        // Guards the table: when `from` no longer occurs in the source, the replacement does
        // nothing, and this says so instead of leaving a puzzling exit code.
        QVERIFY2(files.at(file) != text, "the row changes nothing");
        files[file] = text;
        for (const auto& [name, contents] : files) {
            write(dir, name, contents);
        }
        const Run run = generate(dir);
        QCOMPARE(run.exitCode, 1);
        // Python also exits with 1 on an uncaught exception, so the exit code alone would not show
        // that the fault was recognised.
        QVERIFY2(run.errors.contains(message), qPrintable(run.errors));
        // A failed run must not leave the main header behind.
        QVERIFY(!QFile::exists(dir.filePath("out/app_localizations.h")));
    }
};

// Starts a QCoreApplication without a GUI, so the tests run on machines with no display.
QTEST_GUILESS_MAIN(TestL10nGenerator)
#include "tst_l10n_generator.moc"
