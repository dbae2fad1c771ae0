/*
 * Reads and writes the user table for login, the account listing and account administration. Row
 * readers map fixed column positions into UserAccount, and each query callback keeps the last
 * row's read error, while a failed select's own error takes precedence. Account writes run in one
 * transaction with their audit row: add_user inserts and then looks up the new ID by name, while
 * change_account reads the account's audited form before and after carry_out and records a change
 * only when the two differ. Statements of administration writes and of the listing are printed
 * before they run.
 */
#include "session/users.hpp"

#include "audit/trail.hpp"
#include "base/console.hpp"
#include "base/log.hpp"
#include "db/listing.hpp"
#include "session/sql.hpp"

namespace zu::session {

// Columns 0 to 6 are read by position; read_all_users reads column 7 as the state on top of these,
// so both selects must keep these seven first.
UserAccount read_account_columns(db::Row& row) {
  UserAccount user;
  user.username = row.text_or_empty(0);
  user.password = row.text_or_empty(1);
  user.role_name = row.text_or_empty(2);
  user.role_id = row.integer_or_zero(3);
  user.department = row.text_or_empty(4);
  user.department_id = row.integer_or_zero(5);
  user.location = row.text_or_empty(6);
  return user;
}

db::Result read_user(db::Pool& db, const std::string& username, UserAccount& out) {
  out = UserAccount{};
  db::Result last_row_error;
  db::Result error = db.query(sql::kSelectUserByName, {username}, [&](db::Row& row) {
    UserAccount user = read_account_columns(row);
    // Only the last row's read error is kept: a clean later row forgets it.
    last_row_error = row.error();
    if (last_row_error) log::info("Query Error", *last_row_error);
    if (user.location.empty()) user.location = std::string(kOwnMaintenanceTeam);
    out = std::move(user);
  });
  if (error) {
    log::info("getUserInfo Query Error", *error);
    // On a failed select, a row already copied is discarded, so callers never see a half-read
    // account.
    out = UserAccount{};
    return error;
  }
  return last_row_error;
}

db::Result store_password_hash(db::Pool& db, const std::string& username, const std::string& hash) {
  return db.exec(sql::kUpdatePasswordByName, {hash, username});
}

namespace {

// The audit trail's record of an account: every field but the password.
std::string audited_account(const UserAccount& user, bool password_changed) {
  return json::encode(AuditedAccount{user.user_id, user.username, user.role_name, user.role_id, user.department,
                                     user.department_id, user.state, user.location, password_changed});
}

}  // namespace

db::Result add_user(db::Pool& db, const UserAccount& user, const std::string& operator_name,
                    const std::string& action) {
  return db.transaction([&](db::Transaction& tx) -> db::Result {
    if (db::Result error =
            tx.exec(sql::kInsertUser, {user.username, user.password, user.role_name, user.role_id, user.department,
                                       user.department_id, user.state, user.location})) {
      return error;
    }
    // The ID is found by name inside the same transaction; with several accounts of that name the
    // last one read is taken, and none gives 0.
    std::vector<std::int32_t> ids;
    if (db::Result error = account_ids_named(tx, user.username, ids)) return error;
    UserAccount added = user;
    added.user_id = ids.empty() ? 0 : ids.back();
    // The audit row has no before state and marks the password as set.
    return audit::record(tx, {audit::row_change({operator_name, action}, "user", std::to_string(added.user_id),
                                                user.username, std::nullopt, audited_account(added, true))});
  });
}

db::Result read_all_users(db::Pool& db, std::vector<UserAccount>& out) {
  out.clear();
  db::Result last_row_error;
  db::Result error = db.query(sql::kSelectAllUsers, {}, [&](db::Row& row) {
    UserAccount user = read_account_columns(row);
    user.state = row.text_or_empty(7);
    last_row_error = row.error();
    // An unreadable row is logged and skipped, but its error stays the result unless a later row
    // reads cleanly.
    if (last_row_error) {
      log::info("get_all_user scan Error", *last_row_error);
      return;
    }
    out.push_back(std::move(user));
  });
  if (error) {
    log::info("get_all_user Query Error", *error);
    out.clear();
    return error;
  }
  return last_row_error;
}

namespace {

constexpr db::ListingSpec kUserListing{.log_name = "getUsers",
                                       .table = sql::kUserListTable,
                                       .columns = sql::kUserListColumns,
                                       .order = sql::kUserListOrder,
                                       .print_statements = true};

UserAccount read_listed_user(db::Row& row) {
  UserAccount user;
  user.user_id = row.integer_or_zero(0);
  user.username = row.text_or_empty(1);
  user.role_name = row.text_or_empty(2);
  user.role_id = row.integer_or_zero(3);
  user.department = row.text_or_empty(4);
  user.state = row.text_or_empty(5);
  user.location = row.text_or_empty(6);
  return user;
}

db::Result exec_printed(db::Executor& db, std::string_view statement, const db::Params& params) {
  print_line(statement);
  return db.exec(statement, params);
}

}  // namespace

const db::ListingSpec& user_listing_spec() { return kUserListing; }

db::Filter user_listing_filter(const std::string& name_like) {
  db::Filter filter;
  filter.contains("username", name_like);
  return filter;
}

std::int32_t read_user_page(db::Pool& db, const std::string& name_like, std::int32_t index, std::int32_t count,
                            json::List<UserAccount>& out) {
  return db::read_listing(db, kUserListing, user_listing_filter(name_like), index, count, out, read_listed_user);
}

db::Result account_ids_named(db::Executor& db, const std::string& username, std::vector<std::int32_t>& ids) {
  db::Result row_error;
  const db::Result error = db.query(sql::kSelectUserIdsByName, {username}, [&](db::Row& row) {
    const std::int32_t id = row.integer_or_zero(0);
    // The ID is read before the error check, but only a cleanly read row is kept; the last row
    // error is returned when the select itself succeeded.
    if (row.error()) {
      row_error = row.error();
      return;
    }
    ids.push_back(id);
  });
  return error ? error : row_error;
}

namespace {

db::Result insert_account(db::Executor& db, const AccountFields& f, const std::string& hash, std::int32_t& id) {
  print_line(sql::kInsertUser);
  // The department id and state are always stored as 0 and empty, and the new row's ID is written
  // back into id for the audit read that follows.
  return db::insert_returning_id(
      db, sql::kInsertUser,
      {f.username, hash, f.role_name, f.role_id, f.department, std::int32_t{0}, std::string(), f.location}, id);
}

db::Result update_account(db::Executor& db, std::int32_t id, const AccountFields& f, const std::string& hash) {
  // An empty hash selects the statement without a password column, so an edit without a new
  // password keeps the stored one; the account ID is the last parameter in both statements.
  if (hash.empty()) {
    return exec_printed(
        db, sql::kUpdateUserKeepingPassword,
        {f.username, f.role_name, f.role_id, f.department, std::int32_t{0}, std::string(), f.location, id});
  }
  return exec_printed(
      db, sql::kUpdateUserWithPassword,
      {f.username, hash, f.role_name, f.role_id, f.department, std::int32_t{0}, std::string(), f.location, id});
}

// The account's record as the audit trail keeps it, or nothing when there
// is no such row.
db::Result audited_account_of(db::Executor& db, std::int32_t id, bool password_changed, std::optional<std::string>& out,
                              std::string& username) {
  out.reset();
  db::Result row_error;
  // With several rows of one ID the last one wins; username is overwritten only when a row comes,
  // so a missing row leaves the name from an earlier read.
  const db::Result error = db.query(sql::kSelectAccountById, {id}, [&](db::Row& row) {
    UserAccount user;
    user.user_id = row.integer_or_zero(0);
    user.username = row.text_or_empty(1);
    user.role_name = row.text_or_empty(2);
    user.role_id = row.integer_or_zero(3);
    user.department = row.text_or_empty(4);
    user.department_id = row.integer_or_zero(5);
    user.state = row.text_or_empty(6);
    user.location = row.text_or_empty(7);
    row_error = row.error();
    username = user.username;
    out = audited_account(user, password_changed);
  });
  return error ? error : row_error;
}

db::Result carry_out(db::Executor& tx, AccountChange change, std::int32_t& id, const AccountFields& fields,
                     const std::string& hash) {
  switch (change) {
    case AccountChange::Add: return insert_account(tx, fields, hash, id);
    case AccountChange::Edit: return update_account(tx, id, fields, hash);
    case AccountChange::Delete: return exec_printed(tx, sql::kDeleteUser, {id});
  }
  return std::nullopt;
}

}  // namespace

db::Result change_account(db::Pool& db, AccountChange change, std::int32_t id, const AccountFields& fields,
                          const std::string& hash, const audit::Actor& actor) {
  return db.transaction([&](db::Transaction& tx) -> db::Result {
    // Changes of one account follow one another under the chain's lock.
    if (change != AccountChange::Add) {
      if (db::Result error = audit::lock_chain(tx)) return error;
    }
    std::optional<std::string> before, after;
    std::string username;
    // An add has no row yet: row stays 0 until insert_account fills it, which also skips the
    // before read.
    std::int32_t row = change == AccountChange::Add ? 0 : id;
    if (row != 0) {
      // The before state is read ahead of the write because a delete removes the row it would
      // describe.
      if (db::Result error = audited_account_of(tx, row, false, before, username)) return error;
    }
    if (db::Result error = carry_out(tx, change, row, fields, hash)) return error;
    // A delete leaves after empty, so its audit row has only the before state.
    if (change != AccountChange::Delete) {
      // Example: an edit that only sets a new password changes nothing but password_changed, false
      // before and true after, so the records differ and the change is audited.
      if (db::Result error = audited_account_of(tx, row, !hash.empty(), after, username)) return error;
    }
    if (before == after) return std::nullopt;  // no such account, or nothing changed
    return audit::record(
        tx, {audit::row_change(actor, "user", std::to_string(row), username, std::move(before), std::move(after))});
  });
}

db::Result count_users(db::Pool& db, std::int32_t& out) { return db.query_int(sql::kCountUsers, {}, out); }

std::int32_t role_id_for(const std::string& role_name) {
  if (role_name == kAdministratorRoleName) return kAdministratorRole;
  if (role_name == kOrdinaryUserRoleName) return kOrdinaryUserRole;
  return kOtherRole;
}

}  // namespace zu::session
