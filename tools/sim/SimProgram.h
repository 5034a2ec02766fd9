// The body of the kelvane-sim and q1-sim programs.
//
//   kelvane-sim|q1-sim [options]
//     --baud N                 the UPS's line speed (Kelvane 9600, Q1 2400)
//     --link PATH              keep a symbolic link PATH pointing at the pty
//     --log FILE               frame log to FILE (appended) instead of stderr
//     --control FIFO           also read control lines from FIFO (made if absent)
//     --state line|battery|lowbatt
//     --mismatch silent|garbage
//     --pace                   send replies at the real line speed
//     --delay MS               pause before each reply
//     --exit-on-eof            quit when standard input ends
//   q1-sim only:
//     --model plain|orvik|qjn  (orvik)
//     --no-echo                do not echo unknown commands
//
// Standard output: the pty's path (the slave, /dev/pts/N) as the first line,
// then one answer line for every control line (see Control.h). SIGINT,
// SIGTERM and SIGHUP end the program like "quit".
#ifndef QUELLOR_TOOLS_SIM_SIMPROGRAM_H
#define QUELLOR_TOOLS_SIM_SIMPROGRAM_H

namespace quellor::sim {

enum class SimKind { kKelvane, kQ1 };

int RunSimProgram(SimKind kind, int argc, char** argv);

}  // namespace quellor::sim

#endif  // QUELLOR_TOOLS_SIM_SIMPROGRAM_H
