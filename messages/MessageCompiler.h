// Compiles message texts written in the message-compiler source syntax into
// the binary message table that the daemon reads as "messages".
//
// Source: ";" comment lines; header statements (LanguageNames=(...),
// SeverityNames=(...), FacilityNames=(...), MessageIdTypedef=..., OutputBase=...);
// then messages, each with MessageId=, Severity=, Facility=, optional
// SymbolicName=, and one or more "Language=name" text blocks ended by a line
// holding only ".". The code is severity << 30 | facility << 16 | id.
// Every message names its id, severity and facility: tools differ in what
// they assume when one is left out. Line ends may be LF or CR LF.
//
// Table (little-endian): u32 block count; per run of consecutive codes a
// 12-byte block (lowest code, highest code, offset of its first entry); per
// code an entry: u16 length, u16 flags (0: 8-bit text), the text with CR LF
// line ends, a zero byte, zero-padded to a multiple of 4 bytes.
#ifndef QUELLOR_MESSAGES_MESSAGECOMPILER_H
#define QUELLOR_MESSAGES_MESSAGECOMPILER_H

#include <cstdint>
#include <map>
#include <string>

namespace qlrmc {

// Code -> text with CR LF line ends.
typedef std::map<std::uint32_t, std::string> MessageTexts;

// Parses the source. The texts of the language named (empty: the first one
// the source declares) are taken. On failure *error names the line.
bool ParseMessageSource(const std::string& source, const std::string& language,
                        MessageTexts* texts, std::string* error);

// The binary table of the texts, or false (with *error) when a text is too
// long for an entry.
bool BuildMessageTable(const MessageTexts& texts, std::string* table, std::string* error);

}  // namespace qlrmc

#endif
