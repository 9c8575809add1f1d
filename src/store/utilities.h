#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/color.h"
#include "platform/image.h"

namespace vantrel {

// Small services several pages share: a colour image, duration text, the request signature's
// digest text and opening addresses, the store's pages included. Class-level operations only,
// called on the main queue.
class Utilities {
 public:
  Utilities() = delete;

  // A drawn image of 1 x 1 pixel at scale 1, filled with the colour (alpha kept).
  static Image imageWithColor(const Color& color);
  // "HH:MM:SS" of a duration in seconds: hours not wrapped (and possibly more digits), each part
  // at least two digits. Negative durations count as 0 for minutes and seconds; the hours are the
  // quotient truncated toward zero.
  static std::string stringByTime(double seconds);
  // The middle 16 of the 32 lowercase hexadecimal digits of the MD5 digest of the text's UTF-8
  // bytes up to a first zero byte; nothing counts as the empty text.
  static std::string md5Str(std::optional<std::string_view> text);
  // Opens the address when some application can open it: on platform version 10 and later with
  // the opening call that takes options, before that with the plain one. Text that is not an
  // address is ignored.
  static void customOpenUrl(const std::string& url);
  // Opens the application's page in the store.
  static void openAppStoreForUpdate();
  // Opens the store's page for rating the application: the review page before platform version
  // 11, the application's page from 11 on.
  static void openAppStoreForStar();

  // The store's addresses for the configured store host and identifier.
  static std::string appStorePageAddress();
  static std::string appStoreReviewAddress();
};

}  // namespace vantrel
