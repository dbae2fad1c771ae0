#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "audit/trail.hpp"
#include "db/listing.hpp"
#include "db/pool.hpp"
#include "db/query.hpp"
#include "session/records.hpp"
#include "session/roles.hpp"

namespace zu::session {

// The account columns of kSelectUserByName, in that order (kSelectAllUsers
// starts with the same seven).
UserAccount read_account_columns(db::Row& row);

// Reads the user row named `username` into `out` (Userid stays 0, State empty;
// an empty location reads as the own maintenance team). No row leaves `out`
// empty with no error: callers tell that case by the empty Username.
db::Result read_user(db::Pool& db, const std::string& username, UserAccount& out);

// Replaces a user's stored password by its hash.
db::Result store_password_hash(db::Pool& db, const std::string& username, const std::string& hash);

// Inserts an account with a hashed password and records it in the audit
// trail, in one transaction: by `operator_name` ("cli" for --add-user,
// "system" for the first administrator) under `action`.
db::Result add_user(db::Pool& db, const UserAccount& user, const std::string& operator_name, const std::string& action);

// The account listing: its definition, and its filter for a name contained.
const db::ListingSpec& user_listing_spec();
db::Filter user_listing_filter(const std::string& name_like);

// Page `index` of `count` accounts whose name contains `name_like`, by
// identifier (the listing's statements printed); the total of the filter.
// Passwords are not read.
std::int32_t read_user_page(db::Pool& db, const std::string& name_like, std::int32_t index, std::int32_t count,
                            json::List<UserAccount>& out);

// Every account (Userid 0), in no particular order. A failed select gives no
// accounts and its error; otherwise the error is that of the last row read
// (unreadable rows are logged and skipped).
db::Result read_all_users(db::Pool& db, std::vector<UserAccount>& out);

// The identifiers of the accounts named exactly `username`; a row that
// can't be read fails like the select.
db::Result account_ids_named(db::Executor& db, const std::string& username, std::vector<std::int32_t>& ids);

// What an account write stores besides the password (state is always empty,
// the department id 0).
struct AccountFields {
  std::string username;
  std::string role_name;
  std::int32_t role_id = 0;
  std::string department;
  std::string location;
};

enum class AccountChange { Add, Edit, Delete };

// The writes of account administration, each statement printed before it
// runs, in one transaction with the change's row in the audit trail (by
// `actor`; the records hold no password, only whether the change set one).
// `id` names the account to edit or delete. An edit with an empty hash keeps
// the stored password.
db::Result change_account(db::Pool& db, AccountChange change, std::int32_t id, const AccountFields& fields,
                          const std::string& hash, const audit::Actor& actor);

// Number of rows in table `user`.
db::Result count_users(db::Pool& db, std::int32_t& out);

// The role id of a role text: administrator 1, ordinary user 2, anything else 3.
std::int32_t role_id_for(const std::string& role_name);

}  // namespace zu::session
