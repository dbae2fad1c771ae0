// Writes the API reference docs/api/openapi.yaml from the service's own code:
// the paths and handlers of its route table, the keys and kinds of its
// records' field tables, its result codes, session windows and HTTP limits,
// and what the liveness probe and an unknown path really answer.
//
//   openapi_gen --write FILE   (re)writes the document
//   openapi_gen --check FILE   fails when FILE differs from what the code gives
//
// Regenerate after changing a record, a route or a path's words:
//   cmake --build build --target openapi
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "api_paths.hpp"
#include "api_texts.hpp"
#include "app/config.hpp"
#include "app/routes.hpp"
#include "http/server.hpp"
#include "session/registry.hpp"
#include "yaml.hpp"

#ifndef ZU_VERSION
#error "ZU_VERSION must name the service's version"
#endif

namespace zu::openapi {

namespace {

constexpr std::string_view kRegenerate = "cmake --build build --target openapi";

// ---- what the code really answers -------------------------------------------------

// Runs one request through the service's own dispatch, with standard output
// (where the probe prints its line) silenced.
http::Response answer_of(std::string target) {
  const handler::Services services;
  http::Request request;
  request.method = "GET";
  request.target = std::move(target);
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  const int null_device = ::open("/dev/null", O_WRONLY);
  ::dup2(null_device, STDOUT_FILENO);
  http::Response response = app::dispatch(services, request);
  std::fflush(stdout);
  ::dup2(saved, STDOUT_FILENO);
  ::close(null_device);
  ::close(saved);
  return response;
}

Node text_schema_of(const std::string& body) {
  Node schema;
  schema.set("type", "string");
  schema.set("const", body);
  return schema;
}

Node headers_of(const http::Response& response) {
  Node headers;
  for (const auto& [name, value] : response.headers) {
    Node header;
    header.set("description", "Always \"" + value + "\".");
    header.at("schema").set("type", "string");
    header.at("schema").set("const", value);
    headers.set(name, std::move(header));
  }
  return headers;
}

std::vector<std::string> route_problems() {
  std::vector<std::string> problems;
  const auto routes = app::route_table();
  if (routes.size() != kApiPaths.size()) {
    problems.push_back("the route table has " + std::to_string(routes.size()) + " routes, the document table " +
                       std::to_string(kApiPaths.size()));
    return problems;
  }
  for (std::size_t i = 0; i < routes.size(); ++i) {
    const ApiPath& documented = kApiPaths[i];
    const std::string where = "route " + std::to_string(i + 1) + " (" + std::string(routes[i].path) + ")";
    if (routes[i].path != documented.path) {
      problems.push_back(where + " is " + std::string(documented.path) + " in the document table");
    } else if (documented.handler == nullptr ? documented.path != "/test" : routes[i].handle != documented.handler) {
      problems.push_back(where + " is not answered by " + std::string(documented.operation));
    }
  }
  return problems;
}

// ---- the words around the paths ------------------------------------------------------

std::string plural_seconds(std::int64_t n) { return std::to_string(n) + (n == 1 ? " second" : " seconds"); }

std::string info_description() {
  const http::HttpLimits limits;
  const std::int64_t online = session::kRefreshSpan + 1;
  std::ostringstream text;
  text << "The back-end service of the repair planning web application: repair plans and their process "
          "lines, line review, working-day deadlines, temporary work, reference data, user sessions, and "
          "workbook and CSV exports.\n\n"
          "## Requests\n\n"
          "Plain HTTP/1.1; in production a reverse proxy in front of the service ends TLS. Paths match "
          "exactly: no prefixes, no trailing \"/\". Every path accepts any method; the front-end sends POST "
          "with a JSON object as the body (its content type is not looked at), which this document shows.\n\n"
          "A body is read leniently: a key matches its field exactly or else without regard to letter case, "
          "missing keys leave their zero value (empty text, 0, false, no list), unknown keys are ignored, a "
          "value of the wrong kind leaves its field at zero, and a body that is not valid JSON (or not valid "
          "UTF-8) counts as all zero values, which normally fails the session check.\n\n"
          "## Replies\n\n"
          "Every path of this document answers status 200, also for refusals and failures; the result code "
          "`r` (where the reply has one), null or empty values, or an empty body tell them apart, as each "
          "path describes. A JSON reply is one compact JSON text carrying every key of its record in the "
          "order shown, labelled `"
       << http::kDefaultContentType
       << "` (the label the front-end has always been given). A list that holds nothing is null, not [].\n\n"
          "## Sessions\n\n"
          "`/u_zu/login` answers a session identifier `uuid`. Every later request names its operator with "
          "the keys `opuser` (the user name) and `opuser_uuid` (that identifier), except the session paths "
          "and `/u_zu/getMenu`, which say what they take. The operator passes the check while the session "
          "was refreshed less than "
       << plural_seconds(online + 1)
       << " ago; the front-end calls `/u_zu/refreshUser` every few seconds, which revives a session up "
          "to "
       << plural_seconds(session::kExpireSpan.count())
       << " after its last refresh; after that only a new login helps. A new login of the same user is "
          "refused with `r` = 1 while the session was refreshed less than "
       << plural_seconds(session::kRefreshSpan + 1)
       << " ago. Sessions live in memory only and end with the process. Administrator paths also need "
          "role 1 (\"管理员\"). An operator who fails the check gets the path's refused reply: `r` = "
       << kRefused
       << " where the reply has a result code, otherwise null lists, 0 totals and empty texts (some "
          "exports answer an empty body instead, as they say).\n\n"
          "## Result codes\n\n"
          "| `r` | meaning |\n|---|---|\n"
       << "| " << kDone << " | done |\n"
       << "| " << kRefused
       << " | refused or failed: the operator check failed, a required identifier was 0 or missing, or a "
          "statement failed |\n"
       << "| " << kNotDone
       << " | not done for a reason the path names: an import of the same kind is running, the "
          "operator's role or ownership does not allow it, the name is taken, the user still holds a live "
          "session |\n"
       << "| " << kAlreadyExists
       << " | an import stopped at a record that already exists; `context` names it |\n\n"
          "## Listings\n\n"
          "Paged listings take `index` (page number from 1) and `count` (rows per page) and answer `total`, "
          "the number of rows that match the filter. A page past the end is empty, `count` 0 gives no rows, "
          "and `index` 0 or less makes the page statement fail: `total` with `data` null. Text filters are "
          "contain-matches that apply only when not empty and ignore letter case; \"%\" and \"_\" in them "
          "act as wildcards. Look-ups by a name or number (user names, repair order numbers, product numbers) "
          "match exactly. Rows without a value in an ordering column come last in a descending order and "
          "first in an ascending one.\n\n"
          "## Exports\n\n"
          "An export writes a file into the service's export directory and answers its name in "
          "`download_file_Resp`; fetch the bytes with `/u_zu/download_file?id=NAME`. Files are named by the "
          "export request's start time and deleted a minute or a few minutes later. The store keeps at most "
          "`export_max_files` files and `export_max_bytes` bytes (settings); an export beyond either is "
          "refused as one whose file can't be created, as each path says. Workbooks have the "
          "sheet \"sheet1\" (and \"sheet2\" where said), every cell text in 宋体 11, centred.\n\n"
          "## Outside the handlers\n\n"
          "A path outside this document (also a listed path with a trailing \"/\") gets the `NotFound` "
          "reply. A request line and headers over "
       << limits.header_limit
       << " bytes get 431 (setting `http_header_limit`). A body over its path's limit gets 413; each path "
          "names its limit: "
       << limits.body_limit << " bytes for the imports and deletions of many rows (`http_body_limit`), "
       << limits.record_body_limit << " for the plan and task edits (`http_record_body_limit`), "
       << limits.small_body_limit
       << " for every other path (`http_small_body_limit`). While the bodies held at once across all "
          "connections would pass "
       << limits.total_body_limit
       << " bytes (`http_body_total_limit`) a new body gets 503. A Transfer-Encoding that does not end with "
          "a single chunked, or any on HTTP/1.0, gets 400; another coding before chunked 501. A request that "
          "is not HTTP gets 400. Each of these closes the connection. A HEAD request gets the header of its "
          "reply without the body. Every reply carries `X-Content-Type-Options: nosniff`; the login's reply "
          "and downloads also `Cache-Control: no-store`.";
  return text.str();
}

Node tags() {
  Node list = Node::list();
  auto tag = [&](const char* name, const char* description) {
    Node node;
    node.set("name", name);
    node.set("description", description);
    list.push(std::move(node));
  };
  tag("service", "The liveness probe (src/server).");
  tag("sessions", "Login, session keep-alive, the navigation menu and user accounts (src/session).");
  tag("reference", "Products, standard processes and repair states (src/reference).");
  tag("plans", "Repair plans: import, edit, approval, removal, and the working-day calendar (src/plans).");
  tag("review", "Repair plan listings, line review and the process workbooks (src/review).");
  tag("tempwork", "Temporary work: import, listings, edit, approval, removal and workbooks (src/tempwork).");
  tag("exports", "The download of export files (src/exports) and the repair plan workbook (src/review).");
  tag("audit",
      "The audit trail: who changed what and when, as a tamper-evident hash chain; administrators read "
      "it (src/audit).");
  tag("figures",
      "Maintenance figures for the people who lead the work: on-time rate, lead time and backlog by month "
      "and location, as JSON and as a workbook with charts (src/figures).");
  tag("notify",
      "Warning notices: administrators subscribe webhooks and email addresses to newly warned plans, and "
      "read how their delivery went (src/notify).");
  tag("operations",
      "Liveness, readiness and metrics for the people who run the service, on a port of their own "
      "(settings `ops_address`, `ops_port`; src/app/operations). GET only; other methods answer 405.");
  return list;
}

// ---- paths --------------------------------------------------------------------------

Node ref_to_response(const char* name) {
  Node node;
  node.set("$ref", std::string("#/components/responses/") + name);
  return node;
}

// What the HTTP layer answers before any handler runs.
void add_http_refusals(Node& responses) {
  responses.set("400", ref_to_response("BadRequest"));
  responses.set("413", ref_to_response("BodyTooLarge"));
  responses.set("431", ref_to_response("HeaderTooLarge"));
  responses.set("501", ref_to_response("CodingNotImplemented"));
  responses.set("503", ref_to_response("BodiesBusy"));
}

// The body limit of the path's route, as its description's last line.
std::string body_limit_line(std::string_view path) {
  const http::HttpLimits limits;
  switch (app::body_class(path)) {
    case http::BodyClass::Batch:
      return "Body limit: " + std::to_string(limits.body_limit) + " bytes (setting `http_body_limit`).";
    case http::BodyClass::Record:
      return "Body limit: " + std::to_string(limits.record_body_limit) + " bytes (setting `http_record_body_limit`).";
    case http::BodyClass::Small: break;
  }
  return "Body limit: " + std::to_string(limits.small_body_limit) + " bytes (setting `http_small_body_limit`).";
}

Node operation_base(const ApiPath& path, std::string_view operation_id) {
  Node operation;
  operation.set("operationId", operation_id);
  operation.set("summary", path.summary);
  operation.set("description", std::string(path.description) + "\n\n" + body_limit_line(path.path));
  operation.set("tags", Node::list({path.tag}));
  return operation;
}

Node json_operation(const ApiPath& path, Schemas& schemas) {
  Node operation = operation_base(path, path.operation);
  Node& body = operation.at("requestBody");
  body.set("description", "A JSON object; every key may be left out.");
  body.at("content").at("application/json").set("schema", path.request(schemas));
  Node& ok = operation.at("responses").at("200");
  const Node reply = path.reply(schemas);
  const std::string reply_name = reply.entries().front().second.text().substr(sizeof "#/components/schemas/" - 1);
  if (path.form == ReplyForm::Export) {
    ok.set("description", "`" + reply_name +
                              "` naming the export file; or an empty body without Content-Type where the "
                              "path says so.");
  } else {
    ok.set("description", "`" + reply_name + "`, compact JSON text.");
  }
  ok.at("content").at(http::kDefaultContentType).set("schema", reply);
  add_http_refusals(operation.at("responses"));
  return operation;
}

Node id_parameter(bool required) {
  Node parameter;
  parameter.set("name", "id");
  parameter.set("in", "query");
  parameter.set("required", required);
  parameter.set("description", required ? "Name of the export file (`fileId`)."
                                        : "Name of the export file, when the body does not give it.");
  parameter.at("schema").set("type", "string");
  return parameter;
}

Node download_reply() {
  Node ok;
  ok.set("description",
         "The bytes of the file, Content-Type application/octet-stream. The body is empty, still with that "
         "Content-Type, when no such file is there (never made, or already deleted). When `id` is empty or is "
         "not a bare file name (it holds \"/\", \"\\\\\", \"..\" or a NUL byte, or names a directory) the body "
         "is empty and has no Content-Type, and nothing is read.");
  Node& schema = ok.at("content").at("application/octet-stream").at("schema");
  schema.set("type", "string");
  schema.set("contentMediaType", "application/octet-stream");
  return ok;
}

void add_download(Node& item, const ApiPath& path) {
  Node get = operation_base(path, path.operation);
  get.set("parameters", Node::list({id_parameter(true)}));
  get.at("responses").set("200", download_reply());
  add_http_refusals(get.at("responses"));
  item.set("get", std::move(get));

  Node post = operation_base(path, std::string(path.operation) + "_form");
  post.set("summary", std::string(path.summary) + " (form body)");
  post.set("parameters", Node::list({id_parameter(false)}));
  Node& body = post.at("requestBody");
  body.set("description", "URL-encoded form values; `id` here wins over the query string.");
  Node& schema = body.at("content").at("application/x-www-form-urlencoded").at("schema");
  schema.set("type", "object");
  schema.at("properties").at("id").set("type", "string");
  post.at("responses").set("200", download_reply());
  add_http_refusals(post.at("responses"));
  item.set("post", std::move(post));
}

void add_test(Node& item, const ApiPath& path) {
  const http::Response answer = answer_of(std::string(path.path));
  Node get = operation_base(path, path.operation);
  Node& ok = get.at("responses").at(std::to_string(answer.status));
  ok.set("description", "The body `" + answer.body + "`.");
  ok.set("headers", headers_of(answer));
  Node& schema = ok.at("content").at(answer.content_type.value_or(http::kDefaultContentType)).at("schema");
  schema.set("type", "integer");
  schema.set("const", static_cast<std::int64_t>(std::stoll(answer.body)));
  add_http_refusals(get.at("responses"));
  item.set("get", std::move(get));
}

Node plain_text_reply(const std::string& description, const std::string& media_type, Node schema) {
  Node reply;
  reply.set("description", description);
  reply.at("content").at(media_type).set("schema", std::move(schema));
  return reply;
}

Node text_const(const char* text) {
  Node schema;
  schema.set("type", "string");
  schema.set("const", text);
  return schema;
}

Node any_text() {
  Node schema;
  schema.set("type", "string");
  return schema;
}

// The operations listener's paths: they live on another port, so each names
// its server.
void add_operations(Node& out) {
  const app::Config defaults;
  Node server;
  server.set("url", "http://" + defaults.ops_address + ":" + std::to_string(defaults.ops_port));
  server.set("description",
             "The operations listener on its default address and port (settings `ops_address`, "
             "`ops_port`).");
  const std::string text = http::kDefaultContentType;
  struct OpsPath {
    const char* path;
    const char* operation;
    const char* summary;
    const char* description;
  };
  const OpsPath ops_paths[] = {
      {"/healthz", "healthz", "Liveness", "Answers `ok` while the process serves requests."},
      {"/readyz", "readyz", "Readiness",
       "Answers `ready` when `SELECT 1` succeeds within 2 s and the warning pass has completed since start and "
       "within the last two hours; otherwise 503 with one line per failing check."},
      {"/metrics", "metrics", "Prometheus metrics",
       "The metrics in Prometheus' text exposition format 0.0.4 (names prefixed `zu_`, and `process_*`)."},
  };
  for (const OpsPath& ops : ops_paths) {
    Node& item = out.at(ops.path);
    item.set("servers", Node::list({server}));
    Node get;
    get.set("operationId", ops.operation);
    get.set("summary", ops.summary);
    get.set("description", ops.description);
    get.set("tags", Node::list({"operations"}));
    Node& responses = get.at("responses");
    const std::string path = ops.path;
    if (path == "/healthz") responses.set("200", plain_text_reply("The body `ok`.", text, text_const("ok")));
    if (path == "/readyz") {
      responses.set("200", plain_text_reply("The body `ready`.", text, text_const("ready")));
      responses.set(
          "503", plain_text_reply("One line per failing check (`database: …`, `warning pass: …`).", text, any_text()));
    }
    if (path == "/metrics") {
      responses.set("200", plain_text_reply("The exposition.", "text/plain; version=0.0.4; charset=utf-8", any_text()));
    }
    responses.set(
        "405", plain_text_reply("Any method but GET; header `Allow: GET`.", text, text_const("method not allowed\n")));
    item.set("get", std::move(get));
  }
}

Node paths(Schemas& schemas) {
  Node out;
  for (const ApiPath& path : kApiPaths) {
    Node& item = out.at(path.path);
    switch (path.form) {
      case ReplyForm::Test: add_test(item, path); break;
      case ReplyForm::Download: add_download(item, path); break;
      case ReplyForm::Json:
      case ReplyForm::Export: item.set("post", json_operation(path, schemas)); break;
    }
  }
  add_operations(out);
  return out;
}

// ---- components -----------------------------------------------------------------------

Node text_response(std::string description, const http::Response& example) {
  Node response;
  response.set("description", std::move(description));
  if (!example.headers.empty()) response.set("headers", headers_of(example));
  response.at("content")
      .at(example.content_type.value_or(http::kDefaultContentType))
      .set("schema", text_schema_of(example.body));
  return response;
}

http::Response plain_text(std::string body) {
  http::Response response;
  response.content_type = http::kDefaultContentType;
  response.body = std::move(body);
  return response;
}

Node responses() {
  Node out;
  out.set("BadRequest", text_response("The request is not HTTP the service can read; the connection is closed.",
                                      plain_text("bad request\n")));
  out.set("BodyTooLarge",
          text_response("The body is longer than the path's limit (see the path); the connection is closed.",
                        plain_text("request body too large\n")));
  out.set("BodiesBusy",
          text_response("The request bodies held at once would pass the setting `http_body_total_limit`; the "
                        "connection is closed. Try again later.",
                        plain_text("too many request bodies in progress, try again later\n")));
  out.set("CodingNotImplemented",
          text_response("The body has a transfer coding other than chunked; the connection is closed.",
                        plain_text("transfer coding not implemented\n")));
  out.set("HeaderTooLarge",
          text_response("The request line and headers are longer than the setting `http_header_limit`; the "
                        "connection is closed.",
                        plain_text("request header too large\n")));
  const http::Response not_found = answer_of("/no/such/path");
  out.set("NotFound", text_response("Status " + std::to_string(not_found.status) +
                                        ": the answer to any path outside this document (also a listed path "
                                        "with a trailing \"/\").",
                                    not_found));
  return out;
}

Node document(Schemas& schemas) {
  Node doc;
  doc.set("openapi", "3.1.0");
  Node& info = doc.at("info");
  info.set("title", "zu-server HTTP API");
  info.set("version", ZU_VERSION);
  info.set("description", info_description());
  Node server_entry;
  server_entry.set("url", "http://127.0.0.1:" + std::to_string(http::HttpOptions{}.port));
  server_entry.set("description", "The service on its default port (setting `port`), plain HTTP.");
  doc.set("servers", Node::list({server_entry}));
  doc.set("tags", tags());
  doc.set("paths", paths(schemas));
  Node& components = doc.at("components");
  components.set("schemas", schemas.components());
  components.set("responses", responses());
  return doc;
}

std::string document_text(std::vector<std::string>& problems) {
  Schemas schemas(api_texts());
  const Node doc = document(schemas);
  problems = route_problems();
  for (std::string& problem : schemas.problems()) problems.push_back(std::move(problem));
  return "# The HTTP API of zu-server. Generated from the service's records and route table by\n"
         "# tools/openapi/openapi_gen.cpp: do not edit. Regenerate with\n"
         "#   " +
         std::string(kRegenerate) + "\n" + doc.yaml();
}

bool read_file(const std::string& path, std::string& out) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  out.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return true;
}

// The first line where the two texts part, for the failure message.
std::string first_difference(const std::string& expected, const std::string& actual) {
  std::istringstream a(expected), b(actual);
  std::string line_a, line_b;
  for (int number = 1;; ++number) {
    const bool more_a = static_cast<bool>(std::getline(a, line_a));
    const bool more_b = static_cast<bool>(std::getline(b, line_b));
    if (!more_a && !more_b) return "";
    if (!more_a || !more_b || line_a != line_b) {
      return "line " + std::to_string(number) + ": the code gives\n  " + (more_a ? line_a : "(end)") +
             "\nthe file has\n  " + (more_b ? line_b : "(end)");
    }
  }
}

}  // namespace

}  // namespace zu::openapi

int main(int argc, char** argv) {
  using namespace zu::openapi;
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() != 2 || (args[0] != "--write" && args[0] != "--check")) {
    std::cerr << "usage: openapi_gen --write FILE | --check FILE\n";
    return 2;
  }
  std::vector<std::string> problems;
  const std::string text = document_text(problems);
  if (!problems.empty()) {
    for (const std::string& problem : problems) std::cerr << "openapi_gen: " << problem << "\n";
    return 1;
  }
  const std::string& file = args[1];
  if (args[0] == "--write") {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!(out << text) || !out.flush()) {
      std::cerr << "openapi_gen: cannot write " << file << "\n";
      return 1;
    }
    return 0;
  }
  std::string committed;
  if (!read_file(file, committed)) {
    std::cerr << "openapi_gen: cannot read " << file << "\n";
    return 1;
  }
  if (committed != text) {
    std::cerr << file << " is not what the code gives (" << first_difference(text, committed)
              << ").\nRegenerate it with: " << kRegenerate << "\n";
    return 1;
  }
  return 0;
}
