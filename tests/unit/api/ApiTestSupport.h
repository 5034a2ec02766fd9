// Test doubles for the command API: a device with a small, known set of
// variables, a service over it (name maps, last values, users, settings),
// a host that keeps the last error text, and a TCP client on 127.0.0.1.
#ifndef TESTS_UNIT_API_APITESTSUPPORT_H
#define TESTS_UNIT_API_APITESTSUPPORT_H

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "APIService.h"
#include "AbstractDevice.h"
#include "NullDeviceParts.h"
#include "QLRException.h"
#include "support/TraceCapture.h"

namespace apitest {

// Variables (name: type, usage, settable):
//   Battery Voltage    real, ranged 0..30 with a warning band 20..22, V,
//                      log|meter|text, step 1, settable; value 27
//   Input Line Count   integer, text; value 3
//   Input Voltage      integer array counted by Input Line Count, ranged
//                      0..300, V, log|meter, settable; 230 231 229
//   Output Source      string enumeration Normal/Battery/Bypass (Battery a
//                      warning), log|text, settable; "Normal"
//   Attached Devices   string, text, settable; "server"
//   Last Test Date     date, text, settable; 01/31/2001
//   Status Code        identifier type, text
//   Output Frequency   real, ranged, supported but not polled by the service
//   Alarm Setting      integer enumeration 1/2/3, settable; 2
class TestDevice : public hbt::CAbstractDeviceObject {
 public:
  TestDevice();

  bool IsSetSupported(const hbt::IDENTIFIER& id) const override;
  void Connect() override {}
  void ProcessBatch(BatchHandle__* batch) override;
  void Command(const hbt::IDENTIFIER&, const hbt::CommandParameters&) override {}

  hbt::SDeviceVariableObject& Value(const hbt::IDENTIFIER& id) { return DeviceVariable(id); }
  // Ranges of a ranged description, for tests that change them.
  hbt::CRangedDeviceVariableInformationObject* Ranged(const hbt::IDENTIFIER& id);

  // Every value the device was asked to set, in order.
  std::vector<std::pair<hbt::IDENTIFIER, hbt::SDeviceVariableObject>> m_Sets;
  // Makes every set fail the way a driver refuses one.
  bool m_bRefuseSets = false;

 protected:
  void InternalContinueConnect() override {}
  void InternalPerformBackgroundProcessing() override {}

 private:
  void AddVariable(const hbt::IDENTIFIER& id, hbt::CDeviceVariableInformationObject* info,
                   bool settable, bool supported = true);

  hbt::CNullCommunicationsObject m_Link;
  hbt::CNullStorageObject m_Storage;
  std::set<hbt::IDENTIFIER, hbt::IDPredictor> m_Settable;
};

class TestService : public CAPIService {
 public:
  explicit TestService(TestDevice* device);
  ~TestService() override;

  // Copies the device's values of every polled variable into the table;
  // changed when the value differs (always on the first poll).
  void Poll();
  ProcessedVariable& Entry(const hbt::IDENTIFIER& id) { return *m_Table.at(id); }
  void SetDataLog(CDeviceHistory* log) { m_pDataLog = log; }
  // What the service does when the UPS is lost: the table goes, the names
  // of the logged variables stay.
  void DropTable();

  struct User {
    std::string password;
    bool admin = false;
    bool enabled = true;
  };
  std::map<std::string, User> m_Users;
  std::map<std::pair<std::string, std::string>, std::string> m_Settings;
  int m_nLoginChecks = 0;
  // The logged variables of the table, in identifier order.
  std::vector<std::string> m_LoggedNames;

  bool FindVariableId(const std::string& name, hbt::IDENTIFIER& id) const override;
  std::string LookupName(const hbt::IDENTIFIER& id) const override;
  const ProcessedVariableMap& LastVariables() const override { return m_Table; }
  const std::vector<std::string>& LoggedVariableNames() const override { return m_LoggedNames; }
  CDeviceHistory* DataLog() const override { return m_pDataLog; }
  LoginResult CheckLogin(const std::string& user, const std::string& password) const override;
  // The password itself stands for the credential here.
  std::string Credential(const std::string& user) const override;
  LoginResult RightsNow(const std::string& user, const std::string& credential) const override;
  unsigned long UserChanges() const override { return m_nUserChanges; }
  // Tests move it after changing m_Users.
  unsigned long m_nUserChanges = 0;
  std::string GetSetting(const std::string& section, const std::string& key,
                         const std::string& defaultValue) const override;
  // Keeps maxKeys; the file's bound is the daemon's (tested there).
  WriteOutcome WriteSetting(const std::string& section, const std::string& key,
                            const std::string& value, std::size_t maxKeys,
                            std::size_t maxFileBytes) override;
  bool IsSystemSection(const std::string& name) const override;

 private:
  TestDevice* m_pDevice;
  std::map<std::string, hbt::IDENTIFIER> m_NameToId;
  std::map<hbt::IDENTIFIER, std::string, hbt::IDPredictor> m_IdToName;
  ProcessedVariableMap m_Table;
  bool m_bPolled = false;
  CDeviceHistory* m_pDataLog = nullptr;
};

// Keeps the last error text; messages give "<code>|%1|%2|%3" for the codes
// the command API raises.
class ReportHost : public CQLRExceptionHost {
 public:
  ReportHost();
  ~ReportHost() override;
  const char* GetBaseDir() const override { return m_Dir.c_str(); }
  void SetLastErrorStr(const char* text) override { m_LastError = text ? text : ""; }
  std::string m_LastError;

 private:
  std::string m_Dir;
};

// Everything traced while it lives.
using quellor::test::TraceCapture;

// A blocking-with-time-out TCP client of 127.0.0.1.
class TcpClient {
 public:
  // from: the loopback address to connect from (default 127.0.0.1).
  explicit TcpClient(int port, const char* from = nullptr);
  ~TcpClient();
  TcpClient(const TcpClient&) = delete;
  TcpClient& operator=(const TcpClient&) = delete;

  int Fd() const { return m_Fd; }
  bool Send(const std::string& bytes);
  // A whole line (CR LF stripped) if one has arrived; reads what is
  // waiting without blocking.
  std::optional<std::string> TryLine();
  // True once the server closed the connection (everything before read).
  bool Closed();
  void Close();

 private:
  void ReadAvailable();
  int m_Fd = -1;
  std::string m_Buffer;
  bool m_bEof = false;
};

// Calls pump until done() holds or the time runs out (then false).
bool PumpUntil(const std::function<void()>& pump, const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(30));

}  // namespace apitest

#endif
