// What the command API needs from the running service: the variable name
// maps, the table of last polled values, the data log, the user database
// and the settings file. The daemon's application object provides it; tests
// provide their own.
#ifndef QUELLOR_API_APISERVICE_H
#define QUELLOR_API_APISERVICE_H

#include <cstddef>
#include <string>
#include <vector>

#include "DataType.h"
#include "ProcessedVariable.h"

class CDeviceHistory;

class CAPIService {
 public:
  enum LoginResult { loginRefused, loginUser, loginAdministrator };

  virtual ~CAPIService();

  // The identifier of a variable name (exact, case-sensitive); false when
  // the name map does not hold it.
  virtual bool FindVariableId(const std::string& name, hbt::IDENTIFIER& id) const = 0;
  // The name of a variable identifier; throws a new CQLRException
  // 0xc002001c when the map does not hold it.
  virtual std::string LookupName(const hbt::IDENTIFIER& id) const = 0;
  // Every variable the service polls, in identifier order, with its last
  // value and state.
  virtual const ProcessedVariableMap& LastVariables() const = 0;
  // The names of the variables the data log records, in the order of a
  // record's value fields (column 1 onwards). They are those of the last
  // UPS connected and stay known after it is lost; empty before the first.
  virtual const std::vector<std::string>& LoggedVariableNames() const = 0;
  // The data log; null when the service has none.
  virtual CDeviceHistory* DataLog() const = 0;

  // Checks the name and password against the user database. Unknown
  // names, wrong passwords and disabled users (or groups) are all refused
  // alike; administrators are the members of a group with the
  // administration privilege.
  virtual LoginResult CheckLogin(const std::string& user, const std::string& password) const = 0;
  // What ties a login to the password it was made with (the stored hash):
  // it changes when the user's password does. Never shown or traced.
  virtual std::string Credential(const std::string& user) const = 0;
  // The rights of a user who logged in with that credential, as they are
  // now: refused once the user is deleted or disabled (or its group is) or
  // the password has changed.
  virtual LoginResult RightsNow(const std::string& user, const std::string& credential) const = 0;
  // A count that moves whenever users or groups may have changed.
  virtual unsigned long UserChanges() const = 0;

  // The settings file.
  virtual std::string GetSetting(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) const = 0;
  // Writes the key into the section within bounds, as a client's write
  // must be: nothing is written when the key would be a new one in a
  // section that holds maxKeys already (writeTooManyKeys), or when the
  // settings file would grow past maxFileBytes (writeFileFull), or when the
  // file cannot be read or written (writeFailed).
  enum WriteOutcome { writeDone, writeTooManyKeys, writeFileFull, writeFailed };
  virtual WriteOutcome WriteSetting(const std::string& section, const std::string& key,
                                    const std::string& value, std::size_t maxKeys,
                                    std::size_t maxFileBytes) = 0;
  // Whether a section of that name belongs to the service itself.
  virtual bool IsSystemSection(const std::string& name) const = 0;
};

#endif
