/*
 * Lists serial device paths by expanding glob patterns, merging the matches, sorting them in
 * natural order and removing repeats. CachedPortList wraps any finder and, under a mutex, keeps
 * its first non-empty answer.
 */
#include "PortList.h"

#include <glob.h>

#include <algorithm>
#include <cctype>
#include <utility>

namespace hbt {
namespace serial {

namespace {

// Orders names by their text, except that runs of digits compare by value.
bool NaturalLess(const std::string& a, const std::string& b) {
  std::size_t i = 0;
  std::size_t j = 0;
  // Walks both strings in step, comparing runs of digits as numbers and other characters by byte.
  while (i < a.size() && j < b.size()) {
    const bool digitA = std::isdigit(static_cast<unsigned char>(a[i])) != 0;
    const bool digitB = std::isdigit(static_cast<unsigned char>(b[j])) != 0;
    if (digitA && digitB) {
      std::size_t endA = i;
      std::size_t endB = j;
      while (endA < a.size() && std::isdigit(static_cast<unsigned char>(a[endA]))) ++endA;
      while (endB < b.size() && std::isdigit(static_cast<unsigned char>(b[endB]))) ++endB;
      // Compare without leading zeros: the longer number is larger.
      std::size_t startA = i;
      std::size_t startB = j;
      while (startA + 1 < endA && a[startA] == '0') ++startA;
      while (startB + 1 < endB && b[startB] == '0') ++startB;
      const std::size_t lengthA = endA - startA;
      const std::size_t lengthB = endB - startB;
      // For example, "ttyS2" against "ttyS10" gives lengths 1 and 2, so ttyS2 sorts first.
      if (lengthA != lengthB) return lengthA < lengthB;
      const int order = a.compare(startA, lengthA, b, startB, lengthB);
      if (order != 0) return order < 0;
      i = endA;
      j = endB;
      continue;
    }
    if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
    ++i;
    ++j;
  }
  // A shorter remainder sorts first. Equal remainders fall back to plain comparison, so "ttyS01"
  // and "ttyS1" still get a strict order, with "ttyS01" first.
  if ((a.size() - i) != (b.size() - j)) return (a.size() - i) < (b.size() - j);
  return a < b;
}

void AppendMatches(const std::string& pattern, std::vector<std::string>& out) {
  glob_t matches = {};
  // No sorting is done here because FindSerialPorts sorts afterwards. A pattern with no match adds
  // nothing.
  if (glob(pattern.c_str(), GLOB_NOSORT, nullptr, &matches) == 0) {
    for (std::size_t i = 0; i < matches.gl_pathc; ++i) out.emplace_back(matches.gl_pathv[i]);
  }
  globfree(&matches);
}

}  // namespace

const std::vector<std::string>& LinuxSerialPortPatterns() {
  static const std::vector<std::string> patterns = {"/dev/ttyS*", "/dev/ttyUSB*",
                                                     "/dev/ttyACM*"};
  return patterns;
}

StringList FindSerialPorts(const std::vector<std::string>& patterns) {
  std::vector<std::string> paths;
  for (const std::string& pattern : patterns) AppendMatches(pattern, paths);
  std::sort(paths.begin(), paths.end(), NaturalLess);
  // Sorting places identical paths next to each other, so unique drops the repeats left by
  // overlapping patterns.
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  return StringList(paths.begin(), paths.end());
}

CachedPortList::CachedPortList(Finder finder) : m_finder(std::move(finder)) {}

const StringList& CachedPortList::Get() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // An empty answer is not kept, so the finder runs again on the next Get.
  if (m_ports.empty()) m_ports = m_finder();
  return m_ports;
}

}  // namespace serial
}  // namespace hbt
