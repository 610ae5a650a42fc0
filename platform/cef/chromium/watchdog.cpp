#include "chromium/watchdog.h"

namespace chromium {

// Perl, which every Debian system has. Chromium's messages pass unchanged;
// the watchdog reads only their first and last bytes to route them, and
// parses the few small ones that create or end sessions.
const char kWatchdogScript[] = R"PL(#!/usr/bin/perl
# Runs Chromium for talvo.exe and relays its DevTools pipe (see watchdog.h).
# usage: watchdog.pl <log file> <talvo.exe's port> <chromium> <switches...>
# environment: TALVO_WATCHDOG_KEY = <token>:<answer>
use strict;
use warnings;
use Fcntl;
use IO::Select;
use IO::Socket::INET;
use POSIX ();
use Socket qw(IPPROTO_TCP MSG_PEEK SOL_SOCKET SO_SNDTIMEO TCP_NODELAY);

my $RANGE = 1 << 24;       # command ids of client k: k * RANGE + 1 ...
my $OWN = 127;             # the watchdog's own commands
my $CLIENTS = 126;

my ($log, $port, @chromium) = @ARGV;
my ($token, $answer) = split(/:/, $ENV{TALVO_WATCHDOG_KEY} // '', 2);
delete $ENV{TALVO_WATCHDOG_KEY};
my $helper_script = delete $ENV{TALVO_WINDOW_HELPER};  # Chromium's windows shown in talvo.exe's
open(STDIN, '<', '/dev/null');
open(my $note, '>>', $log) or die;
$note->autoflush(1);
sub note { print $note "watchdog: @_\n"; }
exit 1 unless $token && $answer;

sub read_line {  # one line of at most 64 bytes within $seconds, or undef
  my ($s, $seconds) = @_;
  my ($line, $c) = ('', '');
  my $wait = IO::Select->new($s);
  while (length($line) < 64 && $wait->can_read($seconds)) {
    return undef unless sysread($s, $c, 1) == 1;
    return $line if $c eq "\n";
    $line .= $c;
  }
  return undef;
}

sub write_all {
  my ($to, $bytes) = @_;
  for (my $at = 0; $at < length($bytes);) {
    my $n = syswrite($to, $bytes, length($bytes) - $at, $at);
    return 0 unless $n;
    $at += $n;
  }
  return 1;
}

# talvo.exe's listener: only it knows the answer. Whoever else answers is
# left, and the watchdog tries again.
my $talvo;
for my $try (1 .. 40) {
  my $s = IO::Socket::INET->new(PeerAddr => "127.0.0.1:$port", Timeout => 5);
  # Refused: talvo.exe closed its port (it gave up or ended): nothing to run.
  last if !$s && $!{ECONNREFUSED};
  if ($s) {
    syswrite($s, "$token\n");
    my $line = read_line($s, 10);
    if (defined($line) && $line eq $answer) { $talvo = $s; last; }
    note("a listener that is not talvo.exe answered");
    close($s);
  }
  select(undef, undef, undef, 0.5);
}
exit 1 unless $talvo;
setsockopt($talvo, IPPROTO_TCP, TCP_NODELAY, 1);  # a call's message goes at once

# Where talvo.exe's other processes connect, with tokens talvo.exe gives.
my $listener = IO::Socket::INET->new(LocalAddr => '127.0.0.1', LocalPort => 0, Listen => 16, ReuseAddr => 1) or die;
write_all($talvo, $listener->sockport() . "\n") or exit 1;

# Started again in the same profile: the earlier Chromium (gone, or hung
# and given up by talvo.exe) must not hold it. Its process group is ended
# when the process of the pid file is still that Chromium of this profile.
my ($folder) = $log =~ m{^(.*)/};
my ($profile) = grep { defined } map { /^--user-data-dir=(.*)\z/s ? $1 : undef } @chromium;
sub earlier_alive {
  my ($pid) = @_;
  open(my $stat, '<', "/proc/$pid/stat") or return 0;
  my $line = <$stat> // '';
  return 0 if $line =~ /\) Z /;  # ended; only its parent has not looked yet
  open(my $cmd, '<', "/proc/$pid/cmdline") or return 0;
  local $/;
  my $args = <$cmd> // '';
  return defined($profile) && index($args, "\0--user-data-dir=$profile\0") >= 0;
}
if (open(my $old, '<', "$folder/chromium.pid")) {
  my $pid = <$old> // '';
  close($old);
  if ($pid =~ /^(\d+)$/ && $1 > 1 && earlier_alive($1)) {
    my $earlier = $1;
    note("ending the earlier chromium $earlier");
    kill('TERM', -$earlier);
    kill('CONT', -$earlier);  # a stopped one takes its TERM too
    for (1 .. 10) { last unless earlier_alive($earlier); select(undef, undef, undef, 0.1); }
    kill('KILL', -$earlier) if earlier_alive($earlier);
    for (1 .. 30) { last unless earlier_alive($earlier); select(undef, undef, undef, 0.1); }
  }
  # Its locks name a process that is gone.
  unlink("$profile/SingletonLock", "$profile/SingletonSocket", "$profile/SingletonCookie") if defined $profile;
}

# talvo.exe gave up meanwhile (it is ending): no Chromium to start.
if (IO::Select->new($talvo)->can_read(0)) {
  my $peek = '';
  exit 0 unless defined(recv($talvo, $peek, 1, MSG_PEEK)) && length($peek);
}

# Chromium with its pipe: commands in on 3, messages out on 4.
pipe(my $commands_in, my $commands) or die;
pipe(my $messages, my $messages_out) or die;
my $chromium = fork();
die unless defined $chromium;
if ($chromium == 0) {
  POSIX::setsid();
  my $in = fcntl($commands_in, F_DUPFD, 10);
  my $out = fcntl($messages_out, F_DUPFD, 10);
  POSIX::dup2($in, 3);
  POSIX::dup2($out, 4);
  open(STDOUT, '>>', $log);
  open(STDERR, '>&', \*STDOUT);
  exec(@chromium) or POSIX::_exit(127);
}
close($commands_in);
close($messages_out);
note("chromium $chromium started");
if (open(my $pid, '>', "$folder/chromium.pid")) { print $pid "$chromium\n"; close($pid); }

# The window helper (window_helper.h), when Chromium shows windows of its
# own: talvo.exe's "Talvo." commands go to it, a line each, and its answers,
# a line each, come back as Chromium's do.
my ($helper, $to_helper, $helper_answers);
if (defined $helper_script) {
  pipe(my $helper_stdin, my $commands_to_helper) or die;
  pipe(my $answers_from_helper, my $helper_stdout) or die;
  $helper = fork();
  if (defined $helper && $helper == 0) {
    POSIX::dup2(fileno($helper_stdin), 0);
    POSIX::dup2(fileno($helper_stdout), 1);
    open(STDERR, '>>', $log);
    exec('/usr/bin/python3', '-I', $helper_script, $chromium) or POSIX::_exit(127);
  }
  close($helper_stdin);
  close($helper_stdout);
  if (defined $helper) {
    ($to_helper, $helper_answers) = ($commands_to_helper, $answers_from_helper);
    note("window helper $helper started");
  }
}

my %tokens;            # one-time tokens talvo.exe gave out
my %client;            # slot -> socket; slot 0 is talvo.exe's own connection
my %slot_of;           # socket -> slot
my %pending;           # socket -> bytes not yet a whole message
my %handshake;         # socket -> [socket, since] while its token is awaited
my %owner;             # session -> slot
my %attaching;         # target id -> slot that asked to attach
my %attach_ids;        # command id -> 1: an attach whose answer names a session
my $own_id = 0;
my $next_slot = 1;
$client{0} = $talvo;
$slot_of{$talvo} = 0;
my $select = IO::Select->new($talvo, $messages, $listener);
$select->add($helper_answers) if $helper_answers;
my $helper_buffer = '';

sub to_chromium { write_all($commands, $_[0] . "\0") or die "chromium gone\n"; }

sub deliver {
  my ($slot, $message) = @_;
  my $to = $client{$slot} // return;
  drop($to) unless write_all($to, $message . "\0");
}

sub drop {  # a client that went: its sessions go with it
  my ($s) = @_;
  my $slot = delete $slot_of{$s};
  $select->remove($s);
  delete $pending{$s};
  delete $handshake{$s};
  close($s);
  return unless defined $slot;
  die "talvo.exe is gone\n" if $slot == 0;
  delete $client{$slot};
  for my $session (grep { $owner{$_} == $slot } keys %owner) {
    delete $owner{$session};
    my $id = $OWN * $RANGE + 1 + ($own_id++ % ($RANGE - 2));
    to_chromium("{\"id\":$id,\"method\":\"Target.detachFromTarget\",\"params\":{\"sessionId\":\"$session\"}}");
  }
  delete $attaching{$_} for grep { $attaching{$_} == $slot } keys %attaching;
}

sub from_chromium {
  my ($m) = @_;
  if ($m =~ /^\{"id":(\d+)/) {
    my $id = $1;
    my $slot = int($id / $RANGE);
    return if $slot == $OWN;
    if (delete $attach_ids{$id}) {
      $owner{$1} = $slot if $m =~ /"result":\{"sessionId":"([^"]+)"/;
    }
    deliver($slot, $m);
    return;
  }
  my $session = substr($m, -120) =~ /,"sessionId":"([^"]+)"\}\z/ ? $1 : '';
  my $slot = $session ne '' && exists $owner{$session} ? $owner{$session} : 0;
  if ($m =~ /^\{"method":"Target\.(attached|detached)(?:To|From)Target"/) {
    my $attached = $1 eq 'attached';
    my ($params) = $m =~ /"params":\{(.*)\}/s;
    $params //= '';
    my ($child) = $params =~ /^"sessionId":"([^"]+)"/;
    if ($attached && defined $child) {
      my ($target) = $params =~ /"targetInfo":\{"targetId":"([^"]+)"/;
      if ($session eq '' && defined $target && exists $attaching{$target} && $params =~ /"waitingForDebugger":false/) {
        $slot = delete $attaching{$target};  # a client's own attach: its business only
      }
      $owner{$child} = $slot if $slot != 0;  # frames of its page are its too
    } elsif (defined $child) {
      delete $owner{$child};
    }
  }
  deliver($slot, $m);
}

