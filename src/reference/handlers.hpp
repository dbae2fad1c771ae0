#pragma once
// The handlers of the reference data: the product catalogue, the standard
// process catalogue and the repair states.
#include "handler/handler.hpp"

namespace zu::reference {

// products (table `sap`)
http::Response get_p(const handler::Call& call);       // /u_zu/get_p
http::Response post_p(const handler::Call& call);      // /u_zu/post_p
http::Response del_p(const handler::Call& call);       // /u_zu/del_p
http::Response import_p(const handler::Call& call);    // /u_zu/import_p
http::Response export_sap(const handler::Call& call);  // /u_zu/export_sap

// standard processes (table `process`)
http::Response get_process(const handler::Call& call);            // /u_zu/get_process
http::Response import_process(const handler::Call& call);         // /u_zu/import_process
http::Response update_process(const handler::Call& call);         // /u_zu/update_process
http::Response del_process(const handler::Call& call);            // /u_zu/del_process
http::Response get_p_process_options(const handler::Call& call);  // /u_zu/get_p_process_options
http::Response get_p_id_options(const handler::Call& call);       // /u_zu/get_p_id_options
http::Response get_p_name(const handler::Call& call);             // /u_zu/get_p_name
http::Response export_base_processes(const handler::Call& call);  // /u_zu/export_base_processes

// repair states (table `rs`)
http::Response get_rs(const handler::Call& call);   // /u_zu/get_rs
http::Response post_rs(const handler::Call& call);  // /u_zu/postRs

}  // namespace zu::reference
