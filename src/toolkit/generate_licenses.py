#!/usr/bin/env python3
"""Writes the licence list of the third-party components the client ships, as JSON.

Each entry of the manifest names the component, its licence and where its licence text lives on the
build machine: the Debian packages' copyright files (with every common licence they refer to
appended) or the icon package's LICENSE. A text that cannot be found fails the build, so the list
never ships an entry without its text.
"""
import argparse
import json
import os
import re
import subprocess
import sys

COMMON = "/usr/share/common-licenses"
COMMON_REF = re.compile(r"/usr/share/common-licenses/([A-Za-z0-9.+-]+)")


def read(path):
    with open(path, encoding="utf-8", errors="replace") as handle:
        return handle.read()


def dpkg_version(package):
    try:
        out = subprocess.run(["dpkg-query", "-W", "-f=${Version}", package],
                             capture_output=True, text=True, check=False)
    except OSError:
        return ""
    return out.stdout.strip() if out.returncode == 0 else ""


def debian_text(package, doc_root):
    path = os.path.join(doc_root, package, "copyright")
    if not os.path.isfile(path):
        sys.exit(f"generate_licenses: no licence text for {package}: {path} is missing")
    text = read(path)
    appended = []
    for name in dict.fromkeys(COMMON_REF.findall(text)):
        common = os.path.join(COMMON, name.rstrip("."))
        if os.path.isfile(common):
            appended.append(f"\n\n---- {os.path.basename(common)} ----\n\n" + read(common))
    return text + "".join(appended)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--manifest", required=True)
    parser.add_argument("--output", required=True)
    parser.add_argument("--npm-package", required=True, help="folder of the icon package")
    parser.add_argument("--doc-root", default="/usr/share/doc")
    parser.add_argument("--version", action="append", default=[],
                        help="NAME=VERSION for the manifest's @NAME versions")
    args = parser.parse_args()

    known = dict(item.split("=", 1) for item in args.version)
    with open(args.manifest, encoding="utf-8") as handle:
        manifest = json.load(handle)
    npm = json.loads(read(os.path.join(args.npm_package, "package.json")))

    entries = []
    for item in manifest:
        version = item["version"]
        if version.startswith("@"):
            version = known.get(version[1:], "")
        elif version.startswith("dpkg:"):
            version = dpkg_version(version[5:])
        elif version == "npm":
            version = npm.get("version", "")
        if "npm" in item:
            text = read(os.path.join(args.npm_package, item["npm"]))
        else:
            text = "\n\n".join(debian_text(p, args.doc_root) for p in item["debian"])
        entries.append({"name": item["name"], "version": version, "license": item["license"],
                        "text": text})

    os.makedirs(os.path.dirname(args.output), exist_ok=True)
    data = json.dumps(entries, ensure_ascii=False, indent=1)
    # Unchanged output keeps its time stamp, so reconfiguring does not rebuild the resource.
    if os.path.isfile(args.output) and read(args.output) == data:
        return
    with open(args.output, "w", encoding="utf-8") as handle:
        handle.write(data)


if __name__ == "__main__":
    main()
