// The preview server of a build without cpp-httplib (see cmake/Serve.cmake):
// the serve command says so instead of serving.
#include <stdexcept>

#include "tool/serve/http.h"

namespace orvane::tool {

struct PreviewServer::Impl {};

PreviewServer::PreviewServer(Renderer&, PageInfo, ServerLimits, UploadDecoder) {
}

PreviewServer::~PreviewServer() = default;

int PreviewServer::Bind(int) {
  throw std::runtime_error(
      "this build of orvane has no HTTP server (cpp-httplib was not found)");
}

void PreviewServer::Run() {}

void PreviewServer::Stop() {}

}  // namespace orvane::tool
