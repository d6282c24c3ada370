"""Places in a translated text where a line must not end, joined with a no-break space (U+00A0).

A number and the word it counts ("15 минут", "~500 строк", "{days} дн.") and a short abbreviation
and the noun it belongs to ("эл. почту") read as one unit: a line that ends on "15" or "эл."
leaves the reader with half of it. The space between them becomes U+00A0, which the line breaker
never breaks at, which screen readers read as a space, and which draws as a space in every face.

Each language adds what its own typesetting binds. In Russian a preposition, conjunction or
particle of one or two letters ("в", "о", "от", "не") goes with the word after it, "бы", "ли" and
"же" with the word before, and a spaced dash stays at the end of the line before it; in Kazakh
the dash as well, and the question particle ("ба", "ме", "пе", ...) stays with its verb; in
Chinese a closing word of one character stays with the Latin word before it ("Wi‑Fi 吗？").

English is left as written: its texts are given to the character and compared as such.
"""

import re

NO_BREAK_SPACE = "\u00a0"

# The languages whose texts are joined. Persian (Persian or ASCII digits before an Arabic-script
# word) and Chinese (a digit, a space, then the measure word) part the same units; U+00A0 is a
# neutral in the bidirectional algorithm where the plain space is, so Persian orders as before.
LANGUAGES = frozenset({"fa", "kk", "ru", "zh"})

# A run of digits that is a number of its own, not the end of a name such as "IPv6" or "SOCKS5",
# then one space and a letter.
NUMBER_THEN_WORD = re.compile(r"(?<!\w)(\d+) (?=[^\W\d_])")
# A word of up to four letters ending in a full stop, then one space and a lower-case letter. A
# sentence that ends before the next begins with a capital, so "сети. Включите" keeps its break.
ABBREVIATION_THEN_WORD = re.compile(r"(?<!\w)([^\W\d_]{1,4})\. (?=[^\W\d_])")
# After an integer argument the piece that follows starts with the space before its word.
SPACE_THEN_WORD = re.compile(r"^ (?=[^\W\d_])")

# A Russian word of one or two letters, written small or as a sentence's first word, then its
# space; "бы", "ли" and "же" lean on the word before instead. A unit after a slash ("Мбит/с") and
# an abbreviation in capitals ("ОС") are no such words.
RUSSIAN_SHORT_WORD = re.compile(
    r"(?<![\w/.])(?!(?:бы|ли|же)(?!\w))([а-яё]{1,2}|[А-ЯЁ][а-яё]?) (?=\S)")
RUSSIAN_PARTICLE = re.compile(r"(?<=\S) (?=(?:бы|ли|же)(?!\w))")
# A spaced em dash, which Cyrillic typesetting keeps at the end of the line before it.
SPACE_BEFORE_DASH = re.compile(r" (?=—)")
# The Kazakh question particle, written apart from its verb and ending the question or the text.
KAZAKH_QUESTION_PARTICLE = re.compile(r"(?<=\S) (?=(?:ба|бе|ма|ме|па|пе)(?:\?|$))")
# A Han character that is a word of its own at the end of a sentence, after a Latin word or a
# number; a Han word before it keeps it by word joiners instead.
CHINESE_LAST_CHARACTER = re.compile(
    r"(?<=[A-Za-z0-9]) (?=[\u3400-\u9fff](?:[？。！，；：）」]|$))")
# Stands for an argument beside a piece while the piece is joined: not a space, not a letter.
ARGUMENT = "\ufffc"

LANGUAGE_RULES = {
    "ru": (RUSSIAN_SHORT_WORD, RUSSIAN_PARTICLE, SPACE_BEFORE_DASH),
    "kk": (SPACE_BEFORE_DASH, KAZAKH_QUESTION_PARTICLE),
    "zh": (CHINESE_LAST_CHARACTER,),
}


def _join_abbreviation(match):
    following = match.string[match.end()]
    if not following.islower():
        return match.group(0)
    return match.group(1) + "." + NO_BREAK_SPACE


def join_text(text, language, after_integer=False, after_argument=False, before_argument=False):
    """`text` of `language` with the spaces joined; `after_integer` when an integer argument stands
    before it, `after_argument` and `before_argument` when any argument stands beside it."""
    if after_integer:
        text = SPACE_THEN_WORD.sub(NO_BREAK_SPACE, text)
    text = NUMBER_THEN_WORD.sub(lambda m: m.group(1) + NO_BREAK_SPACE, text)
    text = ABBREVIATION_THEN_WORD.sub(_join_abbreviation, text)
    rules = LANGUAGE_RULES.get(language, ())
    if not rules:
        return text
    # The argument's place stands in for it, so "в {name}" keeps the preposition with the name.
    marked = (ARGUMENT if after_argument else "") + text + (ARGUMENT if before_argument else "")
    for rule in rules:
        marked = rule.sub(NO_BREAK_SPACE, marked) if rule.groups == 0 else rule.sub(
            lambda m: m.group(1) + NO_BREAK_SPACE, marked)
    return marked.strip(ARGUMENT)


def join_pieces(pieces, integer_parameters, language):
    """A parsed template, as (kind, value) pieces, with the spaces of its text pieces joined."""
    joined = []
    for index, (kind, value) in enumerate(pieces):
        if kind == "text":
            previous = joined[-1] if joined else None
            after_integer = (previous is not None and previous[0] != "text"
                             and previous[1] in integer_parameters)
            value = join_text(value, language, after_integer,
                              after_argument=previous is not None,
                              before_argument=index + 1 < len(pieces))
        joined.append((kind, value))
    return joined


def join_language(language, messages, texts):
    """Every message of `language` joined in place, when the language is one that is joined."""
    if language not in LANGUAGES:
        return
    for message in messages:
        integers = {p.name for p in message.parameters if p.is_integer}
        value = texts[message.key]
        if isinstance(value, dict):
            texts[message.key] = {category: join_pieces(forms, integers, language)
                                  for category, forms in value.items()}
        else:
            texts[message.key] = join_pieces(value, integers, language)
