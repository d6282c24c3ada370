#!/usr/bin/env python3
"""Turns the message sources into the typed catalogue classes of the client.

Inputs: app_<language>.json for every language (English first; only the English file carries the
"@key" metadata: description, typed positional parameters, flags) and toolkit_labels.json, the
toolkit's own wording of a few standard labels, which wins over whatever a language file says for
those keys.

Outputs (into --output): app_localizations.h/.cpp (the abstract AppLocalizations, the supported
codes and lookupAppLocalizations), app_localizations_<language>.h/.cpp (one final class per
language) and app_localizations_members.h (every member with a way to call it, for tests).

Any fault in a source stops the build with a message naming the file, the key and the fault.
Outputs are rewritten only when their text changes, so editing one language recompiles only that
language's class.

With --pseudo, only the test-only pseudo-language is written into --output instead:
app_localizations_pseudo.h/.cpp, English with accented look-alike letters and every word 40 %
longer, for tests that look for texts that would not fit a longer translation. The client never
links it.
"""

import argparse
import json
import os
import re
import sys

import line_ends

PARAMETER_TYPES = {"int": "qint64", "String": "const QString&"}
PLURAL_CATEGORIES = ("zero", "one", "two", "few", "many", "other")
IDENTIFIER = re.compile(r"^[a-z][A-Za-z0-9]*$")
PLACEHOLDER = re.compile(r"\{([^{}]*)\}")
# Forms an integer argument can take where a language's grammar inflects the number itself, written
# "{name:form}": the digits and the ending that the number's spoken last word takes. By language,
# the function that gives the ending and the header that declares it.
NUMBER_FORMS = {
    "kk": {"possessive": ("kazakhPossessiveEnding", "l10n/kazakh_numerals.h")},
}
# What an entry of the toolkit-label table may hold; only "texts" reaches the catalogue, the rest
# records where each wording comes from.
TOOLKIT_ENTRY_MEMBERS = {"qtContext", "qtSource", "appliesToEnglish", "texts", "handWritten"}
# Members the abstract class declares besides the messages.
RESERVED_MEMBERS = {"localeName", "of", "delegate", "supportedLanguageCodes"}
CPP_KEYWORDS = {
    "alignas", "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor", "bool", "break",
    "case", "catch", "char", "char8_t", "char16_t", "char32_t", "class", "compl", "concept",
    "const", "consteval", "constexpr", "constinit", "const_cast", "continue", "co_await",
    "co_return", "co_yield", "decltype", "default", "delete", "do", "double", "dynamic_cast",
    "else", "enum", "explicit", "export", "extern", "false", "float", "for", "friend", "goto",
    "if", "inline", "int", "long", "mutable", "namespace", "new", "noexcept", "not", "not_eq",
    "nullptr", "operator", "or", "or_eq", "private", "protected", "public", "register",
    "reinterpret_cast", "requires", "return", "short", "signed", "sizeof", "static",
    "static_assert", "static_cast", "struct", "switch", "template", "this", "thread_local",
    "throw", "true", "try", "typedef", "typeid", "typename", "union", "unsigned", "using",
    "virtual", "void", "volatile", "wchar_t", "while", "xor", "xor_eq",
    # Qt's keyword macros.
    "signals", "slots", "emit", "foreach", "forever",
}


class SourceError(Exception):
    pass


def cpp_name(name):
    """A message key or parameter name as a C++ identifier: a keyword gets a trailing underscore."""
    return name + "_" if name in CPP_KEYWORDS else name


def class_suffix(language):
    return language[:1].upper() + language[1:]


# --- reading the sources ---------------------------------------------------------------------


def load_json(path):
    def no_duplicates(pairs):
        seen = {}
        for key, value in pairs:
            if key in seen:
                raise SourceError(f"{path}: member \"{key}\" appears twice")
            seen[key] = value
        return seen

    try:
        with open(path, encoding="utf-8") as f:
            document = json.load(f, object_pairs_hook=no_duplicates)
    except OSError as e:
        raise SourceError(f"{path}: cannot read: {e.strerror}")
    except UnicodeDecodeError as e:
        raise SourceError(f"{path}: not UTF-8: {e}")
    except json.JSONDecodeError as e:
        raise SourceError(f"{path}:{e.lineno}:{e.colno}: not JSON: {e.msg}")
    if not isinstance(document, dict):
        raise SourceError(f"{path}: must be one JSON object")
    return document


