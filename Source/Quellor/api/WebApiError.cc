/*
 * Turns a result code into its client-visible text by indexing a fixed table, with a bounds check
 * in front.
 */
#include "WebApiError.h"

#include <iterator>

namespace {

// Clients match these texts, misspelling included; never reword them.
const char* const kErrorTexts[] = {
    "Success",
    "Parsing error",
    "Invalid function",
    "Invalid parameter",
    "Invalid number of parameters",
    "Unknown Username",
    "Invalid Password",
    "Not Logged In",
    "Get Not Supported",
    "Invalid Device Data",
    "Device unavialable",
    "Device Error",
    "RsltDatabaseUnavailable",
};

}  // namespace

const char* GetWebApiErrorText(int code) {
  // std::size tracks the table's 13 entries, so 13, 14 and any negative code give null.
  if (code < 0 || code >= static_cast<int>(std::size(kErrorTexts))) return nullptr;
  return kErrorTexts[code];
}
