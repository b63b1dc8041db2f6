// orvane serve against hostile clients, over raw sockets: a chunked body
// past the upload cap, heads of many lines, answers left unread, compressed
// bodies and ranges, slow clients by the dozen, a decompression bomb, two
// Host headers, and a stop while connections hang.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "frontend/pictures/sample_card.h"
#include "tests/support/png_bomb.h"
#include "tool/serve/guarded_server.h"
#include "tool/serve/http.h"
#include "tool/serve/renderer.h"

namespace {

using namespace standin;
using namespace orvane::pictures;
using namespace orvane::tool;
using namespace std::chrono_literals;

// Waits in these tests only keep a broken server from hanging the suite;
// each is far longer than what it waits for.
constexpr auto kHangGuard = 10s;

// A client socket from one of this machine's loopback addresses.
class RawClient {
 public:
  // receiveBuffer: the socket's receive buffer (0: the system's), so that
  // a client that reads nothing holds up the server's writing soon.
  RawClient(int port, const char* from = "127.0.0.1", int receiveBuffer = 0) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    if (receiveBuffer > 0) {
      setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer,
                 sizeof receiveBuffer);
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from, &local.sin_addr);
    const bool bound =
        bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    connected_ = bound && connect(fd_, reinterpret_cast<sockaddr*>(&server),
                                  sizeof server) == 0;
  }
  ~RawClient() { close(fd_); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return connected_; }

  bool Send(const std::string& bytes) const {
    size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n =
          send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) {
        return false;
      }
      sent += static_cast<size_t>(n);
    }
    return true;
  }

  // What arrives until the server closes, `limit` bytes have come, or
  // `within` passes.
  std::string ReceiveAll(std::chrono::milliseconds within = kHangGuard,
                         size_t limit = SIZE_MAX) {
    std::string received;
    const auto until = std::chrono::steady_clock::now() + within;
    char buffer[4096];
    while (received.size() < limit) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      pollfd fd{fd_, POLLIN, 0};
      if (left.count() <= 0 ||
          poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
        timedOut_ = true;
        return received;
      }
      const ssize_t n = recv(
          fd_, buffer, std::min(sizeof buffer, limit - received.size()), 0);
      if (n <= 0) {
        return received;
      }
      received.append(buffer, static_cast<size_t>(n));
    }
    return received;
  }

  // True when the server closed the connection within `within`.
  bool ClosedByServer(std::chrono::milliseconds within = kHangGuard) {
    timedOut_ = false;
    ReceiveAll(within);
    return !timedOut_;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  bool timedOut_ = false;
};

std::string Head(const std::string& request, int port) {
  return request + "\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
}

// Of this process and of the largest of its ended children (the decoders
// of uploads).
long PeakKilobytes() {
  rusage self{};
  rusage children{};
  getrusage(RUSAGE_SELF, &self);
  getrusage(RUSAGE_CHILDREN, &children);
  return std::max(self.ru_maxrss, children.ru_maxrss);
}

// A decoder that says through a FIFO that it has begun, then never ends:
// the FIFO's reader sees its end once the decoder's process is gone.
class HangingDecoder {
 public:
  HangingDecoder()
      : path_(testing::TempDir() + "decoder-" + std::to_string(getpid())) {
    unlink(path_.c_str());
    mkfifo(path_.c_str(), 0600);
    fd_ = open(path_.c_str(), O_RDONLY | O_NONBLOCK);
  }
  ~HangingDecoder() {
    close(fd_);
    unlink(path_.c_str());
  }
  HangingDecoder(const HangingDecoder&) = delete;
  HangingDecoder& operator=(const HangingDecoder&) = delete;

  UploadDecoder decoder() const {
    return [path = path_](std::span<const uint8_t>) -> Image {
      const int fd = open(path.c_str(), O_WRONLY);
      const char begun = 'b';
      if (write(fd, &begun, 1) == 1) {
        for (;;) {
          pause();
        }
      }
      return {};
    };
  }

  bool Begun() const { return WaitFor() == 1; }
  // The FIFO ends when the last process that holds it open is gone.
  bool Gone() const { return WaitFor() == 0; }

 private:
  // What the next read of the FIFO gives: 1 for the decoder's byte, 0 for
  // its end, -1 when nothing comes.
  ssize_t WaitFor() const {
    pollfd fd{fd_, POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(kHangGuard.count() * 1000)) <= 0) {
      return -1;
    }
    char byte = 0;
    return read(fd_, &byte, 1);
  }

  std::string path_;
  int fd_ = -1;
};

