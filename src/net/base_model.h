#pragma once

#include "platform/value.h"

namespace vantrel {

// The base of the records built from server replies: the reply's success flag. Records are built
// and read inside a request's completion, on one thread.
class BaseModel {
 public:
  BaseModel() = default;
  // Reads "success" by the boolean rule (net/reply_reading.h); false when the reply is not a JSON
  // object.
  explicit BaseModel(const Value& reply);

  bool status() const { return status_; }
  void setStatus(bool status) { status_ = status; }

 private:
  bool status_ = false;
};

}  // namespace vantrel
