// Whether a TCP port can be listened on right now, on the address the
// listener itself binds to (a port taken on one address may be free on
// another).
#ifndef QUELLOR_CORE_PORTPROBE_H
#define QUELLOR_CORE_PORTPROBE_H

#include <netinet/in.h>

// Binds a throw-away socket to the port on the address (as a listener
// would) and closes it again. Port 0 is never a usable setting.
bool CanListenOn(unsigned short port, in_addr address);

// Why a listener cannot be opened on the port and address: the system
// error number of the same bind, 0 when it can.
int ListenError(unsigned short port, in_addr address);

// A listener's address given as text (the web kit's): every IPv4 address
// for an empty or unreadable text, as the kit binds then.
in_addr ListenAddress(const char* text);

#endif
