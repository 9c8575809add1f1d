#pragma once

#include <cstdint>
#include <utility>

#include "net/base_model.h"

namespace vantrel {

// The reply of "getUpInfo": the update information and the server's version.
class UptData : public BaseModel {
 public:
  UptData() = default;
  // Reads the base's members, then "info" when it is a JSON object (null otherwise) and "ver" by
  // the integer rule.
  explicit UptData(const Value& reply);

  // A dictionary, or null.
  const Value& info() const { return info_; }
  void setInfo(Value info) { info_ = std::move(info); }
  std::int32_t version() const { return version_; }
  void setVersion(std::int32_t version) { version_ = version; }

 private:
  Value info_;
  std::int32_t version_ = 0;
};

}  // namespace vantrel
