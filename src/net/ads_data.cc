/*
 * Fills the list and version of a reply's record.
 */
#include "net/ads_data.h"

#include "net/reply_reading.h"

namespace vantrel {

AdsData::AdsData(const Value& reply)
    : BaseModel(reply), list_(reply["list"]), version_(readInteger(reply["ver"])) {}

}  // namespace vantrel
