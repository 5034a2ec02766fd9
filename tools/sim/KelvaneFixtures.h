// The simulated Kelvane unit's replies, field by field in protocol order.
// Fixed replies are literal; the live ones are formats whose fields the model
// fills in (one field per printf conversion, in the same order).
#ifndef QUELLOR_TOOLS_SIM_KELVANEFIXTURES_H
#define QUELLOR_TOOLS_SIM_KELVANEFIXTURES_H

namespace quellor::sim::kelvane_fixture {

// Protocol variable codes the unit reports: all of 1..89 except 55, 80, 83,
// 85 and 88, which no query carries.
inline constexpr char kAp1[] =
    "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,"
    "31,32,33,34,35,36,37,38,39,40,41,42,43,44,45";
inline constexpr char kAp2[] =
    "46,47,48,49,50,51,52,53,54,56,57,58,59,60,61,62,63,64,65,66,67,68,69,70,71,72,73,"
    "74,75,76,77,78,79,81,82,84,86,87,89";

// ST1: 19 condition (0 good, 1 weak, 2 replace), 22 status (0 OK, 1 low,
// 2 depleted), 18 charge state (0 floating, 1 charging, 3 discharging),
// 81 seconds on battery, 37 minutes remaining, 36 charge %, 24 volts x10,
// 20 amperes, 23 degrees C.   On line, full: "0,0,0,0,45,100,276,0,25"
inline constexpr char kSt1Format[] = "%d,%d,%d,%d,%d,%d,%d,%d,%d";

// ST2: 46 line bads, 47 line count, then line 1: 43 Hz x10, 51 volts x10,
// 40 amperes, 48 watts; lines 2 and 3 (codes 44 52 41 49, 45 53 42 50) empty.
inline constexpr char kSt2OnLine[] = "%d,1,600,1200,4,450,,,,,,,,";
inline constexpr char kSt2OnBattery[] = "%d,1,0,0,0,0,,,,,,,,";

// ST3: 76 source (0 normal, 1 battery), 68 Hz x10, 72 line count, then line 1:
// 77 volts x10, 65 amperes x10, 73 watts, 69 load %; lines 2 and 3 empty.
inline constexpr char kSt3Format[] = "%d,600,1,%d,%d,%d,%d,,,,,,,,";
inline constexpr int kOutputVoltsX10 = 1200;
inline constexpr int kOutputAmpsX10 = 35;
inline constexpr int kOutputWatts = 420;
inline constexpr int kOutputLoad = 35;

// ST4: bypass, codes 28 29, then 33 25 30 | 34 26 31 | 35 27 32 per line.
inline constexpr char kSt4[] = "0,1,600,1200,0,,,,,,";

// STR: 87 test result (0 none, 1 passed, 2 in progress, 3-5 failed), 86.
inline constexpr char kStrFormat[] = "%d,0";

// NOM: 59 input volts, 58 input Hz x10, 63 output volts, 61 output Hz x10,
// 64 VA, 62 watts, 60 low-battery minutes, 16 audible alarm (2 enabled),
// 54 low transfer volts, 38 high transfer volts, 21 battery installed
// MMDDYYYY, 57 battery life in days.
inline constexpr char kNom[] = "120,600,120,600,1500,1050,2,2,96,138,01152020,1825";

inline constexpr char kUid[] = "SIMUPS";         // 39
inline constexpr char kVer[] = "KV 2.14";        // 84
inline constexpr char kMod[] = "Kelvane 1500";   // 56

}  // namespace quellor::sim::kelvane_fixture

#endif  // QUELLOR_TOOLS_SIM_KELVANEFIXTURES_H
