/*
 * Offers stateless helpers that make a one-pixel image from a colour, a clock text from seconds
 * and a short digest from a text, and that open addresses. Numeric input passes through channel or
 * saturatingTruncate first, because converting a NaN or out-of-range double directly to an integer
 * is undefined. The store functions build an address from the configuration and hand it to
 * customOpenUrl, which silently does nothing when the text is not an address or the application
 * cannot open it.
 */
#include "store/utilities.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "platform/address.h"
#include "platform/application.h"
#include "platform/crypto.h"
#include "platform/device.h"
#include "platform/platform.h"

namespace vantrel {

namespace {

// Maps 0 to 1 onto 0 to 255, rounding to nearest: 0.592 gives 150.96 and so 151. The negated test
// also sends NaN to 0.
std::uint32_t channel(double component) {
  if (!(component > 0)) return 0;
  if (component >= 1) return 255;
  return static_cast<std::uint32_t>(std::lround(component * 255));
}

// Converts like the phone's processor: out-of-range values saturate, NaN gives 0.
template <typename Integer>
Integer saturatingTruncate(double x) {
  if (std::isnan(x)) return 0;
  constexpr auto lowest = static_cast<double>(std::numeric_limits<Integer>::min());
  // For 64 bits the maximum rounds up to 2^63 as a double, which the integer cannot hold, so the
  // test below must include equality.
  constexpr auto highest = static_cast<double>(std::numeric_limits<Integer>::max());
  if (x <= lowest) return std::numeric_limits<Integer>::min();
  if (x >= highest) return std::numeric_limits<Integer>::max();
  return static_cast<Integer>(x);
}

}  // namespace

Image Utilities::imageWithColor(const Color& color) {
  Image image;
  image.pixelWidth = 1;
  image.pixelHeight = 1;
  image.scale = 1;
  // One 32-bit pixel with alpha in the top byte, then red, green and blue: opaque red is
  // 0xFFFF0000.
  image.pixels = {channel(color.alpha) << 24 | channel(color.red) << 16 |
                  channel(color.green) << 8 | channel(color.blue)};
  return image;
}

std::string Utilities::stringByTime(double seconds) {
  const auto hours = saturatingTruncate<std::int32_t>(seconds / 3600);
  const std::int64_t whole = std::max<std::int64_t>(0, saturatingTruncate<std::int64_t>(seconds));
  // What is left after the full hours, so 3725 seconds leave 125 and give "01:02:05". Hours do not
  // wrap at 24: 90000 seconds give "25:00:00".
  const std::int64_t rest = whole % 3600;
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", hours, static_cast<int>(rest / 60),
                static_cast<int>(rest % 60));
  return text;
}

std::string Utilities::md5Str(std::optional<std::string_view> text) {
  std::string_view bytes = text.value_or(std::string_view());
  // Hashes only what comes before the first NUL. Without one, find returns npos and substr keeps
  // the whole text. A missing text hashes like an empty one.
  bytes = bytes.substr(0, bytes.find('\0'));
  // The middle half of the 32 digits: those of the middle 8 bytes.
  return hexDigits(std::string_view(md5Digest(bytes)).substr(4, 8));
}

void Utilities::customOpenUrl(const std::string& url) {
  if (!isAddress(url)) return;
  Application& application = platform().application();
  if (!application.canOpenURL(url)) return;
  if (platformVersion(platform().device()) >= 10.0)
    application.openURLWithOptions(url);
  else
    application.openURL(url);
}

std::string Utilities::appStorePageAddress() {
  const AppConfig& config = platform().config();
  return "http://" + config.storeHost + "/app/id" + config.storeIdentifier;
}

std::string Utilities::appStoreReviewAddress() {
  const AppConfig& config = platform().config();
  return "itms-apps://" + config.storeHost +
         "/WebObjects/MZStore.woa/wa/viewContentsUserReviews?id=" + config.storeIdentifier +
         "&onlyLatestVersion=true&pageNumber=0&sortOrdering=1&type=Purple+Software";
}

void Utilities::openAppStoreForUpdate() {
  customOpenUrl(appStorePageAddress());
}

void Utilities::openAppStoreForStar() {
  if (platformVersion(platform().device()) >= 11.0)
    openAppStoreForUpdate();
  else
    customOpenUrl(appStoreReviewAddress());
}

}  // namespace vantrel