class Parameter:
    def __init__(self, name, type_name):
        self.name = name
        self.type_name = type_name

    @property
    def is_integer(self):
        return self.type_name == "int"


class Message:
    def __init__(self, key, description, parameters, plural):
        self.key = key
        self.description = description
        self.parameters = parameters
        self.plural = plural

    @property
    def is_getter(self):
        return not self.parameters


def read_messages(path):
    """The messages of the English file, in file order, with their metadata."""
    document = load_json(path)
    messages = []
    for key, value in document.items():
        if key.startswith("@"):
            if key[1:] not in document:
                raise SourceError(f"{path}: metadata \"{key}\" belongs to no message")
            continue
        where = f"{path}: \"{key}\""
        if not IDENTIFIER.match(key):
            raise SourceError(f"{where}: a key must be lowerCamelCase letters and digits")
        if key in RESERVED_MEMBERS:
            raise SourceError(f"{where}: the name is taken by a member of the catalogue")
        meta = document.get("@" + key)
        if not isinstance(meta, dict):
            raise SourceError(f"{where}: \"@{key}\" with a description is missing")
        description = meta.get("description")
        if not isinstance(description, str) or not description.strip():
            raise SourceError(f"{where}: \"@{key}\" has no description")
        parameters = []
        raw_parameters = meta.get("parameters", [])
        if not isinstance(raw_parameters, list):
            raise SourceError(f"{where}: \"parameters\" must be a list")
        for raw in raw_parameters:
            if not isinstance(raw, dict) or not isinstance(raw.get("name"), str):
                raise SourceError(f"{where}: every parameter needs a \"name\"")
            name, type_name = raw["name"], raw.get("type")
            if not IDENTIFIER.match(name):
                raise SourceError(f"{where}: parameter name \"{name}\" is not lowerCamelCase")
            if type_name not in PARAMETER_TYPES:
                raise SourceError(
                    f"{where}: parameter \"{name}\" has the unknown type {json.dumps(type_name)}"
                    f" (known: {', '.join(PARAMETER_TYPES)})")
            if any(p.name == name for p in parameters):
                raise SourceError(f"{where}: parameter \"{name}\" is declared twice")
            parameters.append(Parameter(name, type_name))
        plural = isinstance(value, dict)
        if plural and (len(parameters) != 1 or not parameters[0].is_integer):
            raise SourceError(f"{where}: a plural message takes exactly one integer parameter")
        messages.append(Message(key, " ".join(description.split()), parameters, plural))
    return messages


def parse_template(text, message, where, language=None):
    """Splits a text into constant pieces and parameters; each parameter exactly once."""
    if not isinstance(text, str):
        raise SourceError(f"{where}: the text must be a JSON string")
    if not text.strip():
        raise SourceError(f"{where}: the text is empty")
    if "\0" in text or any(0xD800 <= ord(c) <= 0xDFFF for c in text):
        raise SourceError(f"{where}: the text holds a NUL or a lone surrogate")
    names = {p.name for p in message.parameters}
    pieces = []
    used = []
    position = 0
    for match in PLACEHOLDER.finditer(text):
        name, _, form = match.group(1).partition(":")
        if form:
            if name not in names or not any(p.name == name and p.is_integer
                                            for p in message.parameters):
                raise SourceError(f"{where}: {match.group(0)}: a form needs an integer parameter")
            if form not in NUMBER_FORMS.get(language, {}):
                raise SourceError(f"{where}: unknown form of a number {match.group(0)}")
        if name not in names:
            if message.is_getter:
                raise SourceError(f"{where}: braces left in the text of a getter: {match.group(0)}")
            raise SourceError(f"{where}: unknown parameter {match.group(0)}")
        if name in used:
            raise SourceError(f"{where}: parameter {{{name}}} is used twice")
        used.append(name)
        pieces.append(("text", text[position:match.start()]))
        pieces.append(("number form", (name, form)) if form else ("parameter", name))
        position = match.end()
    pieces.append(("text", text[position:]))
    for kind, value in pieces:
        if kind == "text" and ("{" in value or "}" in value):
            raise SourceError(f"{where}: braces left in the text")
    missing = [p.name for p in message.parameters if p.name not in used]
    if missing:
        raise SourceError(f"{where}: parameter {{{missing[0]}}} is missing from the text")
    return [(kind, value) for kind, value in pieces if kind != "text" or value]


