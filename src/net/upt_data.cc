/*
 * Fills the update model from a reply, putting null in place of update information that is not a
 * dictionary.
 */
#include "net/upt_data.h"

#include "net/reply_reading.h"

namespace vantrel {

namespace {
Value objectOrNothing(const Value& member) {
  return member.isDictionary() ? member : Value();
}
}  // namespace

UptData::UptData(const Value& reply)
    : BaseModel(reply),
      info_(objectOrNothing(reply["info"])),
      version_(readInteger(reply["ver"])) {}

}  // namespace vantrel
