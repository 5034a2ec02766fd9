// Whether a shutdown action's two delays leave the server time to halt.
//
// The UPS counts its delay from the alarm, as the OS shutdown does; a UPS
// that switches off before the OS shutdown began, or less than a minute
// after, cuts the power of a server that has not halted. Such settings are
// still saved and used (the administrator may know better), but the
// Alarm actions page and the start-up say plainly what will happen.
#ifndef QUELLOR_EVENTS_SHUTDOWNDELAYS_H
#define QUELLOR_EVENTS_SHUTDOWNDELAYS_H

#include <memory>
#include <string>

#include "QLRException.h"

// The time a server is given to halt between the start of its shutdown and
// the moment the UPS cuts its power.
constexpr int kHaltAllowanceSeconds = 60;

// The UPS delay that a section without "Shutdown_UPS_Delay" stands for: the
// UPS is not told to switch off.
constexpr int kNoUPSCommand = -1;

// The warning for the section's delays (a delay of -1 turns its part off),
// or null when they are safe: the UPS part off, the OS part off, or the UPS
// switching off at least kHaltAllowanceSeconds after the OS shutdown began.
std::unique_ptr<CQLRException> CheckShutdownDelays(const std::string& section, int osDelay,
                                                   int upsDelay);

// The same for a schedule entry that shuts the operating system down: the
// server's shutdown begins at the entry's time and the UPS switches off
// upsDelay seconds later. entry names it ("The schedule entry for ...").
std::unique_ptr<CQLRException> CheckScheduleShutdownDelay(const std::string& entry, int upsDelay);

// The same for a section of the settings file, read as an event reads it:
// null also when its shutdown action is off.
std::unique_ptr<CQLRException> CheckShutdownSection(const char* iniFile, const std::string& section);

#endif
