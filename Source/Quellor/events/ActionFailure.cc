/*
 * Helpers that turn failures of UPS actions and commands into reports and texts. The exceptions
 * they catch are thrown as heap pointers; each one is wrapped in a unique_ptr so it is deleted
 * exactly once. RunReportingFailure runs a piece of work and, on any failure, logs a generic
 * device-library error naming where it happened. DescribeCommandFailure turns the exception
 * currently being handled into a short plain text.
 */
#include "ActionFailure.h"

#include <syslog.h>

#include <cstdio>
#include <exception>
#include <memory>

#include "AbstractDevice.h"
#include "DeviceException.h"
#include "HBTException.h"
#include "QLRException.h"
#include "ServiceCodes.h"

void ReportActionFailure(const std::string& where) {
  CQLRException(qlr::kDeviceLibraryError, 1, where).IfReportToLog();
}

void ReportToUserAndLog(CQLRException& report) {
  report.SetLastErrorImp();
  report.ReportToLog();
}

// A CQLRException gets its own report and then the generic one as well. Other exceptions get only
// the generic report.
void RunReportingFailure(const char* where, const std::function<void()>& work) {
  try {
    work();
    return;
  } catch (CQLRException* raw) {
    std::unique_ptr<CQLRException> error(raw);
    error->Report();
  } catch (hbt::CExceptionObject* raw) {
    std::unique_ptr<hbt::CExceptionObject> error(raw);
  } catch (...) {
  }
  ReportActionFailure(where);
}

// Must be called from inside a catch block: the bare throw rethrows the exception being handled,
// and outside a handler it calls std::terminate.
std::string DescribeCommandFailure() {
  try {
    throw;
  } catch (CQLRException* raw) {
    std::unique_ptr<CQLRException> error(raw);
    return error->GetPlainText();
  } catch (hbt::CDeviceExceptionObject* raw) {
    std::unique_ptr<hbt::CDeviceExceptionObject> error(raw);
    char code[16];
    // An identifier of 0x1F is shown as "0x1F"; 16 bytes hold "0x", eight hex digits and the
    // terminator.
    std::snprintf(code, sizeof code, "0x%X",
                  static_cast<unsigned>(static_cast<hbt::DWORD>(error->GetIdentifier())));
    return std::string("the UPS driver refused it (device error ") + code + ")";
  } catch (hbt::CExceptionObject* raw) {
    std::unique_ptr<hbt::CExceptionObject> error(raw);
    return "the link to the UPS failed";
  } catch (const std::exception& error) {
    return std::string("an unexpected failure (") + error.what() + ")";
  } catch (...) {
    return "an unexpected failure";
  }
}

bool DeviceAnswers(hbt::CAbstractDeviceObject* device) {
  try {
    return device != nullptr && device->IsConnected();
  } catch (...) {
    // Called only to free a heap-thrown exception; its text is discarded.
    DescribeCommandFailure();
    return false;
  }
}

// The warning is always reported; it is also written to the system log at LOG_WARNING when logging
// is on.
void ReportWarningToLog(CQLRException& report) {
  report.Report();
  if (!CQLRException::IsLogging()) return;
  hbt::tstring text;
  report.GetText(text);
  CQLRException::WriteToLog(LOG_WARNING, text);
}
