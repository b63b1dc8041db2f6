#include "tool/serve/guarded_server.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <functional>
#include <thread>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace orvane::tool {
namespace {

using Clock = std::chrono::steady_clock;

// How often a wait looks whether the server is being stopped.
constexpr auto kStopPoll = std::chrono::milliseconds(100);
// What a closed connection still reads, so that its answer is not lost to
// a reset: at most this long and this much.
constexpr auto kDrainTime = std::chrono::milliseconds(200);
constexpr size_t kDrainBytes = size_t{1} << 18;
// The body as it grows may hold twice what arrived.
constexpr uint64_t kHeldPerByte = 2;

#ifdef _WIN32
using PollFd = WSAPOLLFD;
int Poll(PollFd* fd, int milliseconds) { return WSAPoll(fd, 1, milliseconds); }
void CloseSocket(socket_t sock) { closesocket(sock); }
constexpr int kNoSignal = 0;
constexpr int kDontWait = 0;  // the poll above said there are bytes
constexpr int kShutWrite = SD_SEND;
#else
using PollFd = pollfd;
int Poll(PollFd* fd, int milliseconds) { return poll(fd, 1, milliseconds); }
void CloseSocket(socket_t sock) { close(sock); }
constexpr int kNoSignal = MSG_NOSIGNAL;
constexpr int kDontWait = MSG_DONTWAIT;
constexpr int kShutWrite = SHUT_WR;
#endif

thread_local Cut t_cut = Cut::kNone;
thread_local bool t_closeAfterAnswer = false;
// The connection the calling thread serves, and its server.
thread_local socket_t t_sock = INVALID_SOCKET;
thread_local const GuardedServer* t_server = nullptr;

std::string Address(const sockaddr_storage& address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
  } else if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
  }
  return text;
}

int Port(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) {
    return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  }
  if (address.ss_family == AF_INET6) {
    return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  }
  return 0;
}

// The storage starts zeroed and the call's result is not checked: on failure no address family
// matches, so Address returns empty text and Port returns 0.
sockaddr_storage Peer(socket_t sock) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  getpeername(sock, reinterpret_cast<sockaddr*>(&address), &length);
  return address;
}

sockaddr_storage Local(socket_t sock) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length);
  return address;
}

// The client has closed its end (or the connection broke). Bytes it sent
// ahead, a next request, do not count.
bool ClientGone(socket_t sock) {
#ifdef POLLRDHUP
  constexpr short kEvents = POLLIN | POLLRDHUP;
#else
  constexpr short kEvents = POLLIN;
#endif
  PollFd fd{sock, kEvents, 0};
  if (Poll(&fd, 0) <= 0) {
    return false;
  }
  if ((fd.revents & ~POLLIN) != 0) {
    return true;
  }
  char next = 0;
  return recv(sock, &next, 1, MSG_PEEK | kDontWait) == 0;
}

// No more answers; what the client still sends is read and dropped for a
// moment, so that closing does not reset the connection before the client
// has read the answer.
void CloseGently(socket_t sock) {
  shutdown(sock, kShutWrite);
  const Clock::time_point until = Clock::now() + kDrainTime;
  std::array<char, 4096> scratch;
  size_t drained = 0;
  while (drained < kDrainBytes) {
    // The time left is worked out anew in each round, so a client that keeps sending small pieces
    // cannot extend the drain.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - Clock::now());
    PollFd fd{sock, POLLIN, 0};
    if (left.count() <= 0 || Poll(&fd, static_cast<int>(left.count())) <= 0) {
      break;
    }
    const auto got = recv(sock, scratch.data(), scratch.size(), 0);
    if (got <= 0) {
      break;
    }
    drained += static_cast<size_t>(got);
  }
  CloseSocket(sock);
}

// Each connection on a thread of its own; shutdown waits for them all.
class ThreadPerConnection : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override {
    {
      // Counted before the thread starts; otherwise shutdown could see zero while a connection is
      // still about to run.
      const std::lock_guard lock(mutex_);
      ++running_;
    }
    std::thread([this, fn = std::move(fn)] {
      fn();
      const std::lock_guard lock(mutex_);
      --running_;
      // Notified while the mutex is held, so shutdown cannot return, and the queue cannot be
      // destroyed, before this call is finished.
      done_.notify_all();
    }).detach();
  }

  void shutdown() override {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return running_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  int running_ = 0;
};

// Follows a request's head as the library reads it, up to the empty line
// that ends it, and counts its lines and bytes.
class HeadGuard {
 public:
  void Start() { *this = HeadGuard(); }

