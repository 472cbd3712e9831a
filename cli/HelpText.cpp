// The --help texts of zentavo-cli and of each subcommand.
#include "cli/CliOptions.h"

namespace {

// Holds one fixed help text for the program and one for each subcommand, and hands out the one
// that a subcommand's name selects. The texts are raw strings, printed exactly as they stand:
// quotes need no escaping, indentation shows, and a closing parenthesis directly followed by a
// quote would end the text early. Each ends in a newline, so a caller need not add one. The
// defaults, ranges and units in them are written by hand, apart from the option structs and
// parsers that decide them, so a change there has to be repeated here.
constexpr const char* programHelp = R"(Usage: zentavo-cli SUBCOMMAND [OPTION]...
       zentavo-cli --help | --version
Reads, logs and sets the Zentavo card from a shell, and self-tests the card and its box.

Subcommands:
  read       read the twelve analog inputs and port P1 once
  log        read them over and over, one row per scan (CSV or JSON lines)
  set        set the analog outputs and port P0
  selftest   a loopback test of the card and the box wired to it
  serve      the card as a SCPI instrument on TCP port 5025 (loopback only by default)

zentavo-cli SUBCOMMAND --help tells its options. Every subcommand takes --card N (0 by default),
the number passed to InitZentavoDevice (the comedi card opens /dev/comedi<N>).
The card is the libZentavo.so.1 that ZentavoTest uses, closed again on every way out.

Exit status:
  0  success
  1  a self-test line failed
  2  usage error, or a wiring file that can't be read
  3  the card could not be opened (the reason on standard error)
  4  the output could not be written (a full disk, a reader that went away, a file-size
     limit, standard output closed at start), or the card refused a setting
  5  serve could not listen on an address
  A signal whose default ends a program (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM,
  ...) closes the card, and then ends the program by that signal (status 128 + N in a shell:
  130 for Ctrl-C, also for a stopped self-test). A signal ignored at start stays ignored
  (nohup). A reader that went away (| head) ends it quietly by SIGPIPE.

Times take a unit: 250ms, 2s, 1.5min, 2h; a bare number is in the option's own unit.
--version shows the program's version.
)";

// The defaults named here are those of ReadOptions: card 0, differential inputs, table. The card's
// range is the one Card checks, and jsonl is left out because ParseReadOptions does not allow it.
// "default bnc" applies once --single-ended is given; --box without it is an error, which the
// nested brackets of the usage line express.
constexpr const char* readHelp =
    R"(Usage: zentavo-cli read [--card N] [--single-ended [--box bnc|other]]
                        [--format table|csv|json]
Opens the card, reads the twelve analog inputs once, then port P1, prints them and closes it.

  --card N          the card, 0 to 65535 (default 0)
  --single-ended    inputs single-ended; by default differential: channel n is A(n-1) - B(n-1)
  --box bnc|other   single-ended pins of the BNC box (A0..A11) or of the other boxes
                    (A0, B0, A1, B1, ...); default bnc
  --format FORMAT   table (default, for people: volts with three decimals and the locale's
                    decimal separator), csv or json
                    (numbers in the shortest form that reads back to the same value; a reading
                    that is not a number is nan/inf/-inf in CSV and null in JSON)
)";

// The two times differ in their bare unit: "--interval 2" is 2 ms, "--duration 2" is 2 s. The
// default of 333 repeats LogOptions::intervalMs, and 24h is the 86,400,000 ms limit in
// ParseLogOptions. Due times are counted from the start, not from the previous scan: at 333 ms
// they fall at 0, 333, 666 and 999 ms, so small delays do not add up. A "-" for --output reaches
// outputPath unchanged, distinct from the empty default.
constexpr const char* logHelp =
    R"(Usage: zentavo-cli log [--card N] [--single-ended [--box bnc|other]] [--interval MS]
                       [--count N] [--duration S] [--output FILE] [--format csv|jsonl]
Writes a header line, then one row per scan: the time (ISO 8601, UTC, milliseconds), the
seconds since the first scan (to the microsecond), the twelve readings and P1. Each row is
written whole, at once.

  --interval MS     scan every MS milliseconds (default 333; 0: as fast as the card allows;
                    or with a unit: 250ms, 2s, 1.5min, up to 24h).
                    Scans are due at start + k * MS; a scan that overruns makes the next one
                    start at once, and the gap shows in the times
  --count N         stop after N rows
  --duration S      stop after S seconds, or 500ms, 2min, 1.5h (no scan starts later)
  --output FILE     write to FILE (created or emptied; -: standard output). In a shared
                    sticky folder (/tmp) another user's link or file there is refused
  --format FORMAT   csv (default) or jsonl (one JSON object a line, the first one the header)
  --card, --single-ended, --box   as for read

