// The generic monitored device: current values of the variables the driver
// supports, descriptions of the variables it knows, alarm and command texts
// per language, command parameter descriptions, the supported alarms and
// commands, and a connection state. Reads come from the held values, writes
// go through batches the driver executes, commands go straight to the
// driver. Also the loader that picks a driver plug-in from the settings.
//
// Operations let only CDeviceExceptionObject pointers escape. One thread
// drives a device; Connect, PerformBackgroundProcessing, Set and Command
// block while the driver talks to the device.
#ifndef HBT_ABSTRACTDEVICE_H
#define HBT_ABSTRACTDEVICE_H

#include <list>
#include <map>
#include <memory>
#include <vector>

#include "DeviceException.h"
#include "DeviceVariable.h"
#include "HBT.h"
#include "Identifiers.h"
#include "PersistentStorage.h"
#include "VariableInformation.h"

namespace hbt {

class CAbstractCommunicationsObject;

// The parameters handed to Command, one per entry of the command's
// parameter descriptions, in that order.
typedef std::vector<SDeviceVariableObject> CommandParameters;

class CAbstractDeviceObject : public CHBTObject {
 public:
  enum State {
    sIdle = 0,
    sIdentified = 1,
    sConnecting = 2,
    sConnectionFailed = 3,
    sConnected = 4,
    sConnectionLost = 5,
  };

  struct BatchEntry {
    enum EntryType { SetVariable = 0 };
    EntryType Type;
    IDENTIFIER Id;
    SDeviceVariableObject Data;  // a copy of the value to set
  };
  // A batch: its entries in the order they were added. Callers treat it as
  // opaque; drivers read the entries in ProcessBatch.
  struct BatchHandle__ {
    std::list<BatchEntry> Entries;
  };

  // Registers the generic variables' descriptions and the English texts of
  // the generic alarms; no value, supported alarm or command.
  CAbstractDeviceObject(bool bAsync, CAbstractCommunicationsObject& CommObject,
                        CPersistentStorageObject& StorageObject);
  // Deletes values, descriptions and command parameter descriptions. The
  // link, the storage and the driver library are left alone.
  ~CAbstractDeviceObject() override;

  CAbstractDeviceObject(const CAbstractDeviceObject&) = delete;
  CAbstractDeviceObject& operator=(const CAbstractDeviceObject&) = delete;

  virtual State GetState() const;
  virtual bool IsConnected() const;
  virtual bool IsAsync() const;
  // A value is held for the identifier.
  virtual bool IsGetSupported(const IDENTIFIER& id) const;
  virtual bool IsSetSupported(const IDENTIFIER& id) const = 0;
  virtual bool IsCommandSupported(const IDENTIFIER& id) const;
  virtual void Connect() = 0;
  // sIdle, sConnecting: InternalContinueConnect; sConnected:
  // InternalPerformBackgroundProcessing; any other state: nothing.
  virtual void PerformBackgroundProcessing();
  virtual const IdentifierSet& GetSupportedVariables() const;
  virtual const IdentifierSet& GetKnownVariables() const;
  virtual const IdentifierSet& GetSupportedAlarms() const;
  // Throws deUnknownVariableId for an identifier without a description.
  virtual CDeviceVariableInformationObject* GetVariableInformation(const IDENTIFIER& id) const;
  // The text registered for (language, id), or "". Never fails and never
  // falls back to another language. Note the argument order: the
  // identifier first, the language second (the modifiable forms below take
  // them the other way round).
  virtual const tstring& GetAlarmDescription(const IDENTIFIER& idAlarm,
                                             const IDENTIFIER& idLanguage) const;
  virtual const tstring& GetCommandDescription(const IDENTIFIER& idCommand,
                                               const IDENTIFIER& idLanguage) const;
  // The command's parameter descriptions in order; one shared empty list
  // for a command without any.
  virtual const DeviceVariableInformationObjectList& GetCommandParams(const IDENTIFIER& id) const;
  // The held value; deGetUnsupported when none is held.
  virtual const SDeviceVariableObject& Get(const IDENTIFIER& id) const;
  // One-entry batch, processed and closed; an exception from ProcessBatch
  // passes on after the batch is closed.
  virtual void Set(const IDENTIFIER& id, const SDeviceVariableObject& value);
  virtual BatchHandle__* CreateBatch();
  // Deletes the batch and its entries; null is ignored.
  virtual void CloseBatch(BatchHandle__* hBatch);
  virtual void Set(BatchHandle__* hBatch, const IDENTIFIER& id, const SDeviceVariableObject& value);
  virtual void ProcessBatch(BatchHandle__* hBatch) = 0;
  virtual const IdentifierSet& GetSupportedCommands();
  // Runs a command. params carries exactly one value per entry of
  // GetCommandParams(id); a driver starts with CheckCommandParams so that
  // it never reads a parameter the caller did not pass.
  virtual void Command(const IDENTIFIER& id, const CommandParameters& params) = 0;

