#pragma once
// The handlers of the reference data: the product catalogue, the standard
// process catalogue and the repair states.
#include "server/handler.hpp"

namespace zu::reference {

// products (table `sap`)
server::Response get_p(const server::Call& call);       // /u_zu/get_p
server::Response post_p(const server::Call& call);      // /u_zu/post_p
server::Response del_p(const server::Call& call);       // /u_zu/del_p
server::Response import_p(const server::Call& call);    // /u_zu/import_p
server::Response export_sap(const server::Call& call);  // /u_zu/export_sap

// standard processes (table `process`)
server::Response get_process(const server::Call& call);            // /u_zu/get_process
server::Response import_process(const server::Call& call);         // /u_zu/import_process
server::Response update_process(const server::Call& call);         // /u_zu/update_process
server::Response del_process(const server::Call& call);            // /u_zu/del_process
server::Response get_p_process_options(const server::Call& call);  // /u_zu/get_p_process_options
server::Response get_p_id_options(const server::Call& call);       // /u_zu/get_p_id_options
server::Response get_p_name(const server::Call& call);             // /u_zu/get_p_name
server::Response export_base_processes(const server::Call& call);  // /u_zu/export_base_processes

// repair states (table `rs`)
server::Response get_rs(const server::Call& call);   // /u_zu/get_rs
server::Response post_rs(const server::Call& call);  // /u_zu/postRs

}  // namespace zu::reference
