// Every Q1 reply parser over arbitrary bytes: none may read past the buffer,
// crash, or accept a field that is not a finite number within the limit.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Q1Commands.h"
#include "Q1Replies.h"

namespace {

void CheckField(double value) {
  if (!std::isfinite(value) || std::fabs(value) > q1::kFieldLimit) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of exactly size bytes, so that any read past the end is caught.
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const char* p = bytes.data();

  q1::Status status;
  if (q1::ParseStatus(p, size, &status)) {
    CheckField(status.inputVoltage);
    CheckField(status.inputFaultVoltage);
    CheckField(status.outputVoltage);
    CheckField(status.inputFrequency);
    CheckField(status.batteryVoltage);
    CheckField(status.temperature);
    if (status.load < 0 || status.load > q1::kFieldLimit || status.bits > 0xff) std::abort();
  }
  std::string expanded;
  if (q1::ExpandQjnStatus(p, size, &expanded)) {
    if (expanded.size() != q1::kStatusLength) std::abort();
    q1::ParseStatus(expanded.data(), expanded.size(), &status);
  }
  q1::LooksLikeStatus(p, size);

  q1::Rating rating;
  if (q1::ParseRating(p, size, &rating)) {
    CheckField(rating.voltage);
    CheckField(rating.batteryVoltage);
    CheckField(rating.frequency);
    if (rating.current < 0) std::abort();
  }
  q1::Identity identity;
  if (q1::ParseIdentity(p, size, &identity)) {
    if (identity.model.size() > 10 || identity.version.size() > 10) std::abort();
  }
  q1::ExtraStatus extra;
  if (q1::ParseExtraStatus(p, size, &extra)) CheckField(extra.batteryCharge);

  // The command texts for delays taken from the input.
  if (size >= 9) {
    int delay, minutes;
    __builtin_memcpy(&delay, p + 1, sizeof delay);
    __builtin_memcpy(&minutes, p + 5, sizeof minutes);
    const bool qjn = p[0] & 1;
    for (const auto& text :
         {q1::ShutdownCommand(qjn, delay), q1::RestartCommand(qjn, delay, minutes)}) {
      if (text && text->size() > 9) std::abort();
    }
  }
  return 0;
}
