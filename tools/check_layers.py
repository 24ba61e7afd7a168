#!/usr/bin/env python3
"""Check that the tree's quoted includes keep to the allowed-includes table.

    python3 tools/check_layers.py [--root DIR] [--rules FILE] [--list]

The rules file (TOML, by default ROOT/tools/layers.toml) names the units of
the tree, the folders or files each one is made of, and which other units
each may include:

    include_roots = ["libs/base/include", "src"]   # searched in this order

    [[unit]]
    name = "core/world"
    paths = ["libs/core/src/world", "libs/core/include/velk/core/world"]
    may_include = ["base", "formats"]   # or ["*"]; a unit may always include itself;
                                        # "core/*" is every unit named "core/..."
    why = "quoted at the end of each failure line"   # optional

A file belongs to the unit with the longest path that contains it, so a
folder unit can be split by a sub-folder unit or by a single-file unit.
Every `#include "..."` in a unit's C++ files is resolved the way the compiler
does it (the including file's folder first, then the include roots in order)
and the unit of the file it lands on must be allowed.  Includes in angle
brackets, includes that land on no file (generated headers) and includes that
land outside every unit are not checked.

Exit status: 0 when every include keeps to the rules, 1 when some do not (one
line per broken include, then a count line), 2 when the rules file is wrong.
"""

from __future__ import annotations

import argparse
import os
import posixpath
import re
import sys
import tomllib
from dataclasses import dataclass, field
from pathlib import Path

SOURCE_SUFFIXES = (".hpp", ".cpp", ".h", ".inc")
ANY = "*"

# One pass over a file's text finds the include directives while stepping over
# everything that could hide or fake one: comments, string and character
# literals (a "/*" inside a string opens no comment) and raw strings, which may
# hold whole lines of embedded source.  Text between tokens is plain code.
#
# Every alternative starts with a fixed character so the regex engine can skip
# plain code quickly; that is why a directive is matched from the newline
# before it (the text gets one put in front) and a raw string from its R (a
# u8/u/U/L prefix is plain code in front of it).  A quote right after a letter
# or digit is a digit separator (1'000), not a character literal, unless the
# letters are a literal's prefix.
_TOKENS = re.compile(
    r"""
      \n[ \t]*\#[ \t]*include\b[ \t]*(?:"(?P<quoted>[^"\n]*)"|<[^>\n]*>)
    | /\*(?s:.*?)(?:\*/|\Z)
    | //[^\n]*
    | "[^"\\\n]*(?:\\.[^"\\\n]*)*"
    | R"(?P<delim>[^()\\\s"]{0,16})\((?s:.*?)\)(?P=delim)"
    | '(?:(?<!\w')|(?<=\bu8')|(?<=\b[uUL]'))(?:[^'\\\n]|\\[^\n]){1,10}'
    """,
    re.VERBOSE,
)


class RulesError(Exception):
    """The rules file cannot be used; the message says why."""


@dataclass
class Unit:
    name: str
    paths: list[str]
    may_include: list[str]
    why: str | None = None

    def allows(self, other: str) -> bool:
        if other == self.name or ANY in self.may_include or other in self.may_include:
            return True
        # "core/*" names every unit whose name starts with "core/"
        return any(entry.endswith("/*") and other.startswith(entry[:-1]) for entry in self.may_include)

    def rule_text(self) -> str:
        if self.may_include:
            text = f"{self.name} may include only {', '.join(self.may_include)}"
        else:
            text = f"{self.name} may include nothing but itself"
        return f"{text} — {self.why}" if self.why else text


@dataclass
class Rules:
    include_roots: list[str]
    units: list[Unit]
    by_path: dict[str, Unit] = field(default_factory=dict)

    def unit_of(self, rel: str) -> Unit | None:
        """The unit whose path is the longest one holding `rel`, if any."""
        path = rel
        while True:
            unit = self.by_path.get(path)
            if unit is not None:
                return unit
            if path == "":
                return None
            path = posixpath.dirname(path)


