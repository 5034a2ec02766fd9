#include "UPSActionPaging.h"

#include <memory>
#include <utility>

#include "EventKeys.h"
#include "HBTException.h"
#include "PagingDialable.h"
#include "QLRException.h"

namespace {

// The modem's line: the configuration string assumes it.
const unsigned kModemBaudRate = 9600;
const unsigned kModemByteSize = 8;

}  // namespace

CUPSActionPaging::CUPSActionPaging(CEventServices& services, hbt::DWORD setupTime,
                                   int delaySeconds, Settings settings,
                                   const SPagingTimes& times)
    : CUPSAction(services),
      m_Delay(setupTime, delaySeconds),
      m_Settings(std::move(settings)),
      m_Times(times) {
  m_Settings.MessageAdd = KeepDialable(m_Settings.MessageAdd, EP_PAGING_MESSAGE_ADD);
  m_Settings.MessageRemove = KeepDialable(m_Settings.MessageRemove, EP_PAGING_MESSAGE_REMOVE);
  for (int index = 0; index < kPagerCount; ++index) {
    std::string key = EP_PAGING_PAGERNUMBER + std::to_string(index);
    std::string& number = m_Settings.PagerNumbers[index];
    number = KeepDialable(number, key.c_str());
    m_nPageStates[index] = number.empty() ? pageNothingToSend : pageNotSent;
  }
}

void CUPSActionPaging::DoAction(unsigned long now, bool active, const char*,
                                const hbt::IDENTIFIER*) {
  bool changed = SetActive(active);
  bool due = m_Delay.Reached(static_cast<hbt::DWORD>(now));

  if (!IsFired() && active && due) {
    bool anyBusy = false;
    for (int index = 0; index < kPagerCount; ++index) {
      if (IsDialledWhilePresent(m_nPageStates[index])) m_nPageStates[index] = SendPage(index);
      anyBusy = anyBusy || m_nPageStates[index] == pageBusy;
    }
    // A busy pager re-arms the action, so the next pass dials again.
    SetFired(!anyBusy);
  }

  // While a pager is still busy the action is not fired, and nobody gets
  // a remove page: the alarm's end would reach only part of the pagers.
  if (changed && !active && IsFired()) {
    for (int index = 0; index < kPagerCount; ++index) {
      if (IsDialledOnClearing(m_nPageStates[index])) m_nPageStates[index] = SendPage(index);
    }
  }
}

int CUPSActionPaging::SendPage(int index) {
  static const std::string kNoNumber;
  const std::string& number = HasPager(index) ? m_Settings.PagerNumbers[index] : kNoNumber;
  hbt::CDebug::Trace(hbt::levelInfo, "SendPage: Idx:%d Port:%s PagerNumber:%s\n", index,
                     m_Settings.Port.c_str(), number.c_str());

  if (number.empty() || m_Settings.Port.empty()) {
    m_nLastStatus = pageNothingToSend;
  } else {
    m_nLastStatus = pageNotSent;
    PageThroughModem(index);
  }

  if (IsReportedFailure(m_nLastStatus)) CQLRException(kPageFailedCode).IfReportToLog();
  return m_nLastStatus;
}

void CUPSActionPaging::PageThroughModem(int index) {
  const std::string& number = m_Settings.PagerNumbers[index];
  try {
    auto port = std::make_unique<hbt::CSerialCommunicationsObject>(
        m_Settings.Port.c_str(), kModemBaudRate, kModemByteSize, hbt::parityNone,
        hbt::stopOne);
    port->Open();
    if (port->IsOpen()) {
      m_nLastStatus = pageNotSent;
      if (InitModem(*port) && SetCommands(*port) && Dial(*port, index)) {
        m_nLastStatus = pageSent;
        hbt::CDebug::Trace(hbt::levelInfo, "SendPage: OK: PagerNumber:%s\n", number.c_str());
      }
      port->Close();
    }
  } catch (hbt::CExceptionObject* raw) {
    // The link's errors (a port that does not open, a handle lost on the
    // way) and any other error of the suite end this page alike.
    std::unique_ptr<hbt::CExceptionObject> error(raw);
    hbt::CDebug::Trace(hbt::levelWarn, "Paging: port %s failed (code %lu)\n",
                       m_Settings.Port.c_str(),
                       static_cast<unsigned long>(static_cast<hbt::DWORD>(error->GetIdentifier())));
    m_nLastStatus = pageLinkFailed;
  }
}

int CUPSActionPaging::GetPageState(int index) const {
  return HasPager(index) ? m_nPageStates[index] : pageNothingToSend;
}
