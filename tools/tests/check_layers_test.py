"""Tests for tools/check_layers.py, run on small trees made for each case.

    cd tools/tests && python3 -m unittest -v check_layers_test
"""

from __future__ import annotations

import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest
from pathlib import Path

CHECKER = Path(__file__).resolve().parents[1] / "check_layers.py"

# The tree most cases start from: base at the bottom, core on base, an app on
# top, and a vendored folder that belongs to no unit.
BASE_FILES = {
    "libs/base/include/velk/base/span.hpp": '#pragma once\n#include "velk/base/types.hpp"\n',
    "libs/base/include/velk/base/types.hpp": "#pragma once\n",
    "libs/core/include/velk/core/world.hpp": '#pragma once\n#include "velk/base/span.hpp"\n',
    "libs/core/src/world.cpp": '#include "velk/core/world.hpp"\n#include "velk/base/types.hpp"\n',
    "src/app/main.cpp": '#include "velk/core/world.hpp"\n#include "velk/base/span.hpp"\n',
    "third_party/lib/lib.hpp": '#include "velk/core/world.hpp"\n',
}

BASE_RULES = """
    include_roots = ["libs/base/include", "libs/core/include", "third_party"]

    [[unit]]
    name = "base"
    paths = ["libs/base"]
    may_include = []

    [[unit]]
    name = "core"
    paths = ["libs/core"]
    may_include = ["base"]
    why = "the core sits on base alone"

    [[unit]]
    name = "app"
    paths = ["src/app"]
    may_include = ["*"]
"""


class TreeCase(unittest.TestCase):
    """Each test gets an empty tree under a temporary folder."""

    def setUp(self):
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        self.outside = Path(tmp.name)
        self.root = self.outside / "tree"
        self.root.mkdir()

    def write(self, files: dict[str, str]):
        for rel, text in files.items():
            path = self.root / rel
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(text.encode("utf-8"))

    def run_checker(self, rules: str | None, *args: str, files=BASE_FILES):
        """Writes `files` and the rules (unless None) and runs the checker."""
        self.write(files)
        if rules is not None:
            self.write({"tools/layers.toml": textwrap.dedent(rules)})
        return subprocess.run(
            [sys.executable, str(CHECKER), "--root", str(self.root), *args],
            capture_output=True, text=True, timeout=60,
        )

    def assertOutput(self, result, status: int, lines: list[str]):
        self.assertEqual((result.returncode, result.stdout.splitlines()), (status, lines), result.stderr)


class VerdictTest(TreeCase):
    def test_tree_within_its_rules_passes(self):
        # Covers a unit's own includes with an empty list (base), an explicit
        # list (core) and "*" (app); the vendored file is not scanned.
        result = self.run_checker(BASE_RULES)
        self.assertOutput(result, 0, ["layers: 5 files, 6 includes checked, 0 broken"])

    def test_broken_include_names_file_line_text_target_rule_and_why(self):
        cases = [
            # base's may_include and why, then the rule as the line states it
            ("[]", None, "base may include nothing but itself"),
            ('["other"]', None, "base may include only other"),
            ('["other", "extra"]', "base is the bottom layer",
             "base may include only other, extra — base is the bottom layer"),
        ]
        for may_include, why, rule in cases:
            with self.subTest(may_include=may_include, why=why):
                self.setUp()
                why_line = f'why = "{why}"' if why else ""
                rules = f"""
                    include_roots = ["libs/base/include", "libs/core/include"]
                    [[unit]]
                    name = "base"
                    paths = ["libs/base"]
                    may_include = {may_include}
                    {why_line}
                    [[unit]]
                    name = "core"
                    paths = ["libs/core"]
                    may_include = ["base"]
                    [[unit]]
                    name = "other"
                    paths = ["libs/other"]
                    may_include = []
                    [[unit]]
                    name = "extra"
                    paths = ["libs/extra"]
                    may_include = []
                """
                files = dict(BASE_FILES)
                files["libs/other/x.hpp"] = ""
                files["libs/extra/x.hpp"] = ""
                files["libs/base/include/velk/base/span.hpp"] = (
                    '#pragma once\n\n#include "velk/core/world.hpp"\n')
                result = self.run_checker(rules, files=files)
                self.assertOutput(result, 1, [
                    'libs/base/include/velk/base/span.hpp:3: includes "velk/core/world.hpp" (core); ' + rule,
                    "layers: 6 files, 4 includes checked, 1 broken",
                ])

    def test_broken_lines_are_sorted_by_file_then_line(self):
        # Walked in the rules' path order (src/b before src/a) and with line 10
        # before line 9 as text, the output must still come file by file and
        # line by line.
        rules = """
            [[unit]]
            name = "low"
            paths = ["src/b", "src/a"]
            may_include = []
            [[unit]]
            name = "high"
            paths = ["src/high"]
            may_include = ["low"]
        """
        files = {
            "src/high/h.hpp": "",
            "src/b/b.cpp": '#include "../high/h.hpp"\n',
            "src/a/a.cpp": "\n" * 8 + '#include "../high/h.hpp"\n#include "../high/h.hpp"\n',
            "src/a/a.hpp": '#include "../high/h.hpp"\n',
        }
        result = self.run_checker(rules, files=files)
        rule = "low may include nothing but itself"
        self.assertOutput(result, 1, [
            f'src/a/a.cpp:9: includes "../high/h.hpp" (high); {rule}',
            f'src/a/a.cpp:10: includes "../high/h.hpp" (high); {rule}',
            f'src/a/a.hpp:1: includes "../high/h.hpp" (high); {rule}',
            f'src/b/b.cpp:1: includes "../high/h.hpp" (high); {rule}',
            "layers: 4 files, 4 includes checked, 4 broken",
        ])


