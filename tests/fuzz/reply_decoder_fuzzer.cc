// The decoding of a server reply, from the body to the records: Base64, deciphering, JSON and the
// reading rules of every record. The first byte chooses how much of the chain the rest reaches:
//   0  the body as it is
//   1  the Base64 text of the rest, which deciphers only by chance
//   2  the Base64 text of the rest enciphered under the payload key, which reaches the JSON reader
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "net/ads_data.h"
#include "net/base_model.h"
#include "net/envelope.h"
#include "net/reply_reading.h"
#include "net/sar_data.h"
#include "net/upt_data.h"
#include "platform/crypto.h"
#include "platform/json.h"

using vantrel::fuzz::require;

namespace {

constexpr std::string_view kPayloadKey = "FuzzPayloadKey16";

// Reads every record from the reply, the way the callers do, and every member by every rule.
void readRecords(const vantrel::Value& reply) {
  const vantrel::BaseModel base(reply);
  const vantrel::AdsData ads(reply);
  const vantrel::SarData lists(reply);
  const vantrel::UptData update(reply);
  require(base.status() == ads.status() && ads.status() == lists.status() &&
              lists.status() == update.status(),
          "every record reads \"success\" alike");
  require(ads.version() == lists.version() && lists.version() == update.version(),
          "every record reads \"ver\" alike");
  require(update.info().isNull() || update.info().isDictionary(), "info is an object or nothing");
  for (const vantrel::Value* list :
       {&ads.list(), &lists.ads(), &lists.privacys(), &lists.images(), &lists.fonts(),
        &lists.popUps(), &lists.cookies(), &lists.sexWebs()})
    (void)list->asArray();
  if (const vantrel::ValueDictionary* members = reply.asDictionary()) {
    for (const auto& [name, member] : *members) {
      (void)vantrel::readBoolean(member);
      (void)vantrel::readInteger(member);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest = vantrel::fuzz::textOf(data + 1, size - 1);
  std::string body;
  switch (data[0] % 3) {
    case 0:
      body = rest;
      break;
    case 1:
      body = vantrel::base64EncodeLines(rest);
      break;
    default: {
      std::optional<vantrel::Data> cipherText =
          vantrel::aes128EncryptWithKey(vantrel::bytesOf(rest), kPayloadKey);
      if (!cipherText) return 0;
      body = vantrel::base64EncodeLines(*cipherText);
    }
  }
  const std::optional<vantrel::Value> reply = vantrel::decodeReplyBody(body, kPayloadKey);
  if (data[0] % 3 == 2)
    require(reply == vantrel::readJson(rest), "an enciphered reply decodes as its plain JSON");
  if (!reply) return 0;
  require(reply->isArray() || reply->isDictionary(), "a reply is an array or an object");
  readRecords(*reply);
  return 0;
}
