// The watchdog that runs Chromium for this program (a Perl script; the
// profile gets a copy, which /usr/bin/perl runs in a session of its own).
//
// Chromium speaks DevTools only on its pipe (file descriptors 3 and 4),
// which no other program can reach. The watchdog holds that pipe and relays
// it to this program's processes:
//   1. It connects to this program's loopback port (given on its command
//      line) and sends the first secret; this program answers with the
//      second. Both come in the environment (TALVO_WATCHDOG_KEY =
//      "<token>:<answer>"), never on a command line. A listener that does not
//      answer right is left and the watchdog tries again; a refused
//      connection (this program gave up and closed its port) ends it. Only
//      then does Chromium start: first a Chromium that still runs in the
//      same profile (started again after a hang) is ended, its process
//      group, and its locks in the profile are removed.
//   2. The watchdog answers with the loopback port where this program's
//      other processes (the render processes) may connect, one line.
//   3. From then on: DevTools messages, each ended by a NUL byte. This
//      connection is client 0. A message {"talvo":"client","token":"<32 hex>"}
//      on it is for the watchdog: one other connection may come with that
//      token ("<token>\n", answered "<first command id>\n").
// Each client numbers its commands in a range of its own (client k from
// k * 2^24 + 1) and gets their answers; the events of a session go to the
// client that attached it (or whose session auto-attached it), all others
// to client 0. A client that goes has its sessions detached, as Chromium
// does for a connection that closes. Client 0 going ends Chromium; Chromium
// ending ends every connection. The watchdog writes Chromium's process id
// into chromium.pid beside its log.
#pragma once

namespace chromium {

extern const char kWatchdogScript[];
// The command ids of client k start at k * kClientIdRange + 1.
constexpr int kClientIdRange = 1 << 24;

}  // namespace chromium
