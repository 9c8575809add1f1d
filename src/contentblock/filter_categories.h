#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "net/sar_data.h"

namespace vantrel {

// One filter category of the browser content blocker. Its index is its position in every
// per-category list: the switch states, the switch-on counters, the page's rows, the rule
// resources and the server's lists.
struct FilterCategory {
  std::size_t index;
  std::string_view ruleResource;                // a resource of type kRuleResourceType
  std::string_view replyKey;                    // the member of the "listAafari" reply
  const Value& (SarData::*serverList)() const;  // the record's field read from that member
  std::string_view groupKey;                    // the key of the list in "ContentBlockerList"
  std::string_view icon;                        // image resource
  std::string_view titleKey;                    // localized string keys
  std::string_view detailKey;
};

inline constexpr std::string_view kRuleResourceType = "json";
inline constexpr std::size_t kFilterCategoryCount = 7;

// Advertising, privacy, images, fonts, pop-ups, cookies, adult sites.
inline constexpr std::array<FilterCategory, kFilterCategoryCount> kFilterCategories = {{
    {0, "AdsBlockList", "ads", &SarData::ads, "ads", "SafariIcon01", "SABC_NO1", "SABC_NO2"},
    {1, "PrivacyProList", "privacy", &SarData::privacys, "privacys", "SafariIcon02", "SABC_NO3",
     "SABC_NO4"},
    {2, "ImageBlockList", "image", &SarData::images, "images", "SafariIcon03", "SABC_NO5",
     "SABC_NO6"},
    {3, "FontBlockList", "font", &SarData::fonts, "fonts", "SafariIcon04", "SABC_NO7", "SABC_NO8"},
    {4, "PopupBlockList", "popUps", &SarData::popUps, "popUps", "SafariIcon05", "SABC_NO9",
     "SABC_NO10"},
    {5, "CookieBlockList", "cookies", &SarData::cookies, "cookies", "SafariIcon06", "SABC_NO11",
     "SABC_NO12"},
    {6, "SexBlockList", "sexWeb", &SarData::sexWebs, "sexWebs", "SafariIcon07", "SABC_NO13",
     "SABC_NO14"},
}};

static_assert(
    [] {
      for (std::size_t i = 0; i < kFilterCategories.size(); ++i)
        if (kFilterCategories[i].index != i) return false;
      return true;
    }(),
    "a category's index is its position in the catalogue");

}  // namespace vantrel
