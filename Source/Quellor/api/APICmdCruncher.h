// The text forms of the command API: splitting a request line, naming its
// command, and the brace encoding in which every result travels.
//
// Brace encoding: an item is a text in one pair of braces ({230}); a list is
// its encoded items in one more pair ({{230}{231}}), except that a one-item
// list is the item alone and an empty list is {}. A text that already forms
// one brace group is not enclosed again, and nothing is escaped. Replies,
// automatic updates and the data log all use this one encoder.
//
// The class-level operations keep no state; the object holds the command
// table (and, with the interpreter, the device it runs against).
#ifndef QUELLOR_API_APICMDCRUNCHER_H
#define QUELLOR_API_APICMDCRUNCHER_H

#include <list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "AbstractDevice.h"
#include "ApiCommand.h"
#include "DeviceVariable.h"
#include "VariableInformation.h"
#include "WebApiError.h"

class CAPIService;

class CAPICmdCruncher {
 public:
  CAPICmdCruncher();
  ~CAPICmdCruncher();

  CAPICmdCruncher(const CAPICmdCruncher&) = delete;
  CAPICmdCruncher& operator=(const CAPICmdCruncher&) = delete;

  // The command with that name, compared without regard to case;
  // cmdUnknown when there is none.
  ApiCommand GetCmdId(const char* name) const;

  // ---- the interpreter: runs the device commands against the current
  // device and the service's variable state.

  // The service the commands read (name maps, last values, data log);
  // borrowed. Without one, commands that need it fail (answered 11).
  void SetService(CAPIService* service) { m_pService = service; }
  // The device of this pass (borrowed); null when there is none, and the
  // commands that need one answer 10. True when a device was given.
  bool Init(hbt::CAbstractDeviceObject* device);
  // The result text ("=<code>" and any results) of one command. Exceptions
  // of the command bodies pass through; the session handler answers them.
  std::string ExecCommand(ApiCommand command, std::list<std::string>& arguments);

  WebApiError DoGetErrorText(const std::list<std::string>& arguments,
                             std::list<std::string>& results);
  WebApiError DoGetDeviceVarHistory(const std::list<std::string>& arguments,
                                    std::list<std::string>& results);
  WebApiError DoSetValue(const std::list<std::string>& arguments);
  WebApiError DoGetValue(const std::list<std::string>& arguments,
                         std::list<std::string>& results);
  WebApiError DoGetVarInfo(const std::list<std::string>& arguments,
                           std::list<std::string>& results);
  WebApiError DoGetVars(ApiCommand command, std::list<std::string>& results);

  // The element count of an array variable: 1 without a device, -1 for a
  // scalar. Throws a new CQLRException when the count cannot be read.
  static int GetVectorSize(const hbt::IDENTIFIER& variable, hbt::CAbstractDeviceObject* device);
  // Converts and checks every value, then sets the variable once. A value
  // that does not read as the variable's type changes nothing and gives
  // RsltInvalidParameter.
  WebApiError SetDataValues(const hbt::IDENTIFIER& variable, std::list<std::string>& values,
                            int index);

  // Splits "name(arg, arg)". Arguments end at ")" or ",", are trimmed of
  // blanks, and empty ones are dropped; the name is the text before the last
  // "(" (back to the previous delimiter); text after the last delimiter is
  // ignored. There is no quoting. True when a non-empty name was found.
  static bool ParseCommand(const char* line, std::string& name,
                           std::list<std::string>& args);

  // "=<code>", then "," and the encoded list when results holds any item.
  static std::string BuildResultText(WebApiError code,
                                     const std::list<std::string>* results);

  // One item: the text trimmed of blanks, enclosed in braces unless it
  // already is one brace group (see IsDelimited).
  static std::string Format(const char* text);
  static std::string Format(int value);
  // Rounded to a whole number without fraction digits; a value whose text
  // would take 31 characters or more (magnitude 1e30 and up) is "Overflow".
  static std::string Format(double value);
  // Month first: {01/31/2001}.
  static std::string Format(hbt::Date date);

  static std::string FormatList(const std::list<std::string>& items);
  static std::string FormatList(const std::vector<std::string>& items);
  static std::string FormatList(const std::vector<int>& values);
  static std::string FormatList(const std::list<int>& values);
  static std::string FormatList(const std::vector<double>& values);
  // Each range as {{<type name>}{<min>}{<max>}}, bounds read as integers for
  // the integer types and as reals for the real types. Any other data type
  // (even with no ranges) or range type throws a new CQLRException.
  static std::string FormatList(const hbt::RangeList& ranges,
                                hbt::DeviceVariableDataType type);

  // True when the text starts with "{" and its first group closes at its
  // last character. Balance is not checked: "{a" counts as delimited.
  static bool IsDelimited(const char* text);

  // Encloses the text in one more pair of braces unless depth <= 0, the
  // text is shorter than 2 * depth, or it already starts with depth "{" or
  // ends with depth "}".
  static std::string SetOuterNesting(const char* text, int depth);

  // Reads "MM/DD/YYYY". A text of another shape leaves the date untouched;
  // otherwise the numbers read are stored and the result says whether the
  // month is 1..12 and the day 1..31 (the day is not checked against the
  // month, and any year passes).
  static bool BuildDateStruct(const char* text, hbt::Date& date);

  // The brace-encoded value of one variable into out: the whole value for
  // index -1, else element index of an array value; state, unless 0, is
  // appended as the last item. Gives RsltInvalidParameter for an index
  // outside the elements (out empty), and RsltGetNotSupported for a type
  // that cannot be shown, after reporting it as the service's last error.
  static WebApiError FormatDeviceVariable(
      const hbt::CDeviceVariableInformationObject& description,
      const hbt::IDENTIFIER& variable, const hbt::SDeviceVariableObject& value,
      int index, std::string& out, int state);

 private:
  static std::string FormatText(std::string_view text);
  static bool IsDelimitedText(std::string_view text);
  static bool AppendValueText(hbt::DeviceVariableDataType type,
                              const hbt::SDeviceVariableObject& value,
                              std::list<std::string>& items);
  template <typename Sequence>
  static std::string FormatTexts(const Sequence& items);
  template <typename Sequence>
  static std::string FormatNumbers(const Sequence& values);

  CAPIService& Service() const;
  WebApiError DoGetGraphableVarInfo(std::list<std::string>& results);

  std::map<ApiCommand, std::string> m_CmdNames;
  hbt::CAbstractDeviceObject* m_pDevice = nullptr;
  CAPIService* m_pService = nullptr;
};

#endif
