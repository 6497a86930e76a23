// The SQLite backend of the record manager: one database per record-manager file, at the host
// path of its DOS name, in WAL mode.
//
// Schema (inspect it with the sqlite3 shell; docs/RECMAN.md):
//   meta(name TEXT PRIMARY KEY, value BLOB)  'format' = "qx-recman 1", 'definition' = the
//                                            create block the file was made from
//   records(pos INTEGER PRIMARY KEY AUTOINCREMENT, data BLOB, k0 BLOB, k1 BLOB, ...)
//   one index per key: key<n> on (k<n>) UNIQUE for a key without duplicates, else (k<n>, pos)
// k<n> is NULL for a record that a null key leaves out of that index.
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <utility>

#include "recman/storage.h"

namespace qx::recman::sqlite {

class SqliteStorage : public Storage {
 public:
  SqliteStorage();
  ~SqliteStorage() override;

  bool serves(const Location&) const override { return true; }
  bool exists(const Location& where) override;
  Status create(const Location& where, const FileDefinition& definition, bool replace) override;
  Status open(const Location& where, std::shared_ptr<StoredFile>& out) override;
  void set_sync(Sync sync) override { sync_ = sync; }
  void set_busy_wait(int wait_ms) override;

  // For tools: opens a database by host path as a record-manager file, with the checks of
  // open. read_only opens it without writing anything (not even the side file).
  Status open_host(const std::string& host_path, bool read_only, std::shared_ptr<StoredFile>& out);
  // SQLite's own check of a database's pages and indexes: the problems it reports.
  static std::vector<std::string> integrity(const std::string& host_path);

 private:
  class File;
  Sync sync_ = Sync::kFull;
  int busy_wait_ms_ = 5000;
  // The files this process has open, by device and inode: a second open shares the first.
  std::map<std::pair<dev_t, ino_t>, std::weak_ptr<File>> open_;
};

}  // namespace qx::recman::sqlite
