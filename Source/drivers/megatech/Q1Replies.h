// The replies of the MegaTech (Q1) command set, parsed from plain bytes.
//
// Every parser takes the reply exactly as it came off the line (the final
// carriage return included), never reads past size, and accepts a reply only
// when every field it uses is a finite number within kFieldLimit. The status
// and extra status replies drive alarms, so they are accepted only whole:
// lead character, single blanks between exactly the expected fields, the
// carriage return last, and for the status its fixed length and eight
// status digits "0" or "1". Nothing
// here touches the link or the device, so the parsers can be exercised on
// their own.
#ifndef QUELLOR_DRIVERS_MEGATECH_Q1REPLIES_H
#define QUELLOR_DRIVERS_MEGATECH_Q1REPLIES_H

#include <cstddef>
#include <string>

namespace q1 {

// Replies carry fixed-width fields of a few digits; anything beyond this in
// magnitude is line noise, not a measurement.
constexpr double kFieldLimit = 1e6;

// Status reply lengths with the carriage return: the usual layout and the
// QJN series' layout without separating blanks.
constexpr std::size_t kStatusLength = 47;
constexpr std::size_t kQjnStatusLength = 40;
constexpr std::size_t kIdentityLength = 39;
constexpr std::size_t kStatusBitCount = 8;

// "Q1": "(" input V, input fault V, output V, load %, frequency, battery V,
// temperature, and the status bits b7..b0 as digits.
struct Status {
  double inputVoltage = 0;
  double inputFaultVoltage = 0;
  double outputVoltage = 0;
  int load = 0;  // percent
  double inputFrequency = 0;
  double batteryVoltage = 0;
  double temperature = 0;
  unsigned bits = 0;  // bit k set when status digit k (from the right) is "1"

  bool Bit(int k) const { return (bits >> k) & 1u; }
};

// Status bits the driver acts on.
enum StatusBit {
  kBeeperOn = 0,
  kUpsFailed = 4,
  kBypassActive = 5,
  kBatteryLow = 6,
  kOnBattery = 7,
};

// "F": "#" rated voltage, rated current (integer), battery voltage, frequency.
struct Rating {
  double voltage = 0;
  int current = 0;
  double batteryVoltage = 0;
  double frequency = 0;
};

// "I": "#", 15 characters of manufacturer, blank, 10 of model, blank, 10 of
// version; model and version trimmed of blanks.
struct Identity {
  std::string model;
  std::string version;
};

// "D" (Orvik series): eight fields; the driver uses the battery capacity
// (6th) and the audible alarm flag (lowest hex digit of the 8th).
struct ExtraStatus {
  double batteryCharge = 0;
  bool beeperOn = false;
};

// The probe's test: a status reply of either layout.
bool LooksLikeStatus(const char* data, std::size_t size);

// A QJN status reply (exactly 40 bytes) given the usual layout by inserting
// blanks at offsets 6, 12, 18, 22, 27, 32 and 37. False for any other length.
bool ExpandQjnStatus(const char* data, std::size_t size, std::string* expanded);

bool ParseStatus(const char* data, std::size_t size, Status* out);
bool ParseRating(const char* data, std::size_t size, Rating* out);
bool ParseIdentity(const char* data, std::size_t size, Identity* out);
bool ParseExtraStatus(const char* data, std::size_t size, ExtraStatus* out);

// A copy of text without blanks at either end.
std::string TrimBlanks(const std::string& text);

}  // namespace q1

#endif