  // False once the head has more lines or bytes than the limits allow.
  bool Pass(const char* bytes, size_t size, const ServerLimits& limits) {
    for (size_t i = 0; i < size && inHead_; ++i) {
      ++bytes_;
      ++lineBytes_;
      if (bytes[i] == '\n') {
        inHead_ = !(lineBytes_ == 2 && lastWasReturn_);
        lines_ += inHead_ ? 1 : 0;
        lineBytes_ = 0;
      }
      lastWasReturn_ = bytes[i] == '\r';
    }
    return bytes_ <= limits.maxHeadBytes && lines_ <= limits.maxHeadLines;
  }

 private:
  bool inHead_ = true;
  bool lastWasReturn_ = false;
  uint64_t bytes_ = 0;
  uint64_t lineBytes_ = 0;
  int lines_ = 0;  // the request line and the header lines
};

// The connection as the library reads and writes it, within the limits.
class GuardedStream final : public httplib::Stream {
 public:
  GuardedStream(socket_t sock, const GuardedServer& server)
      : sock_(sock), server_(server), share_(server.budget()) {}

  // Waits up to the idle timeout for the first byte of the next request.
  bool WaitForRequest() {
    if (begin_ < end_) {
      return true;
    }
    return Wait(POLLIN, Clock::now() + server_.limits().idleTimeout);
  }

  void StartRequest() {
    deadline_ = Clock::now() + server_.limits().requestDeadline;
    received_ = end_ - begin_;  // bytes of this request read ahead
    head_.Start();
    t_cut = Cut::kNone;
    t_closeAfterAnswer = false;
  }

  // The request and its answer are done: what it held goes back.
  void EndRequest() {
    share_.Release();
    // Bytes read ahead stay in the buffer for the next request, so they are charged again after
    // the release. If another connection took the memory in between, the cut ends this connection.
    if (!share_.Grow(kHeldPerByte * (end_ - begin_))) {
      t_cut = Cut::kNoMemory;
    }
  }

  bool is_readable() const override {
    return begin_ < end_ || Wait(POLLIN, deadline_);
  }

  bool is_writable() const override {
    return Wait(POLLOUT, Clock::now() + server_.limits().writeTimeout);
  }

  ssize_t read(char* ptr, size_t size) override {
    if (begin_ == end_ && !Fill()) {
      return -1;
    }
    const size_t n = std::min(size, end_ - begin_);
    if (!head_.Pass(buffer_.data() + begin_, n, server_.limits())) {
      t_cut = Cut::kHeadTooLarge;
      return -1;
    }
    std::copy_n(buffer_.data() + begin_, n, ptr);
    begin_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    // One time limit covers the whole call, however many partial sends it takes, so a slow reader
    // cannot renew it.
    const Clock::time_point until =
        Clock::now() + server_.limits().writeTimeout;
    size_t sent = 0;
    while (sent < size) {
      if (!Wait(POLLOUT, until)) {
        return -1;
      }
      const auto n = send(sock_, ptr + sent, size - sent, kNoSignal);
      if (n <= 0) {
        return -1;
      }
      sent += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    const sockaddr_storage peer = Peer(sock_);
    ip = Address(peer);
    port = Port(peer);
  }

  void get_local_ip_and_port(std::string& ip, int& port) const override {
    const sockaddr_storage local = Local(sock_);
    ip = Address(local);
    port = Port(local);
  }

  socket_t socket() const override { return sock_; }

 private:
  // Waits for the socket until `until` or the server stops.
  bool Wait(short events, Clock::time_point until) const {
    for (;;) {
      if (server_.stopping()) {
        return false;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - Clock::now());
      if (left.count() <= 0) {
        return false;
      }
      PollFd fd{sock_, events, 0};
      // Each poll lasts at most kStopPoll, so a stop is noticed during a long wait. Zero means
      // only that this slice ran out; a negative result is an error and ends the wait.
      const int ready = Poll(&fd, static_cast<int>(std::min<int64_t>(
                                      left.count(), kStopPoll.count())));
      if (ready != 0) {
        return ready > 0;
      }
    }
  }

  // The next bytes of the request, as many as its cap and the budget allow.
  bool Fill() {
    const uint64_t cap = server_.limits().maxRequestBytes;
    if (received_ >= cap) {
      t_cut = Cut::kTooLarge;
      return false;
    }
    if (!Wait(POLLIN, deadline_)) {
      // A wait also fails when the server stops or the poll reports an error, so the request is
      // called too slow only once its deadline has passed.
      if (!server_.stopping() && Clock::now() >= deadline_) {
        t_cut = Cut::kTooSlow;
      }
      return false;
    }
    const size_t want = static_cast<size_t>(
        std::min<uint64_t>(buffer_.size(), cap - received_));
    // Memory is reserved before reading and the unused part returned afterwards. With a cap of
    // 20000 and 16384 received, want is 3616 and 7232 bytes are reserved; if 1000 arrive, 5232 go
    // back and 2000 stay charged.
    if (!share_.Grow(kHeldPerByte * want)) {
      t_cut = Cut::kNoMemory;
      return false;
    }
    const auto got = recv(sock_, buffer_.data(), want, 0);
    const size_t kept = got > 0 ? static_cast<size_t>(got) : 0;
    share_.Shrink(kHeldPerByte * (want - kept));
    if (got <= 0) {
      return false;
    }
    begin_ = 0;
    end_ = kept;
    received_ += kept;
    return true;
  }

  socket_t sock_;
  const GuardedServer& server_;
  mutable BudgetShare share_;
  Clock::time_point deadline_ = Clock::now();
  uint64_t received_ = 0;
  HeadGuard head_;
  std::array<char, 16384> buffer_{};
  size_t begin_ = 0;
  size_t end_ = 0;
};

}  // namespace