class OwnershipTest(TreeCase):
    FILES = {
        "libs/core/src/anm.cpp": "",
        "libs/core/src/world/world.cpp": "",
        "libs/core/src/world/task_table.cpp": "",
        "libs/core/src/world/task_table.cpp.inc": "",
        "libs/core/include/velk/core/world/world.hpp": "",
        "libs/core/notes.txt": "",
        "src/plat/host.cpp": "",
        "src/platform/host.cpp": "",
        "src/main.cpp": "",
        "elsewhere/tool.cpp": "",
    }
    UNITS = [
        ("core", ["libs/core"]),
        ("core/world", ["libs/core/src/world", "libs/core/include/velk/core/world"]),
        ("core/task_table", ["libs/core/src/world/task_table.cpp"]),
        ("src", ["src"]),
        ("src/plat", ["src/plat"]),
    ]
    EXPECTED = [
        "libs/core/include/velk/core/world/world.hpp\tcore/world",
        "libs/core/src/anm.cpp\tcore",
        "libs/core/src/world/task_table.cpp\tcore/task_table",
        "libs/core/src/world/task_table.cpp.inc\tcore/world",  # not a prefix by path
        "libs/core/src/world/world.cpp\tcore/world",
        "src/main.cpp\tsrc",
        "src/plat/host.cpp\tsrc/plat",
        "src/platform/host.cpp\tsrc",  # "src/plat" is not a folder of it
    ]

    def test_each_file_belongs_to_its_longest_path_whatever_the_rules_order(self):
        for order in ("as written", "reversed"):
            with self.subTest(order=order):
                self.setUp()
                units = self.UNITS if order == "as written" else self.UNITS[::-1]
                rules = "".join(
                    f'[[unit]]\nname = "{name}"\npaths = {paths!r}\nmay_include = []\n'.replace("'", '"')
                    for name, paths in units)
                result = self.run_checker(rules, "--list", files=self.FILES)
                self.assertOutput(result, 0, self.EXPECTED)

    def test_a_group_entry_allows_every_unit_under_its_name(self):
        # "core/*" admits core/world and core/anm but neither "core" itself
        # nor a unit whose name merely starts with the same letters.
        rules = """
            include_roots = ["libs"]
            [[unit]]
            name = "core/world"
            paths = ["libs/core/world"]
            may_include = []
            [[unit]]
            name = "core/anm"
            paths = ["libs/core/anm"]
            may_include = []
            [[unit]]
            name = "corelike"
            paths = ["libs/corelike"]
            may_include = []
            [[unit]]
            name = "app"
            paths = ["libs/app"]
            may_include = ["core/*"]
        """
        files = {
            "libs/core/world/world.hpp": "",
            "libs/core/anm/anm.hpp": "",
            "libs/corelike/x.hpp": "",
            "libs/app/main.cpp": '#include "core/world/world.hpp"\n#include "core/anm/anm.hpp"\n#include "corelike/x.hpp"\n',
        }
        result = self.run_checker(rules, files=files)
        self.assertOutput(result, 1, [
            'libs/app/main.cpp:3: includes "corelike/x.hpp" (corelike); app may include only core/*',
            "layers: 4 files, 3 includes checked, 1 broken",
        ])

    def test_a_file_unit_inside_a_folder_unit_has_its_own_rule(self):
        # The assembly file may include every subsystem; the rest of its folder
        # may not, and including the assembly file is including its unit.
        rules = """
            include_roots = ["libs"]
            [[unit]]
            name = "core"
            paths = ["libs/core"]
            may_include = []
            [[unit]]
            name = "core/wiring"
            paths = ["libs/core/wiring.cpp"]
            may_include = ["*"]
            [[unit]]
            name = "render"
            paths = ["libs/render"]
            may_include = []
        """
        files = {
            "libs/render/draw.hpp": "",
            "libs/core/wiring.cpp": '#include "render/draw.hpp"\n#include "anm.hpp"\n',
            "libs/core/anm.hpp": "",
            "libs/core/anm.cpp": '#include "anm.hpp"\n#include "render/draw.hpp"\n',
            "libs/render/draw.cpp": '#include "core/wiring.cpp"\n',
        }
        result = self.run_checker(rules, files=files)
        self.assertOutput(result, 1, [
            'libs/core/anm.cpp:2: includes "render/draw.hpp" (render); core may include nothing but itself',
            'libs/render/draw.cpp:1: includes "core/wiring.cpp" (core/wiring); render may include nothing but itself',
            "layers: 5 files, 5 includes checked, 2 broken",
        ])


