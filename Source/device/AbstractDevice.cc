/*
 * Keeps the device-independent state that every driver shares: variable descriptions, current
 * values, the known and supported id sets, per-language alarm and command texts, and command
 * parameter lists. Descriptions and command parameters are raw pointers that this object owns and
 * deletes in its destructor, while values sit behind unique_ptr. PerformBackgroundProcessing
 * drives connecting and connected work through hooks that a driver supplies. Set passes single
 * writes through the batch calls into ProcessBatch. Lookups for unknown ids throw heap-allocated
 * CDeviceExceptionObjects instead of returning null.
 */
#include "AbstractDevice.h"

namespace hbt {

// The generic variables are registered before any driver constructor body runs. Protocol gets
// usage 0, Alarms and Device Status get VAR_INTERNAL, and Alarms names ID_ALARM_COUNT as its
// countId.
CAbstractDeviceObject::CAbstractDeviceObject(bool bAsync, CAbstractCommunicationsObject& CommObject,
                                             CPersistentStorageObject& StorageObject)
    : m_bAsync(bAsync),
      m_State(sIdle),
      m_CommObject(CommObject),
      m_StorageObject(StorageObject),
      m_hLibrary(nullptr) {
  struct Generic {
    IDENTIFIER id;
    const char* name;
    DeviceVariableDataType type;
    DWORD usage;
    IDENTIFIER countId;
  };
  static const Generic kGeneric[] = {
      {ID_PROTOCOL, "Protocol", dvdtString, 0, NULL_IDENTIFIER},
      {ID_MANUFACTURER, "Manufacturer", dvdtString, VAR_TEXT, NULL_IDENTIFIER},
      {ID_MODEL, "Model", dvdtString, VAR_TEXT, NULL_IDENTIFIER},
      {ID_VERSION, "Version", dvdtString, VAR_TEXT, NULL_IDENTIFIER},
      {ID_VERSION2, "Version 2", dvdtString, VAR_TEXT, NULL_IDENTIFIER},
      {ID_VERSION3, "Version 3", dvdtString, VAR_TEXT, NULL_IDENTIFIER},
      {ID_VERSION4, "Version 4", dvdtString, VAR_TEXT, NULL_IDENTIFIER},
      {ID_NAME, "Name", dvdtString, VAR_TEXT, NULL_IDENTIFIER},
      {ID_ALARM_COUNT, "Alarm Count", dvdtInteger, VAR_TEXT, NULL_IDENTIFIER},
      {ID_ALARMS, "Alarms", dvdtIdentifier, VAR_INTERNAL, ID_ALARM_COUNT},
      {ID_DEVICESTATUS, "Device Status", dvdtInteger, VAR_INTERNAL, NULL_IDENTIFIER},
  };
  for (const Generic& g : kGeneric) {
    AddVariableInformation(
        g.id, new CDeviceVariableInformationObject(g.name, "", g.type, g.usage, g.countId));
  }
  AlarmDescription(langUSEnglish, ID_ALARM_GENERAL_FAILURE) = "General Failure";
  AlarmDescription(langUSEnglish, ID_ALARM_TEMPERATURE) = "Temperature Bad";
}

// Values need no loop here because unique_ptr frees them; descriptions and parameters are raw
// pointers and are freed once each.
CAbstractDeviceObject::~CAbstractDeviceObject() {
  for (auto& entry : m_Descriptions) delete entry.second;
  for (auto& entry : m_CommandParams) {
    for (CDeviceVariableInformationObject* info : entry.second) delete info;
  }
}

CAbstractDeviceObject::State CAbstractDeviceObject::GetState() const { return m_State; }

void CAbstractDeviceObject::SetState(State sState) { m_State = sState; }

// Only sConnected counts; sIdentified and every other state answer false.
bool CAbstractDeviceObject::IsConnected() const { return m_State == sConnected; }

bool CAbstractDeviceObject::IsAsync() const { return m_bAsync; }

// True only once DeviceVariable has created a value slot for the id; a registered description
// alone does not count.
bool CAbstractDeviceObject::IsGetSupported(const IDENTIFIER& id) const {
  return m_Values.count(id) != 0;
}

bool CAbstractDeviceObject::IsCommandSupported(const IDENTIFIER& id) const {
  return m_SupportedCommands.count(id) != 0;
}

// sIdentified, sConnectionFailed and sConnectionLost do nothing, so the device stays in those
// states until SetState moves it.
void CAbstractDeviceObject::PerformBackgroundProcessing() {
  switch (m_State) {
    case sIdle:
    case sConnecting:
      InternalContinueConnect();
      break;
    case sConnected:
      InternalPerformBackgroundProcessing();
      break;
    case sIdentified:
    case sConnectionFailed:
    case sConnectionLost:
      break;
  }
}

const IdentifierSet& CAbstractDeviceObject::GetSupportedVariables() const {
  return m_SupportedVariables;
}

const IdentifierSet& CAbstractDeviceObject::GetKnownVariables() const { return m_KnownVariables; }

const IdentifierSet& CAbstractDeviceObject::GetSupportedAlarms() const { return m_SupportedAlarms; }

const IdentifierSet& CAbstractDeviceObject::GetSupportedCommands() { return m_SupportedCommands; }

void CAbstractDeviceObject::ThrowUnknownVariable() const {
  // Thrown directly rather than through Throw: a driver's Throw override
  // must not turn a missing description into something else.
  throw new CDeviceExceptionObject(this, deUnknownVariableId);
}

CDeviceVariableInformationObject* CAbstractDeviceObject::GetVariableInformation(
    const IDENTIFIER& id) const {
  auto it = m_Descriptions.find(id);
  if (it == m_Descriptions.end()) ThrowUnknownVariable();
  return it->second;
}

// The returned reference lets a caller swap the stored pointer, which skips the delete that
// AddVariableInformation performs on a replaced description.
CDeviceVariableInformationObject*& CAbstractDeviceObject::DeviceVariableInfo(const IDENTIFIER& id) {
  auto it = m_Descriptions.find(id);
  if (it == m_Descriptions.end()) ThrowUnknownVariable();
  return it->second;
}

// A new slot from operator[] is null, so deleting it does nothing, and registering the same
// pointer again keeps it alive. The pointer is returned so a caller can go on setting it up.
CDeviceVariableInformationObject* CAbstractDeviceObject::AddVariableInformation(
    const IDENTIFIER& id, CDeviceVariableInformationObject* pInfo) {
  m_KnownVariables.insert(id);
  // Registering again replaces the old description instead of leaking it.
  CDeviceVariableInformationObject*& slot = m_Descriptions[id];
  if (slot != pInfo) delete slot;
  slot = pInfo;
  return pInfo;
}

// Never inserts anything: a missing language or id yields a reference to one static empty string
// shared by all misses.
const tstring& CAbstractDeviceObject::FindText(const LanguageTextMap& texts,
                                               const IDENTIFIER& idLanguage, const IDENTIFIER& id) {
  static const tstring kEmpty;
  auto language = texts.find(idLanguage);
  if (language == texts.end()) return kEmpty;
  auto text = language->second.find(id);
  return text == language->second.end() ? kEmpty : text->second;
}

const tstring& CAbstractDeviceObject::GetAlarmDescription(const IDENTIFIER& idAlarm,
                                                          const IDENTIFIER& idLanguage) const {
  return FindText(m_AlarmTexts, idLanguage, idAlarm);
}

const tstring& CAbstractDeviceObject::GetCommandDescription(const IDENTIFIER& idCommand,
                                                            const IDENTIFIER& idLanguage) const {
  return FindText(m_CommandTexts, idLanguage, idCommand);
}

// Unlike the getters, this uses operator[], which creates missing entries, so just calling it
// leaves an empty text behind.
tstring& CAbstractDeviceObject::AlarmDescription(const IDENTIFIER& idLanguage,
                                                 const IDENTIFIER& idAlarm) {
  return m_AlarmTexts[idLanguage][idAlarm];
}

tstring& CAbstractDeviceObject::CommandDescription(const IDENTIFIER& idLanguage,
                                                   const IDENTIFIER& idCommand) {
  return m_CommandTexts[idLanguage][idCommand];
}

// Commands with no registered parameters all share one static empty list.
const DeviceVariableInformationObjectList& CAbstractDeviceObject::GetCommandParams(
    const IDENTIFIER& id) const {
  static const DeviceVariableInformationObjectList kNone;
  auto it = m_CommandParams.find(id);
  return it == m_CommandParams.end() ? kNone : it->second;
}

DeviceVariableInformationObjectList& CAbstractDeviceObject::CommandParamInfo(const IDENTIFIER& id) {
  return m_CommandParams[id];
}

// Parameters keep the order in which they were added; this object owns them and deletes them when
// it is destroyed.
CDeviceVariableInformationObject* CAbstractDeviceObject::AddCommandParam(
    const IDENTIFIER& id, CDeviceVariableInformationObject* pInfo) {
  CommandParamInfo(id).push_back(pInfo);
  return pInfo;
}

// Only the count is checked. A command with two registered parameters that is given one throws
// deInvalidCommandParameter, and the parameter contents are never examined.
void CAbstractDeviceObject::CheckCommandParams(const IDENTIFIER& id,
                                               const CommandParameters& params) const {
  if (params.size() != GetCommandParams(id).size()) Throw(deInvalidCommandParameter);
}

// Each value sits behind its own unique_ptr, so references from Get and DeviceVariable stay valid
// while other ids are added to the map.
const SDeviceVariableObject& CAbstractDeviceObject::Get(const IDENTIFIER& id) const {
  auto it = m_Values.find(id);
  if (it == m_Values.end()) Throw(deGetUnsupported);
  return *it->second;
}

// The first call for an id both creates a default value and marks the id supported.
SDeviceVariableObject& CAbstractDeviceObject::DeviceVariable(const IDENTIFIER& id) {
  std::unique_ptr<SDeviceVariableObject>& slot = m_Values[id];
  if (!slot) {
    slot.reset(new SDeviceVariableObject);
    m_SupportedVariables.insert(id);
  }
  return *slot;
}

void CAbstractDeviceObject::AddSupportedAlarm(const IDENTIFIER& id) { m_SupportedAlarms.insert(id); }

void CAbstractDeviceObject::AddSupportedCommand(const IDENTIFIER& id) {
  m_SupportedCommands.insert(id);
}

CAbstractCommunicationsObject& CAbstractDeviceObject::GetCommunicationsObject() {
  return m_CommObject;
}

CPersistentStorageObject& CAbstractDeviceObject::GetStorageObject() { return m_StorageObject; }

void CAbstractDeviceObject::Throw(const IDENTIFIER& Id) const {
  throw new CDeviceExceptionObject(this, Id);
}

// Every batch from CreateBatch must reach CloseBatch exactly once.
CAbstractDeviceObject::BatchHandle__* CAbstractDeviceObject::CreateBatch() {
  return new BatchHandle__;
}

void CAbstractDeviceObject::CloseBatch(BatchHandle__* hBatch) { delete hBatch; }

// Only queues the entry; nothing reaches the device until ProcessBatch runs.
void CAbstractDeviceObject::Set(BatchHandle__* hBatch, const IDENTIFIER& id,
                                const SDeviceVariableObject& value) {
  hBatch->Entries.push_back(BatchEntry{BatchEntry::SetVariable, id, value});
}

// Builds a one-entry batch and processes it at once. The batch is closed on both the normal path
// and the exception path, and the exception is rethrown unchanged.
void CAbstractDeviceObject::Set(const IDENTIFIER& id, const SDeviceVariableObject& value) {
  BatchHandle__* batch = CreateBatch();
  try {
    Set(batch, id, value);
    ProcessBatch(batch);
  } catch (...) {
    CloseBatch(batch);
    throw;
  }
  CloseBatch(batch);
}

}  // namespace hbt