Without --count or --duration it logs until stopped: Ctrl-C, SIGTERM, SIGHUP or another
signal that ends a program end it after the row being written, with every row whole and the
card closed. A full disk or a file-size limit end it too, with a message, status 4, and every
completed row intact; a reader that went away (| head) ends it quietly by SIGPIPE.
)";

// What is not named can be left alone because SetOptions keeps each setting optional: an output
// not given differs from one set to 0 V, and a P0 not given from the byte 0. The volts' range is
// written out here, while the parser takes it from outputVoltsMin and outputVoltsMax. An example
// of --line: with --p0 0x10, D3=1 adds 8 to 16, and the byte becomes 24.
constexpr const char* setHelp =
    R"(Usage: zentavo-cli set [--card N] [--aout1 V] [--aout2 V] [--p0 BYTE [--line Dn=0|1]...]
Sets the analog outputs and port P0, then closes the card; what is not named is left alone.

  --aout1 V, --aout2 V   the output's volts, -10 to 10
  --p0 BYTE              port P0's eight lines at once, 0 to 255 or 0x00 to 0xFF
  --line Dn=0|1          changes line n (0 to 7) of the byte given with --p0. The card cannot
                         read P0 back, so a line alone can't be set: give the whole byte
  --card N               the card (default 0)

A value outside its range is refused (status 2), never clamped. A setting the card refuses
is reported (status 4).
)";

// The defaults repeat those of SelfTestOptions, and the 10s limit is the 10000 ms given to WholeMs
// for --settle. One rule of the parser is not spelled out here: the highest and lowest step must
// lie more than twice the tolerance apart, so "--steps 5" alone is refused. Walking one means the
// bytes 1, 2, 4 up to 128, with a single line high; walking zero means their complements, 254,
// 253, 251 down to 127, with a single line low.
constexpr const char* selfTestHelp =
    R"(Usage: zentavo-cli selftest [--card N] [--wiring FILE] [--tolerance V] [--steps V,V,...]
                            [--settle MS] [--format table|json]
Steps each analog output over a set of voltages, the other one at 0 V, and reads every input
pin single-ended and every differential pair the wiring uses; walks P0 (walking one, walking
zero) and reads P1. One line per checked line: PASS or FAIL, what it measured against what the
wiring expects, and for a FAIL the likely cause, each as soon as it is judged. At the end
output 1 and 2 are at 0 V and P0 = 255, as the panel starts. Status 0 only when every line
passes. A signal stops it after the reading under way: the lines judged so far, then the stop
(JSON: "stopped"), then the outputs put back; status 128 + N.

  --wiring FILE     the box's wiring as key = value lines (# comments), the whole box:
                      a0..a11, b0..b11 = aout1 | aout2 | none | unchecked
                                                      (a pin not named: none)
                      p1 = loopback | none                      (not named: none)
                    Default: the loopback box of the simulated card: a0 = aout1, a1 = aout2,
                    p1 = loopback. A pin on no output must not follow either output. In a
                    differential pair, a pin on no output counts as 0 V; a pair with an
                    unchecked pin is not judged. A key given twice, or a file that names no
                    pin, is refused
  --tolerance V     how far a reading may be off (default 0.05 V)
  --steps LIST      the output voltages, -10 to 10 (default -9,-5,0,5,9)
  --settle MS       wait after each change before reading (default 10; up to 10s)
  --format FORMAT   table (default) or json
  --card N          the card (default 0)
)";

// The command list uses SCPI's notation, so its capitals and brackets carry meaning and must
// survive any edit: capitals mark the short form and brackets what may be left out, which makes
// MEAS:VOLT? the same as MEASure:VOLTage:DC?. SOURce is optional when P0 is set but required in
// its query, because DIGital:DATA? without a prefix is the SENSe query, which reads the input
// port. In the byte's forms, #HFF is 255 and #B1010 is 10. The negative numbers are SCPI's
// standard error codes.
constexpr const char* serveHelp =
    R"(Usage: zentavo-cli serve [--card N] [--listen ADDRESS[:PORT]]... [--allow CIDR]...
                         [--read-only] [--max-clients N] [--idle-timeout SECONDS]
                         [--wiring FILE] [--serial TEXT] [--http-port PORT]
                         [--no-announce] [--vxi11-port PORT | --no-vxi11]
