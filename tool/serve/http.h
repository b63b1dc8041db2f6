// The preview page's HTTP server: bound to 127.0.0.1 only, it answers with
// its own embedded page, the effect's parameters and fresh renders, and
// holds no file of the machine within reach of a request.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "tool/serve/json.h"
#include "tool/serve/renderer.h"
#include "tool/serve/upload_decoder.h"

namespace orvane::tool {

// What the server grants its clients (tool/serve/guarded_server.h).
struct ServerLimits {
  std::chrono::milliseconds requestDeadline{10'000};  // head and body
  std::chrono::milliseconds idleTimeout{5'000};       // between requests
  std::chrono::milliseconds writeTimeout{10'000};     // for each answer
  std::chrono::milliseconds decodeDeadline{10'000};   // for each upload
  // The bytes one request may send, as received; PreviewServer makes it
  // the page info's upload limit and room for the request's head.
  uint64_t maxRequestBytes = 0;
  // A request's head: its request line and header lines, up to the empty
  // line that ends it. The HTTP library caps each line, not their number.
  uint64_t maxHeadBytes = uint64_t{64} << 10;
  int maxHeadLines = 100;
  int maxConnectionsPerClient = 8;
  int requestsPerConnection = 5;  // then the connection is closed
  // What the requests in flight may hold together: the bytes they have
  // received (twice, for the body as it grows) and the pictures being
  // decoded from them. Renders are bounded apart from it: the renderer's
  // sessions, each output at most its maxOutputPixels.
  uint64_t memoryBudget = uint64_t{1} << 30;
};

class PreviewServer {
 public:
  // decode: how uploads are decoded (in a process of their own, see
  // tool/serve/upload_decoder.h); empty: as `orvane render` reads pictures,
  // within the page info's limits.
  PreviewServer(Renderer& renderer, PageInfo info, ServerLimits limits = {},
                UploadDecoder decode = {});
  ~PreviewServer();
  PreviewServer(const PreviewServer&) = delete;
  PreviewServer& operator=(const PreviewServer&) = delete;

  // Binds 127.0.0.1:port (0: a free port) and returns the port; throws
  // std::runtime_error when the port cannot be had.
  int Bind(int port);
  // Serves until Stop; returns at once when not bound.
  void Run();
  // Safe from any thread, also before Run.
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvane::tool
