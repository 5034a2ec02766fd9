// The byte link between a device driver and its device, and the exception
// every link throws.
//
// A link is used by one thread at a time. Failures are thrown as
// heap-allocated CCommunicationsExceptionObject pointers (through Throw);
// whoever catches one deletes it.
#ifndef HBT_ABSTRACTCOMMUNICATIONS_H
#define HBT_ABSTRACTCOMMUNICATIONS_H

#include "HBT.h"
#include "HBTException.h"

namespace hbt {

class CAbstractCommunicationsObject : public CHBTObject {
 public:
  ~CAbstractCommunicationsObject() override;

  virtual bool IsOpen() const = 0;
  // True when input may be waiting; a link that cannot tell answers true.
  virtual bool HasInput() const = 0;
  // Opens the link with its current settings.
  virtual void Open() = 0;
  virtual void Close() = 0;

  // Reads a reply that arrives in chunks. Waits uTimeOut / 10 ms, then
  // reads what is waiting, waits uTimeOut ms and reads again, until a pass
  // brings nothing or the buffer is full. uTimeOut is thus the longest
  // silence tolerated between two chunks: a silent line costs
  // uTimeOut / 10 + uTimeOut ms. Returns the bytes placed in pBuffer.
  virtual UINT Read(void* pBuffer, UINT uBytesToRead, UINT uTimeOut);
  // Returns at once with the bytes that were waiting (0 for none), never
  // more than uBytesToRead. A result negative as a signed 32-bit number
  // means failure.
  virtual UINT Read(void* pBuffer, UINT uBytesToRead) = 0;
  // Returns the number of bytes written, 0 on failure.
  virtual UINT Write(const void* pBuffer, UINT uBytesToWrite) = 0;
  // Waits uTimeOut ms, then discards whatever input is waiting.
  virtual void ClearInput(UINT uTimeOut);
  // Throws a new CCommunicationsExceptionObject carrying Id and this link.
  [[noreturn]] virtual void Throw(const IDENTIFIER& Id) const;

  // Returns as soon as input has arrived, with what is waiting (at most
  // uBytesToRead bytes), or with 0 once uTimeOut ms passed in silence. Lets
  // a driver stop reading the moment its reply is complete instead of
  // sleeping whole periods. A link that cannot wait on its input looks
  // every few milliseconds. Failures as for the non-blocking read.
  virtual UINT ReadWithin(void* pBuffer, UINT uBytesToRead, UINT uTimeOut);
};

class CCommunicationsExceptionObject : public CExceptionObject {
 public:
  CCommunicationsExceptionObject(const CAbstractCommunicationsObject* pDevice,
                                 IDENTIFIER idException);
  ~CCommunicationsExceptionObject() override;

  // The link that threw; it may be gone by the time the catcher looks.
  const CAbstractCommunicationsObject* GetDevice() const { return m_pDevice; }

 protected:
  const CAbstractCommunicationsObject* m_pDevice;
};

}  // namespace hbt

#endif