def parse_message(value, message, where, language=None):
    """The text of one message in one language: a template, or plural forms of templates."""
    if not message.plural:
        if isinstance(value, dict):
            raise SourceError(f"{where}: plural forms given for a message that has none")
        return parse_template(value, message, where, language)
    if not isinstance(value, dict):
        raise SourceError(f"{where}: the message needs an object of plural forms")
    for category in value:
        if category not in PLURAL_CATEGORIES:
            raise SourceError(
                f"{where}: unknown plural category \"{category}\""
                f" (known: {', '.join(PLURAL_CATEGORIES)})")
    if "other" not in value:
        raise SourceError(f"{where}: the plural forms lack \"other\"")
    return {category: parse_template(value[category], message, f"{where} (form \"{category}\")",
                                     language)
            for category in PLURAL_CATEGORIES if category in value}


def read_language(path, language, messages):
    """Every message of one language; a key missing or one extra is an error."""
    document = load_json(path)
    keys = [k for k in document if not k.startswith("@")]
    if language != "en" and len(keys) != len(document):
        raise SourceError(f"{path}: metadata (\"@...\") belongs in the English file only")
    known = {m.key for m in messages}
    extra = [k for k in keys if k not in known]
    if extra:
        raise SourceError(f"{path}: key \"{extra[0]}\" is not an English message")
    missing = [m.key for m in messages if m.key not in document]
    if missing:
        raise SourceError(f"{path}: key \"{missing[0]}\" is missing")
    return {m.key: parse_message(document[m.key], m, f"{path}: \"{m.key}\"", language)
            for m in messages}


def read_toolkit_labels(path, messages, languages, english_metadata_path):
    """Toolkit wordings by key and language; they must cover exactly the flagged keys."""
    document = load_json(path)
    english = load_json(english_metadata_path)
    by_key = {m.key: m for m in messages}
    flagged = {m.key for m in messages if english["@" + m.key].get("toolkitLabel") is True}
    labels = {}
    for key, entry in document.items():
        where = f"{path}: \"{key}\""
        if key not in flagged:
            raise SourceError(f"{where}: not a message flagged \"toolkitLabel\" in the English file")
        if not isinstance(entry, dict):
            raise SourceError(f"{where}: must be an object")
        unknown = sorted(set(entry) - TOOLKIT_ENTRY_MEMBERS)
        if unknown:
            raise SourceError(f"{where}: unknown member \"{unknown[0]}\"")
        if not isinstance(entry.get("appliesToEnglish", False), bool):
            raise SourceError(f"{where}: \"appliesToEnglish\" must be true or false")
        texts = entry.get("texts")
        if not isinstance(texts, dict) or not texts:
            raise SourceError(f"{where}: needs \"texts\" by language")
        for language, text in texts.items():
            if language not in languages or language == "en":
                raise SourceError(
                    f"{where}: \"{language}\" is not a translated language; English wording"
                    " lives in the English file")
            labels[(key, language)] = parse_message(text, by_key[key], f"{where} ({language})",
                                                    language)
    unlisted = sorted(flagged - set(document))
    if unlisted:
        raise SourceError(f"{path}: toolkit label \"{unlisted[0]}\" has no entry")
    return labels


# --- writing C++ -----------------------------------------------------------------------------


