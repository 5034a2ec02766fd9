// The service's message codes (texts in the "messages" file). The top two
// bits are the level: 0x0... success, 0x8... warning, 0xc... error.
#ifndef QUELLOR_CORE_SERVICECODES_H
#define QUELLOR_CORE_SERVICECODES_H

namespace qlr {

constexpr int kPortOpenFailed = static_cast<int>(0xc0020001u);       // port, baud rate
constexpr int kConnectionLost = static_cast<int>(0xc0020002u);
constexpr int kConnectionEnded = static_cast<int>(0xc0020003u);
constexpr int kNoUPSFound = static_cast<int>(0xc0020004u);           // port, "No"/"Indecipherable"
constexpr int kNoDataReceived = static_cast<int>(0x80020005u);       // port, baud rate
constexpr int kAPIListenFailed = static_cast<int>(0xc0020006u);      // port
constexpr int kNoDevice = static_cast<int>(0xc0020007u);
constexpr int kDeviceLibraryError = static_cast<int>(0xc002000au);  // where
constexpr int kLogFileCount = static_cast<int>(0xc002000eu);
constexpr int kWebSocketsFailed = static_cast<int>(0xc0020013u);
constexpr int kWebUsersFailed = static_cast<int>(0xc0020014u);
constexpr int kWebAccessLimitFailed = static_cast<int>(0xc0020016u);
constexpr int kWebUserDatabaseFailed = static_cast<int>(0xc0020017u);
constexpr int kWebListenFailed = static_cast<int>(0xc002001au);     // port
constexpr int kWebHandlerFailed = static_cast<int>(0xc002001bu);
constexpr int kSearching = static_cast<int>(0x0002001du);
constexpr int kConnected = static_cast<int>(0x0002001eu);           // protocol, port, rate
constexpr int kINIFileFailed = static_cast<int>(0xc0020020u);       // INI path, reason
constexpr int kStartupFailed = static_cast<int>(0xc0020024u);       // start-up error text
constexpr int kNoDriverConfigured = static_cast<int>(0xc0020025u);  // INI path, key pattern
constexpr int kLogDirectoryFailed = static_cast<int>(0xc0020026u);  // directory
constexpr int kLinkLostOnBattery = static_cast<int>(0xc0020027u);  // low battery alarm
constexpr int kUPSShutdownNotSent = static_cast<int>(0xc0020030u);   // delay, alarm, reason
constexpr int kUPSDelayShortened = static_cast<int>(0x80020031u);   // asked, alarm, counted
// what ("[On Battery]"), seconds, UPS delay, OS delay, the advice
constexpr int kUPSCutsBeforeOS = static_cast<int>(0x80020032u);
constexpr int kUPSCutsJustAfterOS = static_cast<int>(0x80020033u);
// Event-log record texts.
constexpr int kRecordLinkLost = static_cast<int>(0x40020034u);
constexpr int kRecordLinkBack = static_cast<int>(0x40020035u);
constexpr int kRecordDeclared = static_cast<int>(0x40020036u);
constexpr int kRecordScheduledShutdown = static_cast<int>(0x40020037u);          // entry
constexpr int kRecordScheduledRestart = static_cast<int>(0x40020038u);           // entry
constexpr int kRecordScheduledServerShutdown = static_cast<int>(0x40020039u);    // entry
constexpr int kRecordScheduledServerRestart = static_cast<int>(0x4002003au);     // entry
constexpr int kRecordCarriedOut = static_cast<int>(0x4002003bu);
constexpr int kBadPortSetting = static_cast<int>(0xc0020028u);      // section, key, value
constexpr int kOSShutdownFailed = static_cast<int>(0xc002003cu);    // script, reason
constexpr int kPortInUse = static_cast<int>(0xc002003du);           // port
// The OS shutdown script ran and failed: script, how it ended, its last
// output line (quoted) or "none".
constexpr int kOSShutdownScriptFailed = static_cast<int>(0xc0020050u);
constexpr int kRecordOSShutdown = static_cast<int>(0x40020051u);  // script and how it ended
constexpr int kRecordFailed = static_cast<int>(0x40020052u);
// The UPS shutdown owed since the UPS was silent: counted, alarm, UPS delay.
constexpr int kOwedUPSShutdownSent = static_cast<int>(0x80020060u);
// Schedule entry, what it does, when it was due, why not.
constexpr int kScheduleNotCarriedOut = static_cast<int>(0xc0020061u);
constexpr int kScheduleServerNotShutDown = static_cast<int>(0xc0020062u);
constexpr int kRecordNotCarriedOut = static_cast<int>(0x40020063u);          // reason
// A switch-off the UPS counts down from before the service started.
constexpr int kStaleSwitchOffReported = static_cast<int>(0x80020064u);
// Informational: a precaution at every start, as nothing was known to be
// pending.
constexpr int kStaleSwitchOffAssumed = static_cast<int>(0x40020065u);
constexpr int kStaleSwitchOffNotCancelled = static_cast<int>(0xc0020066u);  // reason
constexpr int kRecordStaleSwitchOff = static_cast<int>(0x40020067u);
constexpr int kRecordPossibleStaleSwitchOff = static_cast<int>(0x40020068u);
constexpr int kRecordCancelled = static_cast<int>(0x40020069u);
constexpr int kRecordNotCancelled = static_cast<int>(0x4002006au);          // reason
// The OS shutdown failed while the UPS counts down to the switch-off this
// run ordered.
constexpr int kOwnSwitchOffCancelled = static_cast<int>(0x8002006bu);
constexpr int kOwnSwitchOffNotCancelled = static_cast<int>(0xc002006cu);  // reason
constexpr int kRecordOwnSwitchOff = static_cast<int>(0x4002006du);
constexpr int kRecordCancelledAsPrecaution = static_cast<int>(0x40020078u);
// A schedule entry's delay beyond the UPS's longest: asked, entry, counted.
constexpr int kScheduleDelayShortened = static_cast<int>(0x80020079u);
// Schedule entry, what it does, when it was due, the end of its window.
constexpr int kScheduleWaitingForUPS = static_cast<int>(0x8002007au);
// Why a waiting entry was not carried out: the end of its window.
constexpr int kScheduleWindowEnded = static_cast<int>(0x4002007bu);
// The UPS shutdown owed since the UPS was silent, told after the OS
// shutdown was handed over: counted, alarm, UPS delay.
constexpr int kOwedUPSShutdownSentWhole = static_cast<int>(0x80020090u);
// The wait for a silent UPS after the hand-over ended: seconds waited,
// until when.
constexpr int kOwedSwitchOffWaitEnded = static_cast<int>(0xc0020091u);

}  // namespace qlr

#endif
