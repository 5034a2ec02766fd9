// The journal lines of an alarm that starts a shutdown: when it appears, what
// will be shut down and when; when it clears, whether the OS shutdown was
// skipped. With the UPS command's own line (sent or cancelled) and the OS
// shutdown's (started, failed), a quiet journal tells the whole story.
#ifndef QUELLOR_EVENTS_SHUTDOWNJOURNAL_H
#define QUELLOR_EVENTS_SHUTDOWNJOURNAL_H

#include <string>

// A delay of -1 turns its part off.
void JournalShutdownAlarmAppeared(const std::string& alarm, int osDelay, int upsDelay);
// osPending: the OS part is on and its shutdown had not started.
void JournalShutdownAlarmCleared(const std::string& alarm, bool osPending);

#endif