def cpp_literal(text):
    """A C++ string literal body: ASCII as is, everything else as a universal character name,
    so the generated files compile the same whatever the compiler takes the source encoding for."""
    out = []
    for c in text:
        code = ord(c)
        if c == "\\":
            out.append("\\\\")
        elif c == '"':
            out.append('\\"')
        elif c == "\n":
            out.append("\\n")
        elif 0x20 <= code < 0x7F:
            out.append(c)
        elif code < 0x10000:
            out.append(f"\\u{code:04X}")
        else:
            out.append(f"\\U{code:08X}")
    return '"' + "".join(out) + '"'


def utf16_length(text):
    return sum(2 if ord(c) > 0xFFFF else 1 for c in text)


def signature(message):
    return ", ".join(f"{PARAMETER_TYPES[p.type_name]} {cpp_name(p.name)}"
                     for p in message.parameters)


# Languages written right to left.
RIGHT_TO_LEFT = {"ar", "fa", "he", "ur"}

# First strong isolate and pop directional isolate: an inserted text (an address, a host name, an
# amount with its unit, a code) keeps its own direction inside a right-to-left sentence instead of being reordered with it.
ISOLATE_OPEN = "QStringView(u\"\\u2068\", 1)"
ISOLATE_CLOSE = "QStringView(u\"\\u2069\", 1)"


def join_expression(pieces, message, isolate=False, language=None):
    types = {p.name: p.type_name for p in message.parameters}
    parts = []
    for kind, value in pieces:
        if kind == "text":
            parts.append(f"QStringView(u{cpp_literal(value)}, {utf16_length(value)})")
            continue
        if kind == "number form":
            name, form = value
            ending = NUMBER_FORMS[language][form][0]
            parts += [f"MessagePiece({cpp_name(name)})", f"{ending}({cpp_name(name)})"]
            continue
        if kind == "kept":
            parts.append(f"QStringView({value})")
            continue
        if types[value] == "int":
            # Digits keep their order anyway, and a sign or unit written next to them ("#", "٪")
            # must stay bound to them.
            parts.append(f"MessagePiece({cpp_name(value)})")
        elif isolate:
            parts += [ISOLATE_OPEN, f"QStringView({cpp_name(value)})", ISOLATE_CLOSE]
        else:
            parts.append(f"QStringView({cpp_name(value)})")
    return "joinMessage({" + ", ".join(parts) + "})"


def constant_expression(pieces):
    text = pieces[0][1] if pieces else ""
    return f"QStringLiteral({cpp_literal(text)})"


# Languages that run their words together: their constant texts carry word joiners, so a wrapped
# line breaks between words. The joining needs the language's dictionary, which only the running
# client has, so each text is joined once, the first time it is asked for, and kept.
WORDS_RUN_TOGETHER = {"zh"}


def kept_whole(literal, language):
    return f"keepWordsWhole({literal}, QStringLiteral(\"{language}\"))"


def words_kept_whole(pieces, message, isolate, language, lines):
    """The message's join expression with each constant piece joined once, in a static of the
    member; declarations go into `lines`. An argument stays as it was given."""
    kept = []
    for kind, value in pieces:
        if kind != "text":
            kept.append((kind, value))
            continue
        name = f"piece{len(lines)}"
        lines.append(f"    static const QString {name} = "
                     f"{kept_whole(f'QStringLiteral({cpp_literal(value)})', language)};")
        kept.append(("kept", name))
    return join_expression(kept, message, isolate, language)


HEADER_NOTE = "// Generated from src/l10n/*.json by src/l10n/generate.py; edit the sources, not this."


