"""Places in a translated text where a line must not end, joined with a no-break space (U+00A0).

A number and the word it counts ("15 минут", "~500 строк", "{days} дн.") and a short abbreviation
and the noun it belongs to ("эл. почту") read as one unit: a line that ends on "15" or "эл."
leaves the reader with half of it. The space between them becomes U+00A0, which the line breaker
never breaks at, which screen readers read as a space, and which draws as a space in every face.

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


def _join_abbreviation(match):
    following = match.string[match.end()]
    if not following.islower():
        return match.group(0)
    return match.group(1) + "." + NO_BREAK_SPACE


def join_text(text, after_integer=False):
    """`text` with the spaces joined; `after_integer` when an integer argument stands before it."""
    if after_integer:
        text = SPACE_THEN_WORD.sub(NO_BREAK_SPACE, text)
    text = NUMBER_THEN_WORD.sub(lambda m: m.group(1) + NO_BREAK_SPACE, text)
    return ABBREVIATION_THEN_WORD.sub(_join_abbreviation, text)


def join_pieces(pieces, integer_parameters):
    """A parsed template, as (kind, value) pieces, with the spaces of its text pieces joined."""
    joined = []
    for kind, value in pieces:
        if kind == "text":
            previous = joined[-1] if joined else None
            after_integer = (previous is not None and previous[0] != "text"
                             and previous[1] in integer_parameters)
            value = join_text(value, after_integer)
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
            texts[message.key] = {category: join_pieces(forms, integers)
                                  for category, forms in value.items()}
        else:
            texts[message.key] = join_pieces(value, integers)