  // Finds the driver plug-in through the settings "Device_DLL_0",
  // "Device_DLL_1", ... up to the first empty one, and returns the first
  // device a plug-in's CreateDevice builds, or null. Libraries that do not
  // load or lack the entry point are skipped, one whose entry point returns
  // null is unloaded, and a CDeviceExceptionObject thrown by an entry point
  // ends the search and reaches the caller (that library stays loaded).
  // The winning library is never unloaded. Nothing is reported. The caller
  // owns the device; the link and the storage are only borrowed.
  static CAbstractDeviceObject* Create(bool bAsync, CAbstractCommunicationsObject& CommObject,
                                       CPersistentStorageObject& StorageObject);

  // What CreateFromSetting made of one library setting.
  enum PluginOutcome {
    poNoSetting = 0,      // the setting is empty: the list ends before it
    poSkipped = 1,        // the library does not load or lacks CreateDevice;
                          // the device was not asked
    poNotRecognised = 2,  // its CreateDevice returned null; the library is unloaded
    poDevice = 3,         // *ppDevice is the device its CreateDevice built
  };
  // The step of Create for the one setting "Device_DLL_<n>", under the same
  // rules, so that a caller can spread the search over several turns:
  // *ppDevice is set (null unless poDevice), and a CDeviceExceptionObject
  // thrown by the entry point reaches the caller with the library loaded.
  static PluginOutcome CreateFromSetting(int n, bool bAsync,
                                         CAbstractCommunicationsObject& CommObject,
                                         CPersistentStorageObject& StorageObject,
                                         CAbstractDeviceObject** ppDevice);

 protected:
  virtual void SetState(State sState);
  virtual CAbstractCommunicationsObject& GetCommunicationsObject();
  virtual CPersistentStorageObject& GetStorageObject();
  // Marks id supported and returns its value, created empty on first use.
  virtual SDeviceVariableObject& DeviceVariable(const IDENTIFIER& id);
  // The description slot of id; a driver may delete the description there
  // and put another in its place. deUnknownVariableId when unknown.
  virtual CDeviceVariableInformationObject*& DeviceVariableInfo(const IDENTIFIER& id);
  // The modifiable text for (language, id), created empty on first use.
  virtual tstring& AlarmDescription(const IDENTIFIER& idLanguage, const IDENTIFIER& idAlarm);
  virtual tstring& CommandDescription(const IDENTIFIER& idLanguage, const IDENTIFIER& idCommand);
  // The modifiable parameter list of a command (the device owns the
  // descriptions in it), created empty on first use.
  virtual DeviceVariableInformationObjectList& CommandParamInfo(const IDENTIFIER& id);
  virtual void AddSupportedAlarm(const IDENTIFIER& id);
  virtual void AddSupportedCommand(const IDENTIFIER& id);
  // Throws a new CDeviceExceptionObject carrying Id and this device.
  [[noreturn]] virtual void Throw(const IDENTIFIER& Id) const;
  virtual void InternalContinueConnect() = 0;
  virtual void InternalPerformBackgroundProcessing() = 0;

  // The device takes ownership of the description and returns it.
  CDeviceVariableInformationObject* AddVariableInformation(const IDENTIFIER& id,
                                                           CDeviceVariableInformationObject* pInfo);
  CDeviceVariableInformationObject* AddCommandParam(const IDENTIFIER& id,
                                                    CDeviceVariableInformationObject* pInfo);
  // Throws deInvalidCommandParameter unless params holds exactly one value
  // per registered parameter of the command.
  void CheckCommandParams(const IDENTIFIER& id, const CommandParameters& params) const;

 private:
  typedef std::map<IDENTIFIER, tstring, IDPredictor> TextMap;
  typedef std::map<IDENTIFIER, TextMap, IDPredictor> LanguageTextMap;

  static const tstring& FindText(const LanguageTextMap& texts, const IDENTIFIER& idLanguage,
                                 const IDENTIFIER& id);
  [[noreturn]] void ThrowUnknownVariable() const;

  bool m_bAsync;
  State m_State;
  CAbstractCommunicationsObject& m_CommObject;
  CPersistentStorageObject& m_StorageObject;
  std::map<IDENTIFIER, std::unique_ptr<SDeviceVariableObject>, IDPredictor> m_Values;
  std::map<IDENTIFIER, CDeviceVariableInformationObject*, IDPredictor> m_Descriptions;
  LanguageTextMap m_AlarmTexts;
  LanguageTextMap m_CommandTexts;
  std::map<IDENTIFIER, DeviceVariableInformationObjectList, IDPredictor> m_CommandParams;
  IdentifierSet m_SupportedVariables;
  IdentifierSet m_KnownVariables;
  IdentifierSet m_SupportedCommands;
  IdentifierSet m_SupportedAlarms;
  // The driver plug-in that built this device; never unloaded, since the
  // device's own code lives in it.
  void* m_hLibrary;
};

}  // namespace hbt

// The entry point every driver plug-in exports with C linkage: a new device,
// or null when the plug-in does not drive the device on this link. Only a
// CDeviceExceptionObject pointer may escape it.
extern "C" {
typedef hbt::CAbstractDeviceObject* (*CreateDeviceFunction)(
    bool bAsync, hbt::CAbstractCommunicationsObject& CommObject,
    hbt::CPersistentStorageObject& StorageObject);
}

#endif
