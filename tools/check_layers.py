#!/usr/bin/env python3
"""Fails when a source file under src/ includes from a floor above its own.

The floors, lowest first, and inside services/ the domains: a domain may include its own folder
and domains of a lower rank. A floor may also be kept apart from one below it. A folder missing
from the tables fails the check, so a new one is placed deliberately.
"""
import os
import re
import sys

FLOORS = {
    "core": 0,
    "platform": 1,
    "l10n": 2,
    "services": 3,
    "theme": 4,
    "util": 4,
    "toolkit": 5,
    "widgets": 6,
    "screens": 7,
    "app": 8,
    "main.cpp": 9,
}

# Floors that must not include a lower one: the toolkit stands in for a UI toolkit, which knows
# nothing of the product: it stands on the theme, the texts and the core alone.
APART = {
    "toolkit": {"services", "platform", "util"},
}

# Records and engine-facing parts first; the account sits on the tunnel (sign-out, the binder), and
# so does the speed test (a run over every server switches the tunnel); the services that work for
# a signed-in account sit on the account.
DOMAINS = {
    "engine": 0,
    "lock": 0,
    "http": 0,
    "routing": 0,
    "onboarding": 0,
    "appearance": 0,
    "tunnel": 1,
    "speed_test": 2,
    "account": 2,
    "policy": 3,
    "support": 3,
    "announcements": 3,
    "update": 3,
    "brand": 3,
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
GENERATED = {"build_config.h"}


def place(path_parts):
    """(floor, domain) of a path below src/, or None when it is not a known folder."""
    top = path_parts[0]
    if top not in FLOORS:
        return None
    domain = None
    if top == "services":
        if len(path_parts) < 3 or path_parts[1] not in DOMAINS:
            return None
        domain = path_parts[1]
    return FLOORS[top], domain


def main():
    src = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src")
    src = os.path.normpath(src)
    problems = []
    for folder, _, files in os.walk(src):
        for name in files:
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, src)
            if "/generated/" in "/" + rel:
                continue
            here = place(rel.split(os.sep))
            if here is None:
                problems.append(f"{rel}: folder has no floor")
                continue
            with open(path, encoding="utf-8") as handle:
                text = handle.read()
            for included in INCLUDE.findall(text):
                parts = included.split("/")
                if len(parts) == 1:
                    if included in GENERATED or included.endswith(".moc"):
                        continue
                    problems.append(f"{rel}: include \"{included}\" is not rooted at src/")
                    continue
                if parts[0] == "l10n" and parts[1] == "generated":
                    there = (FLOORS["l10n"], None)
                else:
                    there = place(parts)
                if there is None:
                    problems.append(f"{rel}: includes \"{included}\" from no known folder")
                    continue
                if there[0] > here[0]:
                    problems.append(f"{rel}: includes \"{included}\" from a higher floor")
                elif parts[0] in APART.get(rel.split(os.sep)[0], ()):
                    problems.append(
                        f"{rel}: includes \"{included}\" from {parts[0]}/, "
                        f"which {rel.split(os.sep)[0]}/ is kept apart from")
                elif there[0] == here[0] and here[1] and there[1] and there[1] != here[1]:
                    if DOMAINS[there[1]] >= DOMAINS[here[1]]:
                        problems.append(
                            f"{rel}: services/{here[1]} includes \"{included}\" "
                            f"from services/{there[1]}, which is not below it")
    for line in sorted(problems):
        print(line)
    if problems:
        print(f"check_layers: {len(problems)} include(s) break the floors")
        return 1
    print("check_layers: every include stays on its floor or below")
    return 0


if __name__ == "__main__":
    sys.exit(main())
