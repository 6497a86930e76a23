/*
 * Runs a PostgreSQL server for the tests by composing shell command lines around initdb and
 * pg_ctl. The constructor finds the programs, makes a temporary folder with a new database cluster
 * in it and starts the server; the destructor stops it and removes the folder. The running_ flag
 * keeps stop() from acting twice, and clients connect with conninfo(), over the socket in that
 * same folder.
 */
#include "support/pg_server.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace qx::testing {
namespace fs = std::filesystem;

namespace {

// A quote inside the text closes the word, is escaped, and opens it again: it's becomes 'it'\''s'.
// Whole command lines that already hold quoted words pass through here again for sh -c, so the
// nesting must survive.
std::string quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

std::string read_log(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

std::string pg_bin_dir() {
  if (const char* env = std::getenv("QXTEST_PG_BIN"); env && *env) return env;
  // Debian keeps the server programs out of PATH, one folder per major version.
  std::error_code ec;
  std::string best;
  // With ec given, a missing folder makes the loop run no times and leaves best empty, instead of
  // throwing.
  for (const auto& e : fs::directory_iterator("/usr/lib/postgresql", ec)) {
    fs::path bin = e.path() / "bin";
    if (fs::exists(bin / "pg_ctl") && (best.empty() || bin.string() > best)) best = bin.string();
  }
  return best;
}

PgServer::PgServer() {
  bin_ = pg_bin_dir();
  if (bin_.empty())
    throw std::runtime_error("PostgreSQL server programs not found (install the postgresql package)");
  char tmpl[] = "/tmp/qx_pg_XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("cannot make a folder for the test server");
  dir_ = tmpl;
  // The server refuses to run as root: hand the folder to the postgres account then.
  as_postgres_ = geteuid() == 0;
  if (as_postgres_) {
    // mkdtemp opens the folder to its owner alone, so the postgres account could not write there
    // without this.
    std::string cmd = "chown postgres " + quote(dir_.string());
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("cannot hand the folder to postgres");
  }
  std::string initdb = quote(bin_ + "/initdb") + " -D " + quote((dir_ / "data").string()) +
                       " -U qx --auth=trust -E UTF8 --no-locale --no-sync > " +
                       quote((dir_ / "initdb.log").string()) + " 2>&1";
  if (as_postgres_) initdb = "runuser -u postgres -- sh -c " + quote(initdb);
  if (std::system(initdb.c_str()) != 0)
    throw std::runtime_error("initdb failed:\n" + read_log(dir_ / "initdb.log"));
  start();
}

void PgServer::start() {
  std::string opts = "-k " + dir_.string() +
                     " -c listen_addresses= -c fsync=off -c max_connections=60";
  // With -w, pg_ctl waits up to 60 seconds for the server to be ready, so callers can connect as
  // soon as start() returns.
  std::string cmd = quote(bin_ + "/pg_ctl") + " -D " + quote((dir_ / "data").string()) +
                    " -l " + quote((dir_ / "server.log").string()) + " -w -t 60 -o " +
                    quote(opts) + " start > /dev/null 2>&1";
  if (as_postgres_) cmd = "runuser -u postgres -- sh -c " + quote(cmd);
  if (std::system(cmd.c_str()) != 0)
    throw std::runtime_error("the test PostgreSQL server did not start:\n" +
                             read_log(dir_ / "server.log"));
  running_ = true;
}

void PgServer::stop() {
  if (!running_) return;
  // Immediate mode skips the clean shutdown, so a later start() goes through crash recovery.
  std::string cmd = quote(bin_ + "/pg_ctl") + " -D " + quote((dir_ / "data").string()) +
                    " -m immediate -w stop > /dev/null 2>&1";
  if (as_postgres_) cmd = "runuser -u postgres -- sh -c " + quote(cmd);
  [[maybe_unused]] int rc = std::system(cmd.c_str());
  running_ = false;
}

PgServer::~PgServer() {
  stop();
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

void PgServer::clear() {
  PGconn* c = PQconnectdb(conninfo().c_str());
  if (PQstatus(c) == CONNECTION_OK) {
    // The underscores are escaped because a bare _ in LIKE matches any character. to_regclass
    // gives NULL for a missing table, so a server without qx_files is no error.
    PGresult* r = PQexec(c,
                         "DO $$ DECLARE t text; BEGIN"
                         " FOR t IN SELECT tablename FROM pg_tables WHERE tablename LIKE 'qx\\_file\\_%'"
                         " LOOP EXECUTE 'DROP TABLE ' || quote_ident(t); END LOOP;"
                         " IF to_regclass('qx_files') IS NOT NULL THEN DELETE FROM qx_files; END IF;"
                         " END $$");
    PQclear(r);
  }
  PQfinish(c);
}

PgServer* test_backend_server() {
  const char* backend = std::getenv("QXTEST_RM_BACKEND");
  if (!backend || std::string(backend) != "server") return nullptr;
  static PgServer* server = [] {
    auto* s = new PgServer();
    // atexit takes a plain function, which cannot capture s, so the handler asks for the server
    // again and gets the same pointer.
    std::atexit([] { delete test_backend_server(); });
    return s;
  }();
  return server;
}

std::string PgServer::conninfo() const {
  return "host=" + dir_.string() + " user=qx dbname=postgres";
}

}  // namespace qx::testing
