/*
 * Turns an update reply into settings, a notification and the notes handed back to the caller. The
 * version is handled before "info" is looked at, so a reply without "info" can still set
 * "NeedUpdate".
 */
#include "shell/update_reply.h"

#include "net/reply_reading.h"
#include "net/upt_data.h"
#include "platform/notification_center.h"
#include "platform/platform.h"
#include "shell/shell_notifications.h"
#include "store/data_manager.h"
#include "store/settings_keys.h"

namespace vantrel {

namespace {

std::optional<std::string> joinedContent(const Value& content) {
  const ValueArray* lines = content.asArray();
  if (!lines) return std::nullopt;
  std::string text;
  // Empty for the first element only, so "a" and "b" give "a;\nb" with no separator at either end.
  const char* separator = "";
  for (const Value& line : *lines) {
    text += separator;
    separator = ";\n";
    if (const std::optional<std::string_view> s = line.asString())
      text += *s;
    else
      text += describe(line);
  }
  return text;
}

}  // namespace

std::optional<UpdateNotes> applyUpdateReply(const Value& reply) {
  const UptData data(reply);
  if (!data.status()) return std::nullopt;

  if (data.version() > DataManager::reqVersion().integerValue())
    DataManager::setData(true, keys::kNeedUpdate);

  const Value& info = data.info();
  if (info.isNull()) return std::nullopt;

  const bool open = readBoolean(info["isOpen"]);
  // Read before the write below, which would hide the change. Posting after the write lets
  // observers read the new value.
  const bool wasOpen = DataManager::getDataWithKey(keys::kOpenAdsPage).boolValue();
  DataManager::setData(open, keys::kOpenAdsPage);
  if (!wasOpen && open) platform().notificationCenter().post(kOpenNotification);

  return UpdateNotes{joinedContent(info["content"]), readBoolean(info["hasForce"])};
}

}  // namespace vantrel
