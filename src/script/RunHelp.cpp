// kxpz-run --help: the parser's option list inside the program's own usage and notes.
#include "RunOptions.h"
#include "RunParser.h"

QString RunHelp() {
    RunParser p;
    // The parser's own usage line names the program as it was started; this one is fixed.
    QString text = p.parser.helpText();
    text = QStringLiteral("Usage: kxpz-run --port DEVICE|URL [OPTION]... STEP...\n"
                          "       kxpz-run --port DEVICE|URL [OPTION]... --script FILE\n"
                          "       kxpz-run --tap DEVICE|URL --port DEVICE|URL [OPTION]... "
                          "[STEP]...\n"
                          "       kxpz-run --listen-controller DEVICE|URL --listen-unit "
                          "DEVICE|URL [OPTION]... [STEP]...\n"
                          "       kxpz-run --port DEVICE|URL --port DEVICE|URL... [OPTION]... "
                          "STEP...\n"
                          "       kxpz-run --units FILE [OPTION]... STEP...\n"
                          "       kxpz-run --list-ports | --version | --help\n") +
           text.mid(text.indexOf(u'\n') + 1);
    text += QStringLiteral(R"(
Steps (one per argument, or one per line of a --script file; # starts a comment line):
  Read                        a command, named as the command list shows it
  EEPROM Open: 0000           a command and its parameter, after a colon
  EEPROM Write: "10, FF"      quote a parameter with blanks or commas
  Communication Check: ""     an empty parameter
  Write: "First data" "Second data" "Third data"
                              write data: one word per line; a word may begin with -
  expect A                    the command before got a data frame "A"; also B C D W s,
                              ACK, CAN, DLE, NAK-overflow, no-response; a code is met
                              only by a whole frame whose block check is right,
                              judged whole from STX to its block check also when
                              it comes in several receptions (RD: lines); a data
                              frame of the unit right after it in the same reception
                              is answered as any data frame and counted ("Outcome :
                              ..., then 1 data frame of the unit")
  expect A: "First data" "Second data" "Third data"
                              ... and it carried these data lines
  expect A within 250ms       ... and the command took at most 250 ms (before any colon)
  listen 30s                  stay on the line for a time, answering data frames
  listen 5 frames [60s]       ... until 5 data frames are answered (at most 60 s)
  pause 500ms                 wait; times take ms, s, m, h or d (at most 7 days)
Words after the colon split as in a shell: '...' is literal, "..." allows \" and \\.
On the command line put each step in single quotes, so the shell hands it over whole.

Examples:
  kxpz-run --port /dev/ttyUSB0 Read 'expect A'
  kxpz-run --port /dev/ttyUSB0 --bcc 2 'EEPROM Open: 0000' 'expect ACK' \
      'EEPROM Read: 10' 'expect s: "10,00"'
  kxpz-run --port /dev/ttyUSB0 --log soak.log 'listen 8h'
  kxpz-run --port /dev/ttyUSB0 --answer-time 250ms Read 'expect A'
  kxpz-run --port /dev/ttyUSB0 --duration 8h --quiet --log soak.log Read 'expect A'
  kxpz-run --port /dev/ttyUSB0 --timestamps delta Read 'expect A'
  kxpz-run --port /dev/ttyUSB0 --duration 8h --reconnect 5m --quiet --log soak.log Read \
      'expect A'
  kxpz-run --port /dev/ttyUSB0 --duration 8h --progress 10m Read 'expect A'
  kxpz-run --port /dev/ttyUSB0 --log soak.log --log-max 50M --log-keep 3 'listen 8h'
  kxpz-run --list-ports --format jsonl
  kxpz-run --port /dev/ttyUSB0 --script - <<'EOF'
  # production test: read, write three lines, read them back
  Read
  expect A
  Write: "First data" "Second data" "Third data"
  expect C
  Read
  expect A: "First data" "Second data" "Third data"
  EOF

Time limits: a command's time runs from its first frame handed to the port to its answer
taken (the line quiet for 80 ms after the answer), NAK resends included; a limit that is
missed names the time measured. Every command's time is in its jsonl outcome ("ms") and in
its --junit case.

Progress (--progress TIME, and at once on SIGUSR1, as `kill -USR1 PID`; SIGUSR1 ends
nothing): one line about the run, kept by --quiet, a "progress" event in jsonl:
  Progress : round 412, 411 passed, 1 failed (round 77), 3h20m of 8h
the round under way ("of N" with --repeat), the rounds ended passed and failed (the first
failed one in brackets), the time run ("of" --duration); ", N reconnects" once the port
was opened again. Over many units every unit still at work gives its own line, labelled.
Log parts (--log FILE --log-max SIZE [--log-keep N]): when the next line would take FILE
past SIZE, FILE becomes FILE.1 (FILE.1 becomes FILE.2, and so on; FILE.N, the oldest,
goes) and a new FILE begins with "Start kxpz-run VERSION, part P". Every part holds whole
lines only. Only parts this run wrote are renamed or removed: a FILE.1 to FILE.N that is
there before the run is a usage error (status 2). Over many units, whose lines share one
log, --log-max is a usage error: rotate it with logrotate's copytruncate instead. The log is
appended to, so once logrotate has copied and emptied it, the next line goes to the start of
the emptied file (only the lines between the copy and the emptying are lost).

Reports (--junit FILE, written when the run ends, also after SIGINT, SIGTERM and SIGHUP):
one <testsuite> per unit (--unit-id, else the port), one <testcase> per step named by its
number and text, classname kxpz.UNIT; a failed expectation or listen is a <failure>, a failed
command, a lost port or a signal an <error>, a step not run <skipped> (why, as its text);
each step's lines in <system-out>; valid against the Jenkins JUnit schema (the skipped
count is on each <testsuite>). A file is replaced whole at the end (the report there stays
whole until the new one is, even if the run is killed); a FIFO, a device, /dev/stdout or
/dev/fd/N is written through, never replaced; a symbolic link is followed.
Loops (--repeat, --duration, --until-failure) end with one "Steps :" line per step
(passes, failures, first failed round) and a "Loop :" line; their report has one case per
step. A round ended by a signal is neither passed nor failed: the step in flight is
"interrupted in round N" (an <error> naming the signal), the steps after it "not run in
round N" (<skipped> unless they failed before), and the "Loop :" line counts the rounds run
to their end and names the signal.
  kxpz-run --port /dev/ttyUSB0 --unit-id rig-1 --junit report.xml Read 'expect A within 250ms'
  kxpz-run --port /dev/ttyUSB0 --duration 8h --until-failure --junit soak.xml Read 'expect A'

Network ports (--port URL; HOST a name, an IPv4 address or an IPv6 address in brackets):
  tcp://HOST:PORT      raw TCP, the line's bytes and nothing else; the line runs at the
                       server's settings: in this mode --settings is not sent anywhere
  rfc2217://HOST:PORT  Telnet with the COM port option (RFC 2217); --settings is sent to
                       the server on open, and the server's answers confirm it
  kxpz-run --port tcp://192.0.2.7:4001 Read 'expect A'
  kxpz-run --port rfc2217://[2001:db8::7]:2217 --settings 19200,e,7,1 Read 'expect A'
A malformed URL is a usage error (status 2); a server that refuses the connection or goes
away is status 3, with HOST:PORT named. An rfc2217 server's line and modem state reports
are lines of their own, identical repeats gathered into at most one line a second, as in
  Line state : framing error (×4,812 in 1.0 s)
The Summary, the jsonl summary ("lineErrors") and the JUnit property lineErrors count the
line errors by kind (framing, parity, overrun, break); --fail-on-line-errors fails the step
in which one came. While an rfc2217 server holds the line (flow control suspended) a frame
waits, and its SD: line is shown when it is handed to the server; a command that ends while
the line is held fails ("the server held the line (flow control suspended) for 1.0 s"), and
its frame is never sent.

Tap (--tap CONTROLLER --port UNIT): wire the controller to one port and the unit to the
other; kxpz-run forwards every byte both ways at once, unchanged, and shows the traffic
(SD: what the controller sent, RD: what the unit sent), each frame decoded (code, data
lines, block check) and each exchange judged: a command answered within 1000 ms, a NAK
answered by the same frame again (at most 3 sends in all), a data frame of the unit
answered ACK, NAK or DLE within 1000 ms and how long that took. A wrong block check in
either direction, a command without answer, a data frame not answered within 1000 ms or
answered wrongly, a NAK without resend or a fourth send is a violation, written the moment
it happens (a missing answer when its 1000 ms have passed; an answer that still comes is
timed in its Exchange line; answers are timed from their first byte): exit status 1. The
end lists each rule's first 100 violations, then "and N more RULE violations"; the Summary
counts them by rule. A frame longer than 32767 bytes is over the limit (a block-check
violation), its rest read as part of it. Both ports take --settings; --bcc is the block
check the two use. Only listen and pause steps; without steps the tap runs until it is
interrupted.
  kxpz-run --tap /dev/ttyUSB0 --port /dev/ttyUSB1 'listen 10m'
The passive form reads a Y-cable that brings each direction to a port of its own and
sends nothing: --listen-controller the port that hears the controller's TX,
--listen-unit the one that hears the unit's TX.
  kxpz-run --listen-controller /dev/ttyUSB0 --listen-unit /dev/ttyUSB1 'listen 1h'

Ports by identity (what --list-ports shows as "identity"; IDs in hex):
  usb:serial=SERIAL          the adapter with this serial number
  usb:VID:PID[:SERIAL]       the adapter with these vendor and product IDs (and serial)
  as in --port usb:serial=A10K3Z or --port usb:0403:6001:A10K3Z
The port is looked up when it opens; none or several matching is status 3, naming what
was asked and every port there is with its identity.

A lost port (the device unplugged, the server gone, the connection reset) ends the run
with status 3, unless --reconnect TIME is given: then the step in flight fails as "port
lost" (a JUnit <error>), the run waits up to TIME from the loss for the same port (a usb:
identity: the same adapter, under whatever device name it gets; a URL: the same host and
port), reopens it with the same settings and goes on; in a loop, with the next round. Each
loss and reopen is a line and a jsonl event ("Lost : ...", "Reconnect : DEVICE after
1.02 s"), also with --quiet; the Summary and the Loop line count the ports lost, the
reconnects and the time without the unit. A port not back within TIME ends the run with
status 3. With many units each unit reconnects on its own.

Many units (--port given several times, or --units FILE): the same steps run against
every unit at once, each unit in a kxpz-run of its own, so one unit's fault, hang or lost
port touches no other. Each unit's process is forked from kxpz-run-start (as ps names it),
a copy of the run made before it starts, so the units share the pages of that start. Every line and jsonl event is labelled with the unit ([LABEL]
after the time stamp; "unit" in jsonl): its id, else its port. The run ends with one
"Unit :" line per unit and a "Units :" line; its status is the worst of the units' (3 over
5 over 1 over 0; 4, the log is incomplete, over 0 only); with --wait each unit waits on
its own. SIGINT, SIGTERM and SIGHUP reach every
unit, also while the units start, and each writes its summary; a run killed outright
(SIGKILL) takes its units with it at once, each freeing its port. --junit FILE writes one
report with a <testsuite> per unit; its <testsuites> time is the run's own (the units ran at
once), not the sum of theirs. --log FILE is one log for the run: its own Start line,
then every unit's lines, whole and labelled as on standard output; a log that takes no
first line is status 2 before any unit starts. --unit-id names one unit: with several,
give each its id= in a units file. A units file holds one unit a line: its port, then
optionally settings=SETTINGS (else --settings), id=LABEL (as --unit-id takes it) and
answer-time=TIME (else --answer-time); a # that begins a word starts a comment, also after
a unit. A units file holds at most 16 MiB, a line at most 1 MiB and no NUL byte; a run
takes at most 1024 units. Each unit's lines are shown as they come, one whole line at a
time, so they stand in time order.
  kxpz-run --units bench.units --junit bench.xml Read 'expect A'
  kxpz-run --units bench.units --script production.kxr

A frame longer than 32766 bytes (the most one monitor line shows) is a script error too,
as is write data (or an expect's data lines) with a line of 32765 characters or more, too
long to pack: each frame is built before the port opens exactly as it is sent, and one
that cannot be built as asked is never replaced by another.
Every error is also written to standard error; with --format jsonl a usage or script error
is one "error" event on standard output. Every jsonl event has "step", the number of the
step it is about (0 for the run's own events); kxpz-run(1) lists each event's members.
A message quotes at most 80 characters of a text from outside and escapes what does not
print as the log does (\r, \xHH, C1 controls too); the manual page lists every bound under
BOUNDS.

Exit status: 0 every step ran and every expectation held (the tap: no violation); 1 an
expectation or a transaction failed (the tap: a violation); 2 a usage or script error
(nothing was sent), also a --junit report that cannot be created; 3 the port could not be
opened or went away (with --reconnect: did not return in time); 4 every step passed but
the --log file could not be written to the end (the Summary says "the log is
incomplete") or the --junit report could not be written at the end (said on standard
error with the file and the system's reason); 5 the unit is busy: held by another program
(its PID named where the system says it) or by another client of the device server, also
after --wait TIME (a CI job may retry it);
128+N ended by signal N: SIGINT 130, SIGTERM 143, SIGHUP 129 end the step in progress,
close the port and still write Close, the Summary and the reports, also when the signal
comes before the first step (then nothing is sent); while a --script - is still read from
standard input, the signal ends the run at once.
SIGPIPE is ignored: with standard output closed early the run goes on to its verdict,
and the log gets every line.
)");
    return text;
}
