/*
 * Fills the filter-list model from a reply; the lists stay untyped values, so their users must
 * check the type.
 */
#include "net/sar_data.h"

#include "net/reply_reading.h"

namespace vantrel {

SarData::SarData(const Value& reply)
    : BaseModel(reply),
      ads_(reply["ads"]),
      privacys_(reply["privacy"]),
      images_(reply["image"]),
      fonts_(reply["font"]),
      popUps_(reply["popUps"]),
      cookies_(reply["cookies"]),
      sexWebs_(reply["sexWeb"]),
      version_(readInteger(reply["ver"])) {}

}  // namespace vantrel
