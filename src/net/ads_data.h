#pragma once

#include <cstdint>
#include <utility>

#include "net/base_model.h"

namespace vantrel {

// The reply of "listAds": the advertising-domain list and its version.
class AdsData : public BaseModel {
 public:
  AdsData() = default;
  // Reads the base's members, then "list" as received (null when absent or null; its type is not
  // checked) and "ver" by the integer rule.
  explicit AdsData(const Value& reply);

  const Value& list() const { return list_; }
  void setList(Value list) { list_ = std::move(list); }
  std::int32_t version() const { return version_; }
  void setVersion(std::int32_t version) { version_ = version; }

 private:
  Value list_;
  std::int32_t version_ = 0;
};

}  // namespace vantrel
