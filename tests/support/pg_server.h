// A PostgreSQL server of the test's own: initdb into a temporary folder, started on a Unix
// socket in that folder (no TCP port), stopped and removed when the object goes.
#pragma once

#include <filesystem>
#include <string>

namespace qx::testing {

class PgServer {
 public:
  // Starts the server; throws std::runtime_error with the server's log when it cannot start,
  // so that a machine without PostgreSQL fails loudly instead of skipping.
  PgServer();
  ~PgServer();
  PgServer(const PgServer&) = delete;
  PgServer& operator=(const PgServer&) = delete;

  // libpq connection string for the superuser `qx` over the socket.
  std::string conninfo() const;
  const std::filesystem::path& socket_dir() const { return dir_; }
  // Empties the record manager's tables, so that a test starts with no files on the server.
  void clear();
  // Stops the server (for tests of a station that loses it) and starts it again.
  void stop();
  void start();

 private:
  std::filesystem::path dir_;
  std::string bin_;
  bool as_postgres_ = false;
  bool running_ = false;
};

// The server of the record manager's tests when they run against the server backend
// (QXTEST_RM_BACKEND=server): started on first use, stopped when the program ends. nullptr
// when the tests run against the SQLite backend.
PgServer* test_backend_server();

// The folder of the server programs (initdb, pg_ctl), "" when none is installed.
std::string pg_bin_dir();

}  // namespace qx::testing
