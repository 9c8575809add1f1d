#pragma once

#include <optional>
#include <string>

#include "platform/value.h"

namespace vantrel {

// What an update reply leaves for the page that asked: its update notes and whether the update
// is forced.
struct UpdateNotes {
  // The elements of "content" joined with ";\n" (texts as they are, other values rendered);
  // nothing when "content" is not an array.
  std::optional<std::string> text;
  // "hasForce"; absent reads as false.
  bool hasForce = false;

  // Whether there is something to tell: "content" was an array and its joined text is not empty.
  bool hasNotes() const { return text && !text->empty(); }
};

// Applies a "getUpInfo" reply to the settings, as the update check does:
//  - nothing when the reply's success flag reads false;
//  - "NeedUpdate" becomes true when the reply's "ver" is greater than the request version (an
//    equal or smaller one leaves it as it is);
//  - with "info" (an object): "OpenAdsPage" takes the value of "isOpen" (absent reads as false),
//    and "OpenNotification" is posted when it turns from false to true.
// Returns the update notes when the reply has "info", nothing otherwise. Main queue (the
// notification's observers are pages).
std::optional<UpdateNotes> applyUpdateReply(const Value& reply);

}  // namespace vantrel