class ResolutionTest(TreeCase):
    # app may include only base; core and base each have a "config.hpp" on
    # an include root, and one app folder has its own.
    RULES = """
        include_roots = {roots}
        [[unit]]
        name = "base"
        paths = ["libs/base"]
        may_include = []
        [[unit]]
        name = "core"
        paths = ["libs/core"]
        may_include = []
        [[unit]]
        name = "app"
        paths = ["src"]
        may_include = ["base"]
    """
    FILES = {
        "libs/base/include/config.hpp": "",
        "libs/base/include/velk/base/span.hpp": "",
        "libs/core/include/config.hpp": "",
        "libs/core/include/velk/core/world.hpp": "",
        "src/app/config.hpp": "",
        "src/core/thing.hpp": "",
        "src/app/main.cpp": '#include "config.hpp"\n',
        "src/other/main.cpp": '#include "config.hpp"\n',
    }

    def test_own_folder_first_then_include_roots_in_order(self):
        roots_base_first = '["libs/base/include", "libs/core/include"]'
        roots_core_first = '["libs/core/include", "libs/base/include"]'
        cases = [
            # src/app/main.cpp finds its neighbour whatever the roots say;
            # src/other/main.cpp finds the first root's file.
            (roots_base_first, []),
            (roots_core_first,
             ['src/other/main.cpp:1: includes "config.hpp" (core); app may include only base']),
        ]
        for roots, broken in cases:
            with self.subTest(roots=roots):
                self.setUp()
                result = self.run_checker(self.RULES.format(roots=roots), files=self.FILES)
                self.assertOutput(result, 1 if broken else 0,
                                  broken + [f"layers: 8 files, 2 includes checked, {len(broken)} broken"])

    def test_dot_segments_are_resolved_before_the_unit_is_found(self):
        # Left unresolved, "src/app/../core/thing.hpp" would look like part of
        # src/app; each case names where the include really lands.
        cases = [
            ('"../core/thing.hpp"', None),  # src/core is app's own
            ('"../../libs/core/include/velk/core/world.hpp"', "core"),
            ('"velk/../velk/core/world.hpp"', "core"),
            ('"./config.hpp"', None),
            ('"../../src/../libs/core/include/config.hpp"', "core"),
            ('"../../libs/core/include/config.hpp"', "core"),
        ]
        for text, target in cases:
            with self.subTest(include=text):
                self.setUp()
                files = dict(self.FILES)
                files["src/app/main.cpp"] = f"#include {text}\n"
                rules = self.RULES.format(roots='["libs/base/include", "libs/core/include"]')
                result = self.run_checker(rules, files=files)
                broken = [f'src/app/main.cpp:1: includes {text} ({target}); app may include only base'] if target else []
                self.assertOutput(result, 1 if broken else 0,
                                  broken + [f"layers: 8 files, 2 includes checked, {len(broken)} broken"])

    def test_includes_that_land_in_no_unit_are_not_checked(self):
        cases = [
            '"generated/version.hpp"',          # no such file: generated at build time
            '"vendor/vendor.hpp"',              # a file, but in no unit
            '"../../../outside.hpp"',           # a file above the root
            "<libs/core/include/config.hpp>",   # a library header by its brackets
        ]
        (self.outside / "outside.hpp").write_text("")
        for text in cases:
            with self.subTest(include=text):
                files = dict(self.FILES)
                files["vendor/vendor.hpp"] = ""
                files["src/app/main.cpp"] = f"#include {text}\n"
                rules = self.RULES.format(roots='["libs/base/include", "."]')
                result = self.run_checker(rules, files=files)
                self.assertOutput(result, 0, ["layers: 8 files, 1 includes checked, 0 broken"])


