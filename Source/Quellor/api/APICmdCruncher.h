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

#include "ApiCommand.h"
#include "WebApiError.h"

class CAPICmdCruncher {
 public:
  CAPICmdCruncher();
  ~CAPICmdCruncher();

  CAPICmdCruncher(const CAPICmdCruncher&) = delete;
  CAPICmdCruncher& operator=(const CAPICmdCruncher&) = delete;

  // The command with that name, compared without regard to case;
  // cmdUnknown when there is none.
  ApiCommand GetCmdId(const char* name) const;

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

  static std::string FormatList(const std::list<std::string>& items);
  static std::string FormatList(const std::vector<std::string>& items);
  static std::string FormatList(const std::vector<int>& values);
  static std::string FormatList(const std::list<int>& values);
  static std::string FormatList(const std::vector<double>& values);

  // True when the text starts with "{" and its first group closes at its
  // last character. Balance is not checked: "{a" counts as delimited.
  static bool IsDelimited(const char* text);

  // Encloses the text in one more pair of braces unless depth <= 0, the
  // text is shorter than 2 * depth, or it already starts with depth "{" or
  // ends with depth "}".
  static std::string SetOuterNesting(const char* text, int depth);

 private:
  static std::string FormatText(std::string_view text);
  static bool IsDelimitedText(std::string_view text);
  template <typename Sequence>
  static std::string FormatTexts(const Sequence& items);
  template <typename Sequence>
  static std::string FormatNumbers(const Sequence& values);

  std::map<ApiCommand, std::string> m_CmdNames;
};

#endif
