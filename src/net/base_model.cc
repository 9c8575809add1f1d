/*
 * Takes the success flag from a server reply.
 */
#include "net/base_model.h"

#include "net/reply_reading.h"

namespace vantrel {

BaseModel::BaseModel(const Value& reply) : status_(readBoolean(reply["success"])) {}

}  // namespace vantrel
