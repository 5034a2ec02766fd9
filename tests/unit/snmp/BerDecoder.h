// A tiny BER reader for the tests, written from X.690 apart from the
// encoder: it accepts short and long length forms, and reads INTEGER as
// two's complement of any width up to 64 bits, so it checks what the
// encoder wrote rather than echoing it.
#ifndef QUELLOR_TESTS_UNIT_SNMP_BERDECODER_H
#define QUELLOR_TESTS_UNIT_SNMP_BERDECODER_H

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace snmp_test {

using Bytes = std::vector<std::uint8_t>;

// One tag-length-value item; content holds only the value bytes, because the length has already
// been consumed.
struct Tlv {
  std::uint8_t tag = 0;
  Bytes content;
};

// Reads consecutive items from its own copy of the bytes, advancing m_pos, and throws
// std::runtime_error on any malformed input.
class BerReader {
 public:
  explicit BerReader(Bytes bytes) : m_bytes(std::move(bytes)) {}

  bool AtEnd() const { return m_pos == m_bytes.size(); }

  // The tag is a single byte; a length byte below 0x80 is the length itself, otherwise its low
  // seven bits count 1 to 4 following bytes, e.g. 82 01 2c gives 300, while a bare 0x80 is
  // rejected.
  Tlv Next() {
    Tlv item;
    item.tag = Byte();
    std::size_t length = Byte();
    if (length & 0x80) {
      std::size_t count = length & 0x7f;
      if (count == 0 || count > 4) throw std::runtime_error("bad length form");
      length = 0;
      for (std::size_t i = 0; i < count; ++i) length = (length << 8) | Byte();
    }
    // Comparing against the bytes left, rather than m_pos + length, cannot overflow for a large
    // long-form length.
    if (length > m_bytes.size() - m_pos) throw std::runtime_error("length beyond the data");
    item.content.assign(m_bytes.begin() + static_cast<long>(m_pos),
                        m_bytes.begin() + static_cast<long>(m_pos + length));
    m_pos += length;
    return item;
  }

  Tlv Expect(std::uint8_t tag) {
    Tlv item = Next();
    if (item.tag != tag) throw std::runtime_error("unexpected tag " + std::to_string(item.tag));
    return item;
  }

 private:
  std::uint8_t Byte() {
    if (m_pos >= m_bytes.size()) throw std::runtime_error("read past the end");
    return m_bytes[m_pos++];
  }

  Bytes m_bytes;
  std::size_t m_pos = 0;
};

// Starts from all ones when the first byte's top bit is set and shifts through uint64_t; for ff
// 7f, -1 stays -1 after ff, then becomes -129 after 7f.
inline std::int64_t SignedValue(const Bytes& content) {
  if (content.empty() || content.size() > 8) throw std::runtime_error("bad integer size");
  std::int64_t value = (content[0] & 0x80) ? -1 : 0;
  for (std::uint8_t byte : content) value = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(value) << 8) | byte);
  return value;
}

// True when the content is the shortest two's-complement form.
inline bool IsMinimal(const Bytes& content) {
  // A single byte is always minimal, and an empty content is not.
  if (content.size() < 2) return !content.empty();
  bool nextHigh = (content[1] & 0x80) != 0;
  // A leading 00 before a clear top bit, or ff before a set one, is redundant: 00 80 (128) is
  // minimal, 00 7f is not.
  return !((content[0] == 0x00 && !nextHigh) || (content[0] == 0xff && nextHigh));
}

// The full dotted sub-identifiers (the first byte stands for 1.3).
inline std::vector<std::uint64_t> ObjectId(const Bytes& content) {
  if (content.empty()) throw std::runtime_error("empty identifier");
  // The first byte holds two arcs as 40 * first + second, so 0x2b (43) gives 1 and 3.
  std::vector<std::uint64_t> arcs{content[0] / 40u, content[0] % 40u};
  std::uint64_t value = 0;
  bool open = false;
  for (std::size_t i = 1; i < content.size(); ++i) {
    // Each later byte adds seven bits, and a clear top bit ends the arc, e.g. 82 37 gives 2 * 128
    // + 55 = 311.
    value = (value << 7) | (content[i] & 0x7f);
    open = (content[i] & 0x80) != 0;
    if (!open) {
      arcs.push_back(value);
      value = 0;
    }
  }
  // A last byte with its continuation bit set leaves an arc unfinished.
  if (open) throw std::runtime_error("identifier cut short");
  return arcs;
}

inline std::string Dotted(const std::vector<std::uint64_t>& arcs) {
  std::string text;
  for (std::uint64_t arc : arcs) text += (text.empty() ? "" : ".") + std::to_string(arc);
  return text;
}

inline std::string Text(const Bytes& content) { return std::string(content.begin(), content.end()); }

// One decoded variable binding.
struct Binding {
  std::string name;
  std::uint8_t tag = 0;
  std::int64_t number = 0;
  std::string text;
};

// One decoded SNMPv1 trap message.
struct TrapMessage {
  std::int64_t version = -1;
  std::string community;
  std::string enterprise;
  std::string agent;
  std::int64_t generic = -1;
  std::int64_t specific = -1;
  std::int64_t ticks = -1;
  std::vector<Binding> bindings;
};

// Follows the SNMPv1 trap layout: a SEQUENCE holding version, community and a Trap-PDU with
// enterprise, agent address, generic and specific codes, time stamp and the binding list; trailing
// bytes at any level throw.
inline TrapMessage DecodeTrap(const Bytes& datagram) {
  BerReader outer(datagram);
  Tlv message = outer.Expect(0x30);
  if (!outer.AtEnd()) throw std::runtime_error("bytes after the message");
  BerReader fields(message.content);
  TrapMessage trap;
  trap.version = SignedValue(fields.Expect(0x02).content);
  trap.community = Text(fields.Expect(0x04).content);
  BerReader pdu(fields.Expect(0xa4).content);
  if (!fields.AtEnd()) throw std::runtime_error("bytes after the PDU");
  trap.enterprise = Dotted(ObjectId(pdu.Expect(0x06).content));
  Bytes agent = pdu.Expect(0x40).content;
  if (agent.size() != 4) throw std::runtime_error("agent address size");
  trap.agent = std::to_string(agent[0]) + "." + std::to_string(agent[1]) + "." +
               std::to_string(agent[2]) + "." + std::to_string(agent[3]);
  trap.generic = SignedValue(pdu.Expect(0x02).content);
  trap.specific = SignedValue(pdu.Expect(0x02).content);
  trap.ticks = SignedValue(pdu.Expect(0x43).content);
  BerReader list(pdu.Expect(0x30).content);
  if (!pdu.AtEnd()) throw std::runtime_error("bytes after the bindings");
  while (!list.AtEnd()) {
    BerReader pair(list.Expect(0x30).content);
    Binding binding;
    binding.name = Dotted(ObjectId(pair.Expect(0x06).content));
    Tlv value = pair.Next();
    binding.tag = value.tag;
    // Values with other tags keep only their tag, with number 0 and text empty.
    if (value.tag == 0x02 || value.tag == 0x43) binding.number = SignedValue(value.content);
    if (value.tag == 0x04) binding.text = Text(value.content);
    if (value.tag == 0x06) binding.text = Dotted(ObjectId(value.content));
    if (!pair.AtEnd()) throw std::runtime_error("bytes after a binding");
    trap.bindings.push_back(binding);
  }
  return trap;
}

}  // namespace snmp_test

#endif
