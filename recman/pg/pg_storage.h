// The PostgreSQL backend of the record manager: the files of the drives named in the
// settings live in one database on a server that every station reaches, so stations on
// several machines share them with the same locks.
//
// A file is named by its drive letter and its DOS path on that drive ("S", "\ANS\JONES.ANS"),
// never by the host folder a station maps the drive to: two stations with different mappings
// open the same file. Schema (version 1, created on first use; see docs/RECMAN.md):
//   qx_schema(version)                    the schema version, one row
//   qx_files(id, drive, path, definition) one row per record-manager file
//   qx_file_<id>(position, data, k0, k1, ...)
//                                         the file's records, one table per file as the
//                                         SQLite backend has one database per file: position
//                                         an identity column from 1 that never gives a number
//                                         out again; k<n> the record's value in key n's order
//                                         (NULL leaves it out of that key); per key an index
//                                         on (k<n>) UNIQUE without duplicates, else on
//                                         (k<n>, position)
// bytea orders as unsigned bytes, shorter first on a common prefix, as the SQLite backend's
// BLOBs do. Every value goes as a bound parameter: names and keys are outside input; table
// names are made from the file's id only.
//
// Locks are session-level advisory locks, so the server drops them when a station's session
// ends, also when its process is killed: (file id, position) for a record, the file id as one
// 64-bit key for the whole file (the two key spaces do not overlap). Each open file has a
// session of its own, so that a transaction on one file is not one on another, as with SQLite.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "recman/storage.h"

namespace qx::recman::pg {

class Connection;

class PgStorage : public Storage {
 public:
  // conninfo: a libpq connection string or URI without a password (the password comes from
  // libpq's password file or PGPASSWORD); drives: the letters whose files live on the server.
  PgStorage(std::string conninfo, std::string drives);
  ~PgStorage() override;

  bool serves(const Location& where) const override;
  bool exists(const Location& where) override;
  Status create(const Location& where, const FileDefinition& definition, bool replace) override;
  Status open(const Location& where, std::shared_ptr<StoredFile>& out) override;
  void set_sync(Sync sync) override { sync_ = sync; }
  void set_busy_wait(int wait_ms) override { busy_wait_ms_ = wait_ms; }

  // One entry of a directory listing of a server drive.
  struct Listed {
    std::string name;  // the last DOS name of the path
    std::uint32_t size = 0;
  };
  // The files directly in the DOS directory dir ("\" or "\ANS\") of the drive; empty when the
  // server cannot be reached.
  std::vector<Listed> list(char drive, const std::string& dir);

  // Why the settings cannot be used ("" when they can): a password in the connection string.
  static std::string check_conninfo(const std::string& conninfo);

 private:
  class File;
  friend class File;
  // The session for listings, existence checks and creation, connected and with the schema
  // in place on first use; nullptr and why (2: no server, 30: a newer schema) otherwise.
  Connection* control(Status& why);

  std::string conninfo_;
  std::string drives_;
  Sync sync_ = Sync::kFull;
  int busy_wait_ms_ = 5000;
  std::unique_ptr<Connection> control_;
  bool schema_ready_ = false;
  std::map<std::pair<char, std::string>, std::weak_ptr<File>> open_;
};

}  // namespace qx::recman::pg
