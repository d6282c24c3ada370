#!/usr/bin/env python3
"""Fails when the tree leans on one compiler: a unit that clang 19 refuses, or coroutine code that
depends on a compiler's handling of temporaries and captures.

Reads the compile commands of a build (the default one, `build/`, after it has made its generated
files), compiles every unit of the tree's own with clang 19 without generating code, and has
clang-query search the units that hold a coroutine (and one that includes each header holding
one) for three patterns in the tree's files:

- a temporary made by aggregate initialisation (a braced list for a struct without
  constructors, or a lambda's closure) that has a destructor, inside the full expression of a
  co_await: GCC 12 destroys it twice (a struct of options built inside `co_await f({...})`, a
  lambda capturing a text handed to a coroutine's std::function parameter);
- a std::initializer_list inside the full expression of a co_await: GCC 12 refuses to compile
  it ("array used as initializer");
- a lambda with captures whose body is a coroutine, unless the lambda is a named local: the
  captures live in the lambda object, which the coroutine does not own, so they are gone when it
  resumes after the lambda's owner (a std::function, a button's operation) let it go.

The mend is the same for each: name the argument before the co_await (`Options options{...};
co_await f(std::move(options));`), and let a coroutine take what it needs as parameters, which
its frame keeps (`[id] { return remove(id); }` with `remove` the coroutine).
"""
import concurrent.futures
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
OWN = ("src", "tests", "tools", "bench", "fuzz", "engine")

# Each matcher binds the offending node under the name that explains it.
SAME_FUNCTION = 'forFunction(functionDecl(equalsBoundNode("function")))'
FULL_EXPRESSION = ('exprWithCleanups(forFunction(functionDecl().bind("function")), '
                   f'hasDescendant(coawaitExpr({SAME_FUNCTION})), ')
MATCHERS = {
    "aggregate_temporary": FULL_EXPRESSION + 'forEachDescendant(cxxBindTemporaryExpr('
    f'{SAME_FUNCTION}, has(expr(anyOf(initListExpr(hasType(hasUnqualifiedDesugaredType('
    'recordType()))), lambdaExpr(), cxxFunctionalCastExpr(has(initListExpr())))))'
    ').bind("aggregate_temporary")))',
    "initializer_list": FULL_EXPRESSION + 'forEachDescendant(cxxStdInitializerListExpr('
    f'{SAME_FUNCTION}).bind("initializer_list")))',
    # Bound at the lambda's introducer, as is a lambda that names a local variable: such a lambda
    # lives in the scope that awaits it, and is let pass.
    "capturing_coroutine_lambda": 'stmt(anyOf(coawaitExpr(), coreturnStmt()), '
    'forFunction(cxxMethodDecl(ofClass(cxxRecordDecl(isLambda(), has(fieldDecl()))'
    '.bind("capturing_coroutine_lambda")))))',
    "named_lambda": 'varDecl(hasType(autoType()), '
    'hasInitializer(ignoringImplicit(lambdaExpr().bind("named_lambda"))))',
}
# What a finding of the first name is not, when the second is bound at the same place.
LET_PASS = {"capturing_coroutine_lambda": "named_lambda"}

EXPLAINED = {
    "aggregate_temporary": "a temporary struct or lambda with a destructor inside a co_await's "
                           "full expression (GCC 12 destroys it twice): name it before the "
                           "co_await",
    "initializer_list": "an initializer list inside a co_await's full expression (GCC 12 refuses "
                        "it): name the container before the co_await",
    "capturing_coroutine_lambda": "a coroutine lambda with captures (they die with the lambda "
                                  "object): pass them as parameters of a coroutine instead",
}

BOUND = re.compile(r'^(?P<file>/[^:]+):(?P<line>\d+):(?P<column>\d+): note: "(?P<name>\w+)" '
                   r'binds here$')


COROUTINE = re.compile(r"\bco_(await|return|yield)\b")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
# Include roots of the tree's own headers, besides the including file's folder.
INCLUDE_ROOTS = ("src", "tests", "engine", os.path.join("tools", "gallery"))


