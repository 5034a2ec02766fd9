// The uninterruptible power supply: the generic device with the standard
// UPS variable descriptions, the English alarm and command texts, and the
// delayed shutdown, startup and restart operations a driver may implement.
// It registers descriptions and texts only; the driver decides which
// values, alarms, commands and command parameters it supports.
#ifndef HBT_UPSDEVICE_H
#define HBT_UPSDEVICE_H

#include "AbstractDevice.h"

namespace hbt {

class CUPSDeviceObject : public CAbstractDeviceObject {
 public:
  CUPSDeviceObject(bool bAsync, CAbstractCommunicationsObject& CommObject,
                   CPersistentStorageObject& StorageObject);
  ~CUPSDeviceObject() override;

  // False here. A driver that implements a delayed operation overrides
  // both the test and the operation.
  virtual bool IsDelayedShutdownSupported() const;
  virtual bool IsDelayedStartupSupported() const;
  virtual bool IsDelayedRestartSupported() const;
  // Here each throws deCommandUnsupported.
  virtual void DelayedShutdown(int nSeconds);
  virtual void DelayedStartup(int nSeconds);
  virtual void DelayedRestart(int nShudownSeconds, int nRestartSeconds);
  // The delay in seconds that the UPS counts down when DelayedShutdown or
  // DelayedRestart asks for nSeconds: a UPS that counts in coarser steps
  // gets the next step up, and one that cannot count that long the longest
  // it can. Here nSeconds itself.
  virtual int DelayedShutdownSeconds(int nSeconds) const;

 protected:
  void SetupVariables();
  void SetupAlarms();
  void SetupCommands();
};

}  // namespace hbt

#endif
