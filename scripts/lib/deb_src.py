#!/usr/bin/env python3
"""Prints deb-src entries mirroring the machine's own binary apt entries.

Reads /etc/apt/sources.list.d/*.sources (deb822 stanzas with "Types: deb")
and the "deb" lines of /etc/apt/sources.list, keeps the entries that serve
this Debian release (a suite equal to its code name or starting with it and a
dash, as bookworm-updates and bookworm-security do) and writes the same URIs,
suites, components and signing keys as deb822 stanzas of type deb-src.

    deb_src.py [--root DIR] [--codename NAME] [--type deb | --mirror]

--type deb writes the entries as binary ones instead (the apt sources of a
guest system of the same release); --mirror prints only the address that
serves the release itself (the one debootstrap needs). --root reads the apt
files under DIR instead of / (for tests). Exits 1 with a message naming the
files it looked at when there is no usable entry.
"""
import argparse
import glob
import os
import sys


def read_os_codename(root):
    try:
        with open(os.path.join(root, "etc/os-release"), encoding="utf-8") as f:
            for line in f:
                key, _, value = line.strip().partition("=")
                if key == "VERSION_CODENAME":
                    return value.strip('"')
    except OSError:
        pass
    return ""


def deb822_stanzas(text):
    """Yields each stanza as a dict of lower-cased field names to values."""
    fields, last = {}, None
    for raw in text.splitlines() + [""]:
        if raw.startswith("#"):
            continue
        if not raw.strip():
            if fields:
                yield fields
            fields, last = {}, None
            continue
        if raw[0] in " \t" and last:
            fields[last] += "\n" + raw.strip()
            continue
        key, sep, value = raw.partition(":")
        if sep:
            last = key.strip().lower()
            fields[last] = value.strip()


def one_line_entries(text):
    """Yields (uri, suite, components, signed_by) of "deb" lines."""
    for raw in text.splitlines():
        words = raw.split("#", 1)[0].split()
        if not words or words[0] != "deb":
            continue
        words, options = words[1:], {}
        if words and words[0].startswith("["):
            opts = []
            while words:
                w = words.pop(0)
                opts.append(w.strip("[]"))
                if w.endswith("]"):
                    break
            for o in opts:
                k, _, v = o.partition("=")
                if k:
                    options[k] = v
        if len(words) < 2:
            continue
        yield words[0], words[1], words[2:], options.get("signed-by", "")


def collect(root):
    """Returns ([entry], [files looked at]); an entry is a dict of
    uris, suites, components, signed_by (lists and a string)."""
    entries, looked = [], []
    for path in sorted(glob.glob(os.path.join(root, "etc/apt/sources.list.d/*.sources"))):
        looked.append(path)
        with open(path, encoding="utf-8", errors="replace") as f:
            for st in deb822_stanzas(f.read()):
                if "deb" not in st.get("types", "").split():
                    continue
                if st.get("enabled", "yes").lower() == "no":
                    continue
                entries.append({
                    "uris": st.get("uris", "").split(),
                    "suites": st.get("suites", "").split(),
                    "components": st.get("components", "").split(),
                    "signed_by": st.get("signed-by", ""),
                })
    path = os.path.join(root, "etc/apt/sources.list")
    looked.append(path)
    if os.path.exists(path):
        with open(path, encoding="utf-8", errors="replace") as f:
            for uri, suite, comps, signed in one_line_entries(f.read()):
                entries.append({"uris": [uri], "suites": [suite],
                                "components": comps, "signed_by": signed})
    return entries, looked


def for_release(entries, codename):
    def ours(suite):
        return not codename or suite == codename or suite.startswith(codename + "-")
    kept = []
    for e in entries:
        suites = [s for s in e["suites"] if ours(s)]
        if e["uris"] and suites and e["components"]:
            kept.append(dict(e, suites=suites))
    return kept


def release_mirror(entries, codename):
    """The first address that serves the release's own suite, or None."""
    for e in entries:
        if e["uris"] and e["components"] and (not codename or codename in e["suites"]):
            return e["uris"][0]
    return None


def render(entries, kind="deb-src"):
    out = []
    for e in entries:
        lines = ["Types: " + kind,
                 "URIs: " + " ".join(e["uris"]),
                 "Suites: " + " ".join(e["suites"]),
                 "Components: " + " ".join(e["components"])]
        if e["signed_by"]:
            # A key embedded in the stanza keeps its continuation lines.
            lines.append("Signed-By: " + e["signed_by"].replace("\n", "\n "))
        out.append("\n".join(lines))
    return "\n\n".join(out) + "\n"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", default="/")
    ap.add_argument("--codename")
    what = ap.add_mutually_exclusive_group()
    what.add_argument("--type", choices=("deb-src", "deb"), default="deb-src")
    what.add_argument("--mirror", action="store_true")
    args = ap.parse_args()
    codename = args.codename if args.codename is not None else read_os_codename(args.root)
    entries, looked = collect(args.root)
    kept = for_release(entries, codename)
    if args.mirror:
        kept = [m for m in [release_mirror(kept, codename)] if m]
    if not kept:
        sys.stderr.write("no usable binary apt entry%s to mirror as deb-src; looked at: %s\n"
                         % (" for " + codename if codename else "", ", ".join(looked)))
        return 1
    sys.stdout.write(kept[0] + "\n" if args.mirror else render(kept, args.type))
    return 0


if __name__ == "__main__":
    sys.exit(main())
