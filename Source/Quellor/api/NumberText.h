// Strict readers of decimal numbers typed by people or sent by clients
// (the command API's setvalue, the web forms): the whole text must be the
// number, so "12abc", "" or "0x10" are refused rather than read as 12 or 0.
// Blanks are not taken either; a caller that allows them around the number
// trims them first.
#ifndef QUELLOR_API_NUMBERTEXT_H
#define QUELLOR_API_NUMBERTEXT_H

#include <string>

namespace numbertext {

// An optional sign and decimal digits, within the type's range.
bool ParseLong(const std::string& text, long& value);
bool ParseInt(const std::string& text, int& value);
// An optional sign, decimal digits with an optional fraction and exponent;
// finite. No hexadecimal forms, infinities or NaNs.
bool ParseReal(const std::string& text, double& value);

}  // namespace numbertext

#endif