class DirectiveTest(TreeCase):
    """Which text counts as an include: app may not include core at all."""

    RULES = """
        include_roots = ["libs/core/include"]
        [[unit]]
        name = "core"
        paths = ["libs/core"]
        may_include = []
        [[unit]]
        name = "app"
        paths = ["src/app"]
        may_include = []
    """
    INC = '"velk/core/world.hpp"'

    def test_directives_outside_comments_and_literals_are_found_on_their_line(self):
        inc = self.INC
        cases = [
            # file text, the line of the include that counts (None: no include)
            (f"#include {inc}\n", 1),
            (f"#  include {inc}\n", 1),
            (f"  \t#\tinclude {inc}\n", 1),
            (f"#include{inc}\n", 1),
            (f"#include {inc} // the world\n", 1),
            (f"\ufeff#include {inc}\n", 1),
            (f"/* one\r\n two */\r\n#include {inc}\r\n", 3),
            (f"/* one\n two */\n\n#include {inc}\n", 4),
            (f"int x; /* a */ int y;\n#include {inc}\n", 2),
            (f'const char* s = "/*";\n#include {inc}\n// */\n', 2),
            (f"// a /* in a line comment opens nothing\n#include {inc}\n// */\n", 2),
            (f'const char* s = "a\\"/*";\n#include {inc}\n// */\n', 2),
            (f"// #include {inc}\n", None),
            (f"/* #include {inc} */\n", None),
            (f"/*\n#include {inc}\n*/\n", None),
            (f"/**\n * #include {inc}\n */\n", None),
            (f'auto glsl = R"glsl(\n#include {inc}\n)glsl";\n', None),
            (f'auto glsl = u8R"(\n#include {inc}\n)";\n', None),
            (f"char q = '\"'; /* \"\n#include {inc}\n*/\n", None),
            (f"auto q = u8'\"'; /* \"\n#include {inc}\n*/\n", None),
            (f"char q = '\\''; /* '\n#include {inc}\n*/\n", None),
            (f"int n = 1'000; /* it's\n#include {inc}\n*/\n", None),
            (f"#include <velk/core/world.hpp>\n", None),
        ]
        for text, line in cases:
            with self.subTest(text=text):
                self.setUp()
                files = {"libs/core/include/velk/core/world.hpp": "", "src/app/main.cpp": text}
                result = self.run_checker(self.RULES, files=files)
                if line is None:
                    self.assertOutput(result, 0, ["layers: 2 files, 0 includes checked, 0 broken"])
                else:
                    self.assertOutput(result, 1, [
                        f"src/app/main.cpp:{line}: includes {inc} (core); app may include nothing but itself",
                        "layers: 2 files, 1 includes checked, 1 broken",
                    ])

    def test_only_cpp_sources_in_unit_folders_are_scanned(self):
        files = {"libs/core/include/velk/core/world.hpp": ""}
        for suffix in (".hpp", ".cpp", ".h", ".inc", ".txt", ".cmake", ".hpp.in"):
            files[f"src/app/file{suffix}"] = f"#include {self.INC}\n"
        result = self.run_checker(self.RULES, files=files)
        self.assertEqual(result.returncode, 1)
        self.assertEqual([line.split(":")[0] for line in result.stdout.splitlines()[:-1]],
                         ["src/app/file.cpp", "src/app/file.h", "src/app/file.hpp", "src/app/file.inc"])


