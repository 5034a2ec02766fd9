// Whether a TCP port can be listened on right now.
#ifndef QUELLOR_CORE_PORTPROBE_H
#define QUELLOR_CORE_PORTPROBE_H

// Binds a throw-away socket to the port on every IPv4 address (as a
// listener would) and closes it again. Port 0 is never a usable setting.
bool CanListenOn(unsigned short port);

// Why a listener cannot be opened on the port: the system error number of
// the same bind, 0 when it can.
int ListenError(unsigned short port);

#endif