Opens the card, sets both outputs to 0 V and P0 to 255 as the panel starts (unless
--read-only), and serves SCPI over TCP until a signal that ends a program comes (SIGINT,
SIGTERM, ...); the card is then closed, after the reading under way. One program message a
line, replies end in a newline (PyVISA: TCPIP::HOST::5025::SOCKET); a line reads at most 240
inputs and a channel list names at most 240 channels (-223 "Too much data").
VXI-11 on the same addresses, registered with rpcbind (TCPIP::HOST::INSTR, or without
rpcbind TCPIP::HOST,PORT::INSTR with the port the log names).

  --listen ADDRESS[:PORT]  listen there instead of 127.0.0.1 and ::1 on port 5025; numeric,
                           IPv4 as four decimal parts or IPv6 in brackets ([::]:5025, which
                           takes IPv4 clients too unless an IPv4 address has its port);
                           repeatable; port 0: any free port, as the log says. Anyone who can
                           reach the address can set the outputs: see --allow and --read-only
  --allow CIDR             accept only clients in this network (192.168.1.0/24, fd00::/8, one
                           address); repeatable; others are closed at once and logged. An IPv4
                           client is matched as IPv4 also when it comes in over IPv6
  --read-only              queries only: commands that change an output, *RST and *TST? are
                           refused with -203 "Command protected"; nothing is set at the start
                           either: the output queries answer what the card holds, -230 where
                           the card can't tell (a comedi card)
  --max-clients N          clients at once, 1 to 256 (default 16); more are refused; as
                           many VXI-11 links besides
  --idle-timeout SECONDS   disconnect a client that sends no whole line and reads no reply
                           for this long, freeing its slot (default 300; 0: never)
  --vxi11-port PORT        VXI-11's core channel on this port, its abort channel on the next
                           (default 0: any free pair, as the log says)
  --no-vxi11               the raw socket only: no VXI-11 port, nothing registered
  --wiring FILE            the box for *TST?, as selftest --wiring (default: the loopback box)
  --serial TEXT            the serial number *IDN? gives: up to 64 letters, digits, - _ .
                           (default: the card's, the same on every start; HOST-cardN when
                           the card library can't tell)
  --http-port PORT         serve the LXI identification page (GET / and
                           /lxi/identification) on this port of every address listened on;
                           0: any free port, as the log says (default: no page)
  --no-announce            announce nothing through avahi-daemon (default: the services
                           on addresses other than loopback, as "Zentavo card N on HOST")
  --card N                 the card (default 0)

Commands: *IDN? *RST *CLS *ESE *ESE? *ESR? *SRE *SRE? *STB? *OPC *OPC? *WAI *TST?
  SYSTem:ERRor[:NEXT]?  SYSTem:ERRor:COUNt?  SYSTem:VERSion?
  SYSTem:CARD:SUPPly?  SYSTem:CARD:REFerence?
  MEASure:VOLTage[:DC]? [RANGE[,RESOLUTION]][,(@1:12)]   RANGE AUTO|MIN|MAX|DEF|V
  CONFigure:VOLTage[:DC] [RANGE[,RESOLUTION]][,(@LIST)]  CONFigure? [(@LIST)]
  ROUTe:SCAN (@LIST)  ROUTe:SCAN?  INITiate  FETCh?  READ?
  INPut:MODE DIFFerential|SINGle  INPut:BOX BNC|OTHer  (and their queries)
  [SOURce[1|2]:]VOLTage[:LEVel][:IMMediate][:AMPLitude] V[,(@1|2)]  (and its query)
  [SOURce:]DIGital:DATA[:BYTE] N|#HFF|#B1010  SOURce:DIGital:DATA[:BYTE]?
  [SENSe:]DIGital:DATA[:BYTE]?
Standard error gets one line per connection, refusal and error (the journal under systemd).
Exit status 5: it could not listen on an address given.
)";

} // namespace

// Names are compared by content, exactly and with case, so "Read" counts as unknown. The chosen
// text is copied into a new string that the caller owns. A new subcommand needs a branch here as
// well as its text above, or its help comes back empty.
std::string HelpText(const std::string& subcommand) {
    // The empty name has to be treated first and apart: it asks for the program's own text,
    // whereas a name that matches nothing falls through to the end.
    if (subcommand.empty()) {
        return programHelp;
    }
    if (subcommand == "read") {
        return readHelp;
    }
    if (subcommand == "log") {
        return logHelp;
    }
    if (subcommand == "set") {
        return setHelp;
    }
    if (subcommand == "selftest") {
        return selfTestHelp;
    }
    if (subcommand == "serve") {
        return serveHelp;
    }
    // None of the texts is empty, so an empty result tells the caller reliably that the subcommand
    // is unknown; the caller then decides how to report it.
    return {};
}
