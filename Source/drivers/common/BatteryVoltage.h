// The nominal battery voltage and the battery-voltage graph ranges, shared
// by both UPS driver plug-ins. Neither protocol reports the nominal voltage
// of the battery string; it comes from the setting "Nominal Battery
// Voltage", else from the optional file "nomvltgs.ini" (path in the setting
// "AppPath", section "Nominal Battery Voltages", keyed by model), else from
// thresholds on the measured voltage. Whatever is found is stored in the
// setting, so later calls return it unchanged.
//
// The graph ranges of the measured battery voltage scale with the nominal
// voltage, unless "nomvltgs.ini" lists explicit bounds for it in section
// "Battery Voltage Graph Ranges" (key "%dV").
//
// Nothing here catches: an exception from the storage object passes to the
// caller. A missing or unreadable file acts like a file without the line.
#ifndef QUELLOR_DRIVERS_COMMON_BATTERYVOLTAGE_H
#define QUELLOR_DRIVERS_COMMON_BATTERYVOLTAGE_H

#include <array>
#include <functional>
#include <string>

#include "PersistentStorage.h"
#include "VariableInformation.h"

namespace hbt {

// Yields the device's model text; asked only when "nomvltgs.ini" is read,
// since asking makes the model a supported variable of the device.
typedef std::function<tstring()> ModelTextSource;

// The nominal voltage for a measured one (which callers check to be a finite
// number): the stored setting when it holds text, else the file's value for
// the model, else the threshold table. Writes the setting when it was empty.
int FindNominalBatteryVoltage(const CPersistentStorageObject& storage,
                              const ModelTextSource& model, float measured);

// The nominal voltage a driver uses now, false when there is none yet: the
// stored setting, else the file's value for the model (stored, as above),
// else a guess from the measured voltage that is used but never stored (a
// charging 12 V string reads like a 24 V one, and a stored guess would stand
// for good). A reading of 0 or less, or not a number, guesses nothing.
// *guessed, when given, tells whether the result is such a guess.
bool ChooseNominalBatteryVoltage(const CPersistentStorageObject& storage,
                                 const ModelTextSource& model, float measured, int* nominal,
                                 bool* guessed = nullptr);

// Replaces the description's ranges by MinMax, Warning, Critical, Critical
// (real bounds) for nominal voltage N. A null description is left alone.
void BuildBatteryVoltageRanges(const CPersistentStorageObject& storage, int nominal,
                               CRangedDeviceVariableInformationObject* description);

// The pieces, for the drivers' own use and for tests.

// The nominal voltage the threshold table gives for a measured voltage.
int NominalFromMeasured(float measured);

// The eight default bounds for nominal voltage N, in the order MinMax lower,
// upper, Warning lower, upper, first Critical lower, upper, second Critical
// lower, upper.
typedef std::array<double, 8> BatteryBounds;
BatteryBounds DefaultBatteryBounds(int nominal);

// Overrides bounds 1, 2, ... in turn with the fields of an INI value split
// at commas and line feeds (empty fields skipped, at most eight used); a
// field that does not begin with a number gives 0.
void ApplyBoundsOverride(const std::string& text, BatteryBounds* bounds);

// The leading decimal integer of a text (optional blanks, optional sign,
// digits), clamped to the int range; 0 when it does not begin with one.
int LeadingInteger(const std::string& text);
// The leading decimal real of a text; 0 when it does not begin with one or
// the number is not finite.
double LeadingReal(const std::string& text);

}  // namespace hbt

#endif