GuardedServer::GuardedServer(const ServerLimits& limits, MemoryBudget& budget)
    : limits_(limits), budget_(budget) {
  new_task_queue = [] {
    return new ThreadPerConnection;
  };  // the server owns it
  // Called for the socket the server will listen on, before it is bound.
  set_socket_options([this](socket_t sock) {
    httplib::default_socket_options(sock);
    listening_ = sock;
  });
  set_keep_alive_max_count(static_cast<size_t>(limits_.requestsPerConnection));
}

void GuardedServer::Stop() {
  stopping_ = true;
  stop();
}

Cut GuardedServer::CurrentCut() { return t_cut; }

void GuardedServer::CloseAfterAnswer() { t_closeAfterAnswer = true; }

bool GuardedServer::RequestAbandoned() {
  return t_server != nullptr && (t_server->stopping() || ClientGone(t_sock));
}

void GuardedServer::WidenBacklog() {
  const socket_t sock = listening_;
  if (sock != INVALID_SOCKET) {
    ::listen(sock, SOMAXCONN);
  }
}

bool GuardedServer::Admit(const std::string& client) {
  const std::lock_guard lock(clientsMutex_);
  const bool usual = client == kUsualClient;
  // The slots kept for the usual address are not the others' to take.
  const int othersRoom = kMaxConnections - limits_.maxConnectionsPerClient;
  int& open = clients_[client];
  if (open >= limits_.maxConnectionsPerClient ||
      connections_ >= kMaxConnections ||
      (!usual && connections_ - OpenFrom(kUsualClient) >= othersRoom)) {
    if (open == 0) {
      clients_.erase(client);
    }
    return false;
  }
  ++open;
  ++connections_;
  return true;
}

int GuardedServer::OpenFrom(const std::string& client) const {
  const auto found = clients_.find(client);
  return found == clients_.end() ? 0 : found->second;
}

void GuardedServer::Leave(const std::string& client) {
  const std::lock_guard lock(clientsMutex_);
  if (--clients_[client] <= 0) {
    clients_.erase(client);
  }
  --connections_;
}

bool GuardedServer::process_and_close_socket(socket_t sock) {
  const std::string client = Address(Peer(sock));
  if (!Admit(client)) {
    CloseGently(sock);
    return true;
  }
  t_sock = sock;
  t_server = this;
  {
    GuardedStream stream(sock, *this);
    for (int count = limits_.requestsPerConnection; count > 0; --count) {
      if (!stream.WaitForRequest()) {
        break;
      }
      stream.StartRequest();
      bool closed = false;
      const bool answered = process_request(stream, count == 1, closed, {});
      const bool cut = t_cut != Cut::kNone || t_closeAfterAnswer;
      stream.EndRequest();
      if (!answered || closed || cut || t_cut != Cut::kNone) {
        break;
      }
    }
  }
  t_cut = Cut::kNone;
  t_sock = INVALID_SOCKET;
  t_server = nullptr;
  CloseGently(sock);
  Leave(client);
  return true;
}

}  // namespace orvane::tool
