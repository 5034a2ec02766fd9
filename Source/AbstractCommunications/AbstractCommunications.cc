#include "AbstractCommunications.h"

#include <cstdint>

namespace hbt {

namespace {

// The non-blocking read reports failure as a result that is negative when
// taken as a signed 32-bit number.
bool IsReadFailure(UINT result) { return static_cast<std::int32_t>(result) < 0; }

const UINT kDrainChunk = 100;
// How often ReadWithin looks at a link that cannot wait on its input.
const UINT kLookStepMs = 5;
// A device that streams without pause would otherwise keep the drain (and
// the daemon's single thread) busy for ever; far more than any stale reply.
const UINT kDrainBudget = 64 * 1024;

}  // namespace

CAbstractCommunicationsObject::~CAbstractCommunicationsObject() = default;

UINT CAbstractCommunicationsObject::Read(void* pBuffer, UINT uBytesToRead, UINT uTimeOut) {
  BYTE* buffer = static_cast<BYTE*>(pBuffer);
  SleepMillSec(uTimeOut / 10);
  UINT total = 0;
  for (;;) {
    const UINT got = Read(buffer + total, uBytesToRead - total);
    if (IsReadFailure(got)) break;
    total += got;
    if (total >= uBytesToRead) break;
    SleepMillSec(uTimeOut);
    if (got == 0) break;
  }
  return total;
}

UINT CAbstractCommunicationsObject::ReadWithin(void* pBuffer, UINT uBytesToRead, UINT uTimeOut) {
  const DWORD start = GetMillSecCount();
  for (;;) {
    const UINT got = Read(pBuffer, uBytesToRead);
    if (got != 0) return got;
    const DWORD waited = GetMillSecCount() - start;
    if (waited >= uTimeOut) return 0;
    const UINT left = uTimeOut - waited;
    SleepMillSec(left < kLookStepMs ? left : kLookStepMs);
  }
}

void CAbstractCommunicationsObject::ClearInput(UINT uTimeOut) {
  SleepMillSec(uTimeOut);
  BYTE scratch[kDrainChunk];
  for (UINT drained = 0; drained < kDrainBudget;) {
    const UINT got = Read(scratch, kDrainChunk);
    if (got == 0 || IsReadFailure(got)) break;
    drained += got;
  }
}

void CAbstractCommunicationsObject::Throw(const IDENTIFIER& Id) const {
  throw new CCommunicationsExceptionObject(this, Id);
}

CCommunicationsExceptionObject::CCommunicationsExceptionObject(
    const CAbstractCommunicationsObject* pDevice, IDENTIFIER idException)
    : CExceptionObject(idException), m_pDevice(pDevice) {}

CCommunicationsExceptionObject::~CCommunicationsExceptionObject() = default;

}  // namespace hbt