def abstract_header(messages, languages):
    lines = [HEADER_NOTE, "#pragma once", "",
             "#include <QLocale>", "#include <QString>", "#include <QStringList>", "",
             "#include <memory>", "",
             "class AppLocalizationsDelegate;", "class QObject;", "",
             "// The messages of the interface in one language. A getter returns a constant:",
             "// QStringLiteral data lives in the binary, so returning and copying it never",
             "// allocates, and widgets take the QString as it is (a QLatin1String cannot hold",
             "// Persian or Chinese, a QStringView would be copied into a QString at every use).",
             "// A method joins the language's constant pieces with its arguments in one",
             "// allocation: integers as ASCII digits without grouping, texts unchanged.",
             "// In a language that runs its words together, a constant text carries word",
             "// joiners (keepWordsWhole), made the first time it is asked for and then kept.",
             "class AppLocalizations {",
             "public:",
             "    virtual ~AppLocalizations();",
             "    AppLocalizations(const AppLocalizations&) = delete;",
             "    AppLocalizations& operator=(const AppLocalizations&) = delete;", "",
             "    // The canonical language code this catalogue was created for.",
             "    const QString& localeName() const { return _localeName; }", "",
             "    // The catalogue installed on `context` or the nearest of its parents; nullptr",
             "    // when there is none.",
             "    static const AppLocalizations* of(const QObject* context);", "",
             "    // The loader the localization scope asks for catalogues.",
             "    static const AppLocalizationsDelegate delegate;", "",
             "    // The language codes that have a catalogue, in lookup order.",
             "    static QStringList supportedLanguageCodes();", ""]
    for m in messages:
        renamed = f" (C++ keyword, so {cpp_name(m.key)})" if cpp_name(m.key) != m.key else ""
        lines.append(f"    // {m.key}{renamed}: {m.description}")
        lines.append(f"    virtual QString {cpp_name(m.key)}({signature(m)}) const = 0;")
    lines += ["", "protected:",
              "    explicit AppLocalizations(QString localeName);", "",
              "private:",
              "    const QString _localeName;",
              "};", "",
              "// A new catalogue of the locale's language (script and region play no part);",
              "// std::invalid_argument naming the locale when the language has none.",
              "std::unique_ptr<AppLocalizations> lookupAppLocalizations(const QLocale& locale);",
              ""]
    return "\n".join(lines)


def abstract_source(languages):
    codes = ", ".join(f'QStringLiteral("{code}")' for code in languages)
    lines = [HEADER_NOTE, '#include "l10n/app_localizations.h"', ""]
    lines += [f'#include "l10n/app_localizations_{code}.h"' for code in languages]
    lines += ["", "#include <stdexcept>", "#include <utility>", "",
              "AppLocalizations::AppLocalizations(QString localeName)",
              "    : _localeName(std::move(localeName)) {}", "",
              "AppLocalizations::~AppLocalizations() = default;", "",
              "QStringList AppLocalizations::supportedLanguageCodes() {",
              f"    return {{{codes}}};",
              "}", "",
              "std::unique_ptr<AppLocalizations> lookupAppLocalizations(const QLocale& locale) {",
              "    const QString code = QLocale::languageToCode(locale.language());"]
    for code in languages:
        lines += [f'    if (code == u"{code}") {{',
                  f"        return std::make_unique<AppLocalizations{class_suffix(code)}>();",
                  "    }"]
    lines += ["    throw std::invalid_argument(",
              '        "AppLocalizations: no catalogue for the unsupported locale \\""',
              '        + locale.bcp47Name().toStdString() + "\\"");',
              "}", ""]
    return "\n".join(lines)


def language_header(language, messages):
    name = "AppLocalizations" + class_suffix(language)
    lines = [HEADER_NOTE, "#pragma once", "", '#include "l10n/app_localizations.h"', "",
             f"class {name} final : public AppLocalizations {{",
             "public:",
             f"    {name}();", ""]
    for m in messages:
        lines.append(f"    QString {cpp_name(m.key)}({signature(m)}) const override;")
    lines += ["};", ""]
    return "\n".join(lines)


def number_form_headers(language, texts):
    """The headers of the number forms that the language's texts use, each once, sorted."""
    forms = set()
    for value in texts.values():
        for pieces in (value.values() if isinstance(value, dict) else [value]):
            forms.update(v[1] for kind, v in pieces if kind == "number form")
    return sorted({NUMBER_FORMS[language][form][1] for form in forms})


