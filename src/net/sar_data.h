#pragma once

#include <cstdint>
#include <utility>

#include "net/base_model.h"

namespace vantrel {

// The reply of "listAafari": the seven browser filter lists, in the order of the category
// catalogue (advertising, privacy, images, fonts, pop-ups, cookies, adult sites), and a version.
class SarData : public BaseModel {
 public:
  SarData() = default;
  // Reads the base's members, then each list as received from its reply member ("ads",
  // "privacy", "image", "font", "popUps", "cookies", "sexWeb"; null when absent or null, the type
  // not checked) and "ver" by the integer rule.
  explicit SarData(const Value& reply);

  const Value& ads() const { return ads_; }
  void setAds(Value ads) { ads_ = std::move(ads); }
  const Value& privacys() const { return privacys_; }
  void setPrivacys(Value privacys) { privacys_ = std::move(privacys); }
  const Value& images() const { return images_; }
  void setImages(Value images) { images_ = std::move(images); }
  const Value& fonts() const { return fonts_; }
  void setFonts(Value fonts) { fonts_ = std::move(fonts); }
  const Value& popUps() const { return popUps_; }
  void setPopUps(Value popUps) { popUps_ = std::move(popUps); }
  const Value& cookies() const { return cookies_; }
  void setCookies(Value cookies) { cookies_ = std::move(cookies); }
  const Value& sexWebs() const { return sexWebs_; }
  void setSexWebs(Value sexWebs) { sexWebs_ = std::move(sexWebs); }
  std::int32_t version() const { return version_; }
  void setVersion(std::int32_t version) { version_ = version; }

 private:
  Value ads_;
  Value privacys_;
  Value images_;
  Value fonts_;
  Value popUps_;
  Value cookies_;
  Value sexWebs_;
  std::int32_t version_ = 0;
};

}  // namespace vantrel
