// The HTTP library's server with the limits it lacks (cpp-httplib 0.11 reads
// with a timeout per read, so a client that sends a byte a second keeps its
// thread for ever; it caps only bodies that declare their length; and its
// eight threads are shared by every connection):
//
// - a thread for each connection, so slow ones do not hold up the others;
//   at most kMaxConnections at once and maxConnectionsPerClient from one
//   address, and maxConnectionsPerClient of the kMaxConnections kept for
//   kUsualClient: a connection over a cap is closed at once. Every
//   address of 127/8 reaches the server, and a process that spread its
//   connections over 40 of them took every slot;
// - a deadline for each request, head and body together, from its first
//   byte; an idle keep-alive connection is closed after idleTimeout;
// - a cap on the bytes a request may send, however its body is framed
//   (chunked too): the request is answered 413 and the connection closed
//   at the cap;
// - a cap on the lines and the bytes of a request's head (the library
//   caps each line only, and keeps every header in a map, about a hundred
//   bytes each): answered 431 and closed at the cap;
// - every byte received held against a memory budget the server shares
//   with the uploads it decodes; a request it cannot hold is answered 503;
// - a server being stopped closes every connection within a tenth of a
//   second, whatever it is waiting for; a handler can ask whether its
//   client is still there;
// - a listening backlog as long as the system allows.
//
// It reaches past the library's public interface twice, and only there: it
// overrides the connection loop (process_and_close_socket, a private
// virtual that the listening thread hands each accepted socket to, through
// the task queue) and calls the request step (process_request, protected:
// reads one request through the Stream it is given, routes it, and writes
// the whole answer to that Stream). `override` and the static_assert below
// check their signatures; what they do is known for 0.11 only, so another
// version of the library fails to build here until that is checked again.
// Everything else goes through public hooks: the task queue, the socket
// options (to find the listening socket), the keep-alive count.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>

#include "tool/serve/http.h"
#include "tool/serve/memory_budget.h"

static_assert(std::string_view(CPPHTTPLIB_VERSION).starts_with("0.11."),
              "GuardedServer takes over cpp-httplib 0.11's connection "
              "handling: check process_and_close_socket and process_request "
              "in this version (tool/serve/guarded_server.h) before allowing "
              "it here");

namespace orvane::tool {

// Why the request the calling thread is handling was cut short, if it was.
enum class Cut { kNone, kTooLarge, kHeadTooLarge, kTooSlow, kNoMemory };

class GuardedServer : public httplib::Server {
 public:
  static constexpr int kMaxConnections = 256;
  // Where browsers and every client that does not choose its own source
  // address connect from.
  static constexpr char kUsualClient[] = "127.0.0.1";

  GuardedServer(const ServerLimits& limits, MemoryBudget& budget);

  // Set for the handlers and the error handler, on their own thread.
  static Cut CurrentCut();
  // For a handler on its own thread: the connection is closed once this
  // answer is written (a request refused before its body was read leaves
  // that body unread).
  static void CloseAfterAnswer();
  // For a handler on its own thread: true once its client has closed the
  // connection (or it broke) or the server is being stopped; no one is
  // left to answer.
  static bool RequestAbandoned();

  // After binding: the library listens with a backlog of 5, so a burst of
  // connections had the rest of them wait for the client's SYN to be sent
  // again, a second or more; listening again sets the system's largest.
  void WidenBacklog();

  // Stops listening and ends every connection within a tenth of a second;
  // the library's stop() alone leaves them to their deadlines.
  void Stop();

  const ServerLimits& limits() const { return limits_; }
  MemoryBudget& budget() const { return budget_; }
  // True once Stop has been called.
  bool stopping() const { return stopping_; }

 private:
  using RequestStep =
      bool (httplib::Server::*)(httplib::Stream&, bool, bool&,
                                const std::function<void(httplib::Request&)>&);
  static_assert(
      std::is_same_v<decltype(&GuardedServer::process_request), RequestStep>);

  bool process_and_close_socket(socket_t sock) override;
  bool Admit(const std::string& client);
  void Leave(const std::string& client);
  int OpenFrom(const std::string& client) const;  // needs clientsMutex_

  ServerLimits limits_;
  MemoryBudget& budget_;
  std::atomic<bool> stopping_{false};
  std::atomic<socket_t> listening_{INVALID_SOCKET};
  std::mutex clientsMutex_;
  std::map<std::string, int> clients_;  // open connections by address
  int connections_ = 0;
};

}  // namespace orvane::tool