def own_file(path):
    rel = os.path.relpath(os.path.normpath(path), ROOT)
    return not rel.startswith("..") and rel.split(os.sep)[0] in OWN


def checked(entry):
    """Whether a unit of the compile database is one of the tree's own (the core library's batches
    included); moc's output and the generated catalogues hold no coroutine of ours."""
    return own_file(entry["file"]) or os.sep + "Unity" + os.sep in entry["file"]


def read(path):
    with open(path, encoding="utf-8", errors="replace") as handle:
        return handle.read()


class Includes:
    """The tree's own files that a file includes, directly or through others."""

    def __init__(self):
        self._direct = {}

    def direct(self, path):
        if path not in self._direct:
            found = []
            for name in INCLUDE.findall(read(path)):
                for folder in (os.path.dirname(path),) + tuple(
                        os.path.join(ROOT, root) for root in INCLUDE_ROOTS):
                    candidate = os.path.normpath(os.path.join(folder, name))
                    if os.path.isfile(candidate):
                        if own_file(candidate):
                            found.append(candidate)
                        break
            self._direct[path] = found
        return self._direct[path]

    def closure(self, path):
        seen, todo = set(), [path]
        while todo:
            for included in self.direct(todo.pop()):
                if included not in seen:
                    seen.add(included)
                    todo.append(included)
        return seen


def units_to_query(entries, includes):
    """The units clang-query reads: those whose own text holds a coroutine (a batch's files
    count as its own), and one that includes each header that holds one. The others are only
    compiled (-fsyntax-only), which costs a fraction."""
    def own_text(entry):
        text = read(entry["file"])
        if os.sep + "Unity" + os.sep in entry["file"]:
            text += "".join(read(path) for path in includes.direct(entry["file"]))
        return text

    queried = {entry["file"] for entry in entries if COROUTINE.search(own_text(entry))}
    closures = {entry["file"]: includes.closure(entry["file"]) for entry in entries}
    covered = set().union(*(closures[file] for file in queried))
    headers = {header for closure in closures.values() for header in closure
               if header.endswith(".h") and COROUTINE.search(read(header))}
    for header in sorted(headers - covered):
        holder = next(entry["file"] for entry in entries if header in closures[entry["file"]])
        queried.add(holder)
        covered |= closures[holder]
    return queried


def flags(entry):
    """The unit's compile flags for clang 19's front end, without its output, its file and the
    default build's precompiled header (clang 14's), whose header is read as text instead."""
    arguments = entry.get("arguments") or shlex.split(entry["command"])
    kept, skip = [], 0
    for index, argument in enumerate(arguments[1:], start=1):
        if skip:
            skip -= 1
        elif argument == "-o":
            skip = 1
        elif argument in ("-c", entry["file"]):
            pass
        elif argument == "-Xclang" and arguments[index + 1:index + 2] == ["-include-pch"]:
            skip = 3
        else:
            kept.append(argument)
    return kept


def precompiled_header_text(entry):
    """Where the unit reads the build's precompiled header as text: its position and path."""
    kept = flags(entry)
    for index in range(len(kept) - 3):
        if kept[index:index + 2] == ["-Xclang", "-include"] and kept[index + 3].endswith(".hxx"):
            return index, kept[index + 3]
    return None


def precompile(entries, folder, jobs):
    """clang 19's precompiled header for each set of units that share their language flags: every
    header the build precompiles for any target, so a test program is spared the parse of Qt too.
    Answers each unit's flags."""
    headers = sorted({found[1] for found in map(precompiled_header_text, entries) if found})
    common = os.path.join(folder, "common.hxx")
    with open(common, "w", encoding="utf-8") as handle:
        handle.writelines(f'#include "{header}"\n' for header in headers)
    groups = {}
    for entry in entries:
        found = precompiled_header_text(entry)
        if found:
            kept = flags(entry)
            without = kept[:found[0]] + kept[found[0] + 4:]
            language = tuple(flag for flag in without if flag.startswith(("-D", "-U", "-std=",
                                                                          "-O", "-f")))
            groups.setdefault(language, []).append((entry, without))

    def build(numbered):
        number, members = numbered
        entry, without = members[0]
        output = os.path.join(folder, f"{number}.pch")
        done = subprocess.run(["clang++-19"] + without + ["-x", "c++-header", common, "-o", output],
                              cwd=entry["directory"], capture_output=True, text=True)
        return members, output if done.returncode == 0 else None

    chosen = {entry["file"]: flags(entry) for entry in entries}
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for members, output in pool.map(build, enumerate(groups.values())):
            # Without one (it did not build), the unit reads the header as text.
            if output:
                for entry, without in members:
                    chosen[entry["file"]] = without + ["-include-pch", output]
    return chosen