def language_source(language, messages, texts, locale_name=None):
    name = "AppLocalizations" + class_suffix(language)
    uses_join = any(not m.is_getter for m in messages)
    uses_plural = any(m.plural for m in messages)
    keeps_words = language in WORDS_RUN_TOGETHER
    lines = [HEADER_NOTE, f'#include "l10n/app_localizations_{language}.h"', ""]
    if uses_join:
        lines.append('#include "l10n/message_join.h"')
    if uses_plural:
        lines.append('#include "l10n/plural_category.h"')
    lines += [f'#include "{header}"' for header in number_form_headers(language, texts)]
    if keeps_words:
        lines.append('#include "l10n/word_wrap.h"')
    locale_name = locale_name or language
    lines += ["", f'{name}::{name}() : AppLocalizations(QStringLiteral("{locale_name}")) {{}}', ""]
    isolate = language in RIGHT_TO_LEFT

    def joined(pieces, statics):
        if keeps_words:
            return words_kept_whole(pieces, m, isolate, language, statics)
        return join_expression(pieces, m, isolate, language)

    for m in messages:
        value = texts[m.key]
        lines.append(f"QString {name}::{cpp_name(m.key)}({signature(m)}) const {{")
        statics = []
        body = []
        if m.plural:
            selector = cpp_name(m.parameters[0].name)
            body.append(f"    switch (pluralCategory(localeName(), {selector})) {{")
            for category in PLURAL_CATEGORIES:
                if category != "other" and category in value:
                    body.append(f"    case PluralCategory::{category}:")
                    body.append(f"        return {joined(value[category], statics)};")
            body += ["    default:",
                     f"        return {joined(value['other'], statics)};",
                     "    }"]
        elif m.is_getter and keeps_words:
            statics.append(f"    static const QString text = "
                           f"{kept_whole(constant_expression(value), language)};")
            body.append("    return text;")
        elif m.is_getter:
            body.append(f"    return {constant_expression(value)};")
        else:
            body.append(f"    return {joined(value, statics)};")
        lines += statics + body + ["}", ""]
    return "\n".join(lines)


def members_header(messages):
    lines = [HEADER_NOTE, "#pragma once", "", '#include "l10n/app_localizations.h"', "",
             "#include <QList>", "#include <QVariantList>", "",
             "// Every message of the catalogue with its parameters and a way to call it by key,",
             "// so checks can run over all messages of all languages.",
             "struct AppLocalizationsParameter {",
             "    QString name;",
             "    bool isInteger = false;",
             "};", "",
             "struct AppLocalizationsMember {",
             "    QString key;",
             "    QList<AppLocalizationsParameter> parameters;",
             "    bool plural = false;",
             "    // Calls the member; `arguments` holds one value per parameter, in order.",
             "    QString (*call)(const AppLocalizations& catalogue, const QVariantList& arguments);",
             "};", "",
             "inline const QList<AppLocalizationsMember>& appLocalizationsMembers() {",
             "    static const QList<AppLocalizationsMember> members{"]
    for m in messages:
        params = ", ".join(f'{{QStringLiteral("{p.name}"), {"true" if p.is_integer else "false"}}}'
                           for p in m.parameters)
        args = ", ".join(
            f"arguments.at({i}).{'toLongLong' if p.is_integer else 'toString'}()"
            for i, p in enumerate(m.parameters))
        arguments = "arguments" if m.parameters else "/*arguments*/"
        lines.append(
            f'        {{QStringLiteral("{m.key}"), {{{params}}}, {"true" if m.plural else "false"},'
            f" [](const AppLocalizations& catalogue, const QVariantList& {arguments}) {{"
            f" return catalogue.{cpp_name(m.key)}({args}); }}}},")
    lines += ["    };", "    return members;", "}", ""]
    return "\n".join(lines)


# --- the pseudo-language ------------------------------------------------------------------------

