#!/usr/bin/env python3
"""Fails when a source file under src/ includes from a floor above its own.

The floors, lowest first, and inside services/ the domains: a domain may include its own folder
and domains of a lower rank. Inside screens/ the features are ranked the same way, and a feature
keeps its views to itself: another one opens only its pages. A floor may also be kept apart from
one below it. A folder missing from the tables fails the check, so a new one is placed
deliberately.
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

# One folder per part of the product. A view two features need is shared, so it lives in widgets/;
# a feature includes another's pages alone (what it pushes or shows: its *_screen files and the
# doors below), and only one of a lower rank, so no two features know each other. The main
# screen, in shell/, stands above the tabs and so above every feature; the gate in app/ is a floor
# higher still.
FEATURES = {
    "lock": 0,
    "billing": 0,
    "measure": 0,
    "support": 0,
    "onboarding": 0,
    "routes": 0,
    # Approving another device asks the lock's gate first.
    "qr": 1,
    # The speed test and the security page are rows of the settings tab.
    "settings": 1,
    # The login screen shows and scans QR codes.
    "sign_in": 2,
    # QR import and approval, the invitation chip's referral screen, the setup assistant.
    "connect": 2,
    # Its tiles open billing, support, the statistics, QR linking and the login methods.
    "account": 3,
    "shell": 4,
}

# Pages and dialogs a feature opens for others that are not named *_screen.
DOORS = {
    "onboarding/setup_wizard.h",
    "lock/local_auth_gate.h",
}

RANKS = {"services": DOMAINS, "screens": FEATURES}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
GENERATED = {"build_config.h"}


def place(path_parts):
    """(floor, domain) of a path below src/, or None when it is not a known folder."""
    top = path_parts[0]
    if top not in FLOORS:
        return None
    domain = None
    if top in RANKS:
        if len(path_parts) < 3 or path_parts[1] not in RANKS[top]:
            return None
        domain = path_parts[1]
    return FLOORS[top], domain


def is_door(path_parts):
    """True for a file of a feature folder that other features may open."""
    return (path_parts[-1].endswith("_screen.h")
            or "/".join(path_parts[1:]) in DOORS)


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
                    top = parts[0]
                    if RANKS[top][there[1]] >= RANKS[top][here[1]]:
                        problems.append(
                            f"{rel}: {top}/{here[1]} includes \"{included}\" "
                            f"from {top}/{there[1]}, which is not below it")
                    elif top == "screens" and not is_door(parts):
                        problems.append(
                            f"{rel}: includes \"{included}\", a view of screens/{there[1]}; "
                            f"a view two features use belongs in widgets/")
    for line in sorted(problems):
        print(line)
    if problems:
        print(f"check_layers: {len(problems)} include(s) break the floors")
        return 1
    print("check_layers: every include stays on its floor or below")
    return 0


if __name__ == "__main__":
    sys.exit(main())