def quoted_includes(text: str):
    """Yield (line, include text) for each `#include "..."` directive."""
    text = "\n" + text
    line, pos = 0, 0
    for match in _TOKENS.finditer(text):
        quoted = match.group("quoted")
        if quoted is not None:
            line += text.count("\n", pos, match.start() + 1)
            pos = match.start() + 1
            yield line, quoted


def _tree_path(root: Path, text: str, what: str) -> str:
    """`text` as a normalised path relative to the root, which must exist."""
    if not text or posixpath.isabs(text) or "\\" in text:
        raise RulesError(f'{what} "{text}" must be a relative path with forward slashes')
    rel = posixpath.normpath(text)
    if rel == ".":
        rel = ""
    if rel == ".." or rel.startswith("../"):
        raise RulesError(f'{what} "{text}" is outside the root')
    if not (root / rel).exists():
        raise RulesError(f'{what} "{text}" does not exist under {root}')
    return rel


def _string_list(value, what: str, allow_empty: bool = True) -> list[str]:
    if not isinstance(value, list) or not all(isinstance(v, str) and v for v in value):
        raise RulesError(f"{what} must be a list of non-empty strings")
    if not value and not allow_empty:
        raise RulesError(f"{what} must not be empty")
    return value


def load_rules(root: Path, rules_file: Path) -> Rules:
    try:
        with open(rules_file, "rb") as f:
            data = tomllib.load(f)
    except FileNotFoundError:
        raise RulesError("no rules file") from None
    except tomllib.TOMLDecodeError as e:
        raise RulesError(f"bad TOML: {e}") from None

    unknown = sorted(set(data) - {"include_roots", "unit"})
    if unknown:
        raise RulesError(f"unknown key {', '.join(unknown)} (expected include_roots and [[unit]])")
    roots = [
        _tree_path(root, r, "include root")
        for r in _string_list(data.get("include_roots", []), "include_roots")
    ]
    tables = data.get("unit")
    if not isinstance(tables, list) or not tables or not all(isinstance(t, dict) for t in tables):
        raise RulesError("no [[unit]] tables")

    units: list[Unit] = []
    names: set[str] = set()
    for number, table in enumerate(tables, 1):
        name = table.get("name")
        if not isinstance(name, str) or not name:
            raise RulesError(f"unit #{number} needs a name")
        if name == ANY:
            raise RulesError(f'unit #{number}: "{ANY}" cannot name a unit, it means every unit')
        where = f'unit "{name}"'
        if name in names:
            raise RulesError(f"{where} is defined twice")
        names.add(name)
        unknown = sorted(set(table) - {"name", "paths", "may_include", "why"})
        if unknown:
            raise RulesError(f"{where}: unknown key {', '.join(unknown)}")
        for key in ("paths", "may_include"):
            if key not in table:
                raise RulesError(f"{where} has no {key}")
        why = table.get("why")
        if why is not None and not isinstance(why, str):
            raise RulesError(f"{where}: why must be a string")
        paths = _string_list(table["paths"], f"{where}: paths", allow_empty=False)
        units.append(Unit(
            name=name,
            paths=[_tree_path(root, p, f"{where}: path") for p in paths],
            may_include=list(_string_list(table["may_include"], f"{where}: may_include")),
            why=why or None,
        ))

    rules = Rules(include_roots=roots, units=units)
    for unit in units:
        for other in unit.may_include:
            if other.endswith("/*") and other != ANY:
                if not any(n.startswith(other[:-1]) for n in names):
                    raise RulesError(f'unit "{unit.name}" may include "{other}", which names no unit')
            elif other != ANY and other not in names:
                raise RulesError(f'unit "{unit.name}" may include unknown unit "{other}"')
        for path in unit.paths:
            owner = rules.by_path.get(path)
            if owner is unit:
                raise RulesError(f'unit "{unit.name}" lists path "{path or "."}" twice')
            if owner is not None:
                raise RulesError(f'path "{path or "."}" is given to unit "{owner.name}" and to unit "{unit.name}"')
            rules.by_path[path] = unit
    return rules