# The pseudo-language's class suffix and its locale name: English plural rules, left to right.
PSEUDO = "pseudo"
PSEUDO_LOCALE = "en_XA"
# Accented look-alikes, so a text that bypasses the catalogue stands out in plain ASCII.
PSEUDO_LETTERS = str.maketrans(
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ",
    "\u00e1\u0180\u00e7\u00f0\u00e9\u0192\u011d\u0125\u00ee\u0135\u0137\u013c\u1e41"
    "\u00f1\u00f6\u00fe\u01eb\u0155\u0161\u0163\u00fb\u1e7d\u0175\u1e8b\u00fd\u017e"
    "\u00c5\u0181\u0108\u00d0\u00c9\u0191\u011c\u0124\u00ce\u0134\u0136\u013b\u1e40"
    "\u00d1\u00d6\u00de\u01ea\u0154\u0160\u0162\u00db\u1e7c\u0174\u1e8a\u00dd\u017d")
PSEUDO_PAD = "~"
PSEUDO_GROWTH = 0.4


def pseudo_text(text):
    """Every word accented and padded by 40 % of its length (rounded up), so a longer text still
    breaks between words where the English one does."""
    def word(match):
        w = match.group(0)
        return w.translate(PSEUDO_LETTERS) + PSEUDO_PAD * -(-len(w) * 4 // 10)
    return re.sub(r"\S+", word, text)


def pseudo_pieces(pieces):
    return [(kind, pseudo_text(value) if kind == "text" else value) for kind, value in pieces]


def pseudo_texts(messages, english):
    texts = {}
    for m in messages:
        value = english[m.key]
        if m.plural:
            texts[m.key] = {category: pseudo_pieces(forms) for category, forms in value.items()}
        else:
            texts[m.key] = pseudo_pieces(value)
    return texts


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    os.replace(tmp, path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sources", required=True, help="folder of app_<language>.json")
    parser.add_argument("--toolkit-labels", required=True, help="toolkit_labels.json")
    parser.add_argument("--output", required=True, help="folder for the generated files")
    parser.add_argument("--languages", nargs="+", default=["en"],
                        help="language codes in lookup order, English first")
    parser.add_argument("--pseudo", action="store_true",
                        help="write only the test-only pseudo-language, made from English")
    options = parser.parse_args()
    languages = options.languages
    try:
        if languages[0] != "en" or len(set(languages)) != len(languages):
            raise SourceError("--languages: English first, each language once")
        for code in languages:
            if not re.match(r"^[a-z]{2,3}$", code):
                raise SourceError(f"--languages: \"{code}\" is not a language code")
        english_path = os.path.join(options.sources, "app_en.json")
        messages = read_messages(english_path)
        texts = {code: read_language(os.path.join(options.sources, f"app_{code}.json"), code,
                                     messages)
                 for code in languages}
        # The toolkit's wordings are those of translations; English keeps its own.
        if not options.pseudo:
            for (key, code), value in read_toolkit_labels(options.toolkit_labels, messages,
                                                          languages, english_path).items():
                texts[code][key] = value
        for code in languages:
            line_ends.join_language(code, messages, texts[code])
    except SourceError as e:
        print(f"generate.py: error: {e}", file=sys.stderr)
        return 1
    os.makedirs(options.output, exist_ok=True)
    out = lambda name: os.path.join(options.output, name)
    if options.pseudo:
        write_if_changed(out(f"app_localizations_{PSEUDO}.h"), language_header(PSEUDO, messages))
        write_if_changed(out(f"app_localizations_{PSEUDO}.cpp"),
                         language_source(PSEUDO, messages, pseudo_texts(messages, texts["en"]),
                                         PSEUDO_LOCALE))
        return 0
    write_if_changed(out("app_localizations.h"), abstract_header(messages, languages))
    write_if_changed(out("app_localizations.cpp"), abstract_source(languages))
    write_if_changed(out("app_localizations_members.h"), members_header(messages))
    for code in languages:
        write_if_changed(out(f"app_localizations_{code}.h"), language_header(code, messages))
        write_if_changed(out(f"app_localizations_{code}.cpp"),
                         language_source(code, messages, texts[code]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