sub from_client {
  my ($s, $m) = @_;
  my $slot = $slot_of{$s};
  if ($slot == 0 && $m =~ /^\{"talvo":"client","token":"([0-9a-f]{32})"\}\z/) {
    $tokens{$1} = 1;  # for the watchdog itself, not Chromium
    return;
  }
  if ($slot == 0 && $m =~ /^\{"id":(\d+),"method":"Talvo\./) {
    my $id = $1;
    local $SIG{PIPE} = 'IGNORE';  # a helper that ended is answered for below
    return if $to_helper && write_all($to_helper, "$m\n");
    deliver(0, "{\"id\":$id,\"error\":{\"code\":-32000,\"message\":\"no window helper\"}}");
    return;
  }
  # Each client numbers within its own range: the answer must find it.
  return unless $m =~ /^\{"id":(\d+)/ && int($1 / $RANGE) == $slot && $1 % $RANGE != 0;
  my $id = $1;
  if ($slot != 0 && $m =~ /"method":"Target\.attachToTarget"/ && $m =~ /"targetId":"([^"]+)"/) {
    $attaching{$1} = $slot;
    $attach_ids{$id} = 1;
  }
  to_chromium($m);
}

sub accept_client {
  my $s = $listener->accept() or return;
  setsockopt($s, IPPROTO_TCP, TCP_NODELAY, 1);
  $handshake{$s} = [$s, time()];
  $pending{$s} = '';
  $select->add($s);
}

