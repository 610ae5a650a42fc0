"""The update server's release file, "/release.xml", which talvo.exe reads at
start-up (config.ini's [updateserver] updateurl points here).

By default the file names version 1.0.0.0, older than any client, so nothing
is offered. To see the update wizard, start the service with a newer version:

  --release-version 9.0.0.0 [--release-kind 1|2] [--release-notes "a|b|c"]

Kind 1 is an optional update (the user may decline), kind 2 a required one
(the client quits either way).
"""
from xml.sax.saxutils import escape

DEFAULT_NOTES = "会话列表支持按访客来源筛选|图片查看器打开速度更快|修复了若干已知问题"
RELEASE = {"version": "1.0.0.0", "kind": "1", "notes": DEFAULT_NOTES.split("|")}


def add_arguments(parser):
    parser.add_argument("--release-version", default=RELEASE["version"],
                        help="the newest version that release.xml names (default: %(default)s, offers nothing)")
    parser.add_argument("--release-kind", default=RELEASE["kind"], choices=["1", "2", "3"],
                        help="1 optional, 2 required update (default: %(default)s)")
    parser.add_argument("--release-notes", default=DEFAULT_NOTES,
                        help="release notes, lines separated by |")


def configure(args):
    RELEASE["version"] = args.release_version
    RELEASE["kind"] = args.release_kind
    RELEASE["notes"] = [line for line in args.release_notes.split("|") if line]


def release_xml():
    lines = "".join("    <line>%s</line>\n" % escape(line) for line in RELEASE["notes"])
    return ('<?xml version="1.0" encoding="utf-8"?>\n'
            "<release>\n"
            "  <version>%s</version>\n"
            "  <kind>%s</kind>\n"
            "  <package>/Update.zip</package>\n"
            "  <notes>\n%s  </notes>\n"
            "</release>\n") % (escape(RELEASE["version"]), escape(RELEASE["kind"]), lines)


def get_release(handler, url):
    handler.send_body(200, release_xml(), "application/xml; charset=utf-8")


GET = {"/release.xml": get_release}
