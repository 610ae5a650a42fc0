#!/usr/bin/env python3
"""The deb-src entries setup writes mirror the machine's own binary entries."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "lib", "deb_src.py")

KEY_STANZA = """Types: deb
URIs: http://mirror.invalid/debian
Suites: bookworm
Components: main contrib
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mQINBGTest
 -----END PGP PUBLIC KEY BLOCK-----
"""


def run(files, codename="bookworm", *extra):
    with tempfile.TemporaryDirectory() as root:
        for name, text in files.items():
            path = os.path.join(root, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        r = subprocess.run([sys.executable, SCRIPT, "--root", root, "--codename", codename, *extra],
                           capture_output=True, text=True)
        return r.returncode, r.stdout, r.stderr.replace(root, "<root>")


class DebSrc(unittest.TestCase):
    def test_entries_become_source_entries_with_the_same_address(self):
        cases = [
            ("deb822 file", {"etc/apt/sources.list.d/debian.sources":
                             "Types: deb\n# a comment\nURIs: http://a.invalid/debian\nSuites: bookworm bookworm-updates\n"
                             "Components: main\nSigned-By: /usr/share/keyrings/k.gpg\n\n"
                             "Types: deb\nURIs: http://a.invalid/debian-security\nSuites: bookworm-security\n"
                             "Components: main\nSigned-By: /usr/share/keyrings/k.gpg\n"},
             ["Types: deb-src\nURIs: http://a.invalid/debian\nSuites: bookworm bookworm-updates\nComponents: main\n"
              "Signed-By: /usr/share/keyrings/k.gpg",
              "Types: deb-src\nURIs: http://a.invalid/debian-security\nSuites: bookworm-security\nComponents: main\n"
              "Signed-By: /usr/share/keyrings/k.gpg"]),
            ("one-line file with options", {"etc/apt/sources.list":
                                            "# deb http://old.invalid/debian bookworm main\n"
                                            "deb [arch=amd64 signed-by=/k.gpg] http://b.invalid/d bookworm main non-free\n"
                                            "deb-src http://b.invalid/d bookworm main\n"},
             ["Types: deb-src\nURIs: http://b.invalid/d\nSuites: bookworm\nComponents: main non-free\nSigned-By: /k.gpg"]),
            ("other releases and disabled entries left out", {"etc/apt/sources.list.d/x.sources":
                                                              "Types: deb\nURIs: https://vendor.invalid/node\nSuites: nodistro\n"
                                                              "Components: main\n\n"
                                                              "Types: deb\nEnabled: no\nURIs: http://c.invalid/d\nSuites: bookworm\n"
                                                              "Components: main\n\n"
                                                              "Types: deb deb-src\nURIs: http://c.invalid/e\nSuites: trixie bookworm\n"
                                                              "Components: main\n"},
             ["Types: deb-src\nURIs: http://c.invalid/e\nSuites: bookworm\nComponents: main"]),
            ("embedded key kept whole", {"etc/apt/sources.list.d/k.sources": KEY_STANZA},
             ["Types: deb-src\nURIs: http://mirror.invalid/debian\nSuites: bookworm\nComponents: main contrib\n"
              "Signed-By: \n -----BEGIN PGP PUBLIC KEY BLOCK-----\n .\n mQINBGTest\n -----END PGP PUBLIC KEY BLOCK-----"]),
        ]
        for name, files, stanzas in cases:
            with self.subTest(name):
                code, out, err = run(files)
                self.assertEqual(code, 0, err)
                self.assertEqual(out, "\n\n".join(stanzas) + "\n")

    def test_guest_entries_and_release_mirror(self):
        files = {"etc/apt/sources.list.d/a.sources":
                 "Types: deb\nURIs: https://vendor.invalid/node\nSuites: nodistro\nComponents: main\n\n"
                 "Types: deb\nURIs: http://a.invalid/debian-security\nSuites: bookworm-security\n"
                 "Components: main\n\n"
                 "Types: deb\nURIs: http://a.invalid/debian http://b.invalid/debian\n"
                 "Suites: bookworm-updates bookworm\nComponents: main\nSigned-By: /k.gpg\n"}
        cases = [
            ("binary entries for a guest", ["--type", "deb"], 0,
             "Types: deb\nURIs: http://a.invalid/debian-security\nSuites: bookworm-security\nComponents: main\n\n"
             "Types: deb\nURIs: http://a.invalid/debian http://b.invalid/debian\nSuites: bookworm-updates bookworm\n"
             "Components: main\nSigned-By: /k.gpg\n"),
            # The security archive comes first but does not hold the release.
            ("mirror of the release itself", ["--mirror"], 0, "http://a.invalid/debian\n"),
        ]
        for name, extra, want_code, want in cases:
            with self.subTest(name):
                code, out, err = run(files, "bookworm", *extra)
                self.assertEqual(code, want_code, err)
                self.assertEqual(out, want)
        code, out, err = run({"etc/apt/sources.list": "deb http://a.invalid/d bookworm-security main\n"},
                             "bookworm", "--mirror")
        self.assertEqual((code, out), (1, ""))
        self.assertIn("no usable binary apt entry for bookworm", err)

    def test_no_usable_entry_names_the_files_looked_at(self):
        code, out, err = run({"etc/apt/sources.list.d/n.sources":
                              "Types: deb\nURIs: https://vendor.invalid/node\nSuites: nodistro\nComponents: main\n"})
        self.assertEqual(code, 1)
        self.assertEqual(out, "")
        self.assertIn("<root>/etc/apt/sources.list.d/n.sources", err)
        self.assertIn("<root>/etc/apt/sources.list", err)


if __name__ == "__main__":
    unittest.main()
