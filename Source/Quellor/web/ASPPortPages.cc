// Option lists of the serial ports and the baud rates, each entry marked
// when it is the configured one.
#include <string>
#include <vector>

#include "ASPHandler.h"
#include "PageWrite.h"
#include "QuellorApp.h"
#include "SerialCommunications.h"

namespace {

// The twelve rates offered, in ascending order; a configured rate not among them leaves every
// entry marked "false".
constexpr unsigned kBaudRates[] = {110,  300,  600,   1200,  2400,  4800,
                                   9600, 14400, 19200, 38400, 57600, 115200};

// Writes the template once per valid port, with value 0 the port name and value 1 "true" only for
// the port equal to configured, so the template can mark it selected through "$1?a?b?".
void PrintPorts(webs_t wp, const char* tmpl, const std::string& configured) {
  for (const hbt::tstring& port : hbt::CSerialCommunicationsObject::GetValidPorts()) {
    CASPHandler::ParseOutput(wp, tmpl, {port, port == configured ? "true" : "false"});
  }
}

}  // namespace

int CASPHandler::PrintSerialPorts(int, webs_t wp, int argc, char_t** argv) {
  if (argc < 1) return pagewrite::Error(wp, "aspPrintSerialPorts", "not enough arguments");
  PrintPorts(wp, argv[0], GetApp()->GetCommPort());
  return 0;
}

int CASPHandler::PrintSerialPortsIni(int, webs_t wp, int argc, char_t** argv) {
  if (argc < 3) return pagewrite::Error(wp, "aspPrintSerialPortsIni", "not enough arguments");
  // The first two arguments name the setting that is read and the third is the template; a missing
  // setting reads as empty.
  PrintPorts(wp, argv[2], GetApp()->Settings().GetString(argv[0], argv[1], ""));
  return 0;
}

int CASPHandler::PrintBaudRates(int, webs_t wp, int argc, char_t** argv) {
  if (argc < 1) return pagewrite::Error(wp, "aspPrintBaudRates", "not enough arguments");
  unsigned configured = GetApp()->GetBaudRate();
  for (unsigned rate : kBaudRates) {
    ParseOutput(wp, argv[0], {std::to_string(rate), rate == configured ? "true" : "false"});
  }
  return 0;
}
