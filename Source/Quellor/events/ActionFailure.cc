#include "ActionFailure.h"

#include <memory>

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
