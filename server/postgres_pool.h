#pragma once
// A few libpq sessions shared by the store's threads, each with the
// caller's statements prepared. Parameters are always bound, never written
// into a statement's text.

#include <libpq-fe.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "server/settings.h"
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
  // No result: the statement failed before the server answered.
  Result(std::nullptr_t, std::string error) : result_(nullptr), error_(std::move(error)) {}
  ~Result() { PQclear(result_); }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  Result(Result&& other) noexcept : result_(other.result_), error_(std::move(other.error_)) { other.result_ = nullptr; }

  bool Ok() const {
    ExecStatusType status = PQresultStatus(result_);
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
  }
  int Rows() const { return PQntuples(result_); }
  int Changed() const {
    const char* count = PQcmdTuples(result_);
    return count && *count ? std::atoi(count) : 0;
  }
  std::string Text(int row, int column) const {
    return std::string(PQgetvalue(result_, row, column), static_cast<std::size_t>(PQgetlength(result_, row, column)));
  }
  int64_t Int(int row, int column) const { return std::stoll(Text(row, column)); }
  std::string Error() const {
    if (result_) return PQresultErrorMessage(result_);
    return error_.empty() ? "out of memory" : error_;
  }

 private:
  PGresult* result_;
  std::string error_;
};

// How long the database may take. libpq itself bounds the connection (its
// connect timeout and the TCP keepalives); every statement is sent without
// blocking and waited for here, so even a database that stopped answering
// altogether (a paused process keeps its sockets open) costs a caller no
// more than the statement timeout, after which the session is dropped and
// made again for the next caller.
struct DatabaseTimeouts {
  std::chrono::milliseconds connect{2'000};
  std::chrono::milliseconds statement{2'000};
  std::chrono::milliseconds keepalive{10'000};
};

inline DatabaseTimeouts TimeoutsOf(const StoreLimits& limits) {
  return {std::chrono::milliseconds(limits.connectTimeoutMs), std::chrono::milliseconds(limits.statementTimeoutMs),
          std::chrono::milliseconds(limits.keepaliveMs)};
}

class Connection {
 public:
  Connection(const std::string& uri, std::span<const NamedStatement> statements, DatabaseTimeouts timeouts = {})
      : uri_(uri), statements_(statements), timeouts_(timeouts) {
    if (!Connect()) {
      PQfinish(conn_);
      throw StoreError("Cannot connect to the PostgreSQL store: " + lastError_);
    }
  }
  ~Connection() {
    ForgetSocket();
    PQfinish(conn_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  PGconn* get() { return conn_; }

  // Plain SQL without parameters: only our own fixed texts come here.
  Result Exec(const char* sql) { return Collect(PQsendQuery(conn_, sql)); }

  Result Run(const char* name, const std::vector<std::string>& values) {
    std::vector<const char*> pointers = Pointers(values);
    return Collect(PQsendQueryPrepared(conn_, name, static_cast<int>(values.size()), pointers.data(), nullptr, nullptr, 0));
  }

  // A statement run once, with its parameters bound all the same.
  Result Params(const char* sql, const std::vector<std::string>& values) {
    std::vector<const char*> pointers = Pointers(values);
    return Collect(
        PQsendQueryParams(conn_, sql, static_cast<int>(values.size()), nullptr, pointers.data(), nullptr, nullptr, 0));
  }
  // Prepares every statement; false when the connection is not usable.
  bool Prepare() {
    for (const NamedStatement& statement : statements_) {
      Result result = Collect(PQsendPrepare(conn_, statement.name, statement.sql, statement.parameters, nullptr));
      if (!result.Ok()) {
        lastError_ = result.Error();
        return false;
      }
    }
    prepared_ = true;
    return true;
  }

  // After a failed statement: a connection the server dropped (or that
  // timed out) is made again and prepared for the next caller.
  void Recover() {
    if (!broken_ && PQstatus(conn_) == CONNECTION_OK && PQtransactionStatus(conn_) == PQTRANS_IDLE) return;
    if (!broken_ && PQstatus(conn_) == CONNECTION_OK && PQtransactionStatus(conn_) == PQTRANS_INERROR) {
      Exec("ROLLBACK");
      if (!broken_) return;
    }
    ForgetSocket();
    PQfinish(conn_);
    conn_ = nullptr;
    prepared_ = false;
    if (Connect()) Prepare();
  }
  bool Ready() const { return prepared_ && !broken_ && PQstatus(conn_) == CONNECTION_OK; }
  const std::string& lastError() const { return lastError_; }

  static std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
  }

 private:
  static std::vector<const char*> Pointers(const std::vector<std::string>& values) {
    std::vector<const char*> pointers;
    pointers.reserve(values.size());
    for (const std::string& value : values) pointers.push_back(value.c_str());
    return pointers;
  }

  static std::string Seconds(std::chrono::milliseconds value, int64_t least) {
    return std::to_string(std::max<int64_t>(least, (value.count() + 999) / 1000));
  }

  // Our timeouts first: what the URI itself sets wins over them.
  bool Connect() {
    const std::string connect = Seconds(timeouts_.connect, 2);
    const std::string idle = Seconds(timeouts_.keepalive, 1);
    const std::string interval = Seconds(timeouts_.keepalive / 4, 1);
    const std::string userTimeout = std::to_string(timeouts_.keepalive.count());
    const std::string options = "-c statement_timeout=" + std::to_string(timeouts_.statement.count());
    const char* keys[] = {"connect_timeout", "keepalives", "keepalives_idle", "keepalives_interval",
                          "keepalives_count", "tcp_user_timeout", "options", "dbname", nullptr};
    const char* values[] = {connect.c_str(), "1", idle.c_str(), interval.c_str(), "3", userTimeout.c_str(),
                            options.c_str(), uri_.c_str(), nullptr};
    conn_ = PQconnectdbParams(keys, values, 1);
    broken_ = false;
    if (PQstatus(conn_) != CONNECTION_OK) {
      lastError_ = Trimmed(conn_ ? PQerrorMessage(conn_) : "out of memory");
      return false;
    }
    // The server's notices ("already exists, skipping") are no news to a
    // player-facing log.
    PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
    PQsetnonblocking(conn_, 1);
    return true;
  }

  // Waits for the statement just sent, at most the statement timeout; the
  // last of its results (one per statement we send).
  Result Collect(int sent) {
    if (!sent || conn_ == nullptr) return Failed(conn_ ? PQerrorMessage(conn_) : "no connection");
    const auto deadline = std::chrono::steady_clock::now() + timeouts_.statement;
    for (;;) {
      const int flushed = PQflush(conn_);
      if (flushed < 0) return Failed(PQerrorMessage(conn_));
      if (flushed == 0) break;
      if (!WaitForSocket(true, deadline)) return TimedOut();
      if (!PQconsumeInput(conn_)) return Failed(PQerrorMessage(conn_));
    }
    PGresult* last = nullptr;
    for (;;) {
      while (PQisBusy(conn_)) {
        if (!WaitForSocket(false, deadline)) {
          PQclear(last);
          return TimedOut();
        }
        if (!PQconsumeInput(conn_)) {
          PQclear(last);
          return Failed(PQerrorMessage(conn_));
        }
      }
      PGresult* result = PQgetResult(conn_);
      if (result == nullptr) break;
      PQclear(last);
      last = result;
    }
    return Result(last);
  }

  Result Failed(const std::string& message) {
    lastError_ = Trimmed(message);
    if (conn_ == nullptr || PQstatus(conn_) != CONNECTION_OK) broken_ = true;
    return Result(nullptr, lastError_);
  }

  Result TimedOut() {
    // The statement may still be running, or the server may be gone: the
    // session is of no more use.
    broken_ = true;
    lastError_ = "The database did not answer in time";
    return Result(nullptr, lastError_);
  }

  // Waits until libpq's socket can be written (or read), or the deadline.
  bool WaitForSocket(bool write, std::chrono::steady_clock::time_point deadline) {
    namespace asio = boost::asio;
    if (!socket_) {
      const int fd = PQsocket(conn_);
      if (fd < 0) return false;
      socket_.emplace(io_, fd);
    }
    bool ready = false;
    socket_->async_wait(write ? asio::posix::descriptor_base::wait_write : asio::posix::descriptor_base::wait_read,
                        [&ready](const boost::system::error_code& ec) { ready = !ec; });
    io_.restart();
    io_.run_until(deadline);
    if (!ready) {
      socket_->cancel();
      io_.restart();
      io_.run();
    }
    return ready;
  }

  // libpq owns the socket: it is only watched here, never closed.
  void ForgetSocket() {
    if (socket_) {
      socket_->release();
      socket_.reset();
    }
  }

  std::string uri_;
  PGconn* conn_ = nullptr;
  std::span<const NamedStatement> statements_;
  DatabaseTimeouts timeouts_;
  bool prepared_ = false;
  bool broken_ = false;
  std::string lastError_;
  boost::asio::io_context io_{1};
  std::optional<boost::asio::posix::stream_descriptor> socket_;
};

// A few connections shared by the store's threads: a caller waits for a
// free one rather than opening its own, so a busy node keeps a bounded
// number of sessions on the database.
class ConnectionPool {
 public:
  ConnectionPool(const std::string& uri, int size, std::span<const NamedStatement> statements,
                 DatabaseTimeouts timeouts = {})
      : wait_(timeouts.statement) {
    for (int i = 0; i < size; ++i) {
      auto connection = std::make_unique<Connection>(uri, statements, timeouts);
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

  // A free connection, or none after the statement timeout (the answer is
  // then "unavailable" rather than a request that hangs). One that broke is
  // made again here, by the caller that needs it.
  Lease Acquire() {
    std::unique_lock lock(mutex_);
    if (!available_.wait_for(lock, wait_, [this] { return !idle_.empty(); })) return Lease(*this, nullptr);
    Connection* connection = idle_.back();
    idle_.pop_back();
    lock.unlock();
    if (!connection->Ready()) connection->Recover();
    return Lease(*this, connection);
  }

 private:
  void Release(Connection* connection) {
    // A broken one waits for its next user rather than hold this one up.
    if (connection->Ready()) connection->Recover();
    {
      std::lock_guard lock(mutex_);
      idle_.push_back(connection);
    }
    available_.notify_one();
  }

  std::chrono::milliseconds wait_;
  std::mutex mutex_;
  std::condition_variable available_;
  std::vector<std::unique_ptr<Connection>> all_;
  std::vector<Connection*> idle_;
};

}  // namespace varnstar::postgres
