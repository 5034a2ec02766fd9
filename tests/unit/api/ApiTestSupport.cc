/*
 * In-memory fixtures for the API tests. TestDevice holds a fixed set of variables over null
 * communications and storage, and records every batch of sets it applies. TestService exposes that
 * device by name and keeps users and settings in maps. Its variable table is built once, at
 * construction, and Poll copies current values into it and flags changes. ReportHost gives
 * CQLRException a message table in a temporary directory for as long as it lives. TcpClient is a
 * line-based loopback client, and PumpUntil drives a server loop until a condition holds.
 */
#include "ApiTestSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "Identifiers.h"
#include "MessageCompiler.h"
#include "SystemSections.h"
#include "VariableInformation.h"

namespace apitest {

using hbt::CDeviceVariableInformationObject;
using hbt::CEnumVariableInformationObject;
using hbt::CRange;
using hbt::CRangedDeviceVariableInformationObject;

namespace {

// One link and one storage object are shared by every TestDevice, which receives them by
// reference.
hbt::CNullCommunicationsObject g_Link;
hbt::CNullStorageObject g_Storage;

const hbt::IDENTIFIER kStatusCode = hbt::IDUPS_BATTERY_STATUS;
const hbt::IDENTIFIER kAlarmSetting = hbt::IDUPS_CONFIG_AUDIBLE_ALARM;

}  // namespace

TestDevice::TestDevice() : hbt::CAbstractDeviceObject(false, g_Link, g_Storage) {
  // The only variable with a step; its MinMax range is 0 to 30 and its Warning range is 20 to 22.
  // SetStep's result is the info that gets registered.
  AddVariable(hbt::IDUPS_BATTERY_VOLTAGE,
              (new CRangedDeviceVariableInformationObject(
                   "Battery Voltage", "V", hbt::dvdtReal,
                   hbt::VAR_LOG | hbt::VAR_METER | hbt::VAR_TEXT, hbt::NULL_IDENTIFIER,
                   {CRange(hbt::MinMax, 0.0, 30.0), CRange(hbt::Warning, 20.0, 22.0)}))
                  ->SetStep(1.0),
              true);
  Value(hbt::IDUPS_BATTERY_VOLTAGE).rValue = 27.0;

  // Input Voltage names this variable as its count, so the voltage array below is sized to 3 to
  // match the value 3.
  AddVariable(hbt::IDUPS_INPUT_LINE_COUNT,
              new CDeviceVariableInformationObject("Input Line Count", "", hbt::dvdtInteger,
                                                   hbt::VAR_TEXT, hbt::NULL_IDENTIFIER),
              false);
  Value(hbt::IDUPS_INPUT_LINE_COUNT).nValue = 3;

  AddVariable(hbt::IDUPS_INPUT_VOLTAGE,
              new CRangedDeviceVariableInformationObject(
                  "Input Voltage", "V", hbt::dvdtInteger, hbt::VAR_LOG | hbt::VAR_METER,
                  hbt::IDUPS_INPUT_LINE_COUNT, {CRange(hbt::MinMax, 0, 300)}),
              true);
  // The array holds pointers, so each line's value is set through the element.
  hbt::VariableArray& lines = *Value(hbt::IDUPS_INPUT_VOLTAGE).GetArray();
  lines.resize(3);
  lines[0]->nValue = 230;
  lines[1]->nValue = 231;
  lines[2]->nValue = 229;

  auto* source = new CEnumVariableInformationObject("Output Source", "", hbt::dvdtStringEnumerator,
                                                    hbt::VAR_LOG | hbt::VAR_TEXT,
                                                    hbt::NULL_IDENTIFIER,
                                                    {"Normal", "Battery", "Bypass"});
  source->SetWarning(1);
  AddVariable(hbt::IDUPS_OUTPUT_SOURCE, source, true);
  Value(hbt::IDUPS_OUTPUT_SOURCE).strValue = "Normal";

  AddVariable(hbt::IDUPS_ATTACHED_DEVICES,
              new CDeviceVariableInformationObject("Attached Devices", "", hbt::dvdtString,
                                                   hbt::VAR_TEXT, hbt::NULL_IDENTIFIER),
              true);
  Value(hbt::IDUPS_ATTACHED_DEVICES).strValue = "server";

  AddVariable(hbt::IDUPS_TEST_RESULTS_SUMMARY,
              new CDeviceVariableInformationObject("Last Test Date", "", hbt::dvdtDate,
                                                   hbt::VAR_TEXT, hbt::NULL_IDENTIFIER),
              true);
  Value(hbt::IDUPS_TEST_RESULTS_SUMMARY).dateValue = {1, 31, 2001};

  // An identifier-typed variable, which TestService::Poll flags as changed on every poll.
  AddVariable(kStatusCode,
              new CDeviceVariableInformationObject("Status Code", "", hbt::dvdtIdentifier,
                                                   hbt::VAR_TEXT, hbt::NULL_IDENTIFIER),
              false);
  Value(kStatusCode).idValue = hbt::IDUPS_OUTPUT_SOURCE;

  // Known to the device but deliberately left out of TestService's table, so it has a name and no
  // record.
  AddVariable(hbt::IDUPS_OUTPUT_FREQUENCY,
              new CRangedDeviceVariableInformationObject("Output Frequency", "Hz", hbt::dvdtReal,
                                                         hbt::VAR_TEXT, hbt::NULL_IDENTIFIER,
                                                         {CRange(hbt::MinMax, 40.0, 70.0)}),
              false);
  Value(hbt::IDUPS_OUTPUT_FREQUENCY).rValue = 50.0;

  AddVariable(kAlarmSetting,
              new CEnumVariableInformationObject("Alarm Setting", "", hbt::dvdtIntegerEnumerator,
                                                 hbt::VAR_TEXT, hbt::NULL_IDENTIFIER, {1, 2, 3}),
              true);
  Value(kAlarmSetting).nValue = 2;
}

// The settable flag is recorded apart from support, so IsSetSupported answers from m_Settable
// alone.
void TestDevice::AddVariable(const hbt::IDENTIFIER& id, CDeviceVariableInformationObject* info,
                             bool settable, bool supported) {
  AddVariableInformation(id, info);
  if (supported) DeviceVariable(id);
  if (settable) m_Settable.insert(id);
}

bool TestDevice::IsSetSupported(const hbt::IDENTIFIER& id) const { return m_Settable.count(id) != 0; }

void TestDevice::ProcessBatch(BatchHandle__* batch) {
  // A refusal is thrown before any entry is applied, so a refused batch leaves m_Sets and the
  // values unchanged.
  if (m_bRefuseSets) Throw(hbt::deSetUnsupported);
  // Entries are applied in batch order and logged in m_Sets, so a test sees every set, including
  // repeats of one id.
  for (const BatchEntry& entry : batch->Entries) {
    m_Sets.emplace_back(entry.Id, entry.Data);
    DeviceVariable(entry.Id) = entry.Data;
  }
}

CRangedDeviceVariableInformationObject* TestDevice::Ranged(const hbt::IDENTIFIER& id) {
  // Gives null for a variable whose info is not ranged, such as Input Line Count.
  return dynamic_cast<CRangedDeviceVariableInformationObject*>(GetVariableInformation(id));
}

// Every known variable gets its English name mapped both ways. Only gettable variables other than
// Output Frequency get a record, and m_LoggedNames lists the VAR_LOG ones in the device's order.
TestService::TestService(TestDevice* device) : m_pDevice(device) {
  for (const hbt::IDENTIFIER& id : device->GetKnownVariables()) {
    const std::string name = device->GetVariableInformation(id)->GetName(hbt::langUSEnglish);
    m_NameToId[name] = id;
    m_IdToName[id] = name;
    if (id == hbt::IDUPS_OUTPUT_FREQUENCY || !device->IsGetSupported(id)) continue;
    auto record = std::make_unique<ProcessedVariable>();
    record->m_pId = &*device->GetKnownVariables().find(id);
    record->m_pInfo = device->GetVariableInformation(id);
    record->m_bWritable = device->IsSetSupported(id);
    if ((record->m_pInfo->Usage & hbt::VAR_LOG) != 0) m_LoggedNames.push_back(name);
    // The table owns its records as raw pointers, which DropTable deletes.
    m_Table[id] = record.release();
  }
}

TestService::~TestService() { DropTable(); }

void TestService::DropTable() {
  for (auto& entry : m_Table) delete entry.second;
  m_Table.clear();
}

void TestService::Poll() {
  for (auto& entry : m_Table) {
    ProcessedVariable& record = *entry.second;
    const hbt::SDeviceVariableObject& now = m_pDevice->Get(entry.first);
    // The first poll flags every record, and later polls flag only those whose value differs.
    // Identifier-typed records are always flagged.
    record.m_bChanged = !m_bPolled || !(record.m_Value == now) ||
                        record.m_pInfo->Type == hbt::dvdtIdentifier;
    record.m_Value = now;
  }
  m_bPolled = true;
}

bool TestService::FindVariableId(const std::string& name, hbt::IDENTIFIER& id) const {
  auto found = m_NameToId.find(name);
  if (found == m_NameToId.end()) return false;
  id = found->second;
  return true;
}

std::string TestService::LookupName(const hbt::IDENTIFIER& id) const {
  auto found = m_IdToName.find(id);
  if (found == m_IdToName.end()) {
    // The exception is thrown as a pointer, so only a handler for CQLRException* catches it.
    throw new CQLRException(static_cast<int>(0xc002001cu), 3, "id", "TestService::LookupName()",
                            "Member not found in list m_MapIdToText");
  }
  return found->second;
}

CAPIService::LoginResult TestService::CheckLogin(const std::string& user,
                                                 const std::string& password) const {
  // Counted through const_cast so a test can check how often a login was verified from a const
  // method.
  ++const_cast<TestService*>(this)->m_nLoginChecks;
  auto found = m_Users.find(user);
  // An unknown user, a wrong password and a disabled account are all refused alike.
  if (found == m_Users.end() || found->second.password != password || !found->second.enabled) {
    return loginRefused;
  }
  return found->second.admin ? loginAdministrator : loginUser;
}

// The credential is the stored password itself. RightsNow checks it the same way CheckLogin does,
// but leaves the counter alone.
std::string TestService::Credential(const std::string& user) const {
  auto found = m_Users.find(user);
  return found != m_Users.end() ? found->second.password : std::string();
}

CAPIService::LoginResult TestService::RightsNow(const std::string& user,
                                                const std::string& credential) const {
  auto found = m_Users.find(user);
  if (found == m_Users.end() || found->second.password != credential || !found->second.enabled) {
    return loginRefused;
  }
  return found->second.admin ? loginAdministrator : loginUser;
}

std::string TestService::GetSetting(const std::string& section, const std::string& key,
                                    const std::string& defaultValue) const {
  auto found = m_Settings.find({section, key});
  // A key stored with an empty value counts as unset and gives the default.
  if (found == m_Settings.end() || found->second.empty()) return defaultValue;
  return found->second;
}

CAPIService::WriteOutcome TestService::WriteSetting(const std::string& section,
                                                   const std::string& key, const std::string& value,
                                                   std::size_t maxKeys, std::size_t) {
  std::size_t keys = 0;
  for (const auto& entry : m_Settings) keys += entry.first.first == section ? 1 : 0;
  // New keys are refused once the section already holds maxKeys, while an existing key can always
  // be replaced. With maxKeys 2 and keys A and B present, setting C gives writeTooManyKeys and
  // setting A gives writeDone. The last parameter is ignored.
  if (m_Settings.count({section, key}) == 0 && keys >= maxKeys) return writeTooManyKeys;
  m_Settings[{section, key}] = value;
  return writeDone;
}

// The daemon's own fixed sections, so the session is tested against the
// names it will meet.
bool TestService::IsSystemSection(const std::string& name) const {
  return MatchesSectionName(FixedSystemSections(), name.c_str());
}

ReportHost::ReportHost() {
  char pattern[] = "/tmp/apitest.XXXXXX";
  const char* dir = ::mkdtemp(pattern);
  if (dir == nullptr) std::abort();
  m_Dir = std::string(dir) + "/";
  qlrmc::MessageTexts texts;
  // Each code's text is its hexadecimal form followed by three placeholders; 0xc0020006u becomes
  // "c0020006|%1|%2|%3\r\n".
  for (unsigned code : {0xc0020006u, 0xc0020009u, 0xc0020011u, 0xc0020012u, 0xc002001cu}) {
    char text[64];
    std::snprintf(text, sizeof text, "%x|%%1|%%2|%%3\r\n", code);
    texts[code] = text;
  }
  std::string table, error;
  // Failures abort, since the constructor has no way to report them to the tests.
  if (!qlrmc::BuildMessageTable(texts, &table, &error)) std::abort();
  FILE* file = std::fopen((m_Dir + "messages").c_str(), "wb");
  if (file == nullptr) std::abort();
  std::fwrite(table.data(), 1, table.size(), file);
  std::fclose(file);
  CQLRException::SetLog(false);
  // Registered only once the messages file exists; the destructor unregisters before removing it.
  CQLRException::SetHost(this);
}

ReportHost::~ReportHost() {
  CQLRException::SetHost(nullptr);
  std::remove((m_Dir + "messages").c_str());
  ::rmdir(m_Dir.c_str());
}

TcpClient::TcpClient(int port, const char* from) {
  m_Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_Fd < 0) throw std::runtime_error("socket");
  // With a source address, the socket is bound with port 0, so the system picks the port.
  if (from != nullptr) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    if (::inet_pton(AF_INET, from, &local.sin_addr) != 1 ||
        ::bind(m_Fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      ::close(m_Fd);
      throw std::runtime_error("bind");
    }
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The connect blocks; non-blocking mode is set only afterwards, for the reads and sends.
  if (::connect(m_Fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(m_Fd);
    throw std::runtime_error("connect");
  }
  ::fcntl(m_Fd, F_SETFL, ::fcntl(m_Fd, F_GETFL) | O_NONBLOCK);
}

TcpClient::~TcpClient() { Close(); }

void TcpClient::Close() {
  if (m_Fd >= 0) ::close(m_Fd);
  m_Fd = -1;
}

// Each EAGAIN waits up to 50 ms for room, but only within 5 seconds of the call. A zero-byte send,
// any other error or the passed deadline gives false, with part of the bytes possibly sent.
bool TcpClient::Send(const std::string& bytes) {
  std::size_t sent = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (sent < bytes.size()) {
    const ssize_t n = ::send(m_Fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
               std::chrono::steady_clock::now() < deadline) {
      pollfd p{m_Fd, POLLOUT, 0};
      ::poll(&p, 1, 50);
    } else {
      return false;
    }
  }
  return true;
}

// Drains everything the socket holds. Running out of data or an interruption just returns, while
// an orderly close or a hard error marks end of stream.
void TcpClient::ReadAvailable() {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::recv(m_Fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      m_Buffer.append(buffer, static_cast<std::size_t>(n));
    } else {
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) m_bEof = true;
      return;
    }
  }
}

// Lines end in CRLF, which is stripped from the line returned. A partial line stays buffered, and
// lines buffered before the close are still returned after it.
std::optional<std::string> TcpClient::TryLine() {
  if (m_Fd >= 0 && !m_bEof) ReadAvailable();
  const std::size_t end = m_Buffer.find("\r\n");
  if (end == std::string::npos) return std::nullopt;
  std::string line = m_Buffer.substr(0, end);
  m_Buffer.erase(0, end + 2);
  return line;
}

// Reads first, so a close that arrived since the last read is noticed; any buffered lines are
// kept.
bool TcpClient::Closed() {
  if (m_Fd >= 0 && !m_bEof) ReadAvailable();
  return m_bEof;
}

// The pump runs before each check, every 2 ms. One more pump and check after the deadline means a
// condition met just at the timeout still counts.
bool PumpUntil(const std::function<void()>& pump, const std::function<bool()>& done,
               std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    pump();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  pump();
  return done();
}

}  // namespace apitest
