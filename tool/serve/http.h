// The preview page's HTTP server: bound to 127.0.0.1 only, it answers with
// its own embedded page, the effect's parameters and fresh renders, and
// holds no file of the machine within reach of a request.
#pragma once

#include <memory>

#include "tool/serve/json.h"
#include "tool/serve/renderer.h"

namespace standin::tool {

class PreviewServer {
 public:
  PreviewServer(Renderer& renderer, PageInfo info);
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

}  // namespace standin::tool
