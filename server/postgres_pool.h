#pragma once
// A few libpq sessions shared by the server's threads, each with the
// caller's statements prepared. Parameters are always bound, never written
// into a statement's text.

#include <libpq-fe.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "server/store.h"

namespace varnstar::postgres {

struct NamedStatement {
  const char* name;
  const char* sql;
  int parameters;
};

// A result that clears itself.
class Result {
 public:
  explicit Result(PGresult* result) : result_(result) {}
  ~Result() { PQclear(result_); }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  Result(Result&& other) noexcept : result_(other.result_) { other.result_ = nullptr; }

  bool Ok() const {
    ExecStatusType status = PQresultStatus(result_);
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
  }
  int Rows() const { return PQntuples(result_); }
  std::string Text(int row, int column) const {
    return std::string(PQgetvalue(result_, row, column), static_cast<std::size_t>(PQgetlength(result_, row, column)));
  }
  int64_t Int(int row, int column) const { return std::stoll(Text(row, column)); }
  std::string Error() const { return result_ ? PQresultErrorMessage(result_) : "out of memory"; }

 private:
  PGresult* result_;
};

class Connection {
 public:
  Connection(const std::string& uri, std::span<const NamedStatement> statements)
      : conn_(PQconnectdb(uri.c_str())), statements_(statements) {
    if (PQstatus(conn_) != CONNECTION_OK) {
      std::string message = conn_ ? PQerrorMessage(conn_) : "out of memory";
      PQfinish(conn_);
      throw StoreError("Cannot connect to the PostgreSQL store: " + Trimmed(message));
    }
    // The server's notices ("already exists, skipping") are no news to a
    // player-facing log.
    PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
  }
  ~Connection() { PQfinish(conn_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  PGconn* get() { return conn_; }

  // Plain SQL without parameters: only our own fixed texts come here.
  Result Exec(const char* sql) { return Result(PQexec(conn_, sql)); }

  Result Run(const char* name, const std::vector<std::string>& values) {
    std::vector<const char*> pointers;
    pointers.reserve(values.size());
    for (const std::string& value : values) pointers.push_back(value.c_str());
    return Result(PQexecPrepared(conn_, name, static_cast<int>(values.size()), pointers.data(), nullptr, nullptr, 0));
  }

  // Prepares every statement; false when the connection is not usable.
  bool Prepare() {
    for (const NamedStatement& statement : statements_) {
      Result result(PQprepare(conn_, statement.name, statement.sql, statement.parameters, nullptr));
      if (!result.Ok()) {
        lastError_ = result.Error();
        return false;
      }
    }
    prepared_ = true;
    return true;
  }

  // After a failed statement: a connection the server dropped is reset and
  // prepared again for the next caller.
  void Recover() {
    if (PQstatus(conn_) == CONNECTION_OK && PQtransactionStatus(conn_) == PQTRANS_IDLE) return;
    if (PQstatus(conn_) == CONNECTION_OK && PQtransactionStatus(conn_) == PQTRANS_INERROR) {
      Exec("ROLLBACK");
      return;
    }
    PQreset(conn_);
    prepared_ = false;
    if (PQstatus(conn_) == CONNECTION_OK) Prepare();
  }
  bool Ready() const { return prepared_ && PQstatus(conn_) == CONNECTION_OK; }
  const std::string& lastError() const { return lastError_; }

  static std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
  }

 private:
  PGconn* conn_;
  std::span<const NamedStatement> statements_;
  bool prepared_ = false;
  std::string lastError_;
};

// A few connections shared by the server's threads: a caller waits for a
// free one rather than opening its own, so a busy node keeps a bounded
// number of sessions on the database.
class ConnectionPool {
 public:
  ConnectionPool(const std::string& uri, int size, std::span<const NamedStatement> statements) {
    for (int i = 0; i < size; ++i) {
      auto connection = std::make_unique<Connection>(uri, statements);
      if (!connection->Prepare()) throw StoreError("Cannot prepare the store's statements: " + connection->lastError());
      idle_.push_back(connection.get());
      all_.push_back(std::move(connection));
    }
  }

  class Lease {
   public:
    Lease(ConnectionPool& pool, Connection* connection) : pool_(pool), connection_(connection) {}
    ~Lease() {
      if (connection_) pool_.Release(connection_);
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    explicit operator bool() const { return connection_ != nullptr; }
    Connection* operator->() { return connection_; }

   private:
    ConnectionPool& pool_;
    Connection* connection_;
  };

  // A free connection, or none after `wait` (the answer is then
  // "unavailable" rather than a request that hangs).
  Lease Acquire(std::chrono::milliseconds wait = std::chrono::seconds(5)) {
    std::unique_lock lock(mutex_);
    if (!available_.wait_for(lock, wait, [this] { return !idle_.empty(); })) return Lease(*this, nullptr);
    Connection* connection = idle_.back();
    idle_.pop_back();
    lock.unlock();
    if (!connection->Ready()) connection->Recover();
    return Lease(*this, connection);
  }

 private:
  void Release(Connection* connection) {
    connection->Recover();
    {
      std::lock_guard lock(mutex_);
      idle_.push_back(connection);
    }
    available_.notify_one();
  }

  std::mutex mutex_;
  std::condition_variable available_;
  std::vector<std::unique_ptr<Connection>> all_;
  std::vector<Connection*> idle_;
};

}  // namespace varnstar::postgres