def errors_of(done):
    errors = [line for line in done.stderr.splitlines()
              if " error: " in line or line.startswith(("error: ", "fatal error: "))]
    return "\n".join(errors) or (done.stderr.strip() if done.returncode != 0 else "")


def query(entry, arguments):
    script = ["set output diag", "set bind-root false"]
    script += [f"match {matcher}" for matcher in MATCHERS.values()]
    done = subprocess.run(["clang-query-19", entry["file"]] +
                          [arg for line in script for arg in ("-c", line)] + ["--"] + arguments,
                          cwd=entry["directory"], capture_output=True, text=True)
    bound_at = set()
    for line in done.stdout.splitlines():
        bound = BOUND.match(line)
        if bound and bound["name"] in MATCHERS and own_file(bound["file"]):
            bound_at.add((os.path.relpath(bound["file"], ROOT), int(bound["line"]),
                          int(bound["column"]), bound["name"]))
    found = {(path, line, column, name) for path, line, column, name in bound_at
             if name in EXPLAINED and (path, line, column, LET_PASS.get(name)) not in bound_at}
    return found, errors_of(done)


def compile_only(entry, arguments):
    done = subprocess.run(["clang++-19", "-fsyntax-only"] + arguments + [entry["file"]],
                          cwd=entry["directory"], capture_output=True, text=True)
    return set(), errors_of(done)


def main():
    # tools/check_coroutines.py [BUILD_DIR [PATH ...]]: the units whose file names hold one of
    # the paths, or every unit.
    build = os.path.join(ROOT, sys.argv[1] if len(sys.argv) > 1 else "build")
    only = sys.argv[2:]
    missing = [tool for tool in ("clang-query-19", "clang++-19") if not shutil.which(tool)]
    if missing:
        print(f"check_coroutines: {', '.join(missing)} missing (Debian package clang-tools-19)")
        return 1
    database = os.path.join(build, "compile_commands.json")
    if not os.path.exists(database):
        print(f"check_coroutines: no {database}; build the tree first")
        return 1
    with open(database, encoding="utf-8") as handle:
        entries = [entry for entry in json.load(handle) if checked(entry) and
                   (not only or any(path in entry["file"] for path in only))]
    jobs = int(os.environ.get("TAVRIK_JOBS") or os.cpu_count() or 1)
    queried = units_to_query(entries, Includes())
    found, refused = set(), []
    with tempfile.TemporaryDirectory(prefix="check_coroutines.") as folder:
        arguments = precompile(entries, folder, jobs)

        def check(entry):
            run = query if entry["file"] in queried else compile_only
            return entry, run(entry, arguments[entry["file"]])

        with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
            for entry, (matches, errors) in pool.map(check, entries):
                found |= matches
                if errors:
                    refused.append((entry["file"], errors))
    for source, errors in refused:
        print(f"{os.path.relpath(source, ROOT)}: clang 19 refuses it:\n{errors}")
    for path, line, column, name in sorted(found):
        print(f"{path}:{line}:{column}: {EXPLAINED[name]}")
    if found or refused:
        print(f"check_coroutines: {len(found)} place(s) depend on a compiler's luck, "
              f"{len(refused)} unit(s) clang 19 refuses")
        return 1
    print(f"check_coroutines: {len(entries)} units compiled by clang 19 ({len(queried)} of them "
          f"searched), no coroutine depends on a compiler's luck")
    return 0


if __name__ == "__main__":
    sys.exit(main())