class Limits : public ::testing::Test {
 protected:
  void Start(ServerLimits limits, uint64_t maxUpload = 4096,
             Image layer = MakeSampleCard(), UploadDecoder decode = {}) {
    RendererConfig config;
    config.plugin = ORVANE_PLUGIN_PATH;
    config.maxOutputPixels =
        std::max(int64_t{1} << 20, int64_t{layer.width} * layer.height);
    config.layer = std::move(layer);
    renderer_ = std::make_unique<Renderer>(std::move(config));
    PageInfo info;
    info.maxUploadBytes = maxUpload;
    info.maxImageSide = 1000;
    info.maxImagePixels = 1000 * 1000;
    server_ = std::make_unique<PreviewServer>(*renderer_, std::move(info),
                                              limits, std::move(decode));
    port_ = server_->Bind(0);
    running_ = std::async(std::launch::async, [this] { server_->Run(); });
  }

  // A server whose uploads go to decode, with the given time to decode one.
  void StartDecoding(UploadDecoder decode,
                     std::chrono::milliseconds decodeDeadline) {
    ServerLimits limits;
    limits.decodeDeadline = decodeDeadline;
    Start(limits, uint64_t{1} << 20, MakeSampleCard(), std::move(decode));
  }

  void TearDown() override {
    if (server_ != nullptr) {
      server_->Stop();
      running_.get();
    }
  }

  // The layer as the page learns it.
  nlohmann::json Layer() const {
    httplib::Client client("127.0.0.1", port_);
    const auto res = client.Get("/params");
    return res ? nlohmann::json::parse(res->body)["layer"] : nlohmann::json();
  }
  bool LayerUploaded() const { return Layer().value("uploaded", true); }

  // A small PNG to upload, and the request that uploads it.
  static std::string UploadBody() {
    const std::vector<uint8_t> picture =
        test_support::PngWithData(8, 8, test_support::RgbaDataSize(8, 8));
    return {picture.begin(), picture.end()};
  }
  std::string UploadRequest() const {
    const std::string body = UploadBody();
    return Head("POST /layer HTTP/1.1", port_) +
           "Content-Type: image/png\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
  }

  // A real client's request, answered while the test's others hang.
  int ParamsStatus() const {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(kHangGuard);
    const auto res = client.Get("/params");
    return res ? res->status : -1;
  }

  std::unique_ptr<Renderer> renderer_;
  std::unique_ptr<PreviewServer> server_;
  int port_ = 0;
  std::future<void> running_;
};

// The library capped only bodies that declare their length: a chunked 600
// MB upload was read whole (1.15 GB peak) and answered 200.
TEST_F(Limits, ChunkedBodyIsCutAtTheCapAndTheConnectionClosed) {
  Start({});
  RawClient client(port_);
  ASSERT_TRUE(client.connected());
  auto answer =
      std::async(std::launch::async, [&client] { return client.ReceiveAll(); });
  ASSERT_TRUE(client.Send(Head("POST /layer HTTP/1.1", port_) +
                          "Content-Type: image/png\r\n"
                          "Transfer-Encoding: chunked\r\n\r\n"));
  const std::string chunk = "10000\r\n" + std::string(0x10000, 'x') + "\r\n";
  constexpr int kChunks = 1024;  // 64 MiB
  int sent = 0;
  while (sent < kChunks && client.Send(chunk)) {
    ++sent;
  }
  EXPECT_LT(sent, kChunks) << "the server read the whole body";
  EXPECT_EQ(answer.get().substr(0, 12), "HTTP/1.1 413");
}

// The library capped each line of a head, not their number: 6 million
// short lines (30 MB, under the request cap) took 650 MB each in its map of
// headers, four of them 2.6 GB.
TEST_F(Limits, HeadsPastTheirCapAreAnswered431AndClosed) {
  Start({});
  struct Case {
    const char* name;
    std::string line;
    int count;
    const char* status;
  };
  // Besides these, the request line, Host and Connection: 100 lines and
  // 64 KiB are allowed.
  const std::string shortLine = "a:b\r\n";
  const std::string longLine = "X-Long: " + std::string(8000, 'x') + "\r\n";
  for (const Case& c :
       {Case{"100 lines", shortLine, 97, "HTTP/1.1 200"},
        Case{"101 lines", shortLine, 98, "HTTP/1.1 431"},
        Case{"6 million lines", shortLine, 6'000'000, "HTTP/1.1 431"},
        Case{"56 KB", longLine, 7, "HTTP/1.1 200"},
        Case{"72 KB", longLine, 9, "HTTP/1.1 431"}}) {
    SCOPED_TRACE(c.name);
    RawClient client(port_);
    auto answer = std::async(std::launch::async,
                             [&client] { return client.ReceiveAll(); });
    std::string lines;
    for (int i = 0; i < c.count && lines.size() < (size_t{1} << 20); ++i) {
      lines += c.line;
    }
    bool sent = client.Send(Head("GET /params HTTP/1.1", port_) +
                            "Connection: close\r\n");
    for (int i = 0; sent && i * (lines.size() / c.line.size()) <
                                static_cast<size_t>(c.count);
         ++i) {
      sent = client.Send(lines);
    }
    client.Send("\r\n");
    EXPECT_EQ(answer.get().substr(0, 12), c.status);
  }
}

