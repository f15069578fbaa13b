#pragma once
// A private PostgreSQL 15 cluster for one test program: initdb into a fresh
// folder under /tmp, the server listening only on a Unix socket in that
// folder, stopped and removed when the object goes. PostgreSQL refuses to
// run as root, so under root the cluster belongs to "nobody".

#define BOOST_PROCESS_USE_STD_FS 1

#include <libpq-fe.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>

#include <boost/process.hpp>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/random.h"
#include "protocol/handshake.h"

namespace varnstar::testing {

class PostgresCluster {
 public:
  static std::filesystem::path BinDir() { return "/usr/lib/postgresql/15/bin"; }
  static bool Installed() { return std::filesystem::exists(BinDir() / "initdb"); }

  // Throws std::runtime_error with the tool's output when it cannot start.
  PostgresCluster() {
    char pattern[] = "/tmp/varnstar-pg-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    folder_ = pattern;
    if (geteuid() == 0) {
      RunTool("/bin/chown", {"nobody", folder_.string()}, false);
    }
    RunTool((BinDir() / "initdb").string(),
            {"-D", Data(), "-U", "varnstar", "-A", "trust", "--no-sync", "--no-instructions", "-E", "UTF8"});
    RunTool((BinDir() / "pg_ctl").string(),
            {"-D", Data(), "-l", (folder_ / "log").string(), "-w", "-t", "30", "-o",
             "-c listen_addresses='' -c unix_socket_directories=" + folder_.string() +
                 " -c fsync=off -c max_connections=200",
             "start"});
    started_ = true;
  }

  ~PostgresCluster() {
    if (started_) Stop();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  PostgresCluster(const PostgresCluster&) = delete;
  PostgresCluster& operator=(const PostgresCluster&) = delete;

  void Stop() {
    started_ = false;
    try {
      RunTool((BinDir() / "pg_ctl").string(), {"-D", Data(), "-m", "immediate", "-w", "-t", "30", "stop"});
    } catch (const std::exception&) {
    }
  }

  // Stops the database server and every process it started with SIGSTOP:
  // its sockets stay open and nothing answers, as a hung machine would
  // behave. Resume sends them SIGCONT.
  void Pause() { Signal(SIGSTOP); }
  void Resume() { Signal(SIGCONT); }

  // The libpq URI of database `name` on this cluster.
  std::string Uri(const std::string& name) const {
    return "postgresql://varnstar@/" + name + "?host=" + folder_.string();
  }

  // A new, empty database with a unique name; its URI.
  std::string CreateDatabase() {
    const std::string name = "t" + RandomHexId().substr(0, 16);
    PGconn* conn = PQconnectdb(Uri("postgres").c_str());
    std::string error;
    if (PQstatus(conn) != CONNECTION_OK) {
      error = PQerrorMessage(conn);
    } else {
      PGresult* result = PQexec(conn, ("CREATE DATABASE " + name).c_str());
      if (PQresultStatus(result) != PGRES_COMMAND_OK) error = PQresultErrorMessage(result);
      PQclear(result);
    }
    PQfinish(conn);
    if (!error.empty()) throw std::runtime_error("CREATE DATABASE failed: " + error);
    return Uri(name);
  }

  // Runs one statement of the test's own on database `uri`; its error text
  // or empty.
  static std::string Exec(const std::string& uri, const std::string& sql) {
    PGconn* conn = PQconnectdb(uri.c_str());
    std::string error;
    if (PQstatus(conn) != CONNECTION_OK) {
      error = PQerrorMessage(conn);
    } else {
      PGresult* result = PQexec(conn, sql.c_str());
      ExecStatusType status = PQresultStatus(result);
      if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) error = PQresultErrorMessage(result);
      PQclear(result);
    }
    PQfinish(conn);
    return error;
  }

 private:
  std::string Data() const { return (folder_ / "data").string(); }

  // The postmaster (first line of its pid file), then its children.
  void Signal(int signal) {
    std::ifstream pidFile(folder_ / "data" / "postmaster.pid");
    pid_t postmaster = 0;
    if (!(pidFile >> postmaster) || postmaster <= 0) throw std::runtime_error("no postmaster.pid");
    ::kill(postmaster, signal);
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream stat(entry.path() / "stat");
      std::string line;
      if (!std::getline(stat, line)) continue;
      // "pid (command) state ppid ...": the command may hold blanks.
      const std::size_t close = line.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(line.substr(close + 1));
      std::string state;
      pid_t parent = 0;
      if (rest >> state >> parent && parent == postmaster) ::kill(std::stoi(name), signal);
    }
  }

  void RunTool(const std::string& program, std::vector<std::string> args, bool asOwner = true) {
    namespace bp = boost::process;
    std::string command = program;
    if (asOwner && geteuid() == 0) {
      args.insert(args.begin(), {"-u", "nobody", "--", program});
      command = "/usr/sbin/runuser";
    }
    bp::ipstream out;
    bp::child child(command, bp::args(args), (bp::std_out & bp::std_err) > out,
                    bp::start_dir(folder_.string()));
    std::string text, line;
    while (std::getline(out, line)) text += line + "\n";
    child.wait();
    if (child.exit_code() != 0) throw std::runtime_error(program + " failed:\n" + text);
  }

  std::filesystem::path folder_;
  bool started_ = false;
};

}  // namespace varnstar::testing
