/*
 * Converts the JSON arguments of notification commands into typed values, or into an error text
 * that the page can be shown. The list readers check entries in order and give up at the first bad
 * one, discarding what they had read, so a caller acts on a whole list or on nothing.
 */
#include "notification_args.h"

#include <limits>

#include "shell/platform.h"

namespace shell::notification {

namespace {

// Points at either the entry itself or its "id" member, so 7 and {"id": 7} go through the same
// range check.
Result<std::uint32_t> read_id(const nlohmann::json& item) {
  const nlohmann::json* id = &item;
  if (item.is_object()) {
    auto member = item.find("id");
    if (member == item.end()) return fail("invalid args `notifications`: an entry has no `id`");
    id = &*member;
  }
  // The sign is tested before the unsigned read, which would turn -1 into a huge number.
  // 4294967295 passes, 4294967296 is refused, and so is 7.0, because it is stored as a float.
  if (!id->is_number_integer() || (*id).get<std::int64_t>() < 0 ||
      (*id).get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
    return fail("invalid args `notifications`: a notification id is not a valid number");
  }
  return static_cast<std::uint32_t>(id->get<std::uint64_t>());
}

}  // namespace

Result<std::string> read_text(const nlohmann::json& args, const char* name) {
  auto member = args.find(name);
  if (member == args.end() || !member->is_string()) {
    return fail(std::string("invalid args `") + name + "`: expected a string");
  }
  auto text = member->get<std::string>();
  // The text later goes into a D-Bus string, which must be UTF-8.
  if (!is_valid_utf8(text)) return fail(std::string("invalid args `") + name + "`: not UTF-8");
  return text;
}

Result<NotificationContent> read_notification(const nlohmann::json& options) {
  if (!options.is_object()) return fail("invalid notification: expected an object");
  // Tested before the title, so an entry with both problems reports the schedule.
  if (auto schedule = options.find("schedule"); schedule != options.end() && !schedule->is_null()) {
    return fail(SCHEDULE_UNSUPPORTED_TEXT);
  }
  auto title = read_text(options, "title");
  if (!title) return std::unexpected(title.error());
  NotificationContent content{*title, ""};
  // A missing or null body leaves the text empty, but a body of another type, such as 5, is an
  // error.
  if (auto body = options.find("body"); body != options.end() && !body->is_null()) {
    auto text = read_text(options, "body");
    if (!text) return std::unexpected(text.error());
    content.body = *text;
  }
  return content;
}

Result<std::vector<NotificationContent>> read_batch(const nlohmann::json& args) {
  auto list = args.find("notifications");
  if (list == args.end() || !list->is_array()) {
    return fail("invalid args `notifications`: expected a list");
  }
  // An empty list is valid and gives an empty batch.
  std::vector<NotificationContent> batch;
  for (const auto& options : *list) {
    auto content = read_notification(options);
    if (!content) return std::unexpected(content.error());
    batch.push_back(std::move(*content));
  }
  return batch;
}

Result<std::vector<std::uint32_t>> read_notification_ids(const nlohmann::json& args) {
  auto list = args.find("notifications");
  if (list == args.end() || !list->is_array()) {
    return fail("invalid args `notifications`: expected a list");
  }
  // Order and duplicates are kept; the caller has to cope with a repeated id.
  std::vector<std::uint32_t> ids;
  for (const auto& item : *list) {
    auto id = read_id(item);
    if (!id) return std::unexpected(id.error());
    ids.push_back(*id);
  }
  return ids;
}

}  // namespace shell::notification
