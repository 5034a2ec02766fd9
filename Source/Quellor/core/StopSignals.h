// SIGTERM and SIGINT ask the daemon to stop. The handler only notes the
// request and writes a byte into a pipe whose read end the web pump's select
// also watches, so a waiting pass wakes at once; the main loop then calls
// ForceShutdown and ends after that pass.
#ifndef QUELLOR_CORE_STOPSIGNALS_H
#define QUELLOR_CORE_STOPSIGNALS_H

namespace stopsignals {

// Creates the pipe and installs the handlers. False (errno set) when either
// fails; the signals then keep their default action.
bool Install();
// The pipe's read end, -1 before Install.
int WakeDescriptor();
// Whether a stop was asked for; empties the pipe.
bool Requested();
// Back to the default actions; closes the pipe.
void Uninstall();

}  // namespace stopsignals

#endif