// An answer a client did not read was held outside the budget until the
// write timed out: 24 clients that never read their 134 MB pictures took
// 7.3 GB.
TEST_F(Limits, UnreadAnswersAreHeldInTheBudget) {
  constexpr int32_t kSide = 2048;  // 16 MiB stored: more than sockets hold
  const uint64_t file = uint64_t{kSide} * (kSide * 4 + 1);
  ServerLimits limits;
  limits.memoryBudget = EncodingPeak(kSide, kSide) + file / 2;
  Start(limits, 4096, Image::Blank(kSide, kSide));
  const std::string render = Head("GET /render?png=stored HTTP/1.1", port_) +
                             "Connection: close\r\n\r\n";
  RawClient unread(port_, "127.0.0.1", 4096);
  ASSERT_TRUE(unread.Send(render));
  // Its answer has begun: the picture is encoded and waits to be read.
  ASSERT_EQ(unread.ReceiveAll(kHangGuard, 12), "HTTP/1.1 200");
  httplib::Client client("127.0.0.1", port_);
  client.set_read_timeout(kHangGuard);
  const auto busy = client.Get("/render?png=stored");
  ASSERT_TRUE(busy);
  EXPECT_EQ(busy->status, 503);
  // Read to its end (the server closes once it is written): held no more.
  EXPECT_GT(unread.ReceiveAll().size(), file);
  const auto served = client.Get("/render?png=stored");
  ASSERT_TRUE(served);
  EXPECT_EQ(served->status, 200);
  EXPECT_GT(served->body.size(), file);
}

// The library inflated a compressed body whole, past every cap on what was
// sent: 1 MB of gzip became 1 GB.
TEST_F(Limits, CompressedBodiesAreRefusedUnread) {
  Start({}, uint64_t{1} << 20);
  const std::vector<uint8_t> deflated =
      test_support::DeflatedZeros(uint64_t{256} << 20);
  const long before = PeakKilobytes();
  httplib::Client client("127.0.0.1", port_);
  client.set_read_timeout(kHangGuard);
  const auto res =
      client.Post("/layer", {{"Content-Encoding", "deflate"}},
                  std::string(deflated.begin(), deflated.end()), "image/png");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 415);
  EXPECT_LT(PeakKilobytes() - before, 32 * 1024);
}

