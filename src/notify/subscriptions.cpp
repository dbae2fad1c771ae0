/*
 * Validates subscriptions and stores them. subscription_fault checks a subscription's location,
 * channel and target before it is kept, using the URL, authority, domain and address checks in the
 * anonymous namespace. list_subscriptions and read_subscription map result rows through read_row.
 * add_subscription locks the audit chain and remove_subscription reads the stored row; each then
 * changes the table and writes an audit entry built by subscription_change, all inside one
 * transaction, so the change and its audit row commit or fail together.
 */
#include "notify/subscriptions.hpp"

#include <algorithm>
#include <cctype>
#include <string>

#include "audit/times.hpp"
#include "notify/sql.hpp"

namespace zu::notify {

namespace {

// Limits counted in bytes: kMaxTarget for a webhook URL, kMaxAddress for an email address and
// kMaxLocation for a location. A multi-byte UTF-8 name therefore reaches kMaxLocation sooner than
// its character count suggests.
constexpr std::size_t kMaxTarget = 2000;
constexpr std::size_t kMaxAddress = 254;
constexpr std::size_t kMaxLocation = 200;

// True for a space, any other byte up to 0x20 (tab, newline, NUL and so on) or DEL. Bytes of 0x80
// and above pass, so UTF-8 text is accepted.
bool has_blank_or_control(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7F;
  });
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  return std::equal(prefix.begin(), prefix.end(), text.begin(),
                    [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

// False for the empty text, so a port written as a bare ":" is refused.
bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// host or host:port, the host a name, an IPv4 address or [an IPv6 address].
bool well_formed_authority(std::string_view authority) {
  // Drops any user information up to the last '@', so "user@host:80" is judged as "host:80".
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority;
  std::string_view port;
  // A bracketed IPv6 host: "[::1]:8080" gives host "::1" and port ":8080". "[]" (close at 1) or a
  // missing ']' fails, and anything after ']' must start with ':'.
  if (host.starts_with('[')) {
    const std::size_t close = host.find(']');
    if (close == std::string_view::npos || close == 1) return false;
    port = host.substr(close + 1);
    if (!port.empty() && !port.starts_with(':')) return false;
    host = host.substr(1, close - 1);
    // Only hex digits, ':' and '.' may appear; the address's structure is not checked further.
    if (host.find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos) return false;
  } else {
    // Without brackets the first ':' starts the port, so "example.com:443" splits into
    // "example.com" and ":443". A second colon stays in the port and fails the digit check.
    const std::size_t colon = host.find(':');
    if (colon != std::string_view::npos) {
      port = host.substr(colon);
      host = host.substr(0, colon);
    }
    if (host.empty() || host.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-") !=
                            std::string_view::npos) {
      return false;
    }
  }
  if (port.empty()) return true;
  // Drops the ':'. Allowing at most five digits keeps stoi in range, and the value must not exceed
  // 65535, so ":65536" fails while ":0" passes.
  port.remove_prefix(1);
  return all_digits(port) && port.size() <= 5 && std::stoi(std::string(port)) <= 65535;
}

bool well_formed_url(std::string_view url) {
  // The length and blank checks come first, so every later check sees a URL without spaces or
  // control bytes.
  if (url.size() > kMaxTarget || has_blank_or_control(url)) return false;
  std::string_view rest;
  if (starts_with_ignoring_case(url, "http://")) {
    rest = url.substr(7);
  } else if (starts_with_ignoring_case(url, "https://")) {
    rest = url.substr(8);
  } else {
    return false;
  }
  // These characters are refused anywhere after the scheme.
  if (rest.find_first_of("\"<>\\^`{|}") != std::string_view::npos) return false;
  return well_formed_authority(rest.substr(0, rest.find_first_of("/?#")));
}

bool well_formed_domain(std::string_view domain) {
  if (domain.empty()) return false;
  std::size_t start = 0;
  for (;;) {
    // Splits on each '.'. Every label must hold 1 to 63 letters, digits or hyphens and must not
    // begin or end with a hyphen, so "a..b", a trailing dot and "-a.b" all fail.
    const std::size_t dot = domain.find('.', start);
    const std::string_view label =
        domain.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (label.empty() || label.size() > 63 || label.starts_with('-') || label.ends_with('-') ||
        label.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-") !=
            std::string_view::npos) {
      return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

// local@domain: the local part of RFC 5322's dot-atoms, the domain of host names.
bool well_formed_address(std::string_view address) {
  if (address.size() > kMaxAddress || has_blank_or_control(address)) return false;
  const std::size_t at = address.find('@');
  // Exactly one '@' is allowed: "a@b@c" fails at the second find.
  if (at == std::string_view::npos || address.find('@', at + 1) != std::string_view::npos) return false;
  const std::string_view local = address.substr(0, at);
  if (local.empty() || local.starts_with('.') || local.ends_with('.') || local.find("..") != std::string_view::npos ||
      local.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.!#$%&'*+/=?^_`{|}~-") !=
          std::string_view::npos) {
    return false;
  }
  // A single-label domain such as "localhost" passes, because well_formed_domain doesn't require a
  // dot.
  return well_formed_domain(address.substr(at + 1));
}

// The column order 0 to 5 must match the select statements. The caller checks row.error() once,
// after all six reads, rather than after each one.
Subscription read_row(db::Row& row) {
  return Subscription{.id = row.integer_or_zero(0),
                      .location = row.text_or_empty(1),
                      .channel = row.text_or_empty(2),
                      .target = row.text_or_empty(3),
                      .created_by = row.text_or_empty(4),
                      .created_at = row.text_or_empty(5)};
}

// The target is passed as the entry's label. The encoded record goes in the sixth argument when
// `created` and in the fifth otherwise, with the other left empty.
audit::Entry subscription_change(const audit::Actor& actor, const Subscription& subscription, bool created) {
  std::optional<std::string> record = json::encode(subscription);
  return audit::row_change(actor, "subscription", std::to_string(subscription.id), subscription.target,
                           created ? std::nullopt : record, created ? record : std::nullopt);
}

}  // namespace

std::string subscription_fault(const Subscription& subscription) {
  if (subscription.location.size() > kMaxLocation || has_blank_or_control(subscription.location)) {
    // Locations are names such as "澄屿维保": no control characters, no blanks.
    return "location: at most 200 bytes, without blanks or control characters";
  }
  if (subscription.channel == kWebhook) {
    if (!well_formed_url(subscription.target)) return "target: not an http or https URL with a host";
    return {};
  }
  if (subscription.channel == kEmail) {
    if (!well_formed_address(subscription.target)) return "target: not an email address";
    return {};
  }
  return "channel: neither webhook nor email";
}

db::Result list_subscriptions(db::Pool& db, json::List<Subscription>& out, std::int32_t& total) {
  // `total` counts only the rows that read cleanly, so it can be lower than the number of rows the
  // query returned.
  total = 0;
  db::Result row_error;
  db::Result error = db.query(sql::kSelectSubscriptions, {}, [&](db::Row& row) {
    Subscription item = read_row(row);
    if (row.error()) {
      // Keeps only the first row error and skips that row; later rows are still read.
      if (!row_error) row_error = row.error();
      return;
    }
    json::add_item(out, std::move(item));
    ++total;
  });
  // A query failure takes precedence over the first row error.
  return error ? error : row_error;
}

db::Result read_subscription(db::Executor& db, std::int32_t id, std::optional<Subscription>& out) {
  // Cleared first, so a missing row leaves `out` empty. With several rows the last readable one
  // would win, and row_error would hold the last row error.
  out.reset();
  db::Result row_error;
  db::Result error = db.query(sql::kSelectSubscription, {id}, [&](db::Row& row) {
    Subscription item = read_row(row);
    if (row.error()) {
      row_error = row.error();
      return;
    }
    out = std::move(item);
  });
  return error ? error : row_error;
}

db::Result add_subscription(db::Pool& db, Subscription& subscription, const audit::Actor& actor) {
  // Set before the transaction starts, so they stay on `subscription` even when the transaction
  // fails.
  subscription.created_by = actor.operator_name;
  subscription.created_at = audit::utc_now();
  return db.transaction([&](db::Transaction& tx) -> db::Result {
    // The audit chain is locked before the insert. insert_returning_id fills subscription.id,
    // which the audit entry then uses as its row key.
    if (db::Result error = audit::lock_chain(tx)) return error;
    if (db::Result error = db::insert_returning_id(tx, sql::kInsertSubscription,
                                                   {subscription.location, subscription.channel, subscription.target,
                                                    subscription.created_by, subscription.created_at},
                                                   subscription.id)) {
      return error;
    }
    return audit::record(tx, {subscription_change(actor, subscription, true)});
  });
}

db::Result remove_subscription(db::Pool& db, std::int32_t id, const audit::Actor& actor, bool& found) {
  found = false;
  return db.transaction([&](db::Transaction& tx) -> db::Result {
    std::optional<Subscription> stored;
    // The row is read inside the transaction, so the audit entry records exactly what was deleted.
    if (db::Result error = read_subscription(tx, id, stored)) return error;
    if (!stored) return std::nullopt;
    std::int64_t removed = 0;
    if (db::Result error = tx.exec(sql::kDeleteSubscription, {id}, &removed)) return error;
    if (removed != 1) return std::nullopt;  // removed meanwhile by another request
    // Pending notices of this subscription are marked failed with the reason "subscription
    // removed", in the same transaction as the delete.
    if (db::Result error = tx.exec(sql::kFailPendingOfSubscription, {std::string("subscription removed"), id})) {
      return error;
    }
    // Set only once the row was deleted here. When the row was missing or already gone, the
    // transaction returns success with `found` false and no audit entry.
    found = true;
    return audit::record(tx, {subscription_change(actor, *stored, false)});
  });
}

}  // namespace zu::notify