class RulesFileTest(TreeCase):
    UNITS = """
        [[unit]]
        name = "base"
        paths = ["libs/base"]
        may_include = []
    """

    def test_unusable_rules_stop_with_status_2_and_say_why(self):
        cases = [
            # rules text (None: no file), words the message must hold
            (None, ["no rules file", "layers.toml"]),
            ("include_roots = [\n", ["bad TOML"]),
            ("include_roots = []\n", ["no [[unit]]"]),
            (self.UNITS + 'may_inlude = ["core"]\n', ['unit "base"', "may_inlude"]),
            (self.UNITS.replace('[]', '["core", "fromats"]') + '[[unit]]\nname = "core"\npaths = ["libs/core"]\nmay_include = []\n',
             ['unit "base"', 'unknown unit "fromats"']),
            (self.UNITS.replace("libs/base", "libs/bsae"), ['"libs/bsae"', "does not exist"]),
            (self.UNITS.replace("libs/base", "../tree/libs/base"), ['"../tree/libs/base"', "outside the root"]),
            (self.UNITS.replace("libs/base", "/usr"), ['"/usr"', "relative"]),
            (self.UNITS + self.UNITS.replace('"base"', '"base2"').replace("libs/base", "./libs/base/"),
             ['"libs/base"', 'unit "base"', 'unit "base2"']),
            (self.UNITS.replace('["libs/base"]', '["libs/base", "libs/base"]'), ['"libs/base"', "twice"]),
            (self.UNITS + self.UNITS.replace("libs/base", "libs/core"), ['unit "base"', "twice"]),
            ('include_roots = ["libs/incl"]\n' + self.UNITS, ['include root "libs/incl"', "does not exist"]),
            (self.UNITS.replace("may_include = []", ""), ['unit "base"', "may_include"]),
            (self.UNITS.replace('paths = ["libs/base"]', "paths = []"), ['unit "base"', "paths", "empty"]),
            (self.UNITS.replace("may_include = []", 'may_include = "core"'), ['unit "base"', "may_include", "list"]),
            (self.UNITS.replace('"base"', '"*"'), ['"*"']),
            (self.UNITS.replace("may_include = []", 'may_include = ["core/*"]'), ['unit "base"', '"core/*"', "no unit"]),
        ]
        for rules, words in cases:
            with self.subTest(rules=rules):
                self.setUp()
                result = self.run_checker(rules)
                self.assertEqual((result.returncode, result.stdout), (2, ""), result.stderr)
                for word in words:
                    self.assertIn(word, result.stderr)

    def test_defaults_are_the_tree_above_tools_and_its_layers_toml(self):
        # A copy of the checker in another tree checks that tree, from any
        # working folder.
        self.write(BASE_FILES)
        self.write({
            "tools/layers.toml": textwrap.dedent(BASE_RULES).replace('may_include = ["base"]', "may_include = []"),
        })
        shutil.copy(CHECKER, self.root / "tools" / "check_layers.py")
        result = subprocess.run([sys.executable, str(self.root / "tools" / "check_layers.py")],
                                cwd=self.outside, capture_output=True, text=True, timeout=60)
        self.assertOutput(result, 1, [
            'libs/core/include/velk/core/world.hpp:2: includes "velk/base/span.hpp" (base); '
            "core may include nothing but itself — the core sits on base alone",
            'libs/core/src/world.cpp:2: includes "velk/base/types.hpp" (base); '
            "core may include nothing but itself — the core sits on base alone",
            "layers: 5 files, 6 includes checked, 2 broken",
        ])


if __name__ == "__main__":
    unittest.main()
