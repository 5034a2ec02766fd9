// Event-log records of what the service itself saw or did: the UPS that
// stopped answering and answers again, a schedule entry carried out. They
// take the alarm records' form (what happened, then the change), so every
// reader of the event log reads them as it reads those.
#include <list>
#include <string>

#include "QuellorApp.h"

void CQuellorApp::RecordServiceEvent(int eventCode, const std::string& argument, int changeCode) {
  RecordServiceEvent({CQLRException(eventCode, 1, argument.c_str()).GetPlainText(),
                      CQLRException(changeCode).GetPlainText()});
}

void CQuellorApp::RecordServiceEvent(std::list<std::string> fields) {
  const std::string what = fields.front();
  if (!m_EventServices.AppendEvent(fields)) {
    hbt::CDebug::Trace(hbt::levelError, "The event log did not take the record \"%s\"\n",
                       what.c_str());
  }
}