sub handshake {  # "<token>\n" -> "<first command id>\n"
  my ($s) = @_;
  if ($pending{$s} !~ s/^([^\n]*)\n//) {
    drop($s) if length($pending{$s}) > 64;  # no token is that long
    return;
  }
  my $given = $1;
  delete $handshake{$s};
  my $slot;
  if (delete $tokens{$given}) {
    for (1 .. $CLIENTS) {
      my $k = $next_slot;
      $next_slot = $next_slot % $CLIENTS + 1;
      if (!exists $client{$k}) { $slot = $k; last; }
    }
  }
  if (!defined $slot) { drop($s); return; }
  $client{$slot} = $s;
  $slot_of{$s} = $slot;
  # A client that stops reading is dropped, not waited for: the others' messages pass the same way.
  setsockopt($s, SOL_SOCKET, SO_SNDTIMEO, pack('l!l!', 10, 0));
  write_all($s, ($slot * $RANGE + 1) . "\n") or drop($s);
}

my $chromium_buffer = '';
eval {
  while (1) {
    # A caller that never gives its token is shown the door.
    for my $waiting (values %handshake) { drop($waiting->[0]) if time() - $waiting->[1] > 30; }
    # talvo.exe's own connection first: a token it gave is known before its use.
    for my $from (sort { ($b == $talvo) <=> ($a == $talvo) } $select->can_read(5)) {
      if ($from == $listener) {
        accept_client();
        next;
      }
      my $n = sysread($from, my $bytes, 262144);
      if ($helper_answers && $from == $helper_answers) {
        if (!$n) {
          note("the window helper ended");
          $select->remove($helper_answers);
          ($to_helper, $helper_answers) = (undef, undef);
          next;
        }
        $helper_buffer .= $bytes;
        while ((my $end = index($helper_buffer, "\n")) >= 0) {
          deliver(0, substr($helper_buffer, 0, $end));
          substr($helper_buffer, 0, $end + 1, '');
        }
        next;
      }
      if ($from == $messages) {
        die "chromium ended\n" unless $n;
        $chromium_buffer .= $bytes;
        while ((my $end = index($chromium_buffer, "\0")) >= 0) {
          from_chromium(substr($chromium_buffer, 0, $end));
          substr($chromium_buffer, 0, $end + 1, '');
        }
        next;
      }
      if (!$n) {
        drop($from);
        next;
      }
      $pending{$from} .= $bytes;
      if ($handshake{$from}) {
        handshake($from);
        next if $handshake{$from} || !exists $slot_of{$from};
      }
      while (exists $slot_of{$from} && (my $end = index($pending{$from}, "\0")) >= 0) {
        from_client($from, substr($pending{$from}, 0, $end));
        substr($pending{$from}, 0, $end + 1, '');
      }
    }
  }
};
note($@ =~ /talvo/ ? "talvo.exe is gone: ending chromium $chromium" : "chromium ended");
close($_) for values %client;
close($commands);
if ($helper) {
  close($to_helper) if $to_helper;
  kill('TERM', $helper);
  waitpid($helper, 0);
}
kill('TERM', -$chromium);
for (1 .. 20) { last if waitpid($chromium, POSIX::WNOHANG()) != 0; select(undef, undef, undef, 0.1); }
kill('KILL', -$chromium);
waitpid($chromium, 0);
exit 0;
)PL";

}  // namespace chromium