// Each range of a multipart answer was a copy of the whole answer: a few
// thousand ranges on one line made a request for the page's script take
// 54 MB, for a picture gigabytes.
TEST_F(Limits, RangesAreRefused) {
  Start({});
  std::string ranges = "bytes=0-";
  for (int i = 0; i < 2000; ++i) {
    ranges += ",0-";
  }
  httplib::Client client("127.0.0.1", port_);
  const auto res = client.Get("/serve.js", {{"Range", ranges}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 416);
  EXPECT_LT(res->body.size(), size_t{1} << 20);
  const auto single = client.Get("/serve.js", {{"Range", "bytes=0-9"}});
  ASSERT_TRUE(single);
  EXPECT_EQ(single->status, 416);
}

TEST_F(Limits, TwoHostHeadersAreRefused) {
  Start({});
  for (const std::string& hosts :
       {std::string("Host: 127.0.0.1:") + std::to_string(port_) +
            "\r\nHost: example.com\r\n",
        std::string("Host: example.com\r\nHost: 127.0.0.1:") +
            std::to_string(port_) + "\r\n"}) {
    RawClient client(port_);
    ASSERT_TRUE(client.Send("GET /params HTTP/1.1\r\n" + hosts +
                            "Connection: close\r\n\r\n"));
    const std::string answer = client.ReceiveAll();
    EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 400") << hosts;
  }
}

// Slow clients each kept one of the library's eight threads for as long as
// they sent a byte now and then: 8 of them starved every other request.
TEST_F(Limits, SlowClientsNeitherStarveARealOneNorStayPastTheirDeadline) {
  ServerLimits limits;
  limits.requestDeadline = 1s;
  limits.maxConnectionsPerClient = 8;
  Start(limits);
  std::vector<std::unique_ptr<RawClient>> slow;
  for (int i = 0; i < 64; ++i) {
    slow.push_back(std::make_unique<RawClient>(port_, "127.0.0.2"));
    ASSERT_TRUE(slow.back()->connected());
    slow.back()->Send("GET /params HTTP/1.1\r\n");
  }
  // A header byte on each connection every tenth of a second, until the
  // test has seen them all closed.
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::thread dripping([&] {
    std::unique_lock lock(mutex);
    while (!finished.wait_for(lock, 100ms, [&done] { return done; })) {
      for (const auto& client : slow) {
        client->Send("X");
      }
    }
  });
  EXPECT_EQ(ParamsStatus(), 200);
  int closed = 0;
  for (const auto& client : slow) {
    closed += client->ClosedByServer() ? 1 : 0;
  }
  {
    const std::lock_guard lock(mutex);
    done = true;
  }
  finished.notify_all();
  dripping.join();
  // The 56 over the cap at once, the 8 others at their deadline.
  EXPECT_EQ(closed, 64);
  EXPECT_EQ(ParamsStatus(), 200);
}

// Every address of 127/8 reaches the server: 8 connections from each of
// 40 of them took every one of the 256 slots, and requests from 127.0.0.1
// were closed unanswered.
TEST_F(Limits, ManyLoopbackAddressesLeaveTheUsualOneItsSlots) {
  ServerLimits limits;
  limits.requestDeadline = 600s;
  limits.idleTimeout = 600s;
  Start(limits);
  const std::string request = Head("GET /params HTTP/1.1", port_) + "\r\n";
  std::vector<std::unique_ptr<RawClient>> others;
  int answered = 0;
  for (int address = 1; address <= 40; ++address) {
    const std::string from = "127.0.1." + std::to_string(address);
    for (int i = 0; i < 8; ++i) {
      others.push_back(std::make_unique<RawClient>(port_, from.c_str()));
      ASSERT_TRUE(others.back()->connected());
      others.back()->Send(request);
      // Answered and kept open (idle), or closed at once by the cap.
      answered += others.back()->ReceiveAll(kHangGuard, 12) == "HTTP/1.1 200";
    }
  }
  EXPECT_EQ(answered, GuardedServer::kMaxConnections - 8);
  for (int i = 0; i < 17; ++i) {
    EXPECT_EQ(ParamsStatus(), 200) << i;
  }
}

// The server waited for every hanging connection before it stopped: 37 s
// with 16 slow clients.
TEST_F(Limits, StopClosesHangingConnections) {
  ServerLimits limits;
  limits.requestDeadline = 600s;
  limits.idleTimeout = 600s;
  Start(limits);
  std::vector<std::unique_ptr<RawClient>> hanging;
  for (const char* from : {"127.0.0.2", "127.0.0.3"}) {
    for (int i = 0; i < 8; ++i) {
      hanging.push_back(std::make_unique<RawClient>(port_, from));
      hanging.back()->Send(i % 2 == 0 ? "GET /par" : "");
    }
  }
  EXPECT_EQ(ParamsStatus(), 200);  // every connection is being served
  server_->Stop();
  EXPECT_EQ(running_.wait_for(kHangGuard), std::future_status::ready);
  for (const auto& client : hanging) {
    EXPECT_TRUE(client->ClosedByServer());
  }
}

// A 1 MB upload took 1.1 GB before the decoder found the picture needs 16
// KiB; two 3 MB ones at once took 4.14 GB.
TEST_F(Limits, UploadedBombIsRefusedWithinTheDecoderBound) {
  Start({}, uint64_t{4} << 20);
  const std::vector<uint8_t> bomb =
      test_support::PngWithData(64, 64, uint64_t{128} << 20);
  const long before = PeakKilobytes();
  httplib::Client client("127.0.0.1", port_);
  client.set_read_timeout(kHangGuard);
  const auto res =
      client.Post("/layer", std::string(bomb.begin(), bomb.end()), "image/png");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  EXPECT_EQ(res->body,
            "the uploaded picture: the picture cannot be decoded (its image "
            "data inflates to more than its header declares)\n");
  EXPECT_LT(PeakKilobytes() - before, 32 * 1024);
}

// The server decoded an upload to its end, however long and whoever was
// left to read the answer: an 8192 x 4096 JPEG of many scans cost 25 s of
// CPU after its client had given up.
TEST_F(Limits, AnUploadsDecodingEndsWhenItsClientLeaves) {
  const HangingDecoder decoder;
  StartDecoding(decoder.decoder(), 600s);
  {
    RawClient client(port_);
    ASSERT_TRUE(client.Send(UploadRequest()));
    ASSERT_TRUE(decoder.Begun());
  }
  EXPECT_TRUE(decoder.Gone());
  EXPECT_FALSE(LayerUploaded());
}

TEST_F(Limits, AnUploadsDecodingEndsWhenTheServerStops) {
  const HangingDecoder decoder;
  StartDecoding(decoder.decoder(), 600s);
  RawClient client(port_);
  ASSERT_TRUE(client.Send(UploadRequest()));
  ASSERT_TRUE(decoder.Begun());
  server_->Stop();
  EXPECT_TRUE(decoder.Gone());
  EXPECT_TRUE(client.ClosedByServer());
  EXPECT_EQ(running_.wait_for(kHangGuard), std::future_status::ready);
}

TEST_F(Limits, AnUploadPastItsDeadlineOrKillingItsDecoderLeavesTheLayer) {
  const UploadDecoder dies = [](std::span<const uint8_t>) -> Image {
    raise(SIGKILL);
    return {};
  };
  const HangingDecoder hangs;
  struct Case {
    UploadDecoder decoder;
    std::chrono::milliseconds deadline;
    std::string message;
  };
  for (const Case& c :
       {Case{dies, 600s,
             "the uploaded picture: the decoder failed on it (signal 9)\n"},
        Case{hangs.decoder(), 200ms,
             "the uploaded picture: decoding it takes longer than 0.2 s\n"}}) {
    SCOPED_TRACE(c.message);
    StartDecoding(c.decoder, c.deadline);
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(kHangGuard);
    const auto res = client.Post("/layer", UploadBody(), "image/png");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
    EXPECT_EQ(res->body, c.message);
    EXPECT_FALSE(LayerUploaded());
    TearDown();
    server_.reset();
  }
}

TEST_F(Limits, AFailedUploadLeavesTheLayerAsItWas) {
  Start({}, uint64_t{1} << 20);
  const std::vector<uint8_t> good =
      test_support::PngWithData(20, 10, test_support::RgbaDataSize(20, 10));
  httplib::Client client("127.0.0.1", port_);
  const auto uploaded =
      client.Post("/layer", std::string(good.begin(), good.end()), "image/png");
  ASSERT_TRUE(uploaded);
  EXPECT_EQ(uploaded->status, 200);
  std::vector<uint8_t> damaged = good;
  damaged.resize(damaged.size() - 20);  // into the image data
  const auto refused = client.Post(
      "/layer", std::string(damaged.begin(), damaged.end()), "image/png");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 400);
  EXPECT_EQ(Layer()["width"], 20);
  EXPECT_EQ(Layer()["height"], 10);
}