def scanned_files(root: Path, rules: Rules) -> dict[str, Unit]:
    """Every file to check, relative to the root, with the unit it belongs to.

    Folders contribute their C++ sources; a path naming a single file is
    checked whatever its suffix.
    """
    found: set[str] = set()
    for path in rules.by_path:
        full = root / path
        if full.is_file():
            found.add(path)
            continue
        for folder, dirs, files in os.walk(full):
            dirs.sort()
            rel_folder = Path(folder).relative_to(root).as_posix()
            for name in files:
                if name.endswith(SOURCE_SUFFIXES):
                    found.add(name if rel_folder == "." else f"{rel_folder}/{name}")
    return {rel: rules.unit_of(rel) for rel in sorted(found)}


class Resolver:
    """Finds the file a quoted include names, searching as the compiler does."""

    def __init__(self, root: Path, include_roots: list[str]):
        self.root = root
        self.include_roots = include_roots
        self._is_file: dict[str, bool] = {}
        self._resolved: dict[tuple[str, str], str | None] = {}

    def _exists(self, rel: str) -> bool:
        known = self._is_file.get(rel)
        if known is None:
            known = self._is_file[rel] = os.path.isfile(os.path.join(self.root, rel))
        return known

    def resolve(self, including: str, text: str) -> str | None:
        """The root-relative path the include lands on, or None if none exists.

        A path leading outside the root is returned as such ("../...") so that
        the caller finds it in no unit.
        """
        own_folder = posixpath.dirname(including)
        key = (own_folder, text)
        if key not in self._resolved:
            self._resolved[key] = None
            for folder in (own_folder, *self.include_roots):
                candidate = posixpath.normpath(posixpath.join(folder, text))
                if self._exists(candidate):
                    self._resolved[key] = candidate
                    break
        return self._resolved[key]


@dataclass
class Report:
    files: int = 0
    checked: int = 0
    broken: list[tuple[str, int, str]] = field(default_factory=list)


def check(root: Path, rules: Rules) -> Report:
    report = Report()
    resolver = Resolver(root, rules.include_roots)
    for rel, unit in scanned_files(root, rules).items():
        report.files += 1
        with open(root / rel, encoding="utf-8-sig", errors="replace") as f:
            text = f.read()
        for line, included in quoted_includes(text):
            target = resolver.resolve(rel, included)
            if target is None or target.startswith("../") or posixpath.isabs(target):
                continue
            target_unit = rules.unit_of(target)
            if target_unit is None:
                continue
            report.checked += 1
            if not unit.allows(target_unit.name):
                report.broken.append((
                    rel, line,
                    f'{rel}:{line}: includes "{included}" ({target_unit.name}); {unit.rule_text()}',
                ))
    report.broken.sort(key=lambda b: (b[0], b[1]))
    return report


def main(argv: list[str] | None = None) -> int:
    default_root = Path(__file__).resolve().parent.parent
    parser = argparse.ArgumentParser(description="Check the tree's quoted includes against the layer rules.")
    parser.add_argument("--root", type=Path, default=default_root,
                        help="top of the tree (default: the folder above tools/)")
    parser.add_argument("--rules", type=Path,
                        help="rules file (default: ROOT/tools/layers.toml)")
    parser.add_argument("--list", action="store_true",
                        help="print each scanned file with its unit, and check nothing")
    args = parser.parse_args(argv)

    root = args.root.resolve()
    rules_file = args.rules if args.rules is not None else root / "tools" / "layers.toml"
    if not root.is_dir():
        print(f"layers: root {root} is not a folder", file=sys.stderr)
        return 2
    try:
        rules = load_rules(root, rules_file)
    except RulesError as e:
        print(f"layers: {rules_file}: {e}", file=sys.stderr)
        return 2

    if args.list:
        for rel, unit in scanned_files(root, rules).items():
            print(f"{rel}\t{unit.name}")
        return 0

    report = check(root, rules)
    for _, _, message in report.broken:
        print(message)
    print(f"layers: {report.files} files, {report.checked} includes checked, {len(report.broken)} broken")
    return 1 if report.broken else 0


if __name__ == "__main__":
    sys.exit(main())
