#include "EscapeGuard.h"

#include <exception>
#include <memory>

#include "HBTException.h"
#include "QLRException.h"

namespace webguard {

void ReportCurrentException(const char* where) {
  try {
    throw;
  } catch (CQLRException* raw) {
    std::unique_ptr<CQLRException> error(raw);
    hbt::CDebug::Trace(hbt::levelError, "Web: %s failed with a service error\n", where);
    if (error) error->Report();
  } catch (hbt::CExceptionObject* raw) {
    std::unique_ptr<hbt::CExceptionObject> error(raw);
    hbt::CDebug::Trace(hbt::levelError, "Web: %s failed with suite exception 0x%08lx\n", where,
                       error ? static_cast<unsigned long>(static_cast<hbt::DWORD>(error->GetIdentifier()))
                             : 0UL);
  } catch (const std::exception& error) {
    hbt::CDebug::Trace(hbt::levelError, "Web: %s failed: %s\n", where, error.what());
  } catch (...) {
    // Of an unknown type: nothing can be freed, only noted.
    hbt::CDebug::Trace(hbt::levelError, "Web: %s failed with an unknown exception\n", where);
  }
}

int PageFunctionFailed(webs_t wp, const char* name) {
  ReportCurrentException(name);
  websWrite(wp, "Error: %s, internal error!", name);
  return -1;
}

void FormFailed(webs_t wp, const char* name) {
  ReportCurrentException(name);
  // Whatever the form wrote before it failed stays; websDone ignores a
  // request that the form had already answered.
  websWrite(wp, "<p>Error:  Internal Error</p>\n");
  websDone(wp, 200);
}

}  // namespace webguard