TEST_F(Limits, WhatTheBudgetCannotHoldIsAnsweredBusy) {
  ServerLimits limits;
  limits.memoryBudget = 256 << 10;
  Start(limits, uint64_t{1} << 20);
  // 200 x 200 pixels to decode: 640 KB held, more than the budget.
  const std::vector<uint8_t> picture =
      test_support::PngWithData(200, 200, test_support::RgbaDataSize(200, 200));
  httplib::Client client("127.0.0.1", port_);
  const auto busy = client.Post(
      "/layer", std::string(picture.begin(), picture.end()), "image/png");
  ASSERT_TRUE(busy);
  EXPECT_EQ(busy->status, 503);
  // A body larger than the budget holds is cut short the same way.
  const auto body =
      client.Post("/layer", std::string(300 << 10, 'x'), "image/png");
  ASSERT_TRUE(body);
  EXPECT_EQ(body->status, 503);
  // Small pictures still fit.
  const std::vector<uint8_t> small =
      test_support::PngWithData(20, 20, test_support::RgbaDataSize(20, 20));
  const auto fits = client.Post(
      "/layer", std::string(small.begin(), small.end()), "image/png");
  ASSERT_TRUE(fits);
  EXPECT_EQ(fits->status, 200) << fits->body;
}

}  // namespace
