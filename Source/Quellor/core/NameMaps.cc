// The variable table and the name maps between English texts and
// identifiers, rebuilt whenever a UPS connects.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "QuellorApp.h"
#include "PollingCodes.h"
#include "ServiceCodes.h"

namespace {

// Thrown as a pointer: catchers such as Guarded take it as CQLRException* and delete it.
[[noreturn]] void ThrowNotFound(const std::string& key, const char* function, const char* reason) {
  throw new CQLRException(qlr::kNameNotFound, 3, key.c_str(), function, reason);
}

// An identifier of 255 prints as "0xFF".
std::string HexIdentifier(const hbt::IDENTIFIER& id) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(static_cast<hbt::DWORD>(id)));
  return text;
}

// Variables "for the system's own use" carry the top usage bit: read as a
// signed number their usage is negative.
bool IsInternal(const hbt::CDeviceVariableInformationObject& info) {
  // A usage of 0x80000000 reads as INT32_MIN, so any usage with the top bit set counts as
  // internal.
  return static_cast<std::int32_t>(info.Usage) < 0;
}

}  // namespace

// The old maps and records are freed first, so a reconnect starts empty. The logged names are kept
// only after the new table exists.
void CQuellorApp::SetupVarMap() {
  CleanupVarMap();
  if (IsUPSContactClosure()) {
    SetupContactClosureVarMap();
  } else {
    SetupDeviceVarMap();
  }
  KeepLoggedVariableNames();
  m_bFreshTable = true;
}

void CQuellorApp::SetupContactClosureVarMap() {
  // Every contact-closure variable is readable and none is writable; each one gets both name
  // mappings.
  for (const CContactClosureVariables::Entry& entry : m_ContactClosure.Entries()) {
    auto record = std::make_unique<ProcessedVariable>();
    record->m_pId = entry.pId;
    record->m_pInfo = entry.pInfo;
    record->m_bReadable = true;
    record->m_bWritable = false;
    const char* name = entry.pInfo->GetName(hbt::langUSEnglish);
    m_MapIdToText[*entry.pId] = name;
    m_MapTextToId[name] = *entry.pId;
    // The map owns the raw pointer from here on, and CleanupVarMap deletes it.
    m_LastVariables[*entry.pId] = record.release();
  }
}

void CQuellorApp::SetupDeviceVarMap() {
  hbt::CAbstractDeviceObject* device = GetDevice();
  for (const hbt::IDENTIFIER& id : device->GetKnownVariables()) {
    hbt::CDeviceVariableInformationObject* info = device->GetVariableInformation(id);
    if (info == nullptr) continue;
    // Internal variables and variables that cannot be read get no record, yet still get names
    // below: LookupId finds them while LookupVariable throws.
    if (!IsInternal(*info) && device->IsGetSupported(id)) {
      auto record = std::make_unique<ProcessedVariable>();
      record->m_pId = &id;
      record->m_pInfo = info;
      record->m_bReadable = true;
      record->m_bWritable = device->IsSetSupported(id);
      m_LastVariables[id] = record.release();
    }
    const char* name = info->GetName(hbt::langUSEnglish);
    m_MapIdToText[id] = name;
    // When two identifiers share a name, the later one wins the text-to-id entry, while the
    // id-to-text map keeps both.
    m_MapTextToId[name] = id;
  }
  for (const hbt::IDENTIFIER& id : device->GetSupportedAlarms()) {
    // Alarms and commands are mapped only from text to identifier, and the same last-wins rule
    // applies to repeated texts.
    m_MapTextToAlarm[device->GetAlarmDescription(id, hbt::langUSEnglish)] = id;
  }
  for (const hbt::IDENTIFIER& id : device->GetSupportedCommands()) {
    m_MapTextToCommand[device->GetCommandDescription(id, hbt::langUSEnglish)] = id;
  }
}

void CQuellorApp::CleanupVarMap() {
  m_MapIdToText.clear();
  m_MapTextToId.clear();
  m_MapTextToAlarm.clear();
  m_MapTextToCommand.clear();
  // The records are owning raw pointers, so they are deleted before the map drops them.
  for (auto& entry : m_LastVariables) delete entry.second;
  m_LastVariables.clear();
  m_FailingVariables.clear();
}

const hbt::IDENTIFIER& CQuellorApp::LookupId(const char* name) const {
  // A null name is looked up as the empty text and throws unless some variable has an empty name.
  std::string key = name != nullptr ? name : "";
  auto found = m_MapTextToId.find(key);
  if (found == m_MapTextToId.end()) {
    ThrowNotFound(key, "CQuellorApp::LookupId()", "member not found in list m_MapTextToId");
  }
  return found->second;
}

const char* CQuellorApp::LookupId(const hbt::IDENTIFIER& id) const {
  auto found = m_MapIdToText.find(id);
  if (found == m_MapIdToText.end()) {
    ThrowNotFound(HexIdentifier(id), "CQuellorApp::LookupId()",
                  "Member not found in list m_MapIdToText");
  }
  return found->second.c_str();
}

const hbt::IDENTIFIER& CQuellorApp::LookupAlarm(const char* description) const {
  std::string key = description != nullptr ? description : "";
  auto found = m_MapTextToAlarm.find(key);
  if (found == m_MapTextToAlarm.end()) {
    ThrowNotFound(key, "CQuellorApp::LookupAlarm()", "Member not found in list m_MapTextToAlarm");
  }
  return found->second;
}

const hbt::IDENTIFIER& CQuellorApp::LookupCommand(const char* description) const {
  std::string key = description != nullptr ? description : "";
  auto found = m_MapTextToCommand.find(key);
  if (found == m_MapTextToCommand.end()) {
    ThrowNotFound(key, "CQuellorApp::LookupCommand()",
                  "Member not found in list m_MapTextToCommand");
  }
  return found->second;
}

// Gives null for an unknown identifier, where LookupVariable throws.
ProcessedVariable* CQuellorApp::FindVariable(const hbt::IDENTIFIER& id) const {
  auto found = m_LastVariables.find(id);
  return found == m_LastVariables.end() ? nullptr : found->second;
}

ProcessedVariable* CQuellorApp::LookupVariable(const hbt::IDENTIFIER& id) const {
  auto found = m_LastVariables.find(id);
  if (found == m_LastVariables.end()) {
    ThrowNotFound(HexIdentifier(id), "CQuellorApp::LookupVariable()",
                  "Member not found in list m_LastVariables");
  }
  return found->second;
}
